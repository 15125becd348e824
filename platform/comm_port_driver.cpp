#include "comm_port_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <array>
#include <thread>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

QString OpenFailureText(QSerialPort::SerialPortError error, const QString& path, const QString& detail) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return QStringLiteral("Device not found: %1").arg(path);
    case QSerialPort::PermissionError: {
      // Qt reports a held lock like a refused open; the file's own rights tell them apart.
      const QFileInfo device(path);
      if (device.exists() && !(device.isReadable() && device.isWritable()))
        return QStringLiteral("Permission denied: %1 (is the user in the dialout group?)").arg(path);
      return QStringLiteral("In use by another program: %1").arg(path);
    }
    default:
      return QStringLiteral("%1: %2").arg(detail, path);
  }
}

bool DeviceGone(const QSerialPort& port, QSerialPort::SerialPortError error) {
  if (error == QSerialPort::ResourceError) return true;
#ifdef Q_OS_UNIX
  // A tty that was hung up (adapter unplugged, other end closed) reads as end
  // of file, which QSerialPort reports as a plain read error.
  if (error == QSerialPort::ReadError || error == QSerialPort::WriteError) {
    pollfd state{static_cast<int>(port.handle()), POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL));
  }
#endif
  return false;
}

}  // namespace

CommPortDriver::CommPortDriver(QObject* parent) : QObject(parent), port_(std::make_unique<QSerialPort>()) {
  readTimer_.setSingleShot(true);
  connect(&readTimer_, &QTimer::timeout, this, &CommPortDriver::deliver);
  connect(port_.get(), &QSerialPort::readyRead, this, &CommPortDriver::arrived);
  connect(port_.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
    if (!live_ || !DeviceGone(*port_, error)) return;
    // A hung-up device keeps reporting until closed: live_ marks the loss as
    // seen, and the close waits until QSerialPort's own handler has returned.
    live_ = false;
    readTimer_.stop();
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!port_->isOpen()) return;
          const QString reason = QStringLiteral("Device disconnected: %1").arg(port_->portName());
          close();
          emit portLost(reason);
        },
        Qt::QueuedConnection);
  });
}

CommPortDriver::~CommPortDriver() { close(); }

void CommPortDriver::setComPort(int n) {
  if (!isOpen()) comPort_ = n;
}

void CommPortDriver::setComPortSpeed(int baud) {
  speed_ = baud;
  if (isOpen()) port_->setBaudRate(baud);
}

void CommPortDriver::setPollingDelay(int ms) { delay_ = ms < 0 ? 0 : ms; }

QString CommPortDriver::devicePath(int n) const {
  const QString name = QStringLiteral("COM%1").arg(n);
#ifdef Q_OS_WIN
  return name;
#else
  const QDir dir(dir_.isEmpty() ? QDir::currentPath() : dir_);
  const QFileInfo entry(dir.filePath(name));
  if (entry.isSymLink()) {
    // The device itself is opened and locked, so two links to it are one port.
    const QString device = entry.canonicalFilePath();
    return device.isEmpty() ? entry.symLinkTarget() : device;
  }
  if (entry.exists()) return entry.absoluteFilePath();
  return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

bool CommPortDriver::open() {
  if (isOpen()) return true;
  const QString path = devicePath(comPort_);
  port_->setPortName(path);
  port_->setBaudRate(speed_);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  // What does not fit stays in the operating system's queue for the next read.
  port_->setReadBufferSize(kInBufSize);
  if (!port_->open(QIODevice::ReadWrite)) {
    error_ = OpenFailureText(port_->error(), path, port_->errorString());
    port_->clearError();
    return false;
  }
  // A device without modem lines (a pseudo-terminal) refuses these; it still works.
  port_->setDataTerminalReady(true);
  port_->setRequestToSend(false);
  port_->clear(QSerialPort::AllDirections);
  port_->clearError();
  error_.clear();
  live_ = true;
  return true;
}

void CommPortDriver::close() {
  live_ = false;
  readTimer_.stop();
  if (port_->isOpen()) port_->close();
}

bool CommPortDriver::isOpen() const { return port_->isOpen(); }

void CommPortDriver::arrived() {
  // Bytes that come while the handler runs are picked up when it returns.
  if (!live_ || delivering_ || readTimer_.isActive()) return;
  if (delay_ == 0) {
    deliver();
  } else {
    readTimer_.start(delay_);
  }
}

void CommPortDriver::deliver() {
  if (!live_ || delivering_) return;
  std::array<std::uint8_t, kInBufSize> block;
  const qint64 got = port_->read(reinterpret_cast<char*>(block.data()), kInBufSize);
  if (got > 0) {
    delivering_ = true;
    emit receiveData(block.data(), static_cast<int>(got));
    delivering_ = false;
  }
  // Bytes taken in by a nested event loop inside the handler came with a
  // readyRead that was passed over then: read them now, not at the next arrival.
  if (live_ && !readTimer_.isActive() && port_->bytesAvailable() > 0) readTimer_.start(0);
}

#ifdef Q_OS_UNIX

// Written straight to the device: QSerialPort's waitForBytesWritten gives up
// when its read buffer is full, which a busy modem makes the normal case.
int CommPortDriver::send(const std::uint8_t* data, int count) {
  if (!isOpen() || count <= 0) return 0;
  const int fd = static_cast<int>(port_->handle());
  int written = 0;
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  while (written < count) {
    const ssize_t n = ::write(fd, data + written, static_cast<size_t>(count - written));
    if (n > 0) {
      written += static_cast<int>(n);
      sinceProgress.restart();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -written;
    const qint64 left = kOutputTimeoutMs - sinceProgress.elapsed();
    if (left <= 0) return -written;
    pollfd waitFor{fd, POLLOUT, 0};
    ::poll(&waitFor, 1, static_cast<int>(left));
  }
  return written;
}

bool CommPortDriver::drain(int timeoutMs) {
  if (!isOpen()) return true;
  const int fd = static_cast<int>(port_->handle());
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) == -1 || queued <= 0) return true;
    if (waited.hasExpired(timeoutMs)) return false;
    std::this_thread::yield();
  }
}

#else

int CommPortDriver::send(const std::uint8_t* data, int count) {
  if (!isOpen() || count <= 0) return 0;
  port_->write(reinterpret_cast<const char*>(data), count);
  qint64 left = port_->bytesToWrite();
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  while (left > 0 && port_->isOpen()) {
    port_->waitForBytesWritten(static_cast<int>(kOutputTimeoutMs - sinceProgress.elapsed()));
    const qint64 now = port_->bytesToWrite();
    if (now < left) {
      left = now;
      sinceProgress.restart();
    } else if (sinceProgress.hasExpired(kOutputTimeoutMs)) {
      port_->clear(QSerialPort::Output);
      return -static_cast<int>(count - left);
    }
  }
  return count - static_cast<int>(left);
}

bool CommPortDriver::drain(int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (isOpen() && port_->bytesToWrite() > 0) {
    if (waited.hasExpired(timeoutMs)) return false;
    port_->waitForBytesWritten(static_cast<int>(timeoutMs - waited.elapsed()));
  }
  return true;
}

#endif
