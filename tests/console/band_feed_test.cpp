// The band feed's reader: the documented lines become events however the
// stream is cut, what it does not know is passed over, a runaway line is
// dropped whole, and a restarted server is found again.
#include "band_feed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include "wait_for.h"

namespace {

// One byte per bin, in Base64, with the newline that ends the line. The width is an argument so
// that a test can also send a line the hello did not announce.
QByteArray WfLine(double t, int bins, std::uint8_t level) {
  return "{\"type\":\"wf\",\"t\":" + QByteArray::number(t) + ",\"data\":\"" +
         QByteArray(bins, static_cast<char>(level)).toBase64() + "\"}\n";
}

// The 1946 bins given here are the width the reader then expects of each waterfall line.
const QByteArray kHello =
    R"({"type":"hello","version":1,"rate":8000,"waterfall":{"first_hz":101.5625,"bin_hz":1.953125,"bins":1946,"lines_per_second":16},"decoding":true})"
    "\n";

// The documented exchange, with things a newer softmodem might add.
QByteArray Exchange() {
  // Thirteen lines that give ten events. The unknown type, the line that is not JSON and the
  // waterfall of 100 bins must vanish without disturbing their neighbours, and new_field must not
  // spoil the open line it stands in.
  return kHello +
         R"({"type":"main","hz":1500.5,"mode":"BPSK31"})"
         "\n" +
         WfLine(12.0625, 1946, 40) +
         R"({"type":"open","id":7,"t":12.31,"hz":1187.25,"mode":"QPSK31","k":5,"snr":4.1,"new_field":[1,2]})"
         "\n"
         R"({"type":"spots","list":[]})"
         "\n"
         R"({"type":"text","id":7,"t":12.56,"text":"cq cq de Q4XY"})"
         "\n"
         "not json at all\n"
         R"({"type":"text","id":7,"t":12.81,"text":"Z Q4XYZ pse k\r\n"})"
         "\n"
         R"({"type":"call","t":12.81,"call":"Q4XYZ","kind":"cq","id":7,"hz":1187.25,"mode":"QPSK31","k":5,"snr":4.1})"
         "\n" +
         WfLine(12.9, 100, 40)  // not the announced width
         + R"({"type":"update","id":7,"t":13.5,"hz":1188,"mode":"QPSK31","k":5,"snr":5})"
           "\n"
           R"({"type":"lost","lines":12})"
           "\n"
           R"({"type":"close","id":7,"t":21.5})"
           "\n";
}

// Every event the reader gives, as a line of text.
class Recorder {
 public:
  // The lambdas keep a pointer to this object and have no context object to end the connections,
  // so the feed must emit nothing once the Recorder is gone.
  explicit Recorder(BandFeed& feed) {
    QObject::connect(&feed, &BandFeed::helloReceived, [this](const BandHello& h) {
      events << QString("hello %1 %2 %3 %4").arg(h.firstHz).arg(h.binHz).arg(h.bins).arg(h.decoding);
    });
    QObject::connect(&feed, &BandFeed::mainReceiver, [this](double hz, const QString& mode, int k) {
      events << QString("main %1 %2 %3").arg(hz).arg(mode).arg(k);
    });
    QObject::connect(&feed, &BandFeed::waterfallLine, [this](double t, const QByteArray& levels) {
      // Notes the width and the first level only, which is enough because WfLine fills a line with
      // one value. The cast keeps levels above 127 from turning negative.
      events << QString("wf %1 %2 %3").arg(t).arg(levels.size()).arg(int(std::uint8_t(levels.at(0))));
    });
    QObject::connect(&feed, &BandFeed::channelOpened, [this](const BandChannel& c) {
      events << QString("open %1 %2 %3 %4 %5").arg(c.id).arg(c.hz).arg(c.mode).arg(c.k).arg(c.snr);
    });
    QObject::connect(&feed, &BandFeed::channelUpdated, [this](const BandChannel& c) {
      events << QString("update %1 %2 %3").arg(c.id).arg(c.hz).arg(c.snr);
    });
    QObject::connect(&feed, &BandFeed::channelText, [this](int id, double, const QString& text) {
      events << QString("text %1 [%2]").arg(id).arg(text);
    });
    QObject::connect(&feed, &BandFeed::callHeard, [this](const BandCall& c) {
      events << QString("call %1 %2 %3 %4").arg(c.call, c.kind).arg(c.id).arg(c.hz);
    });
    QObject::connect(&feed, &BandFeed::channelClosed,
                     [this](int id, double t) { events << QString("close %1 %2").arg(id).arg(t); });
    QObject::connect(&feed, &BandFeed::linesLost, [this](int n) { events << QString("lost %1").arg(n); });
  }
  QStringList events;
};

// Numbers appear with six significant digits, as QString::arg prints them: 101.5625 becomes
// 101.563. The main line has no k, which reads as 0, and the escaped \r\n arrives as real control
// characters.
const QStringList kExpected{
    "hello 101.563 1.95313 1946 1",
    "main 1500.5 BPSK31 0",
    "wf 12.0625 1946 40",
    "open 7 1187.25 QPSK31 5 4.1",
    "text 7 [cq cq de Q4XY]",
    "text 7 [Z Q4XYZ pse k\r\n]",
    "call Q4XYZ cq 7 1187.25",
    "update 7 1188 5",
    "lost 12",
    "close 7 21.5",
};

TEST(BandFeedLines, TheDocumentedExchangeWhereverTheStreamIsCut) {
  const QByteArray stream = Exchange();
  {
    BandFeed feed;
    Recorder r(feed);
    feed.Feed(stream);
    EXPECT_EQ(r.events, kExpected) << r.events.join('|').toStdString();
  }
  // Tries each place between two bytes, so the cut also falls inside numbers, escapes, Base64 and
  // just before a newline. A fresh feed each time keeps one cut from affecting the next.
  for (qsizetype cut = 1; cut < stream.size(); ++cut) {
    BandFeed feed;
    Recorder r(feed);
    feed.Feed(stream.left(cut));
    feed.Feed(stream.mid(cut));
    // ASSERT stops at the first bad cut; the stream is thousands of bytes long and would repeat
    // the same failure many times.
    ASSERT_EQ(r.events, kExpected) << "cut at " << cut << ": " << r.events.join('|').toStdString();
  }
}

TEST(BandFeedLines, NothingBeforeAHelloOfAKnownVersion) {
  BandFeed feed;
  Recorder r(feed);
  feed.Feed(R"({"type":"open","id":1,"t":0,"hz":900,"mode":"BPSK31","snr":3})"
            "\n");
  feed.Feed(R"({"type":"hello","version":2,"waterfall":{"first_hz":0,"bin_hz":2,"bins":10}})"
            "\n");
  // Ten bins match the width in the refused hello, so the silence is due to its version and not to
  // a wrong width.
  feed.Feed(WfLine(1, 10, 30));
  EXPECT_TRUE(r.events.isEmpty()) << r.events.join('|').toStdString();
  EXPECT_FALSE(feed.greeted());
}

TEST(BandFeedLines, ARunawayLineIsDroppedWholeAndTheNextOneRead) {
  BandFeed feed;
  Recorder r(feed);
  feed.Feed(kHello);
  // More than the longest line, in pieces, a closing brace at the end.
  const QByteArray piece(4096, 'x');
  feed.Feed("{\"type\":\"text\",\"id\":1,\"text\":\"");
  // The division rounds down, but the loop runs once more than its result, so the pieces alone
  // always exceed kMaxLine.
  for (int i = 0; i <= BandFeed::kMaxLine / piece.size(); ++i) feed.Feed(piece);
  // The closing quote and brace make the long line valid JSON, so it would give a text event if
  // its parts had been kept. Its newline ends the skipping, and the close line in the same call
  // must be read.
  feed.Feed(
      "\"}\n"
      R"({"type":"close","id":3,"t":2})"
      "\n");
  EXPECT_EQ(r.events, (QStringList{kExpected[0], "close 3 2"})) << r.events.join('|').toStdString();
}

// softmodem's side of the socket, served by the test.
class FeedServer {
 public:
  explicit FeedServer(const QString& path) : path_(path) { Listen(); }
  // Used for the first start and for each restart. A leftover socket file would make listen fail,
  // so it is removed first, and the handler is connected before listening begins so that no reader
  // is missed.
  bool Listen() {
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    QObject::connect(server_.get(), &QLocalServer::newConnection, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied. Each reader
      // is greeted at once, as the feed accepts nothing before a hello.
      while (QLocalSocket* s = server_->nextPendingConnection()) {
        readers_.push_back(s);
        s->write(kHello);
      }
    });
    return server_->listen(path_);
  }
  // softmodem ends: readers are dropped and the socket goes.
  void Stop() {
    // Readers are disconnected while the server still exists, because the sockets are its children
    // and are deleted with it. The QPointers turn null if one has gone earlier.
    for (auto& s : readers_) {
      if (s) s->disconnectFromServer();
    }
    readers_.clear();
    server_.reset();
    QLocalServer::removeServer(path_);
  }

