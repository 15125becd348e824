// The station from the desktop menu, run under Xvfb with a private
// PulseAudio server: the set-up dialog driven through its accessible names,
// the files it writes, and the launcher running softmodem and zarnpad from
// them until the console ends or the launcher is killed.
//
// A pseudo-terminal stands in for the keying port. It has no RTS line, so
// softmodem runs with --keying-record (added to the settings file by the
// test) and writes each change it makes to the line into a file; the port
// itself is still opened, so a missing one fails as it would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "audio_input.h"
#include "keying_test.h"
#include "pulse_server.h"
#include "setup_dialog.h"
#include "station_files.h"
#include "station_setup.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 30000;

QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void Append(const QString& path, const QString& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(text.toUtf8());
}

// The widget of the dialog a screen reader would call `name`.
template <typename W>
W* Named(QWidget* root, const QString& name) {
  for (W* w : root->findChildren<W*>()) {
    if (w->accessibleName() == name) return w;
  }
  ADD_FAILURE() << "no widget named " << name.toStdString();
  return nullptr;
}

void Choose(QComboBox* box, const QVariant& value) {
  const int i = box->findData(value);
  ASSERT_GE(i, 0) << box->accessibleName().toStdString() << " offers no " << value.toString().toStdString();
  box->setCurrentIndex(i);
}

QString Xdo(const QStringList& args) {
  QProcess xdo;
  xdo.start("xdotool", args);
  xdo.waitForFinished(10000);
  return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
}

// A window whose title matches, once it is shown.
QString WaitForWindow(const QString& title) {
  QString id;
  WaitFor(
      [&] {
        id = Xdo({"search", "--onlyvisible", "--name", title}).section('\n', 0, 0);
        return !id.isEmpty();
      },
      kWaitMs);
  return id;
}

void KeyTo(const QString& window, const QString& keys) {
  Xdo({"windowfocus", "--sync", window});
  Xdo({"key", "--clearmodifiers", keys});
}

// The child of `parent` running `program`, or 0.
pid_t ChildNamed(pid_t parent, const std::string& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    QFile stat(QString::fromStdString(entry.path().string() + "/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // pid (comm) state ppid ...
    const QString text = QString::fromUtf8(stat.readAll());
    const QString comm = text.section('(', 1).section(')', 0, 0);
    const QStringList rest = text.section(')', -1).split(' ', Qt::SkipEmptyParts);
    if (comm.toStdString() == program && rest.size() > 1 && rest[1].toInt() == parent) return std::stoi(pid);
  }
  return 0;
}

// How `pid`, orphaned to this test (a subreaper), ended, once it has.
std::optional<int> Reaped(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
  return status;
}

// The keying line's last state as softmodem recorded it, and whether it was ever keyed.
struct Keying {
  bool everKeyed = false;
  bool high = false;
};
Keying RecordedRts(const QString& path) {
  Keying k;
  for (const QString& line : ReadText(path).split('\n', Qt::SkipEmptyParts)) {
    if (!line.startsWith("RTS ")) continue;
    k.high = line.endsWith('1');
    k.everKeyed = k.everKeyed || k.high;
  }
  return k;
}

class Station : public ::testing::Test {
 public:
  // One for the whole run, made by main() before any sound device is looked at.
  static inline PulseServer* server = nullptr;

 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (!pulse().ok()) GTEST_SKIP() << pulse().why().toStdString();
    ASSERT_TRUE(tmp_.isValid());
    ASSERT_EQ(launcher::PrepareStation(station_.toStdString(), examples().toStdString()), "");
    // The fake keying port.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    keyingPort_ = QString::fromLocal8Bit(::ptsname(master_));
  }
  void TearDown() override {
    if (launcher_.state() != QProcess::NotRunning) {
      launcher_.kill();
      launcher_.waitForFinished(5000);
    }
    if (master_ >= 0) ::close(master_);
  }

  static PulseServer& pulse() { return *server; }
  static QString bin() { return QCoreApplication::applicationDirPath(); }
  static QString examples() { return QDir(bin()).filePath(ZARN_EXAMPLES_FROM_BINDIR); }

  void StartLauncher() {
    QProcessEnvironment env = pulse().environment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", tmp_.filePath("config"));
    launcher_.setProcessEnvironment(env);
    launcher_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    launcher_.start(QDir(bin()).filePath("zarnpad-launcher"), {"zarnpad"});
    ASSERT_TRUE(launcher_.waitForStarted(5000));
  }
  QString transcript() const { return ReadText(tmp_.filePath("transcript.txt")); }
  QString rtsRecord() const { return tmp_.filePath("rts.txt"); }
  QString link() const { return QDir(station_).filePath("COM2"); }

  QTemporaryDir tmp_;
  QString station_ = tmp_.filePath("config/zarnpad/station");
  int master_ = -1;
  QString keyingPort_;
  QProcess launcher_;
};

