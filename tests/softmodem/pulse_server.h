#pragma once
// A private PulseAudio server for tests that play and record sound.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "wait_for.h"

// A PulseAudio server of the test's own: a null sink "test" and, since
// monitor sources are not offered as inputs, a remapped source "testin"
// that hears what is played to it.
class PulseServer {
 public:
  PulseServer() {
    if (!dir_.isValid()) {
      why_ = "no temporary folder";
      return;
    }
    const QString program = QStandardPaths::findExecutable("pulseaudio");
    if (program.isEmpty()) {
      why_ = "pulseaudio is not installed";
      return;
    }
    QDir(dir_.path()).mkpath("runtime");
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("HOME", dir_.path());
    environment_.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    environment_.insert("PULSE_RUNTIME_PATH", dir_.filePath("runtime"));
    environment_.insert("PULSE_SERVER", "unix:" + socket());
    environment_.remove("DBUS_SESSION_BUS_ADDRESS");
    server_.setProcessEnvironment(environment_);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(program, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-L",
                            "module-null-sink sink_name=test", "-L",
                            "module-remap-source master=test.monitor source_name=testin", "-L",
                            "module-native-protocol-unix socket=" + socket()});
    const bool up =
        server_.waitForStarted(5000) &&
        WaitFor([&] { return QFileInfo::exists(socket()) || server_.state() != QProcess::Running; }, 15000) &&
        server_.state() == QProcess::Running;
    if (!up) why_ = "pulseaudio did not start: " + QString::fromLocal8Bit(server_.readAll()).trimmed();
  }
  ~PulseServer() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(5000)) server_.kill();
      server_.waitForFinished(5000);
    }
  }
  bool ok() const { return why_.isEmpty(); }
  const QString& why() const { return why_; }
  const QProcessEnvironment& environment() const { return environment_; }

 private:
  QString socket() const { return dir_.filePath("native"); }
  QTemporaryDir dir_;
  QProcess server_;
  QProcessEnvironment environment_;
  QString why_;
};
