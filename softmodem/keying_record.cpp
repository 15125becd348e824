#include "keying_record.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace softmodem {
namespace {

namespace io = softmodem_io;

class RecordingPort : public io::ModemControlPort {
 public:
  explicit RecordingPort(QString record) : recordPath_(std::move(record)) {}
  ~RecordingPort() override { close(); }
  int open(const std::string& path) override {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return errno;
    record_ = ::open(recordPath_.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return record_ < 0 ? errno : 0;
  }
  int raise(int lines) override { return Note(lines, '1'); }
  int lower(int lines) override { return Note(lines, '0'); }
  int dropLinesOnClose() override {
    // A terminal it must be, as a serial port is.
    termios t{};
    return tcgetattr(fd_, &t) != 0 ? errno : 0;
  }
  void close() override {
    for (int* fd : {&fd_, &record_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  void lowerFromSignal(int lines) noexcept override {
    const int saved = errno;
    Note(lines, '0');
    errno = saved;
  }

 private:
  // Only write(): it runs in a signal handler too.
  int Note(int lines, char state) noexcept {
    for (const auto& [bit, name] : {std::pair{kRts, "RTS"}, std::pair{kDtr, "DTR"}}) {
      if (!(lines & bit)) continue;
      const char text[] = {name[0], name[1], name[2], ' ', state, '\n'};
      if (::write(record_, text, sizeof text) != static_cast<ssize_t>(sizeof text)) return EIO;
    }
    return 0;
  }
  QString recordPath_;
  int fd_ = -1;
  int record_ = -1;
};

}  // namespace

std::unique_ptr<io::KeyingLine> OpenRecordedKeyingLine(const io::PttSpec& spec, const QString& record,
                                                       QString* error) {
  using Kind = io::PttSpec::Kind;
  if (spec.kind != Kind::Rts && spec.kind != Kind::Dtr) return io::openKeyingLine(spec, error);
  error->clear();
  return io::openSerialKeyingLine(
      std::make_unique<RecordingPort>(record), spec.device.toStdString(),
      spec.kind == Kind::Rts ? io::ModemControlPort::kRts : io::ModemControlPort::kDtr, error);
}

}  // namespace softmodem
