// Typed characters as the modem gets them: the Windows-1252 byte, the
// inversion and the umlaut transliteration; and what reaches the memo.
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "console_fixture.h"

namespace {

constexpr std::uint8_t kBase = OperatorConsole::InvertBase;

void Press(QWidget* input, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(input, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(input, &release);
}

void CtrlZ(QWidget* input) { Press(input, Qt::Key_Z, QString(QChar(0x1A)), Qt::ControlModifier); }

struct KeyCase {
  const char* name;
  Qt::Key key;
  QString text;
  bool inverted;
  bool umlauts;
  std::string queued;
};

class TypedKey : public ZarnpadTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TypedKey, QueuesItsBytes) {
  const KeyCase& c = GetParam();
  StartWithCall();
  if (c.inverted) CtrlZ(form->INPUT);
  if (!c.umlauts) form->Umlaute1->trigger();
  ASSERT_EQ(form->Umlaute1->isChecked(), c.umlauts);
  Press(form->INPUT, c.key, c.text);
  EXPECT_EQ(Waiting(), c.queued);
}

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedKey,
    ::testing::Values(KeyCase{"Letter", Qt::Key_A, "a", false, true, "a"},
                      KeyCase{"LetterInverted", Qt::Key_A, "a", true, true, Byte(kBase - 0x61)},
                      KeyCase{"Umlaut", Qt::Key_Adiaeresis, "ä", false, true, "ae"},
                      KeyCase{"UmlautCapital", Qt::Key_Udiaeresis, "Ü", false, true, "Ue"},
                      KeyCase{"UmlautUntransliterated", Qt::Key_Adiaeresis, "ä", false, false, Byte(0xE4)},
                      KeyCase{"UmlautInverted", Qt::Key_Adiaeresis, "ä", true, true, Byte(kBase - 0xE4)},
                      // The byte whose inversion is ä goes out as the two letters.
                      KeyCase{"InvertsToUmlaut", Qt::Key_Escape, QString(QChar(kBase - 0xE4)), true, true,
                              "ae"},
                      KeyCase{"SharpS", Qt::Key_ssharp, "ß", false, true, Byte(0xDF)},
                      KeyCase{"Euro", Qt::Key_unknown, "€", false, true, Byte(0x80)},
                      KeyCase{"Enter", Qt::Key_Return, "\r", false, true, "\r"},
                      KeyCase{"Backspace", Qt::Key_Backspace, "\b", false, true, "\b"},
                      KeyCase{"NoWindows1252Byte", Qt::Key_unknown, "Ж", false, true, ""},
                      KeyCase{"CursorKey", Qt::Key_Left, "", false, true, ""}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(ZarnpadTest, TypedTextStaysVisibleInTheMemo) {
  StartWithCall();
  Press(form->INPUT, Qt::Key_H, "h");
  Press(form->INPUT, Qt::Key_Adiaeresis, "ä");
  Press(form->INPUT, Qt::Key_unknown, "Ж");
  Press(form->INPUT, Qt::Key_Return, "\r");
  Press(form->INPUT, Qt::Key_X, "x");
  Press(form->INPUT, Qt::Key_Backspace, "\b");
  EXPECT_EQ(form->INPUT->toPlainText(), "häЖ\n");
  EXPECT_EQ(Waiting(), "hae\rx\b");
}

TEST_F(ZarnpadTest, CtrlZTogglesInversionAndColourNotTheMemo) {
  StartWithCall();
  const QColor window = form->INPUT->palette().color(QPalette::Base);
  Press(form->INPUT, Qt::Key_A, "a");
  Press(form->INPUT, Qt::Key_B, "b");
  CtrlZ(form->INPUT);
  EXPECT_TRUE(form->console.InvertText);
  EXPECT_EQ(form->INPUT->palette().color(QPalette::Base), QColor(0, 255, 255));
  EXPECT_EQ(form->INPUT->toPlainText(), "ab");  // no undo
  CtrlZ(form->INPUT);
  EXPECT_FALSE(form->console.InvertText);
  EXPECT_EQ(form->INPUT->palette().color(QPalette::Base), window);
  EXPECT_EQ(Waiting(), "ab");
}

TEST_F(ZarnpadTest, TypingWrapsAtTheRingsEnd) {
  StartWithCall();
  link().TxRing.TxReadPos = link().TxRing.TxWritePos = 1000;
  Press(form->INPUT, Qt::Key_A, "a");
  EXPECT_EQ(link().TxRing.At(1000), 'a');
  EXPECT_EQ(link().TxRing.TxWritePos, 1);
}

TEST_F(ZarnpadTest, FullRingRefusesKeysAndKeepsItsText) {
  StartWithCall();
  for (int i = 0; i < 998; ++i) link().AppendTx('u');
  Press(form->INPUT, Qt::Key_Adiaeresis, "ä");  // a pair does not fit one place
  EXPECT_EQ(link().TxWaiting(), 998);
  Press(form->INPUT, Qt::Key_A, "a");
  Press(form->INPUT, Qt::Key_B, "b");
  EXPECT_EQ(Waiting(), std::string(998, 'u') + "a");
}

}  // namespace
