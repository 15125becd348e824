/*
 * Builds the station set-up form, fills it from the station folder and writes it back on Save. The
 * constructor creates the widgets, gathers a Settings value from the settings file, the console's
 * file and the COMn link, and hands it to load(). From then on the widgets hold the state:
 * settings() reads them into a new Settings value, and check(), testKeying() and accept() work
 * from that. Both boxes must be built before load() runs, because setting a field can call
 * handlers that use widgets of either box.
 */
#include "setup_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "device_lists.h"
#include "keying_test.h"
#include "level_meter.h"

namespace station {

namespace {

// A field with the name a screen reader says, and a label that leads to it.
template <typename W>
W* Named(W* w, const QString& name) {
  w->setAccessibleName(name);
  return w;
}

void Fill(QComboBox* box, const std::vector<Choice>& choices) {
  box->clear();
  for (const Choice& c : choices) box->addItem(c.label, c.value);
}

// Selects the entry whose value is `value`; a value no longer offered (a
// device unplugged) stays shown, marked, so that saving keeps it.
void Select(QComboBox* box, const QString& value) {
  int i = box->findData(value);
  if (i < 0 && !value.isEmpty()) {
    // Only the label gets the mark; the item data is the plain value, so Value() returns
    // "/dev/ttyUSB0" for an entry that reads "/dev/ttyUSB0 (not present)".
    box->addItem(QStringLiteral("%1 (not present)").arg(value), value);
    i = box->count() - 1;
  }
  if (i >= 0) box->setCurrentIndex(i);
}

// The chosen entry's value, or what was typed into an editable box.
QString Value(const QComboBox* box) {
  // In an editable box the index can still point at the last picked entry after its text was
  // edited, so the text decides. With "/dev/ttyUSB0" picked and then changed to "/dev/ttyS1", the
  // two differ and the typed path is returned.
  const int i = box->currentIndex();
  if (box->isEditable() && (i < 0 || box->itemText(i) != box->currentText()))
    return box->currentText().trimmed();
  return i < 0 ? QString() : box->itemData(i).toString();
}

QComboBox* PortBox(QWidget* parent, const QString& name) {
  auto* box = Named(new QComboBox(parent), name);
  box->setEditable(true);  // any device path may be typed
  box->setInsertPolicy(QComboBox::NoInsert);
  Fill(box, SerialPorts());
  // Filling made the first port current; -1 leaves the box blank, so that no port seems chosen
  // until load() or the user sets one.
  box->setCurrentIndex(-1);
  return box;
}

QSpinBox* Milliseconds(QWidget* parent, const QString& name) {
  auto* box = Named(new QSpinBox(parent), name);
  box->setRange(0, 500);
  box->setSingleStep(10);
  box->setSuffix(QStringLiteral(" ms"));
  return box;
}

QDoubleSpinBox* Ppm(QWidget* parent, const QString& name) {
  auto* box = Named(new QDoubleSpinBox(parent), name);
  box->setRange(-1000, 1000);
  box->setDecimals(1);
  box->setSuffix(QStringLiteral(" ppm"));
  return box;
}

}  // namespace

// The modem box has to come before the sound box, and load() last. The Settings value is put
// together from three sources, since ReadSettings() sets neither the call sign nor the board's
// port.
SetupDialog::SetupDialog(const QString& console, const QString& station, QWidget* parent)
    : QDialog(parent), console_(console), station_(station) {
  setWindowTitle(QStringLiteral("%1: Station set-up").arg(console));
  setAccessibleName(QStringLiteral("Station set-up"));
  auto* top = new QVBoxLayout(this);

  auto* form = new QFormLayout;
  call_ = Named(new QLineEdit(this), QStringLiteral("Call sign"));
  call_->setMaxLength(40);
  // Shown in capitals as it is typed, as the consoles show it.
  connect(call_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // setText() moves the cursor to the end, so its position is put back for edits in the middle
    // of the call. It does not emit textEdited, so this handler does not call itself.
    const int at = call_->cursorPosition();
    call_->setText(UpperCall(text));
    call_->setCursorPosition(at);
  });
  form->addRow(QStringLiteral("&Call sign:"), call_);
  top->addLayout(form);

