/*
 * Turns status and identification bytes into status bar texts, a level bar value and the colour
 * and caption of the on-air label. A status frame brings a 16-bit carrier value and a flag byte;
 * ShowStatus scales the first, unpacks the second bit by bit, and leaves the carrier frequency and
 * on-air state in the ReceiveState it shares with its owner. The profile fixed at construction
 * selects the carrier scale, the reading of bit 5 and the identification code that counts as
 * known.
 */
#include "status_panels.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include "status_bar.h"
#include "text_codec.h"

namespace {

// Positions in the status bar, so they must match the order in which its panels are set up. Index
// 7 is not written here.
constexpr int kPanelFrequency = 0;
constexpr int kPanelModulation = 1;
constexpr int kPanelDcd = 2;
constexpr int kPanelTxWaiting = 3;
constexpr int kPanelTxRx = 4;
constexpr int kPanelBandpass = 5;
constexpr int kPanelCwid = 6;
constexpr int kPanelIdent = 8;

const QColor kOnAirRed(255, 0, 0);
const QColor kStandbyGreen(0, 128, 0);

}  // namespace

StatusPanels::StatusPanels(StatusBar* StatusBar1, QLabel* OnAirPanel, QProgressBar* Aussteuerung,
                           ReceiveState& rx, StatusProfile profile)
    : StatusBar1_(StatusBar1), OnAirPanel_(OnAirPanel), Aussteuerung_(Aussteuerung), rx_(rx), profile_(profile) {
  OnAirPanel_->setAlignment(Qt::AlignCenter);
  OnAirPanel_->setTextFormat(Qt::PlainText);
  OnAirPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // A label paints its palette's Window colour only with this on; ShowOnAir relies on it.
  OnAirPanel_->setAutoFillBackground(true);
  ShowOnAir(false);
  Aussteuerung_->setRange(0, 10);
  Aussteuerung_->setTextVisible(false);
}

QString StatusPanels::FormatFrequency(double hertz) {
  // QString::number always uses '.', whatever the operator's locale.
  return QString::number(hertz, 'f', 2).rightJustified(8, QLatin1Char(' '));
}

void StatusPanels::ShowTxWaiting(int waiting) { StatusBar1_->setPanelText(kPanelTxWaiting, QString::number(waiting)); }

void StatusPanels::ShowStatus(std::uint8_t statusHi, std::uint8_t statusLo, std::uint8_t flags) {
  const int w = statusHi * 256 + statusLo;
  // Example: bytes 0x0F and 0xA0 give w = 4000. Single-mode shows 4000 * 0.25 = 1000.00;
  // multi-mode with a rate factor of 1 shows 4000 * 0.125 * 0.25 = 125.00.
  if (profile_.singleMode) {
    rx_.CarrierFreq = w;
  } else {
    rx_.CarrierFreq = rx_.RateFactor * w * 0.125;
  }
  rx_.CarrierFreq = rx_.CarrierFreq * 0.25;
  StatusBar1_->setPanelText(kPanelFrequency, FormatFrequency(rx_.CarrierFreq));

  const int level = flags & 7;
  if (Aussteuerung_->value() != level) Aussteuerung_->setValue(level);

  StatusBar1_->setPanelText(kPanelModulation, (flags & 0x40) ? QStringLiteral("QPSK") : QStringLiteral("BPSK"));

  const bool onAir = (flags & 0x80) != 0;
  StatusBar1_->setPanelText(kPanelTxRx, onAir ? QStringLiteral("TX") : QStringLiteral("RX"));
  ShowOnAir(onAir);
  rx_.OnAir = onAir;

  const bool bit5 = (flags & 0x20) != 0;
  // BpassOn follows bit 5 in single-mode only; in multi-mode the bit just picks a caption and
  // BpassOn is left alone.
  if (profile_.singleMode) {
    if (bit5) {
      BpassOn = true;
      StatusBar1_->setPanelText(kPanelBandpass, QStringLiteral("BP ON"));
    } else {
      StatusBar1_->setPanelText(kPanelBandpass, QStringLiteral("BP OFF"));
      BpassOn = false;
    }
  } else {
    StatusBar1_->setPanelText(kPanelBandpass, bit5 ? QStringLiteral("REV") : QStringLiteral("NORM"));
  }

  StatusBar1_->setPanelText(kPanelCwid, (flags & 0x10) ? QStringLiteral("CWID ON") : QStringLiteral("CWID OFF"));
  StatusBar1_->setPanelText(kPanelDcd, (flags & 0x08) ? QStringLiteral("DCD") : QStringLiteral(" "));
}

// An unexpected code is shown as its character, not as a number: 0x32 in single-mode gives
// "unbekannte Version: 2".
void StatusPanels::ShowIdent(std::uint8_t code) {
  const std::uint8_t known = profile_.singleMode ? 1 : 5;
  if (code == known) {
    StatusBar1_->setPanelText(kPanelIdent, profile_.singleMode ? QStringLiteral("DSP PSK31 V1.0 QD4ZOL found")
                                                               : QStringLiteral("ZARN V1.0 QD4ZOL found"));
    return;
  }
  QString text =
      profile_.singleMode ? QStringLiteral("unbekannte Version: ") : QStringLiteral("ZARN V1.0 nicht gefunden: ");
  if (code != 0) text += FromWindows1252(code);  // a NUL would end the text anyway
  StatusBar1_->setPanelText(kPanelIdent, text);
}

void StatusPanels::ShowOnAir(bool onAir) {
  const QColor& colour = onAir ? kOnAirRed : kStandbyGreen;
  const QString caption = onAir ? QStringLiteral("On Air") : QStringLiteral("standby");
  // Status frames come several times a second: touch the panel only on change.
  if (OnAirPanel_->palette().color(QPalette::Window) != colour) {
    QPalette palette = OnAirPanel_->palette();
    palette.setColor(QPalette::Window, colour);
    OnAirPanel_->setPalette(palette);
  }
  // Tested apart from the colour, so each is corrected on its own; the accessible name changes
  // together with the caption.
  if (OnAirPanel_->text() != caption) {
    OnAirPanel_->setText(caption);
    OnAirPanel_->setAccessibleName(caption);
  }
}
