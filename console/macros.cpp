// Prepared texts: the CQ and Rig files and the MYCALL upload, and the rule
// that a text goes into the ring whole or not at all.
#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include "operator_console.h"
#include "text_codec.h"
#include "text_file.h"

void OperatorConsole::AppendSpaced(std::string& bytes, const QString& text) {
  bytes += ' ';
  bytes += ToBytes(text);
}

std::string OperatorConsole::ToBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) bytes += static_cast<char>(ToWindows1252(c).value_or('?'));
  return bytes;
}

QString OperatorConsole::FromBytes(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) text += FromWindows1252(static_cast<std::uint8_t>(c));
  return text;
}

bool OperatorConsole::Fits(std::size_t need, int room, const QString& what) {
  if (need <= static_cast<std::size_t>(room)) return true;
  // Queuing it would overwrite text that has not gone out yet.
  QMessageBox box(
      QMessageBox::Warning, profile_.programName,
      QStringLiteral("%1 does not fit the transmit buffer: %2 bytes, %3 free. Nothing was queued.")
          .arg(what)
          .arg(need)
          .arg(room),
      QMessageBox::Ok, window_);
  box.exec();
  return false;
}

bool OperatorConsole::QueueWhole(const std::string& bytes, const QString& what) {
  if (!Fits(bytes.size(), link.TxRing.Free(), what)) return false;
  for (const char c : bytes) link.AppendTx(static_cast<std::uint8_t>(c));
  return true;
}

std::optional<std::string> OperatorConsole::ReadMacroFile(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowError(QFileInfo::exists(name) ? file.errorString() : QString::fromUtf8(modem::kFileNotFound));
    return std::nullopt;
  }
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    ShowError(file.errorString());
    return std::nullopt;
  }
  return data.toStdString();
}

void OperatorConsole::CQButtonClick() {
  const auto text = ReadMacroFile(QStringLiteral("cq.txt"));
  // CQ drops the unsent text first, so the whole ring is its room.
  if (!text || !Fits(text->size(), modem::TransmitRing::kMaxWaiting, QStringLiteral("cq.txt"))) return;
  link.PendingCommand = modem::cmdTx;
  link.DiscardTx();
  w_.TXSpeedButton->setChecked(true);
  for (const char c : *text) link.AppendTx(static_cast<std::uint8_t>(c));
  link.CqPending = true;
}

void OperatorConsole::RigButtonClick() {
  const auto text = ReadMacroFile(QStringLiteral("rig.txt"));
  if (!text) return;
  QueueWhole("\r" + *text, QStringLiteral("rig.txt"));
}

void OperatorConsole::MYCButtonClick() {
  link.TxRing.TxReadPos = 1;
  link.TxRing.TxWritePos = 1;
  link.CallLen = static_cast<int>(w_.MYCALL->text().size());
  w_.MYCALL->setText(UpperCall(w_.MYCALL->text()));
  ConfirmCallSign(w_.MYCALL->text());
  LayCallSignFromField();
  link.PendingCommand = modem::cmdLoadCall;
}
