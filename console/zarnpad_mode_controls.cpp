// Controls only the multi-mode console has: rates and QPSK variants, reverse
// phase, audio, output level, CW identification out, umlauts, spectrum zoom
// and averaging.
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "image_view.h"
#include "rates.h"
#include "receive_state.h"
#include "up_down.h"
#include "zarnpad_window.h"

namespace {

// The rate menu lists the rates in the table's order.
static_assert(std::tuple_size_v<decltype(TForm1::RateItems)> == modem::kPskRates.size());

constexpr std::uint8_t kQpskVariants[] = {modem::cmdQpsk5, modem::cmdQpsk7, modem::cmdQpsk8, modem::cmdQpsk9};

}  // namespace

QString TForm1::NfReadout(int level) { return QString::number(Trunc(level * 2.9)) + QStringLiteral("mVss"); }

void TForm1::SelectRate(int index) {
  if (console.rx.OnAir) {
    // The modem cannot change its rate while sending: the choice is ignored.
    tickedRate_->setChecked(true);
    return;
  }
  const modem::PskRate& rate = modem::kPskRates[index];
  console.link.PendingCommand = rate.command;
  console.rx.ModeFactor = rate.modeFactor;
  MODE->setPlainText(QString::fromLatin1(rate.consoleLabel));
  tickedRate_ = RateItems[index];
  tickedRate_->setChecked(true);
}

void TForm1::SelectQpskVariant(int index) {
  console.link.PendingCommand = kQpskVariants[index];
  QPSKSpeedButton->setText(QpskItems[index]->text());
  tickedQpsk_ = QpskItems[index];
  tickedQpsk_->setChecked(true);
}

void TForm1::REVClick() {
  if (RevOn) {
    console.link.PendingCommand = modem::cmdRevOff;
    REV->setText(QStringLiteral("RE&V OFF"));
    RevOn = false;
  } else {
    console.link.PendingCommand = modem::cmdRevOn;
    REV->setText(QStringLiteral("RE&V ON"));
    RevOn = true;
  }
}

void TForm1::qsy1Click() { console.link.PendingCommand = modem::cmdToggleAudio; }

void TForm1::BitBtn1Click() { console.link.PendingCommand = modem::cmdStoreAudio; }

void TForm1::cwcllClick() {
  // Selecting ON may pend cmdCwidOn first; cmdCwidOut replaces it at once.
  RadioButton1->setChecked(true);
  console.link.PendingCommand = modem::cmdCwidOut;
}

void TForm1::NFClick() {
  console.link.NfLevel = NF->position();
  NFAmp->setText(NfReadout(console.link.NfLevel));
  console.link.PendingCommand = modem::cmdNfLevel;
}

void TForm1::Umlaute1Click() {
  // The entry ticks and unticks itself when chosen; the transliteration follows it.
  console.UmlauteOn = Umlaute1->isChecked();
}

void TForm1::SpUpClick() {
  console.spectrum->ZoomOut();
  SpUp->setEnabled(false);
  SpDw->setEnabled(true);
  Spektrum->update();
}

void TForm1::SpDwClick() {
  console.spectrum->ZoomIn();
  SpUp->setEnabled(true);
  SpDw->setEnabled(false);
  Spektrum->update();
}

void TForm1::AVGClick() {
  console.link.PendingCommand = console.spectrum->ToggleAvg();
  AVG->setText(console.spectrum->AvgOn ? QStringLiteral("A&VG ON") : QStringLiteral("A&VG OFF"));
}
