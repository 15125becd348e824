// Start-up: the console's initial state, the station file "ZARN.ini", the
// port it names, and the call sign confirmed and pended for upload.
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>

#include "layout_helpers.h"
#include "text_file.h"
#include "up_down.h"
#include "zarnpad_window.h"

void TForm1::FormCreate() {
  modem::ModemLink& link = console.link;
  SpectrumDisplay& spectrum = *console.spectrum;
  // Nothing has chosen a view yet: a failed start-up leaves the narrow layout.
  spectrum.SpecWide = false;

  Version1->setText(QStringLiteral("zarnpad " ZARN_VERSION));

  ExtraModes = false;
  link.OverPending = false;
  spectrum.ZoomDiv = 1;
  spectrum.AvgOn = false;

  NF->setPosition(15);
  link.NfLevel = NF->position();
  NFAmp->setText(NfReadout(link.NfLevel));

  Umlaute1->setChecked(true);
  console.UmlauteOn = true;

  console.rx.RateFactor = 8.0;
  console.rx.ModeFactor = 1.0;
  MODE->setPlainText(QStringLiteral("PSK31"));

  SetColour(OUTPUT, QPalette::Text, QColor(0, 0, 255));

  console.ConnectPort();

  link.TxRing.TxWritePos = 1;
  link.TxRing.TxReadPos = 1;
  spectrum.OldColumn = 1;
  spectrum.NewColumn = 2;
  spectrum.SpecOffset = 80;
  specoffset->setText(QStringLiteral("%1dB").arg(spectrum.SpecOffset / 2));

  BPSKSpeedButton->setChecked(true);
  RXSpeedButton->setChecked(true);
  console.rx.OnAir = false;

  // Selecting it runs its handler, as the operator's click would.
  OFFButton->setChecked(true);

  // Port, call sign, the call-sign box and block; a failure ends start-up here.
  auto file = console.LoadStation();
  if (!file) return;
  spectrum.SpecWide = true;
  link.PendingCommand = modem::cmdLoadCallStart;
  spectrum.canvas().MoveTo(0, 0);

  if (!file->Eof()) {
    const char option = file->ReadChar();
    file->SkipLine();
    if (option == '~') {
      ExtraModes = true;
    } else {
      setWindowTitle(QStringLiteral("PSK31 Modem (ADSP21061)"));
    }
  }

  if (ExtraModes) {
    for (QAction* entry : RateItems) entry->setVisible(true);
    for (QAction* entry : QpskItems) entry->setVisible(true);
  }
}
