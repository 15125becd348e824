// What each control pends and shows, driven as the operator drives them.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>

#include "console_fixture.h"
#include "image_view.h"
#include "pseudo_terminal.h"
#include "status_bar.h"
#include "up_down.h"

namespace {

using modem::ModemLink;

struct ControlCase {
  const char* name;
  std::function<void(TForm1&)> operate;  // one or more presses
  std::uint8_t pending;
  std::function<QString(TForm1&)> shown;  // the text that shows the result
  QString expected;
};

class Control : public ZarnpadTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Control, PendsItsCommandAndShowsIt) {
  StartWithCall();
  link().PendingCommand = 0;
  GetParam().operate(*form);
  EXPECT_EQ(link().PendingCommand, GetParam().pending);
  EXPECT_EQ(GetParam().shown(*form), GetParam().expected);
}

QString Caption(QAbstractButton* b) { return b->text(); }

INSTANTIATE_TEST_SUITE_P(
    Presses, Control,
    ::testing::Values(
        ControlCase{"Bpsk", [](TForm1& f) { f.QPSKSpeedButton->click(), f.BPSKSpeedButton->click(); },
                    modem::cmdBpsk, [](TForm1& f) { return QString::number(f.BPSKSpeedButton->isChecked()); },
                    "1"},
        ControlCase{"QpskTwice", [](TForm1& f) { f.QPSKSpeedButton->click(), f.QPSKSpeedButton->click(); },
                    modem::cmdQpsk, [](TForm1& f) { return QString::number(f.QPSKSpeedButton->isChecked()); },
                    "1"},
        ControlCase{"RevOn", [](TForm1& f) { f.REV->click(); }, modem::cmdRevOn,
                    [](TForm1& f) { return Caption(f.REV); }, "RE&V ON"},
        ControlCase{"RevOff", [](TForm1& f) { f.REV->click(), f.REV->click(); }, modem::cmdRevOff,
                    [](TForm1& f) { return Caption(f.REV); }, "RE&V OFF"},
        ControlCase{"DcdOn", [](TForm1& f) { f.DCDButton->click(); }, modem::cmdDcdOn,
                    [](TForm1& f) { return Caption(f.DCDButton); }, "&DCD ON"},
        ControlCase{"DcdOff", [](TForm1& f) { f.DCDButton->click(), f.DCDButton->click(); }, modem::cmdDcdOff,
                    [](TForm1& f) { return Caption(f.DCDButton); }, "&DCD OFF"},
        ControlCase{"Moni", [](TForm1& f) { f.MONIButton->click(); }, modem::cmdMoni,
                    [](TForm1& f) { return Caption(f.DCDButton); }, "&DCD ON"},
        ControlCase{"MoniThenDcd", [](TForm1& f) { f.MONIButton->click(), f.DCDButton->click(); },
                    modem::cmdDcdOff, [](TForm1& f) { return Caption(f.DCDButton); }, "&DCD OFF"},
        ControlCase{"AfcOn", [](TForm1& f) { f.AFCButton->click(); }, modem::cmdAfcOn,
                    [](TForm1& f) { return Caption(f.AFCButton); }, "AFC ON"},
        ControlCase{"AfcOff", [](TForm1& f) { f.AFCButton->click(), f.AFCButton->click(); }, modem::cmdAfcOff,
                    [](TForm1& f) { return Caption(f.AFCButton); }, "AFC OFF"},
        ControlCase{"CwidOut", [](TForm1& f) { f.cwcll->click(); }, modem::cmdCwidOut,
                    [](TForm1& f) { return QString::number(f.RadioButton1->isChecked()); }, "1"},
        ControlCase{"CwidOn", [](TForm1& f) { f.RadioButton1->click(); }, modem::cmdCwidOn,
                    [](TForm1& f) { return QString::number(f.RadioButton2->isChecked()); }, "0"},
        ControlCase{"CwidOffAgain", [](TForm1& f) { f.RadioButton1->click(), f.RadioButton2->click(); },
                    modem::cmdCwidOff, [](TForm1& f) { return QString::number(f.RadioButton2->isChecked()); },
                    "1"},
        ControlCase{"ToggleAudio", [](TForm1& f) { f.qsy1->click(); }, modem::cmdToggleAudio,
                    [](TForm1& f) { return f.qsy1->accessibleName(); }, "toggle audio"},
        ControlCase{"StoreAudio", [](TForm1& f) { f.BitBtn1->click(); }, modem::cmdStoreAudio,
                    [](TForm1& f) { return f.BitBtn1->accessibleName(); }, "store audio"},
        ControlCase{"NfUp", [](TForm1& f) { f.NF->clickNext(); }, modem::cmdNfLevel,
                    [](TForm1& f) { return f.NFAmp->text(); }, "46mVss"},
        ControlCase{"NfDown", [](TForm1& f) { f.NF->clickPrevious(); }, modem::cmdNfLevel,
                    [](TForm1& f) { return f.NFAmp->text(); }, "40mVss"},
        ControlCase{"QpskVariant", [](TForm1& f) { f.QpskItems[2]->trigger(); }, modem::cmdQpsk8,
                    [](TForm1& f) { return Caption(f.QPSKSpeedButton); }, "QPSK8"},
        ControlCase{"Narrow", [](TForm1& f) { f.NarrowButton->click(); }, modem::cmdSpecNarrow,
                    [](TForm1& f) { return Caption(f.AVG); }, "AVG OFF"},
        ControlCase{"Wide", [](TForm1& f) { f.WideButton->click(); }, modem::cmdSpecWide,
                    [](TForm1& f) { return Caption(f.AVG); }, "AVG OFF"},
        ControlCase{"Off", [](TForm1& f) { f.WideButton->click(), f.OFFButton->click(); }, modem::cmdSpecOff,
                    [](TForm1& f) { return QString::number(f.OFFButton->isChecked()); }, "1"},
        ControlCase{"AvgOn", [](TForm1& f) { f.AVG->click(); }, modem::cmdAvgOn,
                    [](TForm1& f) { return Caption(f.AVG); }, "A&VG ON"},
        ControlCase{"AvgOff", [](TForm1& f) { f.AVG->click(), f.AVG->click(); }, modem::cmdAvgOff,
                    [](TForm1& f) { return Caption(f.AVG); }, "A&VG OFF"},
        ControlCase{"LevelDown", [](TForm1& f) { f.SPLEV->clickPrevious(); }, 0,
                    [](TForm1& f) { return f.specoffset->text(); }, "30dB"},
        ControlCase{"LevelUpAtTop", [](TForm1& f) { f.SPLEV->clickNext(); }, 0,
                    [](TForm1& f) { return f.specoffset->text(); }, "40dB"},
        ControlCase{"FtuneRight", [](TForm1& f) { f.FTUNE->clickNext(); }, modem::cmdTuneUp,
                    [](TForm1& f) { return QString::number(f.FTUNE->position()); }, "1"},
        ControlCase{"FtuneLeft", [](TForm1& f) { f.FTUNE->clickPrevious(); }, modem::cmdTuneDown,
                    [](TForm1& f) { return QString::number(f.FTUNE->position()); }, "-1"},
        ControlCase{"Tx", [](TForm1& f) { f.TXSpeedButton->click(); }, modem::cmdTx,
                    [](TForm1& f) { return QString::number(f.RXSpeedButton->isChecked()); }, "0"},
        ControlCase{"TxTwice", [](TForm1& f) { f.TXSpeedButton->click(), f.TXSpeedButton->click(); },
                    modem::cmdTx, [](TForm1& f) { return QString::number(f.TXSpeedButton->isChecked()); },
                    "1"},
        ControlCase{"Rx", [](TForm1& f) { f.TXSpeedButton->click(), f.RXSpeedButton->click(); }, modem::cmdRx,
                    [](TForm1& f) { return QString::number(f.RXSpeedButton->isChecked()); }, "1"},
        ControlCase{"Port", [](TForm1& f) { f.ComItems[3]->trigger(); }, 0,
                    [](TForm1& f) {
                      return f.StatusBar1->panelText(7) + "|" + f.StatusBar1->panelText(8) + "|" +
                             QString::number(f.ComItems[3]->isChecked() && !f.ComItems[2]->isChecked());
                    },
                    "COM 4|DSP not connected|1"}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST_F(ZarnpadTest, SelectedRadioButtonPendsNothingWhenClickedAgain) {
  StartWithCall();
  form->cwcll->click();
  link().PendingCommand = 0;
  form->RadioButton1->click();
  form->OFFButton->click();
  EXPECT_EQ(link().PendingCommand, 0);
}

TEST_F(ZarnpadTest, OutputLevelStopsAtItsEnds) {
  StartWithCall();
  form->NF->setPosition(254);
  form->NF->clickNext();
  EXPECT_EQ(form->NFAmp->text(), "739mVss");
  EXPECT_EQ(link().NfLevel, 255);
  link().PendingCommand = 0;
  form->NF->clickNext();
  EXPECT_EQ(link().PendingCommand, 0);
  for (const auto& [level, text] : {std::pair{0, "0mVss"}, {1, "2mVss"}, {15, "43mVss"}, {100, "290mVss"}}) {
    EXPECT_EQ(TForm1::NfReadout(level), text);
  }
}

struct RateCase {
  int entry;
  std::uint8_t command;
  double factor;
  const char* mode;
};

TEST_F(ZarnpadTest, RateEntriesSetCommandFactorModeAndTick) {
  Start("3\r\nn0call\r\n~\r\n");
  const RateCase rates[] = {
      {0, modem::cmdModePsk16, 0.5, "ZARN16"},   {1, modem::cmdModePsk21, 1.43, "ZARN21"},
      {3, modem::cmdModePsk42, 0.75, "ZARN42"},  {4, modem::cmdModePsk62, 2.0, "ZARN62"},
      {5, modem::cmdModePsk124, 4.0, "ZARN124"}, {2, modem::cmdModePsk31, 1.0, "PSK31"}};
  for (const RateCase& r : rates) {
    form->RateItems[r.entry]->trigger();
    EXPECT_EQ(link().PendingCommand, r.command) << r.mode;
    EXPECT_EQ(form->console.rx.ModeFactor, r.factor) << r.mode;
    EXPECT_EQ(form->MODE->toPlainText(), r.mode);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(form->RateItems[i]->isChecked(), i == r.entry) << r.mode;
  }
}

TEST_F(ZarnpadTest, RateEntryOnAirChangesNothing) {
  Start("3\r\nn0call\r\n~\r\n");
  Receive({0x00, 0x03, 0x0F, 0xA0, 0x80});  // the modem reports transmitting
  ASSERT_TRUE(form->console.rx.OnAir);
  link().PendingCommand = 0;
  form->RateItems[4]->trigger();
  EXPECT_EQ(link().PendingCommand, 0);
  EXPECT_EQ(form->console.rx.ModeFactor, 1.0);
  EXPECT_EQ(form->MODE->toPlainText(), "PSK31");
  EXPECT_TRUE(form->RateItems[2]->isChecked());
  EXPECT_FALSE(form->RateItems[4]->isChecked());
}

TEST_F(ZarnpadTest, QpskVariantTicksWithoutPressingTheButton) {
  Start("3\r\nn0call\r\n~\r\n");
  form->QpskItems[2]->trigger();
  EXPECT_TRUE(form->QpskItems[2]->isChecked());
  EXPECT_FALSE(form->QpskItems[0]->isChecked());
  EXPECT_TRUE(form->BPSKSpeedButton->isChecked());
}

TEST_F(ZarnpadTest, ZoomButtonsTakeTurns) {
  StartWithCall();
  form->SpUp->click();
  EXPECT_FALSE(form->SpUp->isEnabled());
  EXPECT_TRUE(form->SpDw->isEnabled());
  EXPECT_EQ(form->console.spectrum->ZoomDiv, 2);
  form->SPLEV->clickPrevious();
  form->SpDw->click();
  EXPECT_TRUE(form->SpUp->isEnabled());
  EXPECT_FALSE(form->SpDw->isEnabled());
  EXPECT_EQ(form->console.spectrum->SpecOffset, 80);
  EXPECT_EQ(form->specoffset->text(), "30dB");
}

TEST_F(ZarnpadTest, RxDropsUnsentTextButNotTheMemo) {
  StartWithCall();
  form->show();
  for (char c : std::string("twenty typed letters")) QTest::keyClick(form->INPUT, c);
  ASSERT_EQ(link().TxWaiting(), 20);
  form->RXSpeedButton->click();
  EXPECT_EQ(link().PendingCommand, modem::cmdRx);
  EXPECT_TRUE(link().TxRing.Empty());
  EXPECT_EQ(form->INPUT->toPlainText(), "twenty typed letters");
}

TEST_F(ZarnpadTest, FunctionKeysTuneWhicheverControlHasTheFocus) {
  StartWithCall();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  struct {
    QWidget* focus;
    Qt::Key key;
    std::uint8_t command;
  } keys[] = {{form->INPUT, Qt::Key_F1, modem::cmdTuneDown},
              {form->INPUT, Qt::Key_F2, modem::cmdTuneUp},
              {form->MYCALL, Qt::Key_F3, modem::cmdFastDown},
              {form->AVG, Qt::Key_F4, modem::cmdFastUp}};
  for (const auto& k : keys) {
    k.focus->setFocus();
    link().PendingCommand = 0;
    QTest::keyClick(k.focus, k.key);
    EXPECT_EQ(link().PendingCommand, k.command) << k.key;
  }
  EXPECT_TRUE(link().TxRing.Empty());
}

TEST_F(ZarnpadTest, TxPutsTheFocusIntoTheInput) {
  StartWithCall();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->AVG->setFocus();
  form->TXSpeedButton->click();
  EXPECT_TRUE(form->INPUT->hasFocus());
}

TEST_F(ZarnpadTest, SpectrumPointerReadsAndTunes) {
  StartWithCall();
  form->WideButton->click();
  Receive({0x00, 0x03, 0x0F, 0xA0, 0x00});  // carrier 1000 Hz, receiving
  emit form->Spektrum->mouseMove(100, 47);
  EXPECT_EQ(form->mx->text(), "781Hz");
  EXPECT_EQ(form->my->text(), "90dB");
  EXPECT_EQ(form->FREL->text(), "-218Hz");
  QTest::mousePress(form->Spektrum, Qt::RightButton, {}, QPoint(100, 47));
  QTest::mouseRelease(form->Spektrum, Qt::RightButton, {}, QPoint(100, 47));
  EXPECT_EQ(link().PendingCommand, modem::cmdSetFreq);
  EXPECT_EQ(link().FreqHi, 3);
  EXPECT_EQ(link().FreqLo, 12);
}

TEST_F(ZarnpadTest, SpectrumRefusesToTuneOnAir) {
  StartWithCall();
  Receive({0x00, 0x03, 0x0F, 0xA0, 0x80});
  link().PendingCommand = 0;
  QTest::mousePress(form->Spektrum, Qt::LeftButton, {}, QPoint(100, 47));
  QTest::mouseRelease(form->Spektrum, Qt::LeftButton, {}, QPoint(100, 47));
  EXPECT_EQ(link().PendingCommand, 0);
}

TEST_F(ZarnpadTest, ExitClosesThePortAndTheWindow) {
  StartWithCall();
  form->show();
  form->Button1->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->console.CommPortDriver1.isOpen());
}

TEST_F(ZarnpadTest, EveryControlCanBeNamedByAScreenReader) {
  StartWithCall();
  for (QWidget* w : form->client->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(form.get()) || qobject_cast<QLabel*>(w->parentWidget())) continue;
    const bool named =
        !w->accessibleName().isEmpty() || qobject_cast<QLabel*>(w) ||
        (qobject_cast<QAbstractButton*>(w) && !static_cast<QAbstractButton*>(w)->text().trimmed().isEmpty());
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
        qobject_cast<QPlainTextEdit*>(w) || qobject_cast<ImageView*>(w) || qobject_cast<UpDown*>(w)) {
      EXPECT_TRUE(named) << w->metaObject()->className() << " " << w->geometry().x() << ","
                         << w->geometry().y();
    }
  }
}

}  // namespace

namespace {

TEST_F(ZarnpadTest, PortMenuConnectsAgainAndReportsALostDevice) {
  StartWithCall();
  PseudoTerminal modem;
  ASSERT_TRUE(QFile::link(modem.slavePath(), station.path() + "/COM4"));
  QLabel* result = form->StatusBar1->panel(8);

  form->ComItems[3]->trigger();
  EXPECT_EQ(form->StatusBar1->panelText(7), "COM 4");
  EXPECT_EQ(result->text(), "unknown device connected");
  EXPECT_TRUE(result->toolTip().isEmpty());
  EXPECT_TRUE(form->console.CommPortDriver1.isOpen());

  // The port that is open already is closed and opened again.
  result->setText("software");
  form->ComItems[3]->trigger();
  EXPECT_EQ(result->text(), "unknown device connected");
  EXPECT_TRUE(form->console.CommPortDriver1.isOpen());

  emit form->console.CommPortDriver1.portLost(QStringLiteral("device removed"));
  EXPECT_EQ(result->text(), "DSP not connected");
  EXPECT_EQ(result->toolTip(), "device removed");
}

}  // namespace
