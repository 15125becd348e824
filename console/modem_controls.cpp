// Modulation, squelch, AFC, monitor and CW identification buttons.
#include <QAbstractButton>
#include <QPushButton>

#include "operator_console.h"

void OperatorConsole::MBPSKClick() {
  w_.BPSKSpeedButton->setChecked(true);
  link.PendingCommand = modem::cmdBpsk;
}

void OperatorConsole::MQPSKClick() {
  w_.QPSKSpeedButton->setChecked(true);
  link.PendingCommand = modem::cmdQpsk;
}

void OperatorConsole::DCDButtonClick() {
  const bool accel = profile_.toggleAccelerators;
  if (DcdOn) {
    DcdOn = false;
    link.PendingCommand = modem::cmdDcdOff;
    w_.DCDButton->setText(accel ? QStringLiteral("&DCD OFF") : QStringLiteral("DCD OFF"));
  } else {
    DcdOn = true;
    link.PendingCommand = modem::cmdDcdOn;
    w_.DCDButton->setText(accel ? QStringLiteral("&DCD ON") : QStringLiteral("DCD ON"));
  }
}

void OperatorConsole::AFCButtonClick() {
  // Both consoles drop the Alt letter here.
  if (AfcOn) {
    AfcOn = false;
    link.PendingCommand = modem::cmdAfcOff;
    w_.AFCButton->setText(QStringLiteral("AFC OFF"));
  } else {
    AfcOn = true;
    link.PendingCommand = modem::cmdAfcOn;
    w_.AFCButton->setText(QStringLiteral("AFC ON"));
  }
}

void OperatorConsole::MONIButtonClick() {
  link.PendingCommand = modem::cmdMoni;
  DcdOn = true;
  w_.DCDButton->setText(profile_.toggleAccelerators ? QStringLiteral("&DCD ON") : QStringLiteral("DCD ON"));
}

void OperatorConsole::CWIDONButtonClick() { link.PendingCommand = modem::cmdCwidOn; }

void OperatorConsole::CWIDOFFButtonClick() { link.PendingCommand = modem::cmdCwidOff; }