TEST_F(Station, FromTheSetUpToTheConsoleAndBackWithTheTransmitterReleased) {
  {
    station::SetupDialog dialog("zarnpad", station_);
    dialog.show();
    Named<QLineEdit>(&dialog, "Call sign")->setText("q1abc");
    Named<QAbstractButton>(&dialog, "Sound card")->click();
    Choose(Named<QComboBox>(&dialog, "Input device"), "testin");
    Choose(Named<QComboBox>(&dialog, "Output device"), "test");
    Choose(Named<QComboBox>(&dialog, "Keying"), int(station::Keying::Rts));
    Named<QComboBox>(&dialog, "Keying port")->setEditText(keyingPort_);
    Named<QAbstractButton>(&dialog, "Save")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The console's own file changes in its port and call lines only.
  EXPECT_EQ(ReadText(QDir(station_).filePath("ZARN.ini")), "2\r\nQ1ABC\r\n~\r\n");
  const QString settings = ReadText(QDir(station_).filePath("softmodem.conf"));
  for (const QString& line :
       QStringList{"modem = soundcard", "input = testin", "output = test", "ptt = rts:" + keyingPort_}) {
    EXPECT_TRUE(settings.contains("\n" + line + "\n")) << line.toStdString() << "\n"
                                                       << settings.toStdString();
  }
  // A console on a loaded machine answers a poll late, and a command that
  // comes after its poll was given up is lost: the station's way from the
  // menu to the end is under test here, not how fast the console answers.
  Append(QDir(station_).filePath("softmodem.conf"), "keying-record = " + rtsRecord() + "\ntranscript = " +
                                                        tmp_.filePath("transcript.txt") + "\ntimeout = 1000\n");

  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Ending {
    const char* name;
    bool keyFirst;  // transmit before it ends
  };
  for (const Ending& ending : {Ending{"EXIT in the console", false}, Ending{"launcher killed", true}}) {
    SCOPED_TRACE(ending.name);
    QFile::remove(tmp_.filePath("transcript.txt"));
    // A link as a modem killed outright leaves it, naming a terminal that is
    // still there: the start must not take it for the new modem's.
    ASSERT_TRUE(QFile::link(keyingPort_, link()));
    StartLauncher();
    ASSERT_TRUE(WaitFor([&] { return transcript().contains("ident 05 sent"); }, kWaitMs))
        << transcript().toStdString();
    const pid_t modem = ChildNamed(static_cast<pid_t>(launcher_.processId()), "softmodem");
    ASSERT_GT(modem, 0);
    EXPECT_TRUE(QFileInfo(link()).isSymLink());

    // The console's call-sign box, then its window.
    KeyTo(WaitForWindow("^zarnpad$"), "Return");
    const QString window = WaitForWindow("Modem \\(ADSP21061\\)");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return transcript().contains("LoadCallStart"); }, kWaitMs))
        << transcript().toStdString();
    if (ending.keyFirst) {
      KeyTo(window, "alt+t");
      ASSERT_TRUE(WaitFor([&] { return RecordedRts(rtsRecord()).high; }, kWaitMs))
          << transcript().toStdString();
      ::kill(static_cast<pid_t>(launcher_.processId()), SIGKILL);
    } else {
      KeyTo(window, "alt+x");
    }
    ASSERT_TRUE(launcher_.waitForFinished(kWaitMs));
    // softmodem ends on its own, whatever the console's threads sent as they
    // went: the default end of a signal would skip removing the link (and
    // releasing a CAT-keyed rig).
    std::optional<int> status;
    ASSERT_TRUE(WaitFor([&] { return (status = Reaped(modem)).has_value(); }, kWaitMs));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                 : "exit status " + std::to_string(WEXITSTATUS(*status)));
    EXPECT_FALSE(RecordedRts(rtsRecord()).high) << ReadText(rtsRecord()).toStdString();
    // It removes the link before it exits.
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
    EXPECT_TRUE(QFileInfo(QDir(station_).filePath(".lock")).exists());
  }
}

