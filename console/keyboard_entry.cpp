// Typed text into the transmit ring, and the RX and TX buttons.
#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "layout_helpers.h"
#include "operator_console.h"
#include "text_codec.h"

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
const QColor kInvertedBackground(0, 255, 255);

// The two letters an umlaut is sent as, the second being 'e'.
std::optional<std::uint8_t> UmlautLetter(std::uint8_t b) {
  switch (b) {
    case 0xC4:
      return 'A';
    case 0xD6:
      return 'O';
    case 0xDC:
      return 'U';
    case 0xE4:
      return 'a';
    case 0xF6:
      return 'o';
    case 0xFC:
      return 'u';
    default:
      return std::nullopt;
  }
}

}  // namespace

bool OperatorConsole::eventFilter(QObject* watched, QEvent* event) {
  if (watched == w_.INPUT) {
    if (event->type() == QEvent::KeyPress) return !TypedKey(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::InputMethod)
      TypedText(static_cast<QInputMethodEvent*>(event)->commitString());
  }
  return QObject::eventFilter(watched, event);
}

bool OperatorConsole::TypedKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  switch (event->key()) {
    case Qt::Key_Z:
      if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        // The inversion toggle; the memo must not take it as undo.
        INPUTKeyPress(kCtrlZ);
        return false;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      INPUTKeyPress(0x0D);
      return true;
    case Qt::Key_Backspace:
      INPUTKeyPress(0x08);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
      return true;  // focus and editing keys, no characters
    default:
      break;
  }
  TypedText(event->text());
  return true;
}

void OperatorConsole::TypedText(const QString& text) {
  bool unsendable = false;
  for (const QChar c : text) {
    if (const auto b = ToWindows1252(c)) {
      INPUTKeyPress(*b);
    } else {
      unsendable = true;
    }
  }
  // The character stays in the memo but cannot go out: let the operator hear it.
  if (unsendable) QApplication::beep();
}

void OperatorConsole::INPUTKeyPress(std::uint8_t key) {
  if (key == kCtrlZ) {
    InvertText = !InvertText;
    SetColour(w_.INPUT, QPalette::Base, InvertText ? kInvertedBackground : inputBase_);
    return;
  }
  const auto b = static_cast<std::uint8_t>(InvertText ? InvertBase - key : key);
  const auto letter = (profile_.umlauts && UmlauteOn) ? UmlautLetter(b) : std::nullopt;
  if (letter) {
    // The pair goes in whole or not at all.
    if (link.TxRing.Free() < 2) {
      QApplication::beep();
      return;
    }
    link.AppendTx(*letter);
    link.AppendTx(0x65);
  } else {
    QueueTypedByte(b);
  }
}

void OperatorConsole::QueueTypedByte(std::uint8_t b) {
  // A full ring keeps its unsent text; the key is refused audibly.
  if (!link.AppendTx(b)) QApplication::beep();
}

void OperatorConsole::RXMClick() {
  link.PendingCommand = modem::cmdRx;
  link.DiscardTx();
  w_.RXSpeedButton->setChecked(true);
}

void OperatorConsole::TXMClick() {
  link.PendingCommand = modem::cmdTx;
  w_.INPUT->setFocus();
  w_.TXSpeedButton->setChecked(true);
}
