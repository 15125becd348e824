#include "receive_text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <utility>

#include "text_codec.h"

namespace {
// Room for a usual line, so that a line costs one allocation, not several.
constexpr qsizetype kLineReserve = 96;
}  // namespace

ReceiveText::ReceiveText(QPlainTextEdit* OUTPUT, const bool& invertText, std::uint8_t invertBase)
    : OUTPUT_(OUTPUT), invertText_(invertText), invertBase_(invertBase) {
  OUTPUT_->setReadOnly(true);
  OUTPUT_->setUndoRedoEnabled(false);
  OUTPUT_->setMaximumBlockCount(kMaxLines);
  OUTPUT_->clear();  // one empty line
  current_.reserve(kLineReserve);
}

void ReceiveText::ShowRxByte(std::uint8_t b) {
  if (invertText_) b = static_cast<std::uint8_t>(invertBase_ - b);
  switch (b) {
    case 0:   // only through the inversion: nothing to show
    case 10:  // the modem ends lines with CR; LF adds nothing
      return;
    case 8:
      if (!current_.isEmpty()) {
        current_.chop(1);
        if (finished_.isEmpty()) shown_ = std::min(shown_, current_.size());
        dirty_ = true;
      }
      return;
    case 13:
      FinishLine();
      return;
    default:
      if (current_.size() >= kMaxLineLength) FinishLine();
      current_.append(FromWindows1252(b));
      dirty_ = true;
      return;
  }
}

void ReceiveText::FinishLine() {
  finished_.append(std::exchange(current_, QString()));
  current_.reserve(kLineReserve);
  dirty_ = true;
}

void ReceiveText::Flush() {
  if (!dirty_) return;
  dirty_ = false;

  // The widget's last block is the line that was current at the last flush;
  // its first shown_ characters are still right, so only the rest is replaced.
  // That keeps a long line without CR from being rewritten on every block.
  QTextDocument* doc = OUTPUT_->document();
  const QTextBlock last = doc->lastBlock();
  const int keep = static_cast<int>(std::min<qsizetype>(shown_, std::max(0, last.length() - 1)));

  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  cursor.setPosition(last.position() + keep);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  if (finished_.isEmpty()) {
    cursor.insertText(current_.mid(keep));
  } else {
    pending_.clear();
    pending_ += QStringView(finished_.front()).mid(keep);
    for (qsizetype i = 1; i < finished_.size(); ++i) {
      pending_ += QLatin1Char('\n');
      pending_ += finished_[i];
    }
    pending_ += QLatin1Char('\n');
    pending_ += current_;
    cursor.insertText(pending_);
    finished_.clear();
  }
  cursor.endEditBlock();
  shown_ = current_.size();

  // Keep the end in view; an operator's selection (for copying) is left alone.
  if (!OUTPUT_->textCursor().hasSelection()) OUTPUT_->moveCursor(QTextCursor::End);
  QScrollBar* bar = OUTPUT_->verticalScrollBar();
  bar->setValue(bar->maximum());
}
