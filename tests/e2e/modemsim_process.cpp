#include "modemsim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace e2e {


ModemSimProcess::ModemSimProcess(const QString& dir, int port, const QStringList& extraArgs)
    : dir_(dir), port_(port) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setWorkingDirectory(dir);
  QStringList args{"--dir", dir, "--port", QString::number(port), "--transcript", transcriptPath()};
  process_.start(QStringLiteral(MODEMSIM_PATH), args + extraArgs);
  ok_ = process_.waitForStarted(5000) &&
        WaitFor([this] { return QFileInfo(linkPath()).isSymLink() || process_.state() != QProcess::Running; },
                5000) &&
        process_.state() == QProcess::Running;
}

ModemSimProcess::~ModemSimProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

QString ModemSimProcess::linkPath() const { return QDir(dir_).filePath(QStringLiteral("COM%1").arg(port_)); }

QString ModemSimProcess::transcriptPath() const { return QDir(dir_).filePath("transcript.txt"); }

QStringList ModemSimProcess::Transcript() const {
  QFile file(transcriptPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines;
  // Only whole lines: the simulator may be writing the last one.
  QList<QByteArray> raws = file.readAll().split('\n');
  raws.removeLast();  // empty, or a line still being written
  for (const QByteArray& raw : raws) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const int blank = line.indexOf(' ');
    if (blank > 0) lines << line.mid(blank + 1);
  }
  return lines;
}

int ModemSimProcess::WaitForLine(const QString& needle, int timeoutMs, int fromLine) const {
  int found = -1;
  WaitFor(
      [&] {
        const QStringList lines = Transcript();
        for (int i = fromLine; i < lines.size(); ++i) {
          if (lines[i].contains(needle)) {
            found = i;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

bool ModemSimProcess::Stop(int timeoutMs) {
  process_.terminate();
  return process_.waitForFinished(timeoutMs) && process_.exitStatus() == QProcess::NormalExit &&
         process_.exitCode() == 0;
}

QStringList ModemSimProcess::Faults() const {
  QStringList faults;
  for (const QString& line : Transcript()) {
    if (line.contains(QLatin1String("unexpected")) || line.contains(QLatin1String("timeout"))) faults << line;
  }
  return faults;
}

std::string ModemSimProcess::SentBetween(const QStringList& lines, int from, int to) {
  std::string sent;
  for (int i = from; i < to; ++i) {
    if (lines[i].startsWith(QLatin1String("tx-byte "))) {
      sent += static_cast<char>(lines[i].mid(8, 2).toInt(nullptr, 16));
    }
  }
  return sent;
}

}  // namespace e2e