  buildModemBox(top);
  buildSoundBox(top);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Save)->setAccessibleName(QStringLiteral("Save"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &SetupDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SetupDialog::reject);
  top->addWidget(buttons);

  Settings s = ReadSettings(QDir(station_).filePath(kSettingsFile)).value_or(Settings{});
  const ConsoleLines lines = ReadConsoleLines(QDir(station_).filePath(ConsoleFileName(console_)));
  s.call = UpperCall(lines.call);
  // The COMn link is the record of the board's port; n is the port number in the console's file,
  // so port 2 looks at COM2. A target under /dev/pts/ is a pseudo-terminal and not a serial
  // device, so boardPort then stays empty.
  const QFileInfo link(QDir(station_).filePath(QStringLiteral("COM%1").arg(lines.port)));
  if (link.isSymLink() && !link.symLinkTarget().startsWith(QStringLiteral("/dev/pts/")))
    s.boardPort = link.symLinkTarget();
  load(s);
  call_->setFocus();
}

SetupDialog::~SetupDialog() = default;

void SetupDialog::buildModemBox(QLayout* into) {
  auto* box = Named(new QGroupBox(QStringLiteral("Modem"), this), QStringLiteral("Modem"));
  auto* column = new QVBoxLayout(box);
  modem_ = new QButtonGroup(this);
  board_ = Named(new QRadioButton(QStringLiteral("The DSP &board on a serial port"), box),
                 QStringLiteral("DSP board"));
  soundCard_ = Named(new QRadioButton(QStringLiteral("This computer's &sound card"), box),
                     QStringLiteral("Sound card"));
  demo_ = Named(new QRadioButton(QStringLiteral("The &demo band: no radio, to try it out"), box),
                QStringLiteral("Demo band"));
  for (QRadioButton* b : {board_, soundCard_, demo_}) {
    modem_->addButton(b);
    column->addWidget(b);
  }
  // Changing the choice toggles two buttons, the old one off and the new one on; acting only on
  // the one switched on runs modemChanged() once per change.
  connect(modem_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
    if (on) modemChanged();
  });
  into->addWidget(box);

  boardBox_ = Named(new QGroupBox(QStringLiteral("DSP board"), this), QStringLiteral("DSP board settings"));
  auto* form = new QFormLayout(boardBox_);
  boardPort_ = PortBox(boardBox_, QStringLiteral("Board serial port"));
  form->addRow(QStringLiteral("Serial &port:"), boardPort_);
  into->addWidget(boardBox_);
}

