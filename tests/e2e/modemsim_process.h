#pragma once
// The simulated modem as a child process for end-to-end tests: started in a
// folder with a fixed seed and a bounded run time, its transcript readable
// while it runs.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "wait_for.h"

namespace e2e {

using ::WaitFor;

class ModemSimProcess {
 public:
  // Starts modemsim with its link COM<port> in dir and waits (a bounded
  // time) for the link to appear; ok() tells whether it did.
  ModemSimProcess(const QString& dir, int port, const QStringList& extraArgs = {});
  ~ModemSimProcess();
  ModemSimProcess(const ModemSimProcess&) = delete;
  ModemSimProcess& operator=(const ModemSimProcess&) = delete;

  bool ok() const { return ok_; }
  QString linkPath() const;
  QString transcriptPath() const;

  // The transcript's lines without their time stamps.
  QStringList Transcript() const;
  // Waits until a transcript line contains `needle`; returns its index or -1.
  int WaitForLine(const QString& needle, int timeoutMs, int fromLine = 0) const;

  // Lines that show a broken exchange: a byte that answered no poll, or a
  // reply cut short.
  QStringList Faults() const;
  // The text bytes the modem fetched between two transcript lines.
  static std::string SentBetween(const QStringList& lines, int from, int to);

  // SIGTERM, then waits for the exit; true when it ended cleanly.
  bool Stop(int timeoutMs = 5000);

 private:
  QString dir_;
  int port_;
  QProcess process_;
  bool ok_ = false;
};

}  // namespace e2e
