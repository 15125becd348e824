#pragma once
// A pseudo-terminal whose slave side stands in for a serial port; the test
// plays the modem on the master side.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cerrno>
#include <cstdlib>

class PseudoTerminal {
 public:
  // holdSlave keeps the slave side open (raw), so the line stays up while the
  // console closes and reopens its port.
  explicit PseudoTerminal(bool holdSlave = false) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (holdSlave) {
      slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
      if (slave_ < 0) std::abort();
      termios raw{};
      ::tcgetattr(slave_, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(slave_, TCSANOW, &raw);
    }
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    CloseMaster();
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const QString& slavePath() const { return slavePath_; }

  // Writes everything, waiting for room at most timeoutMs; false if it could not.
  bool Write(const QByteArray& bytes, int timeoutMs = 5000) {
    QElapsedTimer waited;
    waited.start();
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
      if (n > 0) {
        done += n;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (waited.hasExpired(timeoutMs)) return false;
      pollfd room{master_, POLLOUT, 0};
      ::poll(&room, 1, 10);
    }
    return true;
  }

  // Whatever the slave side has written so far.
  QByteArray ReadAvailable() {
    QByteArray out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }

  // The line settings as the slave side has them.
  termios Settings() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  QString slavePath_;
};
