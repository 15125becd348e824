#include "zarnpad_window.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "layout_helpers.h"
#include "up_down.h"

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("ZARN  Multi  Mode PSK Modem (ADSP21061)"));
  setFont(ConsoleFont(FontFace::Sans, 13));
  client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  LayOutTopRow();
  LayOutTextAndCalls();
  LayOutSpectrumArea();
  LayOutBottomRow();
  BuildMenu();
  // The window keeps the size of its client area and menu: no resizing.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(158, 146);

  console.attach(SharedWidgets(), this);
  WireOwnControls();
  FormCreate();
}

TForm1::~TForm1() {
  // The controls go while the handlers they are wired to still exist.
  delete takeCentralWidget();
}

ConsoleWidgets TForm1::SharedWidgets() const {
  ConsoleWidgets w;
  w.OUTPUT = OUTPUT;
  w.INPUT = INPUT;
  w.StatusBar1 = StatusBar1;
  w.OnAirPanel = OnAirPanel;
  w.Aussteuerung = Aussteuerung;
  w.Spektrum = Spektrum;
  w.Tuning = Tuning;
  w.RXSpeedButton = RXSpeedButton;
  w.TXSpeedButton = TXSpeedButton;
  w.BPSKSpeedButton = BPSKSpeedButton;
  w.QPSKSpeedButton = QPSKSpeedButton;
  w.Button1 = Button1;
  w.Button2 = Button2;
  w.Button3 = Button3;
  w.MYCButton = MYCButton;
  w.MONIButton = MONIButton;
  w.DCDButton = DCDButton;
  w.AFCButton = AFCButton;
  w.CwidOn = RadioButton1;
  w.CwidOff = RadioButton2;
  w.OFFButton = OFFButton;
  w.NarrowButton = NarrowButton;
  w.WideButton = WideButton;
  w.SPLEV = SPLEV;
  w.FTUNE = FTUNE;
  w.specoffset = specoffset;
  w.mx = mx;
  w.my = my;
  w.FREL = FREL;
  w.MYCALL = MYCALL;
  w.AVG = AVG;
  w.ComItems = ComItems;
  return w;
}

void TForm1::WireOwnControls() {
  connect(REV, &QPushButton::clicked, this, &TForm1::REVClick);
  connect(qsy1, &QToolButton::clicked, this, &TForm1::qsy1Click);
  connect(BitBtn1, &QToolButton::clicked, this, &TForm1::BitBtn1Click);
  connect(cwcll, &QPushButton::clicked, this, &TForm1::cwcllClick);
  connect(NF, &UpDown::clicked, this, [this](bool) { NFClick(); });
  connect(SpUp, &QToolButton::clicked, this, &TForm1::SpUpClick);
  connect(SpDw, &QToolButton::clicked, this, &TForm1::SpDwClick);
  connect(AVG, &QPushButton::clicked, this, &TForm1::AVGClick);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);

  connect(N1, &QAction::triggered, &console, &OperatorConsole::N1Click);
  connect(N2, &QAction::triggered, &console, &OperatorConsole::N2Click);
  connect(FastUp1, &QAction::triggered, &console, &OperatorConsole::FastUp1Click);
  connect(FastDown1, &QAction::triggered, &console, &OperatorConsole::FastDown1Click);
  connect(Umlaute1, &QAction::triggered, this, &TForm1::Umlaute1Click);
  for (int i = 0; i < static_cast<int>(RateItems.size()); ++i) {
    connect(RateItems[i], &QAction::triggered, this, [this, i] { SelectRate(i); });
  }
  for (int i = 0; i < static_cast<int>(QpskItems.size()); ++i) {
    connect(QpskItems[i], &QAction::triggered, this, [this, i] { SelectQpskVariant(i); });
  }

  // An edit box reports no double click of its own.
  for (QLineEdit* field : {call1, call2, call3, call4, call5}) field->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    const QLineEdit* fields[] = {call1, call2, call3, call4, call5};
    for (int i = 0; i < 5; ++i) {
      if (watched == fields[i]) CallGroupOver(i);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}
