/*
 * Gives a test a temporary working directory, COM ports on which it plays the modem, and
 * ready-made modem frames. A Station switches the whole process to its directory until it is
 * destroyed, so tests create it before the window. Bytes reach the window through a Pty or, with
 * Feed, straight through its receive handler.
 */
#include "kelpad_station.h"


#include <QAbstractButton>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kelpad_test {

void Pty::Write(const Bytes& bytes) {
  pty_.Write(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

Bytes Pty::Take() {
  const QByteArray more = pty_.ReadAvailable();
  received_.insert(received_.end(), more.begin(), more.end());
  Bytes out;
  out.swap(received_);
  return out;
}

// A timeout is not reported: the result may be shorter than n, or longer, as everything received
// is handed over.
Bytes Pty::TakeAtLeast(std::size_t n, int ms) {
  WaitFor(
      [&] {
        const QByteArray more = pty_.ReadAvailable();
        received_.insert(received_.end(), more.begin(), more.end());
        return received_.size() >= n;
      },
      ms);
  return Take();
}

Station::Station() : previous_(QDir::currentPath()) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary directory");
  QDir::setCurrent(dir_.path());
}

// Runs before dir_ is destroyed, so the process has left the directory when it is deleted.
Station::~Station() { QDir::setCurrent(previous_); }

void Station::WriteIni(const QByteArray& bytes) {
  QFile file(dir_.filePath("kelpad.ini"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("kelpad.ini");
  file.write(bytes);
}

void Station::RemoveIni() { QFile::remove(dir_.filePath("kelpad.ini")); }

Pty& Station::AttachPort(int n) {
  auto pty = std::make_unique<Pty>();
  const QString link = dir_.filePath(QString("COM%1").arg(n));
  // QFile::link does not overwrite an existing name, so attaching n again needs the old link gone.
  QFile::remove(link);
  QFile::link(QString::fromStdString(pty->slavePath()), link);
  Pty& ref = *pty;
  ports_[n] = std::move(pty);
  return ref;
}

kelpad::TForm1* FindWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* form = qobject_cast<kelpad::TForm1*>(w)) return form;
  }
  return nullptr;
}

Bytes StatusFrame(double carrierHz, std::uint8_t flags) {
  // Quarter hertz, high byte first: 1000 Hz gives 4000, sent as 0x0F 0xA0.
  const int word = static_cast<int>(carrierHz * 4);
  return {0x00, 0x03, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF), flags};
}

Bytes SpectrumFrame(const std::function<std::uint8_t(int bin)>& byteOf) {
  Bytes frame{0x00, 0x05};
  for (int bin = 0; bin < 512; ++bin) frame.push_back(byteOf(bin));
  return frame;
}

void Feed(kelpad::TForm1& w, const Bytes& bytes) {
  w.CommPortDriver1ReceiveData(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace kelpad_test
