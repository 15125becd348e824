// The desktop launcher: where the station folder lies, how it is made ready
// from the example files without ever overwriting the operator's, and what
// the program does (on disk, with a stand-in console next to it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "station_setup.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using launcher::ConfigHome;
using launcher::PrepareStation;

const char* const kExamples[][2] = {{"ZARN.ini", "2\r\nQ9ZRN\r\n~\r\n"},
                                    {"kelpad.ini", "2\r\nQ9KEL\r\n"},
                                    {"cq.txt", "cq cq de Q9ZRN\r"},
                                    {"dez31.inc", "0.25\r\n0.5\r\n"}};

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A temporary folder with the example files in <root>/examples.
struct Fixture {
  QTemporaryDir tmp;
  fs::path root{tmp.path().toStdString()};
  fs::path examples{root / "examples"};
  Fixture() {
    fs::create_directories(examples);
    for (const auto& file : kExamples) Write(examples / file[0], file[1]);
    fs::permissions(examples / "ZARN.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
};

TEST(LauncherConfigHome, FollowsTheXdgRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/x/conf", "/home/op", "/x/conf"},
      {nullptr, "/home/op", "/home/op/.config"},
      {"", "/home/op", "/home/op/.config"},
      {"relative/conf", "/home/op", "/home/op/.config"},  // a relative value is ignored
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
      {nullptr, "not/absolute", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(ConfigHome(c.xdg, c.home), fs::path(c.expected));
  }
  EXPECT_EQ(launcher::StationFolder("/home/op/.config", "kelpad"),
            fs::path("/home/op/.config/kelpad/station"));
}

TEST(LauncherConsoles, OnlyTheTwoConsolesMayBeStarted) {
  for (const char* name : {"zarnpad", "kelpad"}) EXPECT_TRUE(launcher::IsConsole(name)) << name;
  for (const char* name : {"", "modemsim", "../zarnpad", "zarnpad/", "/bin/sh", "Zarnpad"}) {
    EXPECT_FALSE(launcher::IsConsole(name)) << name;
  }
}

TEST(LauncherStation, AFreshFolderGetsEveryExampleFile) {
  Fixture f;
  const fs::path station = f.root / "conf" / "zarnpad" / "station";
  ASSERT_EQ(PrepareStation(station, f.examples), "");
  for (const auto& file : kExamples) EXPECT_EQ(Read(station / file[0]), file[1]) << file[0];
  EXPECT_EQ(std::distance(fs::directory_iterator(station), fs::directory_iterator()), std::size(kExamples));
  // A read-only example still gives the operator a file to edit.
  EXPECT_NE(fs::status(station / "ZARN.ini").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(LauncherStation, TheOperatorsFilesAreNeverOverwritten) {
  Fixture f;
  const fs::path station = f.root / "station";
  fs::create_directories(station);
  Write(station / "ZARN.ini", "3\r\nQ1OWN\r\n");
  fs::create_symlink(f.root / "elsewhere" / "kelpad.ini", station / "kelpad.ini");  // dangling on purpose
  fs::create_symlink("/dev/null", station / "COM2");

  ASSERT_EQ(PrepareStation(station, f.examples), "");
  EXPECT_EQ(Read(station / "ZARN.ini"), "3\r\nQ1OWN\r\n");
  EXPECT_TRUE(fs::is_symlink(station / "kelpad.ini"));
  EXPECT_FALSE(fs::exists(f.root / "elsewhere"));
  EXPECT_TRUE(fs::is_symlink(station / "COM2"));
  // Files that were missing are filled in.
  EXPECT_EQ(Read(station / "cq.txt"), "cq cq de Q9ZRN\r");
  EXPECT_EQ(Read(station / "dez31.inc"), "0.25\r\n0.5\r\n");

  // A second start changes nothing.
  Write(station / "cq.txt", "my cq\r");
  ASSERT_EQ(PrepareStation(station, f.examples), "");
  EXPECT_EQ(Read(station / "cq.txt"), "my cq\r");
}

TEST(LauncherStation, AnUncreatableFolderGivesTheReason) {
  struct Case {
    const char* name;
    fs::path (*setUp)(const Fixture&);  // returns the station folder
    bool needsNonRoot;
    std::string reason;
  };
  const Case cases[] = {
      {"parent is a file",
       [](const Fixture& f) {
         Write(f.root / "plain", "x");
         return f.root / "plain" / "zarnpad" / "station";
       },
       false, "Not a directory"},
      {"folder is a file",
       [](const Fixture& f) {
         Write(f.root / "station", "x");
         return f.root / "station";
       },
       false, "a file of that name is in the way"},
      {"parent is read-only",
       [](const Fixture& f) {
         fs::create_directories(f.root / "locked");
         fs::permissions(f.root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
         return f.root / "locked" / "zarnpad" / "station";
       },
       true, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes anywhere
    Fixture f;
    const fs::path station = c.setUp(f);
    const std::string error = PrepareStation(station, f.examples);
    EXPECT_NE(error.find("\"" + station.string() + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    fs::permissions(f.root, fs::perms::owner_all, fs::perm_options::add);
    std::error_code ec;
    fs::permissions(f.root / "locked", fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

TEST(LauncherStation, MissingExamplesMatterOnlyForANewFolder) {
  Fixture f;
  const fs::path gone = f.root / "no-examples";
  const std::string error = PrepareStation(f.root / "new", gone);
  EXPECT_NE(error.find("example station files were not found in \"" + gone.string() + "\""),
            std::string::npos)
      << error;

  fs::create_directories(f.root / "old");
  Write(f.root / "old" / "ZARN.ini", "1\r\n");
  EXPECT_EQ(PrepareStation(f.root / "old", gone), "");
}

// The launcher as installed: <prefix>/bin with a console next to it, the
// examples where the install puts them. The console here is a stand-in that
// notes its working folder and exits with a code of its own.
class LauncherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    bin_ = root_ / "prefix" / "bin";
    fs::create_directories(bin_);
    fs::copy_file(ZARN_LAUNCHER_PATH, bin_ / "zarnpad-launcher");
    const fs::path examples = (bin_ / ZARN_EXAMPLES_FROM_BINDIR).lexically_normal();
    fs::create_directories(examples);
    for (const auto& file : kExamples) Write(examples / file[0], file[1]);
  }

  void AddConsole(const std::string& name) { AddScript(name, "pwd -P > \"$LAUNCH_RECORD\"\nexit 7\n"); }
  void AddScript(const std::string& name, const std::string& body) {
    Write(bin_ / name, "#!/bin/sh\n" + body);
    fs::permissions(bin_ / name, fs::perms::owner_all);
  }

  struct Result {
    int exitCode;
    std::string stderrText;
  };
  Result Run(const QStringList& args, const fs::path& configHome) {
    QProcess launcher;
    Start(launcher, args, configHome);
    if (!launcher.waitForFinished(30000)) return {-1, "did not finish"};
    return {launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1,
            launcher.readAllStandardError().toStdString()};
  }
  void Start(QProcess& launcher, const QStringList& args, const fs::path& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display: the reason goes to stderr only, no box waits for a click.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(configHome.string()));
    env.insert("HOME", QString::fromStdString((root_ / "home").string()));
    env.insert("LAUNCH_RECORD", QString::fromStdString(record().string()));
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(QString::fromStdString(root_.string()));
    launcher.start(QString::fromStdString((bin_ / "zarnpad-launcher").string()), args);
  }

  fs::path record() const { return root_ / "record.txt"; }

  QTemporaryDir tmp_;
  fs::path root_{tmp_.path().toStdString()};
  fs::path bin_;
};

TEST_F(LauncherProgram, RunsTheConsoleInItsNewStationFolder) {
  AddConsole("kelpad");
  const Result r = Run({"kelpad"}, root_ / "conf");
  EXPECT_EQ(r.exitCode, 7) << r.stderrText;  // the console's own: the launcher replaced itself
  const fs::path station = fs::canonical(root_ / "conf" / "kelpad" / "station");
  EXPECT_EQ(Read(record()), station.string() + "\n");
  for (const auto& file : kExamples) EXPECT_EQ(Read(station / file[0]), file[1]) << file[0];
}

TEST_F(LauncherProgram, FailuresExitWithTheReasonAndStartNothing) {
  AddConsole("zarnpad");
  Write(root_ / "plain", "x");
  struct Case {
    QStringList args;
    fs::path configHome;
    int exitCode;
    std::string reason;
  };
  const Case cases[] = {
      {{"zarnpad"}, root_ / "plain", 1, "could not be created: Not a directory"},
      {{"kelpad"}, root_ / "conf", 1, "is missing or cannot be run"},  // no kelpad next to it
      {{"../bin/zarnpad"}, root_ / "conf", 1, "Unknown console"},
      {{}, root_ / "conf", 2, "Usage: zarnpad-launcher [--setup] zarnpad|kelpad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Result r = Run(c.args, c.configHome);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.stderrText.find(c.reason), std::string::npos) << r.stderrText;
    EXPECT_FALSE(fs::exists(record()));
  }
}

// A station on the sound card, with stand-ins: the modem notes its
// arguments and either fails with a reason or makes its link and waits; the
// console notes where it runs and waits for the test's word.
TEST_F(LauncherProgram, SoundCardStationsStartTheModemFirstAndOnlyOnce) {
  const fs::path station = root_ / "conf" / "kelpad" / "station";
  fs::create_directories(station);
  Write(station / "softmodem.conf", "modem = soundcard\ninput = nosuch\n");
  Write(station / "kelpad.ini", "3\r\nQ1ABC\r\n");
  AddScript("kelpad",
            // Written whole, then named: the test reads it as soon as it is there.
            "pwd -P > \"$LAUNCH_RECORD.part\"\nmv \"$LAUNCH_RECORD.part\" \"$LAUNCH_RECORD\"\n"
            "while [ ! -e \"$LAUNCH_RECORD.end\" ]; do sleep 0.05; done\n");

  // The modem's own reason, and no console.
  AddScript(
      "softmodem",
      "echo \"$*\" > ../modem-args\necho 'softmodem: no input device matches \"nosuch\"' >&2\nexit 1\n");
  Result r = Run({"kelpad"}, root_ / "conf");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrText.find("softmodem: no input device matches \"nosuch\""), std::string::npos)
      << r.stderrText;
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(Read(station.parent_path() / "modem-args"),
            "--config softmodem.conf --dir " + station.string() + " --port 3 --firmware single\n");

  // A modem that links: the console runs; a second start finds it running.
  AddScript("softmodem", "echo $$ > ../modem-pid\nln -sf /dev/pts/ptmx COM3\nwhile :; do sleep 0.05; done\n");
  QProcess first;
  Start(first, {"kelpad"}, root_ / "conf");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(record()); }, 20000))
      << first.readAllStandardError().toStdString();
  EXPECT_EQ(Read(record()), fs::canonical(station).string() + "\n");
  r = Run({"kelpad"}, root_ / "conf");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrText.find("kelpad is already running from " + station.string()), std::string::npos)
      << r.stderrText;

  // The console ends: so does the modem.
  const pid_t modem = std::stoi(Read(station.parent_path() / "modem-pid"));
  ASSERT_GT(modem, 0);
  Write(record().string() + ".end", "");
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_TRUE(WaitFor([&] { return ::kill(modem, 0) != 0; }, 5000));
}

}  // namespace
