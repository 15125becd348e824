#pragma once
// The serial component the console talks to the modem through: QSerialPort
// with the line fixed at 8N1, no flow control, DTR raised on open, received
// bytes delivered as they arrive in events of at most 2048 bytes, and
// blocking sends with an output timeout. Reading is driven by arrivals, not by
// a free-running timer, so an idle line costs no wake-ups.
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

class QSerialPort;

class CommPortDriver : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInBufSize = 2048;
  static constexpr int kOutputTimeoutMs = 4000;

  explicit CommPortDriver(QObject* parent = nullptr);
  ~CommPortDriver() override;

  // Port 1..4; ignored while the port is open. COM2 at start.
  void setComPort(int n);
  int comPort() const { return comPort_; }
  // Stored; applied at once to an open port.
  void setComPortSpeed(int baud);
  int comPortSpeed() const { return speed_; }
  // How long after the first arrival the bytes are read, so that arrivals
  // within that time come as one event; 0 (the default) hands them on as
  // soon as they arrive.
  void setPollingDelay(int ms);
  int pollingDelay() const { return delay_; }

  // Where "COMn" entries (links to devices) are looked up; the working
  // directory unless set.
  void setDirectory(const QString& dir) { dir_ = dir; }
  // The device that port n stands for: an entry COMn in the directory, else
  // /dev/ttyS(n-1) (COMn on Windows).
  QString devicePath(int n) const;

  bool open();   // true when open afterwards; an open port stays open
  void close();  // stops delivery and closes; nothing when closed
  bool isOpen() const;
  // Why the last open failed, for the operator.
  QString errorString() const { return error_; }

  // Writes the bytes, blocking while the transmit queue is full. Returns the
  // count written, 0 when closed, or the negated count written when no
  // progress was made for kOutputTimeoutMs.
  int send(const std::uint8_t* data, int count);
  // Waits (at most timeoutMs) until every byte written has left the port.
  bool drain(int timeoutMs = kOutputTimeoutMs);

 signals:
  // Raised on the owner's thread with the bytes in the order received; never
  // empty, never nested.
  void receiveData(const std::uint8_t* data, int size);
  // The device went away while open (adapter unplugged); the port is closed.
  void portLost(const QString& reason);

 private:
  void arrived();
  void deliver();

  std::unique_ptr<QSerialPort> port_;
  QTimer readTimer_;  // single-shot, started by an arrival
  QString dir_;
  QString error_;
  int comPort_ = 2;
  int speed_ = 115200;
  int delay_ = 0;
  bool live_ = false;        // open, and no loss seen yet
  bool delivering_ = false;  // inside receiveData
};