void SetupDialog::buildSoundBox(QLayout* into) {
  soundBox_ = Named(new QGroupBox(QStringLiteral("Sound card"), this), QStringLiteral("Sound card settings"));
  auto* form = new QFormLayout(soundBox_);

  input_ = Named(new QComboBox(soundBox_), QStringLiteral("Input device"));
  Fill(input_, SoundInputs());
  form->addRow(QStringLiteral("&Input (from the radio):"), input_);
  meter_ = new LevelMeter(soundBox_);
  meterText_ = Named(new QLabel(soundBox_), QStringLiteral("Input level reading"));
  auto* meterRow = new QVBoxLayout;
  meterRow->addWidget(meter_);
  meterRow->addWidget(meterText_);
  form->addRow(QStringLiteral("Input level:"), meterRow);
  connect(meter_, &LevelMeter::levelChanged, meterText_, &QLabel::setText);
  connect(meter_, &LevelMeter::problem, meterText_, &QLabel::setText);
  // Connected after Fill(), so filling the list does not call inputChanged(); load() starts the
  // meter through modemChanged().
  connect(input_, &QComboBox::currentIndexChanged, this, &SetupDialog::inputChanged);

  output_ = Named(new QComboBox(soundBox_), QStringLiteral("Output device"));
  Fill(output_, SoundOutputs());
  output_->addItem(QStringLiteral("None (receive only)"), QStringLiteral("none"));
  form->addRow(QStringLiteral("&Output (to the radio):"), output_);
  monitor_ = Named(new QComboBox(soundBox_), QStringLiteral("Monitor device"));
  std::vector<Choice> monitors = SoundOutputs();
  // The empty value goes first so that it is the entry shown when no monitor is set.
  monitors.insert(monitors.begin(), Choice{QStringLiteral("None"), QString()});
  Fill(monitor_, monitors);
  form->addRow(QStringLiteral("&Monitor (listen to the input):"), monitor_);
  rxPpm_ = Ppm(soundBox_, QStringLiteral("Input clock correction"));
  form->addRow(QStringLiteral("I&nput clock correction:"), rxPpm_);
  txPpm_ = Ppm(soundBox_, QStringLiteral("Output clock correction"));
  form->addRow(QStringLiteral("O&utput clock correction:"), txPpm_);

  keying_ = Named(new QComboBox(soundBox_), QStringLiteral("Keying"));
  const std::pair<const char*, Keying> kinds[] = {{"None (receive only)", Keying::None},
                                                  {"VOX (the radio keys on the audio)", Keying::Vox},
                                                  {"RTS of a serial port", Keying::Rts},
                                                  {"DTR of a serial port", Keying::Dtr},
                                                  {"CAT through Hamlib", Keying::Cat}};
  // The enum value is kept as an int in the item data; load() and settings() go by it and not by
  // the index, so the entries can be reordered.
  for (const auto& [label, kind] : kinds)
    keying_->addItem(QString::fromLatin1(label), static_cast<int>(kind));
  form->addRow(QStringLiteral("&Keying:"), keying_);
  keyingPort_ = PortBox(soundBox_, QStringLiteral("Keying port"));
  form->addRow(QStringLiteral("Keying &port:"), keyingPort_);
  rig_ = Named(new QComboBox(soundBox_), QStringLiteral("Rig model"));
  rig_->setEditable(true);
  rig_->setInsertPolicy(QComboBox::NoInsert);
  Fill(rig_, RigModels());
  rig_->setCurrentIndex(-1);
  // Typing any part of a maker or model narrows the list.
  rig_->completer()->setFilterMode(Qt::MatchContains);
  rig_->completer()->setCompletionMode(QCompleter::PopupCompletion);
  rig_->lineEdit()->setPlaceholderText(QStringLiteral("type to search, e.g. FT-817"));
  form->addRow(QStringLiteral("Ri&g model:"), rig_);
  rigSpeed_ = Named(new QComboBox(soundBox_), QStringLiteral("CAT speed"));
  rigSpeed_->addItem(QStringLiteral("The rig's default"), 0);
  for (int baud : {1200, 4800, 9600, 19200, 38400, 57600, 115200})
    rigSpeed_->addItem(QString::number(baud), baud);
  form->addRow(QStringLiteral("C&AT speed:"), rigSpeed_);
  lead_ = Milliseconds(soundBox_, QStringLiteral("PTT lead"));
  form->addRow(QStringLiteral("PTT &lead (keyed before the audio):"), lead_);
  tail_ = Milliseconds(soundBox_, QStringLiteral("PTT tail"));
  form->addRow(QStringLiteral("PTT &tail (held after the audio):"), tail_);
  connect(keying_, &QComboBox::currentIndexChanged, this, &SetupDialog::keyingChanged);

  test_ = Named(new QPushButton(QStringLiteral("T&est keying"), soundBox_), QStringLiteral("Test keying"));
  test_->setAccessibleDescription(
      QStringLiteral("Keys the transmitter for at most two seconds with a steady tone"));
  testText_ = Named(new QLabel(soundBox_), QStringLiteral("Keying test result"));
  testText_->setWordWrap(true);
  auto* testRow = new QHBoxLayout;
  testRow->addWidget(test_);
  testRow->addWidget(testText_, 1);
  form->addRow(testRow);
  // keyingChanged() asks this object whether a test is running, so it has to exist before load()
  // touches the keying box.
  keyingTest_ = new KeyingTest(this);
  connect(test_, &QPushButton::clicked, this, &SetupDialog::testKeying);
  connect(keyingTest_, &KeyingTest::finished, this, [this](const QString& problem) {
    // An empty text from the test means success. keyingChanged() then enables the button again,
    // provided running() is already false when finished is emitted.
    testText_->setText(problem.isEmpty() ? QStringLiteral("Done: the transmitter is released.")
                                         : QStringLiteral("The test failed: %1").arg(problem));
    keyingChanged();
  });
  into->addWidget(soundBox_);
}