TEST_F(Station, TheKeyingTestSaysSoFirstThenSendsASteadyToneForAtMostTwoSeconds) {
  // What reaches the radio: the null sink's output, heard through its monitor.
  softmodem_io::AudioInput radio({});
  double sum = 0, loudest = 0;
  int n = 0;
  long toneSamples = 0;
  bool sounding = false;
  radio.setBlockHandler([&](std::span<const float> block) {
    double blockSum = 0;
    for (float x : block) blockSum += double(x) * x;
    sounding = std::sqrt(blockSum / block.size()) > 0.01;
    if (sounding) toneSamples += static_cast<long>(block.size());
    sum += blockSum;
    n += static_cast<int>(block.size());
    if (n >= 800) {  // 100 ms windows
      loudest = std::max(loudest, std::sqrt(sum / n));
      sum = 0;
      n = 0;
    }
  });
  QString error;
  ASSERT_TRUE(radio.open("testin", &error)) << error.toStdString();

  station::SetupDialog dialog("zarnpad", station_);
  dialog.show();
  Named<QAbstractButton>(&dialog, "Sound card")->click();
  Choose(Named<QComboBox>(&dialog, "Output device"), "test");
  Choose(Named<QComboBox>(&dialog, "Keying"), int(station::Keying::Vox));
  // The operator reads the warning and answers Yes.
  QString warning;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      warning = box->text();
      box->button(QMessageBox::Yes)->click();
    }
  });
  answer.start(20);
  Named<QAbstractButton>(&dialog, "Test keying")->click();
  EXPECT_TRUE(warning.contains("keyed for at most two seconds")) << warning.toStdString();
  auto* result = Named<QLabel>(&dialog, "Keying test result");
  ASSERT_TRUE(WaitFor([&] { return result->text().startsWith("Done"); }, kWaitMs))
      << result->text().toStdString();
  // The tone's end, still on its way through the server.
  ASSERT_TRUE(WaitFor([&] { return toneSamples > 0 && !sounding; }, kWaitMs));

  // A steady tone at the console's starting level (RMS of a sine: peak / sqrt 2).
  const double expectedDb = 20 * std::log10(station::KeyingTest::kAmplitude / std::sqrt(2.0));
  EXPECT_NEAR(20 * std::log10(loudest), expectedDb, 1.0);
  // Within two seconds, lead and tail included; the server may drop a little, never add.
  EXPECT_GT(toneSamples, 8000 / 2);
  EXPECT_LE(toneSamples, 8000 * station::KeyingTest::kLongestMs / 1000);
  EXPECT_TRUE(Named<QAbstractButton>(&dialog, "Test keying")->isEnabled());
}

