#include "receive_text.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ReceiveTextTest : public ::testing::Test {
 protected:
  // Feeds bytes as one receive block.
  void Block(const Bytes& bytes) {
    for (std::uint8_t b : bytes) text.ShowRxByte(b);
    text.Flush();
  }

  QStringList Lines() const {
    QStringList lines;
    for (QTextBlock block = output.document()->begin(); block.isValid(); block = block.next()) {
      lines << block.text();
    }
    return lines;
  }

  static constexpr std::uint8_t kInvertBase = 0xFF;
  QPlainTextEdit output;
  bool invertText = false;
  ReceiveText text{&output, invertText, kInvertBase};
};

TEST_F(ReceiveTextTest, StartsWithOneEmptyReadOnlyLine) {
  EXPECT_EQ(Lines(), QStringList{""});
  EXPECT_TRUE(output.isReadOnly());
  EXPECT_EQ(output.maximumBlockCount(), ReceiveText::kMaxLines);
}

struct TextCase {
  const char* name;
  Bytes bytes;
  QStringList lines;  // the widget's lines after the bytes, the last one current
};

const std::vector<TextCase>& TextCases() {
  static const std::vector<TextCase> cases = {
      {"line feed adds nothing", B("hi\r\nj"), {"hi", "j"}},
      {"backspaces undo letters", B("xy") + Bytes{'a', 'b', 'c', 8, 8, 8}, {"xy"}},
      {"backspace on empty line does nothing", Bytes{'a', 8, 8}, {""}},
      {"backspace never joins lines", Bytes{'a', 'b', 13, 8, 'c'}, {"ab", "c"}},
      {"carriage return then text in one block", B("ab\rcd\ref"), {"ab", "cd", "ef"}},
      {"lone line feed", B("a\nb"), {"ab"}},
      {"tab is a letter", B("a\tb"), {"a\tb"}},
      {"upper half is code page 1252", Bytes{0x80, 0xE4, 0xDF, 0x99}, {QString::fromUtf8("€äß™")}},
      {"empty lines", B("\r\r"), {"", "", ""}},
  };
  return cases;
}

TEST_F(ReceiveTextTest, TextCasesInOneBlock) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.name);
    output.clear();
    ReceiveText fresh(&output, invertText, kInvertBase);
    for (std::uint8_t b : c.bytes) fresh.ShowRxByte(b);
    EXPECT_EQ(fresh.currentLine(), c.lines.back());  // known before the flush
    fresh.Flush();
    EXPECT_EQ(Lines(), c.lines);
  }
}

// Receive blocks end anywhere; the widget must come out the same.
TEST_F(ReceiveTextTest, TextCasesSplitIntoTwoBlocksAtEveryPoint) {
  for (const TextCase& c : TextCases()) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
      output.clear();
      ReceiveText fresh(&output, invertText, kInvertBase);
      for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        if (i == split) fresh.Flush();
        fresh.ShowRxByte(c.bytes[i]);
      }
      fresh.Flush();
      EXPECT_EQ(Lines(), c.lines);
    }
  }
}

TEST_F(ReceiveTextTest, BackspacesReachIntoTextShownByEarlierBlocks) {
  Block(B("hello"));
  Block(Bytes{8, 8, 8});
  EXPECT_EQ(Lines(), QStringList{"he"});
  Block(B("y\rnext"));
  Block(Bytes{8, 8, 8, 8, 8, 8});
  EXPECT_EQ(Lines(), (QStringList{"hey", ""}));
}

