// kelpad's window: places, captions and fonts of its controls and its menu.
// The layout was drawn on a 96 dpi screen; places are client pixels.
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "band_window.h"
#include "image_view.h"
#include "kelpad_window.h"
#include "layout_helpers.h"
#include "status_bar.h"
#include "up_down.h"

namespace kelpad {
namespace {

// Received and typed text: Courier, in the window-text colour.
void StyleMemo(QPlainTextEdit* memo) {
  memo->setFont(ConsoleFont(FontFace::Mono, 15));
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetColour(memo, QPalette::Text, memo->palette().color(QPalette::WindowText));
}

}  // namespace

// Runs before the constructor copies the member pointers into ConsoleWidgets and before
// WireControls connects them, so a control created any later would be handed on as null. Creation
// order matters too: by Qt's default a later sibling lies above an earlier one and follows it in
// the Tab order.
void TForm1::CreateControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  client->setFont(ConsoleFont(FontFace::Sans, 10));
  // The window owns client from here on, and the destructor takes it back to delete it, with the
  // controls in it, ahead of the console member.
  setCentralWidget(client);

  MakeLabel(client, QString(), {248, 280, 3, 13});
  Label2 = MakeLabel(client, "F1       F2    ", {638, 398, 57, 13});

  // A button group is exclusive by default, which lets RX and TX release each other. Tool buttons
  // do not do that merely by sharing a parent, as radio buttons do.
  auto* rxtx = new QButtonGroup(this);
  RXSpeedButton = MakeGroupButton(client, rxtx, "&RX    ", {88, 2, 33, 40});
  TXSpeedButton = MakeGroupButton(client, rxtx, "&TX     ", {170, 2, 33, 40});
  RXSpeedButton->setChecked(true);

  Spektrum = new ImageView(512, 119, client);
  Place(Spektrum, {18, 317, 512, 119});
  Spektrum->setAccessibleText("Spektrum", "Audio spectrum with the carrier cursor; click to tune");
  Tuning = new ImageView(52, 52, client);
  Place(Tuning, {637, 319, 52, 52});
  Tuning->setAccessibleText("Tuning", "Phase scope of the received signal");
  Label1 = MakeLabel(client, "HISCALL", {527, 448, 44, 13});

  StatusBar1 = MakeStatusBar1(client, {0, 465, 692, 18}, "Bandpass filter");

  OUTPUT = MakeReceiveMemo(client, {1, 44, 685, 151}, "Received text");
  OUTPUT->setReadOnly(true);
  StyleMemo(OUTPUT);
  INPUT = MakeMemo(client, {1, 198, 686, 113}, "Transmit text");
  StyleMemo(INPUT);

  Aussteuerung = new QProgressBar(client);
  Place(Aussteuerung, {6, 448, 273, 9});
  // Ten steps across the bar: a value of 3 fills about three tenths of it.
  Aussteuerung->setRange(0, 10);
  Aussteuerung->setValue(0);
  Aussteuerung->setTextVisible(false);
  Aussteuerung->setAccessibleName("Input level");

  Button4 = MakeButton(client, "RE&SET", {298, 2, 42, 40});
  mx = MakeEdit(client, "mx", {474, 320, 44, 21}, "Frequency under the pointer");
  my = MakeEdit(client, "my", {474, 345, 42, 21}, "Level under the pointer");
  Button3 = MakeButton(client, "Ri&g", {250, 2, 42, 40});
  Button2 = MakeButton(client, "&CQ", {206, 2, 42, 40});
  MuteButton = MakeButton(client, "Mute", {344, 3, 41, 38});
  Button1 = MakeButton(client, "&EXIT", {642, 2, 41, 39});

  OnAirPanel = MakeLabel(client, "standby", {122, 2, 48, 41});
  OnAirPanel->setAlignment(Qt::AlignCenter);
  OnAirPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // A label does not paint its own background by default; without this the green set below would
  // not show.
  OnAirPanel->setAutoFillBackground(true);
  SetColour(OnAirPanel, QPalette::Window, QColor(0, 128, 0));

  BpassButton = MakeButton(client, "B&pass", {384, 3, 41, 38});

  FTUNE = new UpDown(Qt::Horizontal, client);
  Place(FTUNE, {640, 375, 49, 20});
  FTUNE->setRange(-100, 100);
  FTUNE->setPosition(0);
  FTUNE->setAccessibleName("Fine tuning");

  // Places inside a group box count from the box's corner: OFF at 4, 18 in a box at 540, 324 lies
  // at 544, 342 of the client. The box also keeps these radio buttons exclusive among themselves,
  // apart from the CWID and ILV pairs.
  GroupBox1 = MakeGroupBox(client, "Spektrum", {540, 324, 73, 89});
  OFFButton = MakeRadio(GroupBox1, "OFF", {4, 18, 49, 17});
  NarrowButton = MakeRadio(GroupBox1, "+/-200Hz", {4, 41, 65, 18}, "Schmalbandspektrum");
  WideButton = MakeRadio(GroupBox1, "4kHz", {4, 63, 57, 17});
  WideButton->setChecked(true);

