// The serial port: connecting, the port menu and EXIT.
#include <QAction>
#include <QLabel>
#include <QWidget>

#include "image_view.h"
#include "operator_console.h"
#include "status_bar.h"
#include "tuning_scope.h"

namespace {
constexpr int kPanelPort = 7;
constexpr int kPanelModem = 8;
}  // namespace

void OperatorConsole::ConnectPort() {
  CommPortDriver1.close();
  CommPortDriver1.setComPortSpeed(115200);
  const bool open = CommPortDriver1.open();
  ShowPortResult(open, open ? QString() : CommPortDriver1.errorString());
  scope->DrawScopeCircle();
  w_.Tuning->update();
}

void OperatorConsole::SelectPort(int n) {
  w_.ComItems[n - 1]->setChecked(true);
  w_.StatusBar1->setPanelText(kPanelPort, QStringLiteral("COM %1").arg(n));
  CommPortDriver1.close();
  CommPortDriver1.setComPort(n);
  ConnectPort();
}

void OperatorConsole::ShowPortResult(bool open, const QString& reason) {
  w_.StatusBar1->setPanelText(
      kPanelModem, open ? QStringLiteral("unknown device connected") : QStringLiteral("DSP not connected"));
  // The reason is kept at hand for the operator, not pushed into the panel.
  QLabel* panel = w_.StatusBar1->panel(kPanelModem);
  panel->setToolTip(reason);
  panel->setAccessibleDescription(reason.isEmpty() ? QStringLiteral("Modem")
                                                   : QStringLiteral("Modem: ") + reason);
}

void OperatorConsole::PortLost(const QString& reason) { ShowPortResult(false, reason); }

void OperatorConsole::ExitClick() {
  CommPortDriver1.close();
  // The last window closing ends the event loop.
  if (window_) window_->close();
}