TEST_F(Station, TheSetUpIsUsableWithTheKeyboardAlone) {
  station::SetupDialog dialog("zarnpad", station_);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The call sign has the focus; capitals as typed.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "q1xyz");
  EXPECT_EQ(Named<QLineEdit>(&dialog, "Call sign")->text(), "Q1XYZ");
  // Alt+D chooses the demo band, Return saves.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Demo band");
  // A mnemonic presses the button as a click is shown: a moment later.
  ASSERT_TRUE(WaitFor([&] { return Named<QAbstractButton>(&dialog, "Demo band")->isChecked(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(station::ReadModem(QDir(station_).filePath("softmodem.conf")), station::Modem::Demo);
  EXPECT_EQ(ReadText(QDir(station_).filePath("ZARN.ini")), "2\r\nQ1XYZ\r\n~\r\n");

  // Every field the sound card shows is reached with Tab, and each has a name.
  station::SetupDialog again("zarnpad", station_);
  again.show();
  again.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&again));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return Named<QAbstractButton>(&again, "Sound card")->isChecked(); }));
  QStringList reached;
  for (int i = 0; i < 60 && !reached.contains("Cancel"); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    EXPECT_FALSE(at->accessibleName().isEmpty()) << at->metaObject()->className();
    reached << at->accessibleName();
  }
  for (const char* name : {"Input device", "Input level", "Output device", "Monitor device",
                           "Input clock correction", "Output clock correction", "Keying", "Save", "Cancel"}) {
    EXPECT_TRUE(reached.contains(name)) << name << ": " << reached.join(", ").toStdString();
  }
}

TEST_F(Station, ABadSetUpGivesTheModemsReasonAndKeysNothing) {
  struct Case {
    const char* name;
    std::function<void(station::Settings&)> spoil;
    QString reason;
    bool busy = false;  // the keying port held exclusively by another program
  };
  const Case cases[] = {
      {"no such input", [](station::Settings& s) { s.input = "nosuch"; }, "nosuch"},
      {"keying port gone", [](station::Settings& s) { s.keyingPort = "/dev/ttyGONE9"; },
       "keying port /dev/ttyGONE9: no such device"},
      {"rig that does not answer",
       [](station::Settings& s) {
         s.keying = station::Keying::Cat;
         s.rigModel = 1020;
         s.keyingPort = "/dev/ttyGONE9";
       },
       "hamlib rig 1020 on /dev/ttyGONE9"},
      {"keying port busy", [](station::Settings&) {}, "device busy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Root opens a port held exclusively all the same.
    if (c.busy && ::geteuid() == 0) continue;
    const int holder = c.busy ? ::open(keyingPort_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY) : -1;
    if (c.busy) {
      ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    }
    station::Settings s;
    s.call = "Q1ABC";
    s.input = "testin";
    s.output = "test";
    s.keying = station::Keying::Rts;
    s.keyingPort = keyingPort_;
    c.spoil(s);
    QString error;
    ASSERT_TRUE(station::SaveStation(station_, "zarnpad", s, &error)) << error.toStdString();
    Append(QDir(station_).filePath("softmodem.conf"), "keying-record = " + rtsRecord() + "\n");

    QProcess launcher;
    QProcessEnvironment env = pulse().environment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", tmp_.filePath("config"));
    launcher.setProcessEnvironment(env);
    launcher.start(QDir(bin()).filePath("zarnpad-launcher"), {"zarnpad"});
    // The box, titled with the console's name; it offers the set-up, and Escape closes it.
    const QString box = WaitForWindow("^zarnpad$");
    ASSERT_FALSE(box.isEmpty());
    KeyTo(box, "Escape");
    ASSERT_TRUE(launcher.waitForFinished(kWaitMs));
    EXPECT_EQ(launcher.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(launcher.readAllStandardError());
    EXPECT_TRUE(said.contains("zarnpad-launcher: softmodem: ")) << said.toStdString();
    EXPECT_TRUE(said.contains(c.reason)) << said.toStdString();
    EXPECT_FALSE(RecordedRts(rtsRecord()).everKeyed);
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
    if (holder >= 0) ::close(holder);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  PulseServer pulse;
  Station::server = &pulse;
  // The dialog's sound devices are the private server's too.
  for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH"})
    qputenv(name, pulse.environment().value(name).toLocal8Bit());
  return RUN_ALL_TESTS();
}
