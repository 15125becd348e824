// The desktop menu's way into a console: makes the operator's station folder
// ready, runs the station set-up on the first start, starts softmodem when
// the station uses the sound card or the demo band, and then becomes the
// console in the station folder, since the consoles read their station
// files from the working directory.
//
//   zarnpad-launcher zarnpad|kelpad           the station
//   zarnpad-launcher --setup zarnpad|kelpad   its set-up only
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "setup_dialog.h"
#include "station_files.h"
#include "station_run.h"
#include "station_setup.h"

namespace {

namespace fs = std::filesystem;

// softmodem makes its link well within this, also on a slow machine.
constexpr int kLinkDeadlineMs = 15000;

fs::path SelfDir(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec && argv0 && std::strchr(argv0, '/')) self = fs::canonical(argv0, ec);
  return ec ? fs::path() : self.parent_path();
}

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The launcher's windows, made only when one is needed: started with no
// display, the reason on stderr is all there is.
class Windows {
 public:
  Windows(int& argc, char** argv, std::string console)
      : argc_(argc), argv_(argv), console_(std::move(console)) {}

  QApplication* app() {
    if (!app_ && HaveDisplay()) app_ = std::make_unique<QApplication>(argc_, argv_);
    return app_.get();
  }
  QString title() const { return QString::fromStdString(console_.empty() ? "zarnpad" : console_); }

  void error(const std::string& text) {
    std::fprintf(stderr, "zarnpad-launcher: %s\n", text.c_str());
    if (!app()) return;
    QMessageBox box(QMessageBox::Critical, title(), QString::fromStdString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }

  // True when the operator saved a set-up.
  bool setup(const fs::path& station) {
    if (!app()) {
      std::fprintf(stderr, "zarnpad-launcher: the station set-up needs a display\n");
      return false;
    }
    station::SetupDialog dialog(title(), QString::fromStdString(station.string()));
    return dialog.exec() == QDialog::Accepted;
  }

  // softmodem did not start: its reason, and the way to the set-up. True
  // when the operator chose the set-up.
  bool modemFailed(const std::string& reason, const fs::path& station) {
    std::fprintf(stderr, "zarnpad-launcher: softmodem: %s\n", reason.c_str());
    if (!app()) return false;
    QMessageBox box(QMessageBox::Critical, title(),
                    QStringLiteral("The modem on the sound card could not be started:\n\n%1")
                        .arg(QString::fromStdString(reason)),
                    QMessageBox::Close);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("The station's settings are in %1; the modem's messages in %2.")
                               .arg(QString::fromStdString((station / station::kSettingsFile).string()),
                                    QString::fromStdString((station / "softmodem.log").string())));
    QPushButton* setup = box.addButton(QStringLiteral("Station &set-up"), QMessageBox::AcceptRole);
    setup->setAccessibleName(QStringLiteral("Station set-up"));
    box.setDefaultButton(setup);
    box.exec();
    return box.clickedButton() == setup;
  }

 private:
  int& argc_;
  char** argv_;
  std::string console_;
  std::unique_ptr<QApplication> app_;
};

// Replaces the launcher with the console in its station folder.
std::string RunConsole(const launcher::Launch& launch, const launcher::StationLock& lock) {
  if (::chdir(launch.station.c_str()) == 0) {
    launcher::KeepLockAcrossExec(lock);
    char* args[] = {const_cast<char*>(launch.program.c_str()), nullptr};
    ::execv(launch.program.c_str(), args);
  }
  return "The console " + launch.program.string() + " could not be started in " + launch.station.string() +
         ": " + std::strerror(errno) + ".";
}

// softmodem on the console's port until its link is there; the reason when it
// is not.
std::optional<std::string> StartSoftmodem(const launcher::Launch& launch, const std::string& console,
                                          const fs::path& selfDir) {
  const QString station = QString::fromStdString(launch.station.string());
  const int port = station::ReadConsoleLines(
                       QDir(station).filePath(station::ConsoleFileName(QString::fromStdString(console))))
                       .port;
  const fs::path link = launch.station / ("COM" + std::to_string(port));
  std::error_code ec;
  // A link left by a modem that was killed would look like a fresh one.
  if (fs::read_symlink(link, ec).string().starts_with("/dev/pts/")) fs::remove(link, ec);
  const fs::path log = launch.station / "softmodem.log";
  std::string error;
  const pid_t child = launcher::StartModem(
      {(selfDir / "softmodem").string(), "--config", station::kSettingsFile, "--dir", launch.station.string(),
       "--port", std::to_string(port), "--firmware", console == "kelpad" ? "single" : "multi"},
      launch.station, log, &error);
  if (child < 0) return error;
  switch (launcher::WaitForLink(child, link, kLinkDeadlineMs)) {
    case launcher::LinkWait::Linked:
      return std::nullopt;
    case launcher::LinkWait::Ended: {
      const std::string reason = launcher::ModemReason(log);
      return reason.empty() ? "softmodem ended without saying why." : reason;
    }
    case launcher::LinkWait::TimedOut:
      return "softmodem did not make its link " + link.string() + " within " +
             std::to_string(kLinkDeadlineMs / 1000) + " seconds.";
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool setupOnly = argc == 3 && std::strcmp(argv[1], "--setup") == 0;
  const std::string console = argc > 1 ? argv[argc - 1] : "";
  Windows windows(argc, argv, console);
  if (argc != 2 && !setupOnly) {
    windows.error("Usage: zarnpad-launcher [--setup] zarnpad|kelpad");
    return 2;
  }
  const fs::path selfDir = SelfDir(argv[0]);
  launcher::Launch launch =
      launcher::PlanLaunch(console, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), selfDir,
                           (selfDir / ZARN_EXAMPLES_FROM_BINDIR).lexically_normal());
  if (!launch.error.empty()) {
    windows.error(launch.error);
    return 1;
  }
  if (setupOnly) return windows.setup(launch.station) ? 0 : 1;

  const launcher::StationLock lock = launcher::LockStation(launch.station);
  if (lock.busy) {
    windows.error(console + " is already running from " + launch.station.string() +
                  "; this start does nothing. Close the running " + console + " first.");
    return 1;
  }
  if (!lock.error.empty()) {
    windows.error(lock.error);
    return 1;
  }

  const QString settings = QString::fromStdString((launch.station / station::kSettingsFile).string());
  // The first start leads through the set-up; cancelled, the console starts as before.
  if (!station::ReadModem(settings) && HaveDisplay()) windows.setup(launch.station);
  for (;;) {
    const auto modem = station::ReadModem(settings);
    if (!modem || *modem == station::Modem::Board) break;
    const auto failure = StartSoftmodem(launch, console, selfDir);
    if (!failure) break;
    if (!windows.modemFailed(*failure, launch.station) || !windows.setup(launch.station)) return 1;
  }
  windows.error(RunConsole(launch, lock));
  return 1;
}
