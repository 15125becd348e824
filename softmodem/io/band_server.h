#pragma once
// Serves the band feed's lines to local readers: on a Unix socket in the
// station folder (mode 0600, a stale one replaced, removed again at the
// end) and, if asked, on TCP at 127.0.0.1 only. Read-only: what a reader
// sends is read and dropped. Each connection is handed only what it can
// carry now; the rest waits in the feed's bounded queue for that reader,
// so a reader that stops reading costs memory up to a bound, never time.
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

class QIODevice;
class QLocalServer;
class QTcpServer;

namespace softmodem_io {

class BandServer : public QObject {
  Q_OBJECT
 public:
  // The feed's side of each reader.
  struct Feed {
    std::function<int()> attach;
    std::function<void(int)> detach;
    std::function<std::string_view(int)> pending;
    std::function<void(int, std::size_t)> consumed;
  };
  static constexpr int kMaxReaders = 16;
  static constexpr qint64 kSocketBacklog = 64 * 1024;  // bytes handed to a connection ahead

  explicit BandServer(Feed feed, QObject* parent = nullptr);
  ~BandServer() override;

  // Listens on the socket `path`. A socket left there by a run that ended
  // is replaced; a live one or anything else there is an error.
  bool listenLocal(const QString& path, QString* error);
  // Listens on 127.0.0.1:port; port 0 takes a free one (tcpPort() tells).
  bool listenTcp(quint16 port, QString* error);
  quint16 tcpPort() const;
  int readers() const;

  // Hands every reader what its connection can take now.
  void pump();

 private:
  struct Reader;
  void adopt(QIODevice* connection);
  void drop(QIODevice* connection);
  void pumpOne(Reader& reader);
  void removeSocketFile();

  Feed feed_;
  QLocalServer* local_ = nullptr;
  QTcpServer* tcp_ = nullptr;
  std::vector<std::unique_ptr<Reader>> readers_;
  QString path_;
  unsigned long long device_ = 0, inode_ = 0;  // of the socket file we made
};

}  // namespace softmodem_io
