// kelpad's window against the simulated single-mode firmware: the start-up
// upload, click-to-tune with its frequency word, and a BTU over that ends by
// itself.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include "image_view.h"
#include "kelpad_station.h"
#include "modemsim_process.h"
#include "status_bar.h"

namespace {

using e2e::ModemSimProcess;
using kelpad::TForm1;

constexpr int kWaitMs = 20000;

TEST(KelpadEndToEnd, StartUpTuneAndBtuOver) {
  kelpad_test::Station station;
  station.WriteIni("3\r\nn0call\r\n");
  ModemSimProcess sim(station.path(), 3,
                      {"--firmware", "single", "--seed", "5", "--duration", "120", "--speed", "8",
                       "--timeout", "500", "--quiet-text"});
  ASSERT_TRUE(sim.ok());

  std::unique_ptr<TForm1> w;
  {
    kelpad_test::BoxAnswerer callBox;
    w = std::make_unique<TForm1>();
    ASSERT_EQ(callBox.texts(), QStringList{"N0CALL"});
  }
  w->show();
  EXPECT_EQ(w->StatusBar1->panelText(7), "COM 3");

  // The call sign goes up with the first command poll after the box.
  ASSERT_GE(sim.WaitForLine(R"(cmd 14 LoadCallStart call="N0CALL" block=4E 30 43 41 4C 4C 00 FF)", kWaitMs),
            0);
  ASSERT_TRUE(
      e2e::WaitFor([&] { return w->StatusBar1->panelText(8) == "DSP PSK31 V1.0 QD4ZOL found"; }, kWaitMs))
      << w->StatusBar1->panelText(8).toStdString();

  // A click at x = 128 of the wide view tunes to 998 Hz; both word bytes
  // arrive within the modem's byte timeout and the status follows.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(128.5, 40.5),
                    w->Spektrum->mapToGlobal(QPointF(128.5, 40.5)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(128.5, 40.5),
                      w->Spektrum->mapToGlobal(QPointF(128.5, 40.5)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w->Spektrum, &press);
  QApplication::sendEvent(w->Spektrum, &release);
  ASSERT_GE(sim.WaitForLine("cmd 3 SetFreq word=998 -> carrier 998 Hz", kWaitMs), 0);
  ASSERT_TRUE(e2e::WaitFor([&] { return w->StatusBar1->panelText(0) == "  998.00"; }, kWaitMs))
      << w->StatusBar1->panelText(0).toStdString();

  // TX, then the closing text; the console ends the over once it is sent.
  const int overStart = static_cast<int>(sim.Transcript().size());
  w->HISCALL->setText("q2xyz");
  w->TXSpeedButton->click();
  w->BTUButton->click();
  const int rxLine = sim.WaitForLine("cmd 2 Rx via tx-poll", kWaitMs, overStart);
  ASSERT_GE(rxLine, 0);
  const QStringList lines = sim.Transcript();
  const int txLine = static_cast<int>(lines.indexOf(QRegularExpression("^cmd 1 Tx$"), overStart));
  ASSERT_GE(txLine, 0);
  ASSERT_LT(txLine, rxLine);
  const std::string sent = ModemSimProcess::SentBetween(lines, txLine, rxLine);
  EXPECT_EQ(sent, "\rbtu q2xyz de N0CALL\r\r");
  EXPECT_TRUE(w->RXSpeedButton->isChecked());
  EXPECT_FALSE(w->console.link.OverPending);
  ASSERT_TRUE(e2e::WaitFor([&] { return w->OnAirPanel->text() == "standby"; }, kWaitMs));

  w->Button1->click();  // EXIT closes the port
  ASSERT_TRUE(sim.Stop());
  EXPECT_TRUE(sim.Faults().isEmpty()) << sim.Faults().join('\n').toStdString();
}

}  // namespace
