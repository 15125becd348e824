// The station file's port and call lines, the call-sign box and block, and
// the error box.
#include <QLineEdit>
#include <QMessageBox>

#include "operator_console.h"
#include "text_file.h"

std::optional<OperatorConsole::StationLines> OperatorConsole::ReadStationLines(modem::TextFile& file,
                                                                               QString* error) {
  const auto port = file.ReadInteger();
  if (!port) {
    if (error) *error = QString::fromUtf8(modem::kBadNumber);
    return std::nullopt;
  }
  file.SkipLine();
  StationLines lines;
  lines.port = *port;
  lines.call = file.ReadLine();
  return lines;
}

QString OperatorConsole::UpperCall(const QString& call) {
  QString upper = call;
  for (QChar& c : upper) {
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
  }
  return upper;
}

void OperatorConsole::ConfirmCallSign(const QString& call) {
  QMessageBox box(QMessageBox::NoIcon, profile_.programName, call, QMessageBox::Ok, window_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void OperatorConsole::LayCallSignFromField() { link.LayCallSign(ToBytes(w_.MYCALL->text())); }

void OperatorConsole::ShowError(const QString& text) {
  if (inReceiveEvent_) {
    // Never a nested event loop inside the receive event.
    QMetaObject::invokeMethod(
        this, [this, text] { ShowError(text); }, Qt::QueuedConnection);
    return;
  }
  QMessageBox box(QMessageBox::Critical, profile_.programName, text, QMessageBox::Ok, window_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::optional<modem::TextFile> OperatorConsole::LoadStation() {
  std::string openError;
  auto file = modem::TextFile::Open(profile_.iniName.toStdString(), &openError);
  if (!file) {
    ShowError(QString::fromStdString(openError));
    return std::nullopt;
  }
  QString readError;
  const auto lines = ReadStationLines(*file, &readError);
  if (!lines) {
    ShowError(readError);
    return std::nullopt;
  }
  if (lines->port >= 1 && lines->port <= 4) SelectPort(static_cast<int>(lines->port));
  w_.MYCALL->setText(UpperCall(FromBytes(lines->call)));
  link.TxRing.TxReadPos = 1;
  link.TxRing.TxWritePos = 1;
  link.CallLen = static_cast<int>(w_.MYCALL->text().size());
  ConfirmCallSign(w_.MYCALL->text());
  LayCallSignFromField();
  return file;
}
