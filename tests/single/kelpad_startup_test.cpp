// kelpad's start-up and RESET: the station file, the port, the call-sign box
// and upload, and what survives when the file cannot be read.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <optional>

#include "image_view.h"
#include "kelpad_station.h"
#include "status_bar.h"

namespace {

using namespace kelpad_test;
using kelpad::TForm1;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 128, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);

int TickedPort(const TForm1& w) {
  const QAction* items[] = {w.Com11, w.Com21, w.Com31, w.Com41};
  int ticked = 0;
  for (int n = 1; n <= 4; ++n) {
    if (items[n - 1]->isChecked()) ticked = ticked ? -1 : n;  // -1: more than one
  }
  return ticked;
}

struct StartCase {
  const char* name;
  std::optional<QByteArray> ini;  // nullopt: no file
  int port;                       // ticked menu entry afterwards
  QString panel7;
  QString mycall;
  QString boxText;  // the only box: call sign or error text
  bool loaded;      // upload pended, wide view
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, ReadsStationFileOrKeepsLayoutState) {
  const StartCase& c = GetParam();
  Station station;
  station.AttachPort(2);
  station.AttachPort(3);
  if (c.ini) station.WriteIni(*c.ini);

  BoxAnswerer answerer;
  TForm1 w;
  ASSERT_EQ(answerer.timedOut, 0);
  EXPECT_EQ(answerer.texts(), QStringList{c.boxText});

  EXPECT_EQ(TickedPort(w), c.port);
  EXPECT_EQ(w.StatusBar1->panelText(7), c.panel7);
  EXPECT_EQ(w.MYCALL->text(), c.mycall);
  const auto& link = w.console.link;
  EXPECT_EQ(link.PendingCommand == modem::cmdLoadCallStart, c.loaded);
  EXPECT_EQ(w.console.spectrum->SpecWide, c.loaded);
  EXPECT_TRUE(w.WideButton->isChecked());
  EXPECT_FALSE(w.OFFButton->isChecked());

  if (c.loaded) {
    // The call-sign block: the call at 1..n, 0 at n + 1, 0xFF at n + 2.
    const QByteArray call = c.mycall.toLatin1();
    const int n = static_cast<int>(call.size());
    EXPECT_EQ(link.CallLen, n);
    EXPECT_EQ(link.TxRing.TxReadPos, 1);
    EXPECT_EQ(link.TxRing.TxWritePos, 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(link.CallBlock.At(1 + i), static_cast<std::uint8_t>(call[i]));
    if (n > 0) {
      EXPECT_EQ(link.CallBlock.At(n + 1), 0x00);
      EXPECT_EQ(link.CallBlock.At(n + 2), 0xFF);
    } else {
      EXPECT_EQ(link.CallBlock.At(1), 0xFF);
    }
  } else {
    EXPECT_EQ(link.CallLen, 0);
  }

  // Set whatever the file says.
  EXPECT_EQ(w.specoffset->text(), "40dB");
  EXPECT_TRUE(w.BPSKSpeedButton->isChecked());
  EXPECT_TRUE(w.RXSpeedButton->isChecked());
  EXPECT_EQ(w.Version1->text(), QStringLiteral("kelpad ") + ZARN_VERSION);
}

INSTANTIATE_TEST_SUITE_P(
    Kelpad, StartUp,
    ::testing::Values(StartCase{"port3", QByteArray("3\r\nn0call\r\n"), 3, "COM 3", "N0CALL", "N0CALL", true},
                      StartCase{"missing", std::nullopt, 2, "com", "MYCALL", "Datei nicht gefunden", false},
                      StartCase{"notANumber", QByteArray("two\r\nq1abc\r\n"), 2, "com", "MYCALL",
                                QString::fromUtf8("Ungültige numerische Eingabe"), false},
                      StartCase{"portOutOfRange", QByteArray("7\r\nq1abc\r\n"), 2, "com", "Q1ABC", "Q1ABC",
                                true},
                      StartCase{"noCallLine", QByteArray("3\r\n"), 3, "COM 3", "", "", true},
                      StartCase{"emptyFile", QByteArray(""), 2, "com", "", "", true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Without a station file the wide view is never set: frames are drawn in the
// narrow layout although the 4kHz button shows selected, until a view is chosen.
TEST(KelpadStartUp, WithoutStationFileFramesUseNarrowLayout) {
  Station station;
  station.AttachPort(2);
  BoxAnswerer answerer;
  TForm1 w;
  ASSERT_EQ(answerer.texts(), QStringList{"Datei nicht gefunden"});

  Feed(w, StatusFrame(1000, 0));
  Feed(w, SpectrumFrame([](int) { return 0; }));
  const Canvas& c = w.Spektrum->canvas();
  EXPECT_EQ(w.console.spectrum->CursorX, 256);
  EXPECT_EQ(c.pixel(256, 10), kRed);
  EXPECT_EQ(c.pixel(240, 10), kGreen);
  EXPECT_EQ(c.pixel(272, 10), kGreen);
  EXPECT_EQ(c.pixel(50, 10), kBlue);
  EXPECT_EQ(c.pixel(461, 10), kBlue);

  // Choosing the wide view (via narrow, as 4kHz is already selected).
  w.NarrowButton->click();
  w.WideButton->click();
  EXPECT_EQ(w.console.link.PendingCommand, modem::cmdSpecWide);
  Feed(w, SpectrumFrame([](int) { return 0; }));
  EXPECT_EQ(w.console.spectrum->CursorX, 128);
  EXPECT_EQ(c.pixel(128, 10), kRed);
  EXPECT_NE(c.pixel(256, 10), kRed);
  EXPECT_NE(c.pixel(50, 10), kBlue);
}

// While the start-up box is open the register is empty, so the timer's status
// poll is what a command poll gets; the call sign goes up only afterwards.
TEST(KelpadStartUp, CommandPollDuringCallSignBoxGetsStatusPoll) {
  Station station;
  station.WriteIni("3\r\nn0call\r\n");
  Pty& com3 = station.AttachPort(3);

  Bytes beforePoll;
  Bytes duringBox;
  bool polled = false;
  BoxAnswerer answerer([&] {
    TForm1* w = FindWindow();
    if (!w) return false;
    if (!polled) {
      if (w->console.link.PendingCommand != modem::cmdStatusPoll) return false;
      beforePoll = com3.Take();
      com3.Write({0x00, 0x02});
      polled = true;
      return false;
    }
    const Bytes more = com3.Take();
    duringBox.insert(duringBox.end(), more.begin(), more.end());
    return duringBox.size() >= 2;
  });
  TForm1 w;
  ASSERT_EQ(answerer.timedOut, 0);
  EXPECT_EQ(answerer.texts(), QStringList{"N0CALL"});
  EXPECT_TRUE(beforePoll.empty());
  EXPECT_EQ(duringBox, (Bytes{0x00, modem::cmdStatusPoll}));

  com3.Write({0x00, 0x02});
  const Bytes upload = com3.TakeAtLeast(10);
  EXPECT_EQ(upload, (Bytes{0x00, modem::cmdLoadCallStart, 'N', '0', 'C', 'A', 'L', 'L', 0x00, 0xFF}));
}

struct ResetCase {
  const char* name;
  bool startedWithFile;  // "3" and "n0call" at start-up, else no file
  bool narrowFirst;
  std::optional<QByteArray> ini;  // the file at RESET time
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class Reset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(Reset, RereadsStationFile) {
  const ResetCase& c = GetParam();
  Station station;
  station.AttachPort(1);
  station.AttachPort(3);
  station.AttachPort(2);
  if (c.startedWithFile) station.WriteIni("3\r\nn0call\r\n");
  std::unique_ptr<TForm1> w;
  {
    BoxAnswerer startBox;
    w = std::make_unique<TForm1>();
  }
  auto& link = w->console.link;
  if (c.narrowFirst) w->NarrowButton->click();
  link.PendingCommand = modem::cmdBpsk;
  for (char ch : std::string("abc")) link.AppendTx(static_cast<std::uint8_t>(ch));
  if (c.ini) {
    station.WriteIni(*c.ini);
  } else {
    station.RemoveIni();
  }

  std::uint8_t pendingInBox = 0;
  BoxAnswerer resetBox([&] {
    pendingInBox = link.PendingCommand;
    return true;
  });
  w->Button4->click();
  ASSERT_EQ(resetBox.timedOut, 0);

  // Always: the 4 kHz view and the wide flag.
  EXPECT_TRUE(w->WideButton->isChecked());
  EXPECT_TRUE(w->console.spectrum->SpecWide);
  const std::uint8_t afterView = c.narrowFirst ? modem::cmdSpecWide : modem::cmdBpsk;
  EXPECT_EQ(pendingInBox, afterView);

  if (c.ini) {
    EXPECT_EQ(resetBox.texts(), QStringList{"Q2XY"});
    EXPECT_EQ(TickedPort(*w), 1);
    EXPECT_EQ(w->StatusBar1->panelText(7), "COM 1");
    EXPECT_EQ(w->MYCALL->text(), "Q2XY");
    EXPECT_EQ(link.CallLen, 4);
    EXPECT_EQ(link.PendingCommand, modem::cmdLoadCallStart);
    EXPECT_EQ(link.TxWaiting(), 0);  // unsent text is dropped
    EXPECT_EQ(link.CallBlock.At(6), 0xFF);
  } else {
    // Port and call as start-up left them.
    EXPECT_EQ(resetBox.texts(), QStringList{"Datei nicht gefunden"});
    EXPECT_EQ(TickedPort(*w), c.startedWithFile ? 3 : 2);
    EXPECT_EQ(w->StatusBar1->panelText(7), c.startedWithFile ? "COM 3" : "com");
    EXPECT_EQ(w->MYCALL->text(), c.startedWithFile ? "N0CALL" : "MYCALL");
    EXPECT_EQ(link.PendingCommand, afterView);
    EXPECT_EQ(link.TxWaiting(), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kelpad, Reset,
    ::testing::Values(ResetCase{"fromNarrow", true, true, QByteArray("1\r\nq2xy\r\n")},
                      ResetCase{"fromWide", true, false, QByteArray("1\r\nq2xy\r\n")},
                      ResetCase{"afterFailedStart", false, false, QByteArray("1\r\nq2xy\r\n")},
                      ResetCase{"missingFromNarrow", true, true, std::nullopt},
                      ResetCase{"missingFromWide", true, false, std::nullopt},
                      // The wide flag is set although the view did not change.
                      ResetCase{"missingAfterFailedStart", false, false, std::nullopt}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

}  // namespace
