#include "kelpad_window.h"

#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <string>

#include "image_view.h"
#include "text_file.h"  // the station file LoadStation gives
#include "up_down.h"

namespace kelpad {
namespace {

// The firmware's name followed by blanks to the old title bar's 81 characters.
const QString kCaption = QStringLiteral(" KELPAD powered by SHARC ADSP21061") + QString(47, QChar(' '));

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(kCaption);
  move(42, 102);
  CreateControls();

  ConsoleWidgets widgets;
  widgets.OUTPUT = OUTPUT;
  widgets.INPUT = INPUT;
  widgets.StatusBar1 = StatusBar1;
  widgets.OnAirPanel = OnAirPanel;
  widgets.Aussteuerung = Aussteuerung;
  widgets.Spektrum = Spektrum;
  widgets.Tuning = Tuning;
  widgets.RXSpeedButton = RXSpeedButton;
  widgets.TXSpeedButton = TXSpeedButton;
  widgets.BPSKSpeedButton = BPSKSpeedButton;
  widgets.QPSKSpeedButton = QPSKSpeedButton;
  widgets.Button1 = Button1;
  widgets.Button2 = Button2;
  widgets.Button3 = Button3;
  widgets.MYCButton = MYCButton;
  widgets.MONIButton = MONIButton;
  widgets.DCDButton = DCDButton;
  widgets.AFCButton = AFCButton;
  widgets.CwidOn = RadioButton1;
  widgets.CwidOff = RadioButton2;
  widgets.OFFButton = OFFButton;
  widgets.NarrowButton = NarrowButton;
  widgets.WideButton = WideButton;
  widgets.SPLEV = SPLEV;
  widgets.FTUNE = FTUNE;
  widgets.specoffset = specoffset;
  widgets.mx = mx;
  widgets.my = my;
  widgets.XREF = XREF;
  widgets.YREF = YREF;
  widgets.MYCALL = MYCALL;
  widgets.ComItems = {Com11, Com21, Com31, Com41};
  console.attach(widgets, this);
  WireControls();

  adjustSize();
  setFixedSize(size());
  FormCreate();
}

TForm1::~TForm1() {
  // The controls go while the handlers they are wired to still exist.
  delete takeCentralWidget();
}

void TForm1::WireControls() {
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(MuteButton, &QPushButton::clicked, this, &TForm1::MuteButtonClick);
  connect(BpassButton, &QPushButton::clicked, this, &TForm1::BpassButtonClick);
  connect(BTUButton, &QPushButton::clicked, this, &TForm1::BTUButtonClick);
  connect(Spektrum, &ImageView::doubleClicked, this, &TForm1::setref);
  connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton3Click();
  });
  connect(RadioButton4, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton4Click();
  });
  // A click in the receive window switches CW identification off.
  OUTPUT->viewport()->installEventFilter(this);

  // The hidden tuning entries, should they ever be chosen from the menu.
  connect(N1, &QAction::triggered, &console, &OperatorConsole::N1Click);
  connect(N2, &QAction::triggered, &console, &OperatorConsole::N2Click);
  connect(FastUp1, &QAction::triggered, &console, &OperatorConsole::FastUp1Click);
  connect(FastDown1, &QAction::triggered, &console, &OperatorConsole::FastDown1Click);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == OUTPUT->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    console.CWIDOFFButtonClick();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormCreate() {
  Version1->setText(console.profile().programName + " " + QStringLiteral(ZARN_VERSION));
  SpectrumDisplay& spectrum = *console.spectrum;
  spectrum.SpecWide = false;  // program state starts zero; a loaded station sets the wide view

  console.ConnectPort();
  console.link.TxRing.TxWritePos = 1;
  console.link.TxRing.TxReadPos = 1;
  spectrum.OldColumn = 1;
  spectrum.NewColumn = 2;
  spectrum.SpecOffset = 80;
  specoffset->setText(QString::number(spectrum.LevelDb()) + "dB");
  BPSKSpeedButton->setChecked(true);
  RXSpeedButton->setChecked(true);
  console.rx.OnAir = false;
  WideButton->setChecked(true);  // already selected: no command

  if (!console.LoadStation()) return;
  spectrum.SpecWide = true;
  console.link.PendingCommand = modem::cmdLoadCallStart;
  Spektrum->canvas().MoveTo(0, 0);
}

void TForm1::Button4Click() {
  WideButton->setChecked(true);  // runs WideButtonClick only when the view changes
  console.spectrum->SpecWide = true;
  if (!console.LoadStation()) return;
  console.link.PendingCommand = modem::cmdLoadCallStart;
}

void TForm1::MuteButtonClick() {
  modem::ModemLink& link = console.link;
  link.Muted = !link.Muted;
  // The caption names the state just entered.
  MuteButton->setText(link.Muted ? "&MuOn" : "&MuOff");
}

void TForm1::BpassButtonClick() {
  // Only the modem's next status frame changes BpassOn.
  const bool on = !console.status->BpassOn;
  BpassButton->setText(on ? "BP ON" : "BP OFF");
  console.link.PendingCommand = on ? modem::cmdBpassOn : modem::cmdBpassOff;
}

void TForm1::BTUButtonClick() {
  const std::string mine = OperatorConsole::ToBytes(MYCALL->text());
  std::string text = "\rbtu ";
  text += OperatorConsole::ToBytes(HISCALL->text());
  text += " de ";
  text += mine;  // as the box holds it, not upper-cased
  text += "\r\r";
  // The closing text goes in whole or not at all; the over ends by itself
  // once the modem has fetched it.
  if (!console.QueueWhole(text, "BTU")) return;
  console.link.CallLen = static_cast<int>(mine.size());
  console.link.OverPending = true;
}

void TForm1::setref() {
  console.pointer->setref();
  XREF->setVisible(false);
  YREF->setVisible(false);
}

void TForm1::RadioButton3Click() { console.link.PendingCommand = modem::cmdRevOff; }

void TForm1::RadioButton4Click() { console.link.PendingCommand = modem::cmdRevOn; }

}  // namespace kelpad
