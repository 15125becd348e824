#pragma once
// The receive window: received text bytes applied to a list of lines. Bytes
// are collected and handed to the widget in one edit per receive block, and
// the window keeps a bounded history.
#include <QString>
#include <QStringList>
#include <cstdint>

class QPlainTextEdit;

class ReceiveText {
 public:
  static constexpr int kMaxLines = 20000;
  // A line that reaches this length is finished as if a CR had come: text
  // without line ends (noise without squelch) would otherwise grow one line
  // without bound and make every update lay all of it out again.
  static constexpr int kMaxLineLength = 4096;

  // invertText and invertBase: the keyboard's text inversion, applied to
  // received text too.
  ReceiveText(QPlainTextEdit* OUTPUT, const bool& invertText, std::uint8_t invertBase);

  void ShowRxByte(std::uint8_t b);
  // Brings the widget up to date and keeps the end of the current line in
  // view; called once after each receive block.
  void Flush();

  // The current line as it stands (including bytes not yet flushed).
  const QString& currentLine() const { return current_; }

 private:
  void FinishLine();

  QPlainTextEdit* OUTPUT_;
  const bool& invertText_;
  std::uint8_t invertBase_;
  QString current_;           // the current line's whole text
  QStringList finished_;      // lines finished since the last flush
  qsizetype shown_ = 0;       // leading characters of the widget's last line that are up to date
  QString pending_;           // reused text of one flush
  bool dirty_ = false;
};