void SetupDialog::load(const Settings& s) {
  call_->setText(s.call);
  (s.modem == Modem::Board ? board_ : s.modem == Modem::Demo ? demo_ : soundCard_)->setChecked(true);
  Select(boardPort_, s.boardPort);
  Select(input_, s.input);
  Select(output_, s.output);
  Select(monitor_, s.monitor);
  rxPpm_->setValue(s.rxPpm);
  txPpm_->setValue(s.txPpm);
  keying_->setCurrentIndex(keying_->findData(static_cast<int>(s.keying)));
  Select(keyingPort_, s.keyingPort);
  // Model 0 means none chosen; without this test Select() would add an entry "0 (not present)".
  if (s.rigModel > 0) Select(rig_, QString::number(s.rigModel));
  // A speed the list lacks, such as 2400, makes findData() return -1, which max() turns into entry
  // 0, the rig's default.
  rigSpeed_->setCurrentIndex(std::max(0, rigSpeed_->findData(s.rigSpeed)));
  lead_->setValue(s.pttLeadMs);
  tail_->setValue(s.pttTailMs);
  modemChanged();
  // Called outright because setCurrentIndex() signals only a change: with keying None the first
  // entry was already current, and the fields would not have been disabled.
  keyingChanged();
}

// Reads the device, time and clock fields even when the board or the demo band is chosen and their
// box is hidden, so that choosing another modem does not by itself lose them.
Settings SetupDialog::settings() const {
  Settings s;
  s.call = UpperCall(call_->text());
  s.modem = board_->isChecked() ? Modem::Board : demo_->isChecked() ? Modem::Demo : Modem::SoundCard;
  s.boardPort = Value(boardPort_);
  s.input = Value(input_);
  s.output = Value(output_);
  s.monitor = Value(monitor_);
  s.keying = static_cast<Keying>(keying_->currentData().toInt());
  if (s.keying != Keying::None && s.keying != Keying::Vox) s.keyingPort = Value(keyingPort_);
  if (s.keying == Keying::Cat) {
    const QString rig = Value(rig_);
    // A typed label or a bare number: the model number is the last one in it.
    const auto m = QRegularExpression(QStringLiteral("(\\d+)\\)?\\s*$")).match(rig);
    // The pattern is anchored at the end of the text, so a typed "Model 5 (120)" gives 120 and not
    // 5. Text that does not end in a number gives 0, which check() reports.
    s.rigModel = m.hasMatch() ? m.captured(1).toInt() : 0;
    s.rigSpeed = rigSpeed_->currentData().toInt();
  }
  s.pttLeadMs = lead_->value();
  s.pttTailMs = tail_->value();
  s.rxPpm = rxPpm_->value();
  s.txPpm = txPpm_->value();
  return s;
}

// inputChanged() runs here too, because leaving the sound card must stop the meter and coming back
// must start it. adjustSize() comes last so that the dialog fits the box now visible.
void SetupDialog::modemChanged() {
  boardBox_->setVisible(board_->isChecked());
  soundBox_->setVisible(soundCard_->isChecked());
  inputChanged();
  adjustSize();
}

