// zarnpad's whole window against the simulated multi-mode firmware on a
// pseudo-terminal: the call-sign upload at start-up, typed text fetched by
// transmit polls, and a CQ over that ends by itself.
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRegularExpression>

#include "box_answerer.h"
#include "console_fixture.h"
#include "modemsim_process.h"
#include "status_bar.h"

namespace {

using e2e::ModemSimProcess;

constexpr int kWaitMs = 20000;

void Type(QWidget* input, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(input, &press);
  }
}

TEST(ZarnpadEndToEnd, StartUpTypedTextAndCqOver) {
  StationDir station;
  station.Write("ZARN.ini", "3\r\nn0call\r\n");
  station.Write("cq.txt", "cq cq de n0call pse k\r");
  ModemSimProcess sim(
      station.path(), 3,
      {"--seed", "7", "--duration", "120", "--speed", "8", "--timeout", "500", "--quiet-text"});
  ASSERT_TRUE(sim.ok());

  // The operator reads the call-sign box for a while: the event loop runs
  // inside it, so the modem's polls are answered and fetch the spectrum OFF
  // code that start-up pended before the box.
  BoxAnswerer callBox([&] { return sim.Transcript().join('\n').contains("cmd 19 SpecOff"); }, kWaitMs);
  auto w = std::make_unique<TForm1>();
  ASSERT_EQ(callBox.texts(), QStringList{"N0CALL"});
  ASSERT_EQ(callBox.timedOut, 0);
  w->show();
  EXPECT_EQ(w->StatusBar1->panelText(7), "COM 3");

  // The first command went out while the box was open; the call sign goes up
  // with the first command poll after it, status polls aside.
  const int upload =
      sim.WaitForLine(R"(cmd 14 LoadCallStart call="N0CALL" block=4E 30 43 41 4C 4C 00 FF)", kWaitMs);
  ASSERT_GE(upload, 0);
  QStringList commands;
  for (const QString& line : sim.Transcript().mid(0, upload)) {
    if (line.startsWith("cmd ")) commands << line;
  }
  ASSERT_FALSE(commands.isEmpty());
  EXPECT_TRUE(commands.first().startsWith("cmd 19 SpecOff")) << commands.first().toStdString();
  for (const QString& line : commands.mid(1))
    EXPECT_TRUE(line.startsWith("cmd 9 StatusPoll")) << line.toStdString();
  ASSERT_TRUE(e2e::WaitFor([&] { return w->StatusBar1->panelText(8) == "ZARN V1.0 QD4ZOL found"; }, kWaitMs))
      << w->StatusBar1->panelText(8).toStdString();

  // Typed text goes out with transmit polls once TX is fetched.
  const int typedStart = static_cast<int>(sim.Transcript().size());
  w->TXSpeedButton->click();
  Type(w->INPUT, "hi öl");
  const int lastTyped = sim.WaitForLine("tx-byte 6C 'l'", kWaitMs, typedStart);
  ASSERT_GE(lastTyped, 0);
  QStringList lines = sim.Transcript();
  const int txLine = static_cast<int>(lines.indexOf(QRegularExpression("^cmd 1 Tx"), typedStart));
  ASSERT_GE(txLine, 0);
  EXPECT_EQ(ModemSimProcess::SentBetween(lines, txLine, lastTyped + 1), "hi oel");
  w->RXSpeedButton->click();
  ASSERT_GE(sim.WaitForLine("cmd 2 Rx", kWaitMs, lastTyped), 0);

  // CQ: its text, then the console's own cmdRx when the ring has run empty.
  const int overStart = static_cast<int>(sim.Transcript().size());
  w->Button2->click();
  const int rxLine = sim.WaitForLine("cmd 2 Rx via tx-poll", kWaitMs, overStart);
  ASSERT_GE(rxLine, 0);
  lines = sim.Transcript();
  const int cqTx = static_cast<int>(lines.indexOf(QRegularExpression("^cmd 1 Tx"), overStart));
  ASSERT_GE(cqTx, 0);
  ASSERT_LT(cqTx, rxLine);
  EXPECT_EQ(ModemSimProcess::SentBetween(lines, cqTx, rxLine), "cq cq de n0call pse k\r");
  EXPECT_TRUE(w->RXSpeedButton->isChecked());
  EXPECT_FALSE(w->console.link.CqPending);
  ASSERT_TRUE(e2e::WaitFor([&] { return w->OnAirPanel->text() == "standby"; }, kWaitMs));

  w->Button1->click();  // EXIT closes the port
  ASSERT_TRUE(sim.Stop());
  EXPECT_TRUE(sim.Faults().isEmpty()) << sim.Faults().join('\n').toStdString();
}

}  // namespace
