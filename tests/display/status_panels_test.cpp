#include "status_panels.h"

#include <QAccessible>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <memory>

#include "status_bar.h"

namespace {

enum Panel { kFreq = 0, kMod = 1, kDcd = 2, kWaiting = 3, kTxRx = 4, kBpass = 5, kCwid = 6, kCom = 7, kIdent = 8 };

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

class StatusPanelsTest : public ::testing::Test {
 protected:
  explicit StatusPanelsTest(StatusProfile profile = StatusProfile::MultiMode()) {
    rx.RateFactor = profile.singleMode ? 0.0 : 8.0;  // the single console has none
    panels = std::make_unique<StatusPanels>(&bar, &onAirPanel, &level, rx, profile);
  }

  QString Text(int panel) const { return bar.panelText(panel); }
  QColor OnAirColour() const { return onAirPanel.palette().color(QPalette::Window); }

  StatusBar bar{{{70, "osz"}, {50, "Mod"}, {60, "ILV"}, {40, "KeyBufSize"}, {40, "RX"},
                 {60, "bpass"}, {80, "cwid"}, {50, "com"}, {50, "software"}}};
  QLabel onAirPanel{"standby"};
  QProgressBar level;
  ReceiveState rx;
  std::unique_ptr<StatusPanels> panels;
};

class SingleModeTest : public StatusPanelsTest {
 protected:
  SingleModeTest() : StatusPanelsTest(StatusProfile::SingleMode()) {}
};

TEST_F(StatusPanelsTest, OnAirPanelStartsGreenStandbySunken) {
  EXPECT_EQ(onAirPanel.text(), "standby");
  EXPECT_EQ(OnAirColour(), kGreen);
  EXPECT_TRUE(onAirPanel.autoFillBackground());
  EXPECT_EQ(onAirPanel.frameShadow(), QFrame::Sunken);
  EXPECT_EQ(onAirPanel.alignment(), Qt::AlignCenter);
  EXPECT_EQ(level.minimum(), 0);
  EXPECT_EQ(level.maximum(), 10);
}

TEST_F(StatusPanelsTest, ReceivingQpskFrame) {
  rx.OnAir = true;
  panels->ShowStatus(0x00, 0x04, 0x47);
  EXPECT_DOUBLE_EQ(rx.CarrierFreq, 1.0);
  EXPECT_EQ(Text(kFreq), "    1.00");
  EXPECT_EQ(level.value(), 7);
  EXPECT_EQ(Text(kMod), "QPSK");
  EXPECT_EQ(Text(kTxRx), "RX");
  EXPECT_EQ(onAirPanel.text(), "standby");
  EXPECT_EQ(OnAirColour(), kGreen);
  EXPECT_FALSE(rx.OnAir);
  EXPECT_EQ(Text(kBpass), "NORM");
  EXPECT_EQ(Text(kCwid), "CWID OFF");
  EXPECT_EQ(Text(kDcd), " ");
}

TEST_F(StatusPanelsTest, FlagBitsEachSetTheirPanel) {
  panels->ShowStatus(0x10, 0x00, 0x38);  // REV, CWID, DCD; BPSK, level 0
  EXPECT_EQ(Text(kMod), "BPSK");
  EXPECT_EQ(Text(kBpass), "REV");
  EXPECT_EQ(Text(kCwid), "CWID ON");
  EXPECT_EQ(Text(kDcd), "DCD");
  EXPECT_EQ(level.value(), 0);
  EXPECT_EQ(Text(kFreq), " 1024.00");
}

TEST_F(StatusPanelsTest, OnAirFollowsBitSevenBothWays) {
  panels->ShowStatus(0x03, 0xE8, 0x80);
  EXPECT_EQ(Text(kTxRx), "TX");
  EXPECT_EQ(onAirPanel.text(), "On Air");
  EXPECT_EQ(OnAirColour(), kRed);
  EXPECT_TRUE(rx.OnAir);

  panels->ShowStatus(0x03, 0xE8, 0x80);  // unchanged frame keeps it
  EXPECT_EQ(OnAirColour(), kRed);

  panels->ShowStatus(0x03, 0xE8, 0x00);
  EXPECT_EQ(Text(kTxRx), "RX");
  EXPECT_EQ(onAirPanel.text(), "standby");
  EXPECT_EQ(OnAirColour(), kGreen);
  EXPECT_FALSE(rx.OnAir);
}

TEST_F(StatusPanelsTest, EveryFrameWritesEveryPanel) {
  panels->ShowStatus(0x00, 0x04, 0x47);
  for (int p : {kFreq, kMod, kDcd, kTxRx, kBpass, kCwid}) bar.setPanelText(p, "x");
  panels->ShowStatus(0x00, 0x04, 0x47);
  EXPECT_EQ(Text(kFreq), "    1.00");
  EXPECT_EQ(Text(kMod), "QPSK");
  EXPECT_EQ(Text(kDcd), " ");
  EXPECT_EQ(Text(kTxRx), "RX");
  EXPECT_EQ(Text(kBpass), "NORM");
  EXPECT_EQ(Text(kCwid), "CWID OFF");
  EXPECT_EQ(Text(kIdent), "software");  // not a status panel
}

TEST(StatusPanelsFormat, FrequencyFieldOfEightWithTwoDecimals) {
  struct Case {
    double hertz;
    const char* text;
  };
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // decimal comma must not leak in
  for (const Case c : {Case{0.0, "    0.00"}, Case{0.25, "    0.25"}, Case{1000.0, " 1000.00"},
                       Case{16383.75, "16383.75"}, Case{123456.5, "123456.50"}}) {
    EXPECT_EQ(StatusPanels::FormatFrequency(c.hertz), c.text);
  }
  QLocale::setDefault(saved);
}

TEST_F(StatusPanelsTest, LargestFrequencyWord) {
  panels->ShowStatus(0xFF, 0xFF, 0x00);
  EXPECT_DOUBLE_EQ(rx.CarrierFreq, 16383.75);
  EXPECT_EQ(Text(kFreq), "16383.75");
}

TEST_F(StatusPanelsTest, RateFactorScalesTheFrequencyWord) {
  rx.RateFactor = 4.0;
  panels->ShowStatus(0x00, 0x08, 0x00);
  EXPECT_DOUBLE_EQ(rx.CarrierFreq, 1.0);  // 4 * 8 * 0.125 * 0.25
}

TEST_F(StatusPanelsTest, TxWaitingInPlainDecimal) {
  EXPECT_EQ(Text(kWaiting), "KeyBufSize");
  panels->ShowTxWaiting(0);
  EXPECT_EQ(Text(kWaiting), "0");
  panels->ShowTxWaiting(999);
  EXPECT_EQ(Text(kWaiting), "999");
}

struct IdentCase {
  std::uint8_t code;
  QString text;
};

TEST_F(StatusPanelsTest, IdentificationTexts) {
  for (const IdentCase& c : {IdentCase{5, "ZARN V1.0 QD4ZOL found"},
                             IdentCase{0x33, "ZARN V1.0 nicht gefunden: 3"},
                             IdentCase{0, "ZARN V1.0 nicht gefunden: "},
                             IdentCase{1, QString("ZARN V1.0 nicht gefunden: ") + QChar(1)},
                             IdentCase{0xE4, QString::fromUtf8("ZARN V1.0 nicht gefunden: ä")}}) {
    panels->ShowIdent(c.code);
    EXPECT_EQ(Text(kIdent), c.text) << int(c.code);
  }
}

TEST_F(SingleModeTest, FrequencyWithoutRateFactor) {
  panels->ShowStatus(0x12, 0x34, 0x00);
  EXPECT_DOUBLE_EQ(rx.CarrierFreq, 1165.0);
  EXPECT_EQ(Text(kFreq), " 1165.00");
}

TEST_F(SingleModeTest, BitFiveIsTheBandpass) {
  panels->ShowStatus(0x12, 0x34, 0x20);
  EXPECT_EQ(Text(kBpass), "BP ON");
  EXPECT_TRUE(panels->BpassOn);
  panels->ShowStatus(0x12, 0x34, 0x00);
  EXPECT_EQ(Text(kBpass), "BP OFF");
  EXPECT_FALSE(panels->BpassOn);
}

TEST_F(SingleModeTest, IdentificationTexts) {
  for (const IdentCase& c : {IdentCase{1, "DSP PSK31 V1.0 QD4ZOL found"},
                             IdentCase{5, QString("unbekannte Version: ") + QChar(5)},
                             IdentCase{0, "unbekannte Version: "}}) {
    panels->ShowIdent(c.code);
    EXPECT_EQ(Text(kIdent), c.text) << int(c.code);
  }
}

TEST_F(StatusPanelsTest, ScreenReadersReadPanelsAndTheOnAirCaption) {
  panels->ShowStatus(0x00, 0x04, 0xC0);
  QAccessibleInterface* onAir = QAccessible::queryAccessibleInterface(&onAirPanel);
  ASSERT_NE(onAir, nullptr);
  EXPECT_EQ(onAir->text(QAccessible::Name), "On Air");
  panels->ShowStatus(0x00, 0x04, 0x40);
  EXPECT_EQ(onAir->text(QAccessible::Name), "standby");

  QAccessibleInterface* freq = QAccessible::queryAccessibleInterface(bar.panel(kFreq));
  ASSERT_NE(freq, nullptr);
  EXPECT_EQ(freq->text(QAccessible::Name), "    1.00");
}

}  // namespace