 private:
  QString path_;
  std::unique_ptr<QLocalServer> server_;
  std::vector<QPointer<QLocalSocket>> readers_;
};

TEST(BandFeedSocket, FoundWhenServedAndAgainAfterARestart) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath("COM2.band");
  BandFeed feed;
  int hellos = 0;
  QStringList states;
  QObject::connect(&feed, &BandFeed::helloReceived, [&](const BandHello&) { ++hellos; });
  QObject::connect(&feed, &BandFeed::connectedChanged, [&](bool up) { states << (up ? "up" : "down"); });

  // Started before softmodem: it keeps trying until the socket is there.
  feed.Start([&] { return path; });
  // Nothing listens on the path yet, so Start must return without a connection and leave the feed
  // trying.
  ASSERT_FALSE(feed.connected());
  FeedServer server(path);
  ASSERT_TRUE(WaitFor([&] { return hellos == 1; }, 10000));
  EXPECT_TRUE(feed.greeted());

  server.Stop();
  ASSERT_TRUE(WaitFor([&] { return !feed.connected(); }, 10000));
  // The greeting must not outlive the connection: the next server has to send its own hello before
  // its lines count.
  EXPECT_FALSE(feed.greeted());
  ASSERT_TRUE(server.Listen());
  ASSERT_TRUE(WaitFor([&] { return hellos == 2; }, 10000));
  // One entry for each real change; attempts that failed while no server was there must not be
  // reported as "down".
  EXPECT_EQ(states, (QStringList{"up", "down", "up"}));

  // Stopped, it lets go and does not come back.
  feed.Stop();
  // The server is still listening at this point, so the connection ends through Stop alone, and at
  // once, without waiting for events.
  EXPECT_FALSE(feed.connected());
}

}  // namespace
