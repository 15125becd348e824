#pragma once
// The reader of softmodem's band feed: newline-delimited JSON on the Unix
// socket COMn.band beside the console's link. Lines are parsed one by one
// into the signals below; types and fields it does not know are skipped, and
// a line that is not JSON is dropped. When the socket is missing or closes
// (softmodem not running, or restarted) the reader tries again a second
// later, from a timer.
#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

struct BandHello {
  int version = 0;
  double firstHz = 0;
  double binHz = 0;
  int bins = 0;
  double linesPerSecond = 0;
  bool decoding = false;
};

struct BandChannel {
  int id = 0;
  double t = 0;
  double hz = 0;
  QString mode;  // "BPSK31", "QPSK62", ...
  int k = 0;     // a QPSK mode's constraint length, else 0
  double snr = 0;
};

struct BandCall {
  double t = 0;
  QString call;
  QString kind;  // "cq" or "de"
  int id = 0;
  double hz = 0;
  QString mode;
  int k = 0;
  double snr = 0;
};

class BandFeed : public QObject {
  Q_OBJECT
 public:
  // Longest line kept; a longer one is dropped whole.
  static constexpr int kMaxLine = 64 * 1024;
  static constexpr int kRetryMs = 1000;

  explicit BandFeed(QObject* parent = nullptr);
  ~BandFeed() override;

  // Connects to the socket that path() names now, and again after every
  // loss; path is asked at each attempt, so a new port is followed.
  void Start(std::function<QString()> path);
  void Stop();
  bool connected() const { return socket_.state() == QLocalSocket::ConnectedState; }
  // True once a hello of a version this reader knows has come on this connection.
  bool greeted() const { return hello_.version == 1; }
  const BandHello& hello() const { return hello_; }

  // Bytes from the stream, split into lines wherever they come.
  void Feed(const QByteArray& bytes);
  void HandleLine(const QByteArray& line);

 signals:
  void connectedChanged(bool connected);
  void helloReceived(const BandHello& hello);
  void mainReceiver(double hz, const QString& mode, int k);
  void channelOpened(const BandChannel& channel);
  void channelUpdated(const BandChannel& channel);
  void channelText(int id, double t, const QString& text);
  void channelClosed(int id, double t);
  void callHeard(const BandCall& call);
  // Levels of hello().bins bins from hello().firstHz, hello().binHz apart.
  void waterfallLine(double t, const QByteArray& levels);
  void linesLost(int lines);

 private:
  void TryConnect();
  void Lost();

  QLocalSocket socket_;
  QTimer retry_;
  std::function<QString()> path_;
  QByteArray pending_;
  bool skipping_ = false;  // inside a line that grew too long
  bool running_ = false;
  bool wasConnected_ = false;
  BandHello hello_;
};