  // The box starts 6 pixels above the client area, so BPSK at 12 inside it appears at 6.
  GroupBox2 = MakeGroupBox(client, " ", {0, -6, 85, 48});
  auto* modulation = new QButtonGroup(this);
  BPSKSpeedButton = MakeGroupButton(GroupBox2, modulation, "&BPSK", {4, 12, 38, 33});
  QPSKSpeedButton = MakeGroupButton(GroupBox2, modulation, "&QPSK", {45, 11, 35, 35});
  BPSKSpeedButton->setChecked(true);

  MYCALL = MakeEdit(client, "MYCALL", {309, 442, 63, 21}, "My call sign");
  HISCALL = MakeEdit(client, " ", {438, 444, 80, 21}, "His call sign");
  MYCButton = MakeButton(client, "MYCALL", {380, 444, 49, 21});
  BTUButton = MakeButton(client, "BT&U", {609, 423, 80, 39});
  specoffset =
      MakeEdit(client, "specoffset", {539, 419, 35, 21}, "Spectrum level offset", "Offset Spectral Display");
  // The program writes this text, as FormCreate does with the level in dB, so typing is blocked.
  specoffset->setReadOnly(true);
  XREF = MakeEdit(client, "XREF", {479, 373, 40, 21}, "Frequency from the reference point");
  XREF->hide();
  YREF = MakeEdit(client, "Edit1", {477, 398, 42, 21}, "Level from the reference point");
  YREF->hide();
  // All four boxes lie inside the Spektrum rectangle (18 to 530 across, 317 to 436 down) and were
  // created after it, which keeps them above the picture.
  for (QLineEdit* over : {mx, my, XREF, YREF}) LayOverPicture(over);

  GroupBox3 = MakeGroupBox(client, "CWID", {432, -1, 97, 41});
  RadioButton1 = MakeRadio(GroupBox3, "ON", {4, 11, 43, 19});
  RadioButton2 = MakeRadio(GroupBox3, "OFF", {47, 15, 46, 17});
  RadioButton2->setChecked(true);

  GroupBox4 = MakeGroupBox(client, " ", {557, 71, 76, 43});
  RadioButton3 = MakeRadio(GroupBox4, "ILV OFF", {6, 6, 113, 17});
  RadioButton4 = MakeRadio(GroupBox4, "ILV ON", {7, 23, 125, 17});
  // Checked before WireControls connects the toggled signal, so this choice sends no cmdRevOff to
  // the modem.
  RadioButton3->setChecked(true);
  // The box lies over the right part of the receive memo, so showing it would cover text there.
  GroupBox4->hide();

  SPLEV = new UpDown(Qt::Vertical, client);
  Place(SPLEV, {578, 417, 16, 24});
  SPLEV->setRange(0, 80);
  // Steps of 20 from 0 to 80 give five levels. The start at 80 matches the SpecOffset that
  // FormCreate sets; change both together.
  SPLEV->setIncrement(20);
  SPLEV->setPosition(80);
  SPLEV->setAccessibleName("Spectrum level");

  DCDButton = MakeButton(client, "DCD OFF", {531, 2, 53, 22});
  DCDButton->setFont(ConsoleFont(FontFace::Sans, 9));
  AFCButton = MakeButton(client, "AFC OFF", {586, 2, 54, 40});
  AFCButton->setFont(ConsoleFont(FontFace::Sans, 9));
  MONIButton = MakeButton(client, "MONI", {531, 23, 53, 19});
  MONIButton->setFont(ConsoleFont(FontFace::Sans, 11));

  CreateMenu();
}

// The menu bar and these entries belong to the window and not to client, so they outlive the
// controls when the destructor deletes client.
void TForm1::CreateMenu() {
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setFont(ConsoleFont(FontFace::Sans, 10));

  Datei1 = MainMenu1->addMenu("&Datei");
  Datei1->menuAction()->setVisible(false);

  // The tuning entries stay hidden; the console binds F1 to F4 on the window.
  Options1 = MainMenu1->addMenu("&Comport");
  N1 = Options1->addAction("Tuning &Up");
  N2 = Options1->addAction("Tuning &Down");
  FastUp1 = Options1->addAction("FastU&p");
  FastDown1 = Options1->addAction("FastD&own");
  N1->setShortcut(Qt::Key_F2);
  N2->setShortcut(Qt::Key_F1);
  FastUp1->setShortcut(Qt::Key_F4);
  FastDown1->setShortcut(Qt::Key_F3);
  // Qt also disables an action while it is invisible, so these shortcuts do not compete with the
  // console's own keys.
  for (QAction* hidden : {N1, N2, FastUp1, FastDown1}) hidden->setVisible(false);

  auto* ports = new QActionGroup(this);
  // Addresses of the members, so that the loop can fill them: n = 2 makes "Com &2" and stores it
  // in Com21 through items[1]. The constructor passes them on in the same order as ComItems.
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
  // The console is constructed by now but not yet attached to its widgets; that happens after
  // CreateControls returns.
  AddBandWindowEntry(Info1, console, this);
}

}  // namespace kelpad
