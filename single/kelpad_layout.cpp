// kelpad's window: places, captions and fonts of its controls and its menu.
// The layout was drawn on a 96 dpi screen; places are client pixels.
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "image_view.h"
#include "kelpad_window.h"
#include "status_bar.h"
#include "up_down.h"

namespace kelpad {
namespace {

// Pixel-high fonts; where the named family is missing the nearest one is taken.
QFont SansFont(int pixels) {
  QFont font;
  font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"});
  font.setPixelSize(pixels);
  return font;
}

QFont CourierFont(int pixels) {
  QFont font;
  font.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono"});
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(pixels);
  return font;
}

template <typename W>
W* Place(W* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

QPushButton* Button(QWidget* parent, const QString& caption, int left, int top, int width, int height) {
  return Place(new QPushButton(caption, parent), left, top, width, height);
}

QLineEdit* Edit(QWidget* parent, const QString& text, const QString& name, int left, int top, int width,
                int height) {
  auto* edit = Place(new QLineEdit(text, parent), left, top, width, height);
  edit->setAccessibleName(name);
  return edit;
}

QRadioButton* Radio(QWidget* parent, const QString& caption, int left, int top, int width, int height) {
  return Place(new QRadioButton(caption, parent), left, top, width, height);
}

// A flat button that stays pressed; one of its group is always down.
QToolButton* GroupButton(QWidget* parent, QButtonGroup* group, const QString& caption, int left, int top,
                         int width, int height) {
  auto* button = Place(new QToolButton(parent), left, top, width, height);
  button->setText(caption);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setAccessibleName(QString(caption).remove('&').trimmed());
  group->addButton(button);
  return button;
}

QPlainTextEdit* Memo(QWidget* parent, const QString& name, int left, int top, int width, int height) {
  auto* memo = Place(new QPlainTextEdit(parent), left, top, width, height);
  memo->setFont(CourierFont(15));
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setAccessibleName(name);
  QPalette palette = memo->palette();
  palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
  memo->setPalette(palette);
  return memo;
}

}  // namespace

void TForm1::CreateControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  client->setFont(SansFont(10));
  setCentralWidget(client);

  Place(new QLabel(client), 248, 280, 3, 13);
  Label2 = Place(new QLabel("F1       F2    ", client), 638, 398, 57, 13);

  auto* rxtx = new QButtonGroup(this);
  RXSpeedButton = GroupButton(client, rxtx, "&RX    ", 88, 2, 33, 40);
  TXSpeedButton = GroupButton(client, rxtx, "&TX     ", 170, 2, 33, 40);
  RXSpeedButton->setChecked(true);

  Spektrum = Place(new ImageView(512, 119, client), 18, 317, 512, 119);
  Spektrum->setAccessibleText("Spektrum", "Audio spectrum with the carrier cursor; click to tune");
  Tuning = Place(new ImageView(52, 52, client), 637, 319, 52, 52);
  Tuning->setAccessibleText("Tuning", "Phase scope of the received signal");
  Label1 = Place(new QLabel("HISCALL", client), 527, 448, 44, 13);

  StatusBar1 = Place(new StatusBar(OperatorConsole::StatusBarPanels(), client), 0, 465, 692, 18);
  StatusBar1->setSizeGripEnabled(false);

  OUTPUT = Memo(client, "Received text", 1, 44, 685, 151);
  OUTPUT->setReadOnly(true);
  OUTPUT->setFrameShadow(QFrame::Sunken);
  INPUT = Memo(client, "Transmit text", 1, 198, 686, 113);

  Aussteuerung = Place(new QProgressBar(client), 6, 448, 273, 9);
  Aussteuerung->setRange(0, 10);
  Aussteuerung->setValue(0);
  Aussteuerung->setTextVisible(false);
  Aussteuerung->setAccessibleName("Input level");

  Button4 = Button(client, "RE&SET", 298, 2, 42, 40);
  mx = Edit(client, "mx", "Pointer frequency", 474, 320, 44, 21);
  my = Edit(client, "my", "Pointer level", 474, 345, 42, 21);
  Button3 = Button(client, "Ri&g", 250, 2, 42, 40);
  Button2 = Button(client, "&CQ", 206, 2, 42, 40);
  MuteButton = Button(client, "Mute", 344, 3, 41, 38);
  Button1 = Button(client, "&EXIT", 642, 2, 41, 39);

