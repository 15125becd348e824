#include "operator_console.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include "image_view.h"
#include "receive_text.h"
#include "status_bar.h"
#include "tuning_scope.h"
#include "up_down.h"

OperatorConsole::OperatorConsole(ConsoleProfile profile, QObject* parent)
    : QObject(parent), link(*this, linkPort, profile.link), profile_(std::move(profile)) {
  Timer1.setInterval(100);
  CommPortDriver1.setComPortSpeed(115200);
  // Bytes are handled as they arrive: holding them back to batch arrivals
  // costs a timer wake-up per batch and saved nothing measurable.
  CommPortDriver1.setPollingDelay(0);
}

OperatorConsole::~OperatorConsole() = default;

void OperatorConsole::attach(const ConsoleWidgets& widgets, QWidget* window) {
  w_ = widgets;
  window_ = window;
  rxText = std::make_unique<ReceiveText>(w_.OUTPUT, InvertText, InvertBase);
  status = std::make_unique<StatusPanels>(w_.StatusBar1, w_.OnAirPanel, w_.Aussteuerung, rx, profile_.status);
  spectrum = std::make_unique<SpectrumDisplay>(w_.Spektrum->canvas(), rx, profile_.spectrum);
  pointer = std::make_unique<PointerTuning>(*spectrum, rx, profile_.pointer);
  scope = std::make_unique<TuningScope>(w_.Tuning->canvas());
  w_.Spektrum->setPacer(&pictures);
  w_.Tuning->setPacer(&pictures);
  inputBase_ = w_.INPUT->palette().color(QPalette::Base);

  connect(&CommPortDriver1, &CommPortDriver::receiveData, this, &OperatorConsole::CommPortDriver1ReceiveData);
  connect(&CommPortDriver1, &CommPortDriver::portLost, this, &OperatorConsole::PortLost);
  connect(&Timer1, &QTimer::timeout, this, [this] { link.Timer1Timer(); });
  Timer1.start();

  WireControls();
  WireSpectrum();
  BindTuningKeys();
}

void OperatorConsole::WireControls() {
  // Typed characters are seen before the memo handles them; Tab leaves the memo.
  w_.INPUT->installEventFilter(this);
  w_.INPUT->setTabChangesFocus(true);

  // Group buttons run their handler on every click, also when already down.
  connect(w_.RXSpeedButton, &QAbstractButton::clicked, this, &OperatorConsole::RXMClick);
  connect(w_.TXSpeedButton, &QAbstractButton::clicked, this, &OperatorConsole::TXMClick);
  connect(w_.BPSKSpeedButton, &QAbstractButton::clicked, this, &OperatorConsole::MBPSKClick);
  connect(w_.QPSKSpeedButton, &QAbstractButton::clicked, this, &OperatorConsole::MQPSKClick);
  connect(w_.Button1, &QAbstractButton::clicked, this, &OperatorConsole::ExitClick);
  connect(w_.Button2, &QAbstractButton::clicked, this, &OperatorConsole::CQButtonClick);
  connect(w_.Button3, &QAbstractButton::clicked, this, &OperatorConsole::RigButtonClick);
  connect(w_.MYCButton, &QAbstractButton::clicked, this, &OperatorConsole::MYCButtonClick);
  connect(w_.MONIButton, &QAbstractButton::clicked, this, &OperatorConsole::MONIButtonClick);
  connect(w_.DCDButton, &QAbstractButton::clicked, this, &OperatorConsole::DCDButtonClick);
  connect(w_.AFCButton, &QAbstractButton::clicked, this, &OperatorConsole::AFCButtonClick);

  // Radio buttons act only when they become selected, by click or from code.
  const auto onSelect = [this](QRadioButton* radio, void (OperatorConsole::*handler)()) {
    connect(radio, &QRadioButton::toggled, this, [this, handler](bool on) {
      if (on) (this->*handler)();
    });
  };
  onSelect(w_.CwidOn, &OperatorConsole::CWIDONButtonClick);
  onSelect(w_.CwidOff, &OperatorConsole::CWIDOFFButtonClick);
  onSelect(w_.OFFButton, &OperatorConsole::OFFButtonClick);
  onSelect(w_.NarrowButton, &OperatorConsole::NarrowButtonClick);
  onSelect(w_.WideButton, &OperatorConsole::WideButtonClick);

  connect(w_.SPLEV, &UpDown::clicked, this, [this](bool) { SPLEVClick(); });
  connect(w_.FTUNE, &UpDown::clicked, this, &OperatorConsole::FTUNEClick);

  for (int n = 1; n <= 4; ++n) {
    connect(w_.ComItems[n - 1], &QAction::triggered, this, [this, n] { SelectPort(n); });
  }
}

void OperatorConsole::WireSpectrum() {
  connect(w_.Spektrum, &ImageView::mouseDown, this, [this](Qt::MouseButton, int, int) { drawlines(); });
  connect(w_.Spektrum, &ImageView::mouseMove, this, &OperatorConsole::getfreq);
  connect(w_.Spektrum, &ImageView::mouseUp, this, [this](Qt::MouseButton, int x, int) { setfreq(x); });
}

void OperatorConsole::BindTuningKeys() {
  // The tuning entries are hidden, and hidden actions take no shortcuts: the
  // keys are bound on the window, whichever control has the focus.
  const struct {
    Qt::Key key;
    void (OperatorConsole::*handler)();
  } keys[] = {{Qt::Key_F2, &OperatorConsole::N1Click},
              {Qt::Key_F1, &OperatorConsole::N2Click},
              {Qt::Key_F4, &OperatorConsole::FastUp1Click},
              {Qt::Key_F3, &OperatorConsole::FastDown1Click}};
  for (const auto& k : keys) {
    auto* shortcut = new QShortcut(QKeySequence(k.key), window_);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, k.handler);
  }
}

void OperatorConsole::CommPortDriver1ReceiveData(const std::uint8_t* data, int size) {
  inReceiveEvent_ = true;
  linkPort.Resume();
  link.ReceiveBlock(data, size);
  inReceiveEvent_ = false;
  rxText->Flush();
}

void OperatorConsole::ShowTxWaiting(int waiting) { status->ShowTxWaiting(waiting); }

void OperatorConsole::ShowRxByte(std::uint8_t b) { rxText->ShowRxByte(b); }

void OperatorConsole::ShowStatus(std::uint8_t statusHi, std::uint8_t statusLo, std::uint8_t flags) {
  status->ShowStatus(statusHi, statusLo, flags);
  emit statusShown();
}

void OperatorConsole::ShowIdent(std::uint8_t code) { status->ShowIdent(code); }

std::int32_t* OperatorConsole::SpectrumInput() { return spectrum->SpectrumInput(); }

// The drawings tell their views which pixels changed; the views repaint
// those once the receive event has returned.
void OperatorConsole::DrawSpectrum() {
  spectrum->DrawSpectrum();
  emit spectrumDrawn();
}

void OperatorConsole::DrawScopeSample(std::uint8_t b) { scope->DrawScopeSample(b); }

void OperatorConsole::OverEnded() { w_.RXSpeedButton->setChecked(true); }

void OperatorConsole::ShowFileError(const std::string& text) {
  // A modal box inside the receive event would let the next receive event
  // run inside this one: show it once the event has returned.
  const QString message = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      this, [this, message] { ShowError(message); }, Qt::QueuedConnection);
}
