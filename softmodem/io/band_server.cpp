#include "band_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>

namespace softmodem_io {

namespace {

bool FillAddress(sockaddr_un& address, const QByteArray& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  return true;
}

// True when something answers on the socket at `path`.
bool Answers(const QByteArray& path) {
  sockaddr_un address;
  if (!FillAddress(address, path)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return live;
}

QString Errno(const QString& what) { return QStringLiteral("%1: %2").arg(what, std::strerror(errno)); }

}  // namespace

struct BandServer::Reader {
  int id = 0;
  QIODevice* connection = nullptr;
  qintptr fd = -1;  // the connection's socket, written directly while Qt holds nothing for it
};

BandServer::BandServer(Feed feed, QObject* parent) : QObject(parent), feed_(std::move(feed)) {}

BandServer::~BandServer() {
  for (auto& r : readers_) {
    r->connection->disconnect(this);
    feed_.detach(r->id);
  }
  readers_.clear();
  removeSocketFile();
}

bool BandServer::listenLocal(const QString& path, QString* error) {
  const QByteArray file = QFile::encodeName(path);
  struct stat there {};
  if (::lstat(file.constData(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode)) {
      *error = QStringLiteral("%1 is there and is not a socket").arg(path);
      return false;
    }
    if (Answers(file)) {
      *error = QStringLiteral("%1 is in use by another softmodem").arg(path);
      return false;
    }
  }

  // Made in a private folder and moved into place, so that the socket is
  // never reachable with wider permissions, and a stale one is replaced in
  // one step.
  QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.band-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    *error = Errno(QStringLiteral("cannot make a folder beside %1").arg(path));
    return false;
  }
  const QByteArray made = folder + "/s";
  sockaddr_un address;
  if (!FillAddress(address, made)) {
    ::rmdir(folder.constData());
    *error = QStringLiteral("the station folder's path is too long for a socket: %1").arg(path);
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  bool ok = fd >= 0;
  if (ok) ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) ok = ::chmod(made.constData(), S_IRUSR | S_IWUSR) == 0;
  if (ok) ok = ::listen(fd, 8) == 0;
  if (ok) ok = ::rename(made.constData(), file.constData()) == 0;
  if (!ok) *error = Errno(QStringLiteral("cannot serve the band on %1").arg(path));
  ::unlink(made.constData());
  ::rmdir(folder.constData());
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  struct stat mine {};
  if (::lstat(file.constData(), &mine) == 0) {
    device_ = mine.st_dev;
    inode_ = mine.st_ino;
  }
  path_ = path;

  local_ = new QLocalServer(this);
  if (!local_->listen(fd)) {
    *error = QStringLiteral("cannot serve the band on %1: %2").arg(path, local_->errorString());
    ::close(fd);
    removeSocketFile();
    return false;
  }
  connect(local_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = local_->nextPendingConnection()) {
      // Queued: a write may find the reader gone while it is being served.
      connect(
          socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); }, Qt::QueuedConnection);
      adopt(socket);
    }
  });
  return true;
}

bool BandServer::listenTcp(quint16 port, QString* error) {
  tcp_ = new QTcpServer(this);
  if (!tcp_->listen(QHostAddress::LocalHost, port)) {
    *error = QStringLiteral("cannot serve the band on 127.0.0.1:%1: %2").arg(port).arg(tcp_->errorString());
    return false;
  }
  connect(tcp_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
      connect(
          socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); }, Qt::QueuedConnection);
      adopt(socket);
    }
  });
  return true;
}

quint16 BandServer::tcpPort() const { return tcp_ ? tcp_->serverPort() : 0; }

int BandServer::readers() const { return static_cast<int>(readers_.size()); }

void BandServer::adopt(QIODevice* connection) {
  if (static_cast<int>(readers_.size()) >= kMaxReaders) {
    connection->close();
    connection->deleteLater();
    return;
  }
  auto reader = std::make_unique<Reader>();
  reader->id = feed_.attach();
  reader->connection = connection;
  if (auto* local = qobject_cast<QLocalSocket*>(connection)) reader->fd = local->socketDescriptor();
  if (auto* tcp = qobject_cast<QTcpSocket*>(connection)) reader->fd = tcp->socketDescriptor();
  Reader* r = reader.get();
  readers_.push_back(std::move(reader));
  // Read-only: whatever comes in is dropped.
  connect(connection, &QIODevice::readyRead, this, [connection] { connection->readAll(); });
  connect(connection, &QIODevice::bytesWritten, this, [this, r] { pumpOne(*r); });
  pumpOne(*r);
}

void BandServer::drop(QIODevice* connection) {
  for (auto it = readers_.begin(); it != readers_.end(); ++it) {
    if ((*it)->connection != connection) continue;
    feed_.detach((*it)->id);
    readers_.erase(it);
    connection->disconnect(this);
    connection->deleteLater();
    return;
  }
}

void BandServer::pump() {
  for (auto& r : readers_) pumpOne(*r);
}

void BandServer::pumpOne(Reader& r) {
  while (r.connection->isOpen()) {
    const std::string_view waiting = feed_.pending(r.id);
    if (waiting.empty()) return;
    // Straight into the socket while Qt has nothing queued for it (so the
    // order holds): a write through Qt costs the event loop two more turns
    // to switch its write watch on and off. A full socket or an error is
    // left to Qt, which waits for room or reports the reader gone.
    if (r.fd >= 0 && r.connection->bytesToWrite() == 0) {
      const ssize_t n =
          ::send(static_cast<int>(r.fd), waiting.data(), waiting.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        feed_.consumed(r.id, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
    }
    const qint64 room = kSocketBacklog - r.connection->bytesToWrite();
    if (room <= 0) return;
    const qint64 n = r.connection->write(waiting.data(), std::min<qint64>(room, qint64(waiting.size())));
    if (n <= 0) return;
    feed_.consumed(r.id, static_cast<std::size_t>(n));
  }
}

void BandServer::removeSocketFile() {
  if (path_.isEmpty()) return;
  // Only if it is still ours: another softmodem may have taken the name.
  const QByteArray file = QFile::encodeName(path_);
  struct stat there {};
  if (::lstat(file.constData(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_) {
    ::unlink(file.constData());
  }
  path_.clear();
}

}  // namespace softmodem_io