  OnAirPanel = Place(new QLabel("standby", client), 122, 2, 48, 41);
  OnAirPanel->setAlignment(Qt::AlignCenter);
  OnAirPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  OnAirPanel->setAutoFillBackground(true);
  {
    QPalette palette = OnAirPanel->palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 0));
    OnAirPanel->setPalette(palette);
  }
  OnAirPanel->setAccessibleName("standby");

  BpassButton = Button(client, "B&pass", 384, 3, 41, 38);

  FTUNE = Place(new UpDown(Qt::Horizontal, client), 640, 375, 49, 20);
  FTUNE->setRange(-100, 100);
  FTUNE->setPosition(0);
  FTUNE->setAccessibleName("Fine tuning");

  GroupBox1 = Place(new QGroupBox("Spektrum", client), 540, 324, 73, 89);
  OFFButton = Radio(GroupBox1, "OFF", 4, 18, 49, 17);
  NarrowButton = Radio(GroupBox1, "+/-200Hz", 4, 41, 65, 18);
  NarrowButton->setToolTip("Schmalbandspektrum");
  WideButton = Radio(GroupBox1, "4kHz", 4, 63, 57, 17);
  WideButton->setChecked(true);

  GroupBox2 = Place(new QGroupBox(" ", client), 0, -6, 85, 48);
  auto* modulation = new QButtonGroup(this);
  BPSKSpeedButton = GroupButton(GroupBox2, modulation, "&BPSK", 4, 12, 38, 33);
  QPSKSpeedButton = GroupButton(GroupBox2, modulation, "&QPSK", 45, 11, 35, 35);
  BPSKSpeedButton->setChecked(true);

  MYCALL = Edit(client, "MYCALL", "My call sign", 309, 442, 63, 21);
  HISCALL = Edit(client, " ", "His call sign", 438, 444, 80, 21);
  MYCButton = Button(client, "MYCALL", 380, 444, 49, 21);
  BTUButton = Button(client, "BT&U", 609, 423, 80, 39);
  specoffset = Edit(client, "specoffset", "Spectrum level offset", 539, 419, 35, 21);
  specoffset->setReadOnly(true);
  specoffset->setToolTip("Offset Spectral Display");
  XREF = Edit(client, "XREF", "Frequency from the reference point", 479, 373, 40, 21);
  XREF->hide();
  YREF = Edit(client, "Edit1", "Level from the reference point", 477, 398, 42, 21);
  YREF->hide();

  GroupBox3 = Place(new QGroupBox("CWID", client), 432, -1, 97, 41);
  RadioButton1 = Radio(GroupBox3, "ON", 4, 11, 43, 19);
  RadioButton2 = Radio(GroupBox3, "OFF", 47, 15, 46, 17);
  RadioButton2->setChecked(true);

  GroupBox4 = Place(new QGroupBox(" ", client), 557, 71, 76, 43);
  RadioButton3 = Radio(GroupBox4, "ILV OFF", 6, 6, 113, 17);
  RadioButton4 = Radio(GroupBox4, "ILV ON", 7, 23, 125, 17);
  RadioButton3->setChecked(true);
  GroupBox4->hide();

  SPLEV = Place(new UpDown(Qt::Vertical, client), 578, 417, 16, 24);
  SPLEV->setRange(0, 80);
  SPLEV->setIncrement(20);
  SPLEV->setPosition(80);
  SPLEV->setAccessibleName("Spectrum level");

  DCDButton = Button(client, "DCD OFF", 531, 2, 53, 22);
  DCDButton->setFont(SansFont(9));
  AFCButton = Button(client, "AFC OFF", 586, 2, 54, 40);
  AFCButton->setFont(SansFont(9));
  MONIButton = Button(client, "MONI", 531, 23, 53, 19);
  MONIButton->setFont(SansFont(11));

  CreateMenu();
}

void TForm1::CreateMenu() {
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setFont(SansFont(10));

  Datei1 = MainMenu1->addMenu("&Datei");
  Datei1->menuAction()->setVisible(false);

  Options1 = MainMenu1->addMenu("&Comport");
  // The tuning entries stay hidden; their keys F1 to F4 work window-wide.
  N1 = Options1->addAction("Tuning &Up");
  N2 = Options1->addAction("Tuning &Down");
  FastUp1 = Options1->addAction("FastU&p");
  FastDown1 = Options1->addAction("FastD&own");
  N1->setShortcut(Qt::Key_F2);
  N2->setShortcut(Qt::Key_F1);
  FastUp1->setShortcut(Qt::Key_F4);
  FastDown1->setShortcut(Qt::Key_F3);
  for (QAction* hidden : {N1, N2, FastUp1, FastDown1}) hidden->setVisible(false);

  auto* ports = new QActionGroup(this);
  ports->setExclusive(true);
  QAction** items[] = {&Com11, &Com21, &Com31, &Com41};
  for (int n = 1; n <= 4; ++n) {
    QAction* item = Options1->addAction(QString("Com &%1").arg(n));
    item->setCheckable(true);
    ports->addAction(item);
    *items[n - 1] = item;
  }
  Com21->setChecked(true);

  Info1 = MainMenu1->addMenu("&Info");
  Version1 = Info1->addAction("Version");
}

}  // namespace kelpad