void SetupDialog::keyingChanged() {
  // CAT counts as serial although its port may stay empty, as PttText() then leaves it out. The
  // test button stays off during a test, so changing the keying meanwhile cannot enable it.
  const auto kind = static_cast<Keying>(keying_->currentData().toInt());
  const bool serial = kind == Keying::Rts || kind == Keying::Dtr || kind == Keying::Cat;
  keyingPort_->setEnabled(serial);
  rig_->setEnabled(kind == Keying::Cat);
  rigSpeed_->setEnabled(kind == Keying::Cat);
  lead_->setEnabled(kind != Keying::None);
  tail_->setEnabled(kind != Keying::None);
  test_->setEnabled(kind != Keying::None && !keyingTest_->running());
}

// An empty name stops the meter, so the device is listened to only while the sound card is the
// chosen modem.
void SetupDialog::inputChanged() { meter_->listen(soundCard_->isChecked() ? Value(input_) : QString()); }

void SetupDialog::testKeying() {
  const Settings s = settings();
  if (const QString problem = check(); !problem.isEmpty() && s.keying != Keying::Vox) {
    // Only the keying fields matter here, but a missing port or rig shows the same way.
    if (problem.contains(QStringLiteral("port")) || problem.contains(QStringLiteral("rig"))) {
      QMessageBox::warning(this, windowTitle(), problem);
      return;
    }
  }
  // Used only in the question; start() gets the settings and not this figure. Lead and tail come
  // out of the same limit: 100 ms of lead and 50 ms of tail, with the fixed 200, take 350 ms off
  // kLongestMs.
  const int toneMs = std::max(0, KeyingTest::kLongestMs - s.pttLeadMs - s.pttTailMs - 200);
  const QString plan =
      QStringLiteral(
          "The transmitter will now be keyed for at most two seconds and send a steady %1 Hz tone "
          "for %2 ms on \"%3\" at the console's starting output level (15 of 255, about -25 dBFS). "
          "Is the radio on a free frequency with a dummy load or antenna?")
          .arg(KeyingTest::kToneHz)
          .arg(toneMs)
          .arg(output_->currentText());
  if (QMessageBox::question(this, windowTitle(), plan) != QMessageBox::Yes) return;
  QString error;
  if (!keyingTest_->start(s, &error)) {
    testText_->setText(QStringLiteral("Not keyed: %1").arg(error));
    return;
  }
  testText_->setText(QStringLiteral("Keyed: sending the test tone..."));
  test_->setEnabled(false);
}

// Returns the first problem found, or an empty string when there is none. The call sign is checked
// for every modem, the keying only for the sound card. RTS and DTR need a port, while CAT needs
// only a model.
QString SetupDialog::check() const {
  const Settings s = settings();
  if (const QString problem = CallProblem(s.call); !problem.isEmpty()) return problem;
  if (s.modem == Modem::Board && s.boardPort.isEmpty())
    return QStringLiteral("Choose the board's serial port.");
  if (s.modem != Modem::SoundCard) return {};
  if ((s.keying == Keying::Rts || s.keying == Keying::Dtr) && s.keyingPort.isEmpty())
    return QStringLiteral("Choose the serial port whose line keys the transmitter.");
  if (s.keying == Keying::Cat && s.rigModel <= 0)
    return QStringLiteral("Choose the rig model for CAT keying.");
  return {};
}

// Runs on Save. A failed check or write returns before QDialog::accept(), so the dialog stays open
// with its fields as they were.
void SetupDialog::accept() {
  if (const QString problem = check(); !problem.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), problem);
    return;
  }
  meter_->listen(QString());
  QString error;
  if (!SaveStation(station_, console_, settings(), &error)) {
    QMessageBox::critical(this, windowTitle(), error);
    return;
  }
  QDialog::accept();
}

}  // namespace station
