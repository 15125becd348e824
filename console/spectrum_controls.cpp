// The spectrum's view, level and tuning controls and its mouse handlers.
#include <QLineEdit>
#include <QPushButton>

#include "image_view.h"
#include "operator_console.h"
#include "up_down.h"

namespace {
void SetIfPresent(QLineEdit* edit, const QString& text) {
  if (edit && edit->text() != text) edit->setText(text);
}
}  // namespace

void OperatorConsole::OFFButtonClick() { link.PendingCommand = spectrum->SelectOff(); }

void OperatorConsole::NarrowButtonClick() { ChangeView(false); }
void OperatorConsole::WideButtonClick() { ChangeView(true); }

void OperatorConsole::ChangeView(bool wide) {
  const std::uint8_t code = spectrum->SelectView(wide, profile_.viewResetsSmoothing);
  if (profile_.viewSetsAvgCaption && w_.AVG) w_.AVG->setText(QStringLiteral("AVG OFF"));
  link.PendingCommand = code;
  w_.Spektrum->update();
}

void OperatorConsole::SPLEVClick() {
  spectrum->SetLevel(w_.SPLEV->position());
  w_.specoffset->setText(QStringLiteral("%1dB").arg(spectrum->LevelDb()));
  w_.Spektrum->update();
}

void OperatorConsole::FTUNEClick(bool next) {
  link.PendingCommand = next ? modem::cmdTuneUp : modem::cmdTuneDown;
}
void OperatorConsole::N1Click() { link.PendingCommand = modem::cmdTuneUp; }
void OperatorConsole::N2Click() { link.PendingCommand = modem::cmdTuneDown; }
void OperatorConsole::FastUp1Click() { link.PendingCommand = modem::cmdFastUp; }
void OperatorConsole::FastDown1Click() { link.PendingCommand = modem::cmdFastDown; }

void OperatorConsole::drawlines() { pointer->drawlines(); }

void OperatorConsole::getfreq(int X, int Y) {
  const PointerReadout r = pointer->getfreq(X, Y);
  SetIfPresent(w_.mx, r.mx);
  SetIfPresent(w_.my, r.my);
  SetIfPresent(w_.FREL, r.FREL);
  SetIfPresent(w_.XREF, r.XREF);
  SetIfPresent(w_.YREF, r.YREF);
  w_.Spektrum->update();
}

void OperatorConsole::setfreq(int X) {
  if (const auto word = pointer->setfreq(X)) link.PendSetFreq(*word);
  w_.Spektrum->update();
}
