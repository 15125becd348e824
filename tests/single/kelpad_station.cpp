#include "kelpad_station.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractButton>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kelpad_test {


Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
  slave_ = ptsname(master_);
  slaveHold_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
  if (slaveHold_ < 0) throw std::runtime_error("pty slave");
  termios tio{};
  tcgetattr(slaveHold_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slaveHold_, TCSANOW, &tio);
}

Pty::~Pty() {
  if (slaveHold_ >= 0) ::close(slaveHold_);
  if (master_ >= 0) ::close(master_);
}

void Pty::Write(const Bytes& bytes) {
  std::size_t done = 0;
  WaitFor([&] {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    return done == bytes.size();
  });
}

void Pty::Drain() {
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    received_.insert(received_.end(), buf, buf + n);
  }
}

Bytes Pty::Take() {
  Drain();
  Bytes out;
  out.swap(received_);
  return out;
}

Bytes Pty::TakeAtLeast(std::size_t n, int ms) {
  WaitFor(
      [&] {
        Drain();
        return received_.size() >= n;
      },
      ms);
  return Take();
}

BoxAnswerer::BoxAnswerer(WhileOpen whileOpen, int deadlineMs)
    : whileOpen_(std::move(whileOpen)), deadlineMs_(deadlineMs) {
  connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
  timer_.start(5);
}

void BoxAnswerer::Poll() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!dialog) return;
  if (dialog != current_) {
    current_ = dialog;
    openFor_.start();
    auto* box = qobject_cast<QMessageBox*>(dialog);
    texts << (box ? box->text() : dialog->windowTitle());
  }
  const bool late = openFor_.elapsed() > deadlineMs_;
  if (late) ++timedOut;
  if (late || !whileOpen_ || whileOpen_()) {
    current_ = nullptr;
    dialog->done(QDialog::Accepted);
  }
}

Station::Station() : previous_(QDir::currentPath()) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary directory");
  QDir::setCurrent(dir_.path());
}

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
