// Overs to the call group and the QRZ call.
#include <QLineEdit>
#include <QToolButton>

#include "zarnpad_window.h"

void TForm1::CallGroupOver(int field) {
  QLineEdit* const fields[] = {call1, call2, call3, call4, call5};
  QString upper[5];
  for (int i = 0; i < 5; ++i) upper[i] = OperatorConsole::UpperCall(fields[i]->text());

  // The clicked field first, then the others in their order.
  std::string bytes = "\r";
  OperatorConsole::AppendSpaced(bytes, upper[field]);
  for (int i = 0; i < 5; ++i) {
    if (i != field) OperatorConsole::AppendSpaced(bytes, upper[i]);
  }
  OperatorConsole::AppendSpaced(bytes, QStringLiteral("de"));
  OperatorConsole::AppendSpaced(bytes, MYCALL->text());
  OperatorConsole::AppendSpaced(bytes, QStringLiteral("k"));
  if (!console.QueueWhole(bytes, QStringLiteral("The call group over"))) return;

  for (int i = 0; i < 5; ++i) {
    if (fields[i]->text() != upper[i]) fields[i]->setText(upper[i]);
  }
  console.link.OverPending = true;
}

void TForm1::Button5Click() {
  std::string bytes;
  OperatorConsole::AppendSpaced(bytes, QStringLiteral("QRZ de"));
  OperatorConsole::AppendSpaced(bytes, MYCALL->text());
  OperatorConsole::AppendSpaced(bytes, QStringLiteral("pse k"));
  if (!console.QueueWhole(bytes, QStringLiteral("The QRZ call"))) return;
  TXSpeedButton->setChecked(true);
  console.link.PendingCommand = modem::cmdTx;
  console.link.OverPending = true;
}