TEST_F(ReceiveTextTest, InvertedTextIsTransformedBeforeItIsShown) {
  for (std::uint8_t base : {std::uint8_t{0xFF}, std::uint8_t{0x55}}) {
    SCOPED_TRACE(int(base));
    output.clear();
    bool invert = true;
    ReceiveText inverted(&output, invert, base);
    auto inv = [base](std::uint8_t b) { return static_cast<std::uint8_t>(base - b); };
    // A, CR, LF (ignored), B, the base itself (becomes 0: nothing), backspace
    // removing B, then ä.
    for (std::uint8_t b : {inv('A'), inv(13), inv(10), inv('B'), base, inv(8), inv(0xE4)}) inverted.ShowRxByte(b);
    inverted.Flush();
    EXPECT_EQ(Lines(), (QStringList{"A", QString::fromUtf8("ä")}));

    // The flag is read per byte: switching it off shows bytes as received.
    invert = false;
    inverted.ShowRxByte('z');
    inverted.Flush();
    EXPECT_EQ(Lines().back(), QString::fromUtf8("äz"));
  }
}

TEST_F(ReceiveTextTest, OverlongLineIsFinishedAtTheLimit) {
  const int limit = ReceiveText::kMaxLineLength;
  const QString full(limit, QLatin1Char('a'));
  Block(Bytes(limit, 'a'));
  EXPECT_EQ(Lines(), QStringList{full});  // exactly at the limit: still one line

  Block(Bytes{13});  // a CR right at the limit adds no extra empty line
  EXPECT_EQ(Lines(), (QStringList{full, ""}));

  Block(Bytes(2 * limit + 3, 'a') + Bytes{8, 8, 8, 8});
  // The backspaces empty the new line but never reach back across the break.
  EXPECT_EQ(Lines(), (QStringList{full, full, full, ""}));
}

TEST_F(ReceiveTextTest, HistoryIsBoundedToTheLastLines) {
  const int total = ReceiveText::kMaxLines + 5;
  Bytes block;
  for (int i = 0; i < total; ++i) {
    const Bytes line = B("L" + std::to_string(i) + "\r\n");
    if (block.size() + line.size() > 2048) {
      Block(block);
      block.clear();
    }
    block.insert(block.end(), line.begin(), line.end());
  }
  Block(block);

  const QStringList lines = Lines();
  ASSERT_EQ(lines.size(), ReceiveText::kMaxLines);
  // total finished lines plus the empty current line, of which the first 6 went.
  EXPECT_EQ(lines.front(), "L6");
  EXPECT_EQ(lines[lines.size() - 2], "L" + QString::number(total - 1));
  EXPECT_EQ(lines.back(), "");

  Block(B("still here"));
  EXPECT_EQ(Lines().back(), "still here");
}

TEST_F(ReceiveTextTest, ViewFollowsTheEndOfTheCurrentLine) {
  output.resize(855, 187);
  output.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&output));
  for (int i = 0; i < 200; ++i) Block(B("line " + std::to_string(i) + "\r\n"));
  Block(B("current"));

  QScrollBar* bar = output.verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(output.textCursor().position(), output.document()->characterCount() - 1);
  const QRect caret = output.cursorRect();
  EXPECT_TRUE(output.viewport()->rect().contains(caret.center()));
}

TEST_F(ReceiveTextTest, OperatorsSelectionSurvivesArrivingText) {
  output.resize(855, 187);
  output.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&output));
  Block(B("copy me\r\n"));
  QTextCursor selection(output.document());
  selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  output.setTextCursor(selection);

  for (int i = 0; i < 200; ++i) Block(B("line " + std::to_string(i) + "\r\n"));

  EXPECT_EQ(output.textCursor().selectedText(), "copy me");
  QScrollBar* bar = output.verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ReceiveTextTest, ScreenReadersReadTheReceivedText) {
  Block(B("cq de qd4zol\r\npse k"));
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&output);
  ASSERT_NE(acc, nullptr);
  QAccessibleTextInterface* textIface = acc->textInterface();
  ASSERT_NE(textIface, nullptr);
  EXPECT_EQ(textIface->text(0, textIface->characterCount()), "cq de qd4zol\npse k");
  EXPECT_TRUE(acc->state().readOnly);
}

}  // namespace
