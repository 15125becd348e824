#pragma once
// A station directory for one kelpad window: its own working directory with
// "kelpad.ini", pseudo-terminals standing in for COM ports, and a helper that
// answers the window's modal boxes.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "kelpad_window.h"
#include "pseudo_terminal.h"
#include "wait_for.h"

namespace kelpad_test {

using Bytes = std::vector<std::uint8_t>;

using ::WaitFor;

// The far end of a COM port: the test reads what the console writes and
// writes what the modem would send.
class Pty {
 public:
  Pty() : pty_(true) {}
  std::string slavePath() const { return pty_.slavePath().toStdString(); }
  void Write(const Bytes& bytes);
  // Everything written by the console so far and not yet taken.
  Bytes Take();
  // Waits until at least n bytes have come; returns what came.
  Bytes TakeAtLeast(std::size_t n, int ms = 5000);

 private:
  PseudoTerminal pty_;
  Bytes received_;
};

using ::BoxAnswerer;

// The working directory of one window, with COM entries as pseudo-terminals.
class Station {
 public:
  Station();
  ~Station();

  QString path() const { return dir_.path(); }
  void WriteIni(const QByteArray& bytes);
  void RemoveIni();
  // Port n becomes a pseudo-terminal (COMn in the directory).
  Pty& AttachPort(int n);
  Pty& port(int n) { return *ports_.at(n); }

 private:
  QTemporaryDir dir_;
  QString previous_;
  std::map<int, std::unique_ptr<Pty>> ports_;
};

// The window under construction or running, found among the top-level widgets.
kelpad::TForm1* FindWindow();

// Modem bytes.
Bytes StatusFrame(double carrierHz, std::uint8_t flags);
Bytes SpectrumFrame(const std::function<std::uint8_t(int bin)>& byteOf);
void Feed(kelpad::TForm1& w, const Bytes& bytes);

}  // namespace kelpad_test

// Readable strings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
