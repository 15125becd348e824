// softmodem's band feed from outside: readers on its socket in the station
// folder (and on loopback TCP), several at once, late, or stalled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "console_end.h"
#include "signal_files.h"
#include "softmodem_process.h"
#include "wait_for.h"

namespace {

constexpr int kPort = 2;
constexpr int kWaitMs = 60000;

// One reader of the feed on a plain socket, read only when asked, so that
// not asking is a reader that has stopped reading.
class FeedReader {
 public:
  static FeedReader Local(const QString& path) {
    FeedReader r;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::copy_n(name.constData(), std::min<std::size_t>(name.size(), sizeof address.sun_path - 1),
                address.sun_path);
    r.fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    r.Connect(reinterpret_cast<sockaddr*>(&address), sizeof address);
    return r;
  }
  static FeedReader Tcp(int port) {
    FeedReader r;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    r.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    r.Connect(reinterpret_cast<sockaddr*>(&address), sizeof address);
    return r;
  }
  FeedReader(FeedReader&& o) noexcept
      : lines(std::move(o.lines)),
        bytes(o.bytes),
        fd_(std::exchange(o.fd_, -1)),
        partial_(std::move(o.partial_)) {}
  ~FeedReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return fd_ >= 0; }
  // Takes what has come; the lines so far in `lines`.
  void Poll() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      bytes += static_cast<std::size_t>(n);
      partial_.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(partial_.substr(start, end - start));
    }
    partial_.erase(0, start);
  }
  void Send(const std::string& text) { (void)!::write(fd_, text.data(), text.size()); }

  std::vector<std::string> lines;
  std::size_t bytes = 0;

 private:
  FeedReader() = default;
  void Connect(sockaddr* address, socklen_t size) {
    if (fd_ < 0 || ::connect(fd_, address, size) != 0 || ::fcntl(fd_, F_SETFL, O_NONBLOCK) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  int fd_ = -1;
  std::string partial_;
};

QJsonObject Json(const std::string& line) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line.substr(0, 200);
  return doc.object();
}

QString Type(const std::string& line) { return Json(line)["type"].toString(); }

std::size_t Find(const std::vector<std::string>& lines, const std::string& line, std::size_t from = 0) {
  return static_cast<std::size_t>(std::find(lines.begin() + static_cast<long>(from), lines.end(), line) -
                                  lines.begin());
}

QString SocketPath(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("COM%1.band").arg(kPort)); }

TEST(SoftmodemBand, ReadersAtOnceGetTheSameLinesAndALateOneTheBandAsItIs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  SoftmodemProcess modem(dir.path(), kPort, {"--band", "demo", "--demo-snr", "10", "--duration", "120"});
  ASSERT_TRUE(modem.ok()) << modem.errors().toStdString();
  FeedReader first = FeedReader::Local(SocketPath(dir));
  FeedReader second = FeedReader::Local(SocketPath(dir));
  ASSERT_TRUE(first.connected() && second.connected());
  // Readers cannot steer it: what they send is dropped.
  first.Send("{\"type\":\"main\",\"hz\":2000}\n" + std::string(100000, 'x'));

  // Both, until channels have opened, calls have been heard and the
  // waterfall has run a while.
  auto count = [](const FeedReader& r, const char* type) {
    return std::count_if(r.lines.begin(), r.lines.end(),
                         [type](const std::string& l) { return Type(l) == type; });
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        first.Poll();
        second.Poll();
        return count(first, "open") >= 2 && count(first, "call") >= 2 && first.lines.size() > 80 &&
               second.lines.size() > 80;
      },
      kWaitMs));
  for (const FeedReader* r : {&first, &second}) {
    ASSERT_EQ(Type(r->lines.at(0)), "hello");
    EXPECT_EQ(Json(r->lines[0])["version"].toInt(), 1);
    EXPECT_TRUE(Json(r->lines[0])["decoding"].toBool());
    ASSERT_EQ(Type(r->lines.at(1)), "main");
    EXPECT_EQ(Json(r->lines[1])["hz"].toDouble(), 1000);
    EXPECT_EQ(Json(r->lines[1])["mode"].toString(), "BPSK31");
  }
  // The one that joined later: from its first waterfall line on, it has
  // the same lines as the other.
  auto agree = [](const std::vector<std::string>& other, const std::vector<std::string>& later) {
    const auto wf =
        std::find_if(later.begin(), later.end(), [](const std::string& l) { return Type(l) == "wf"; });
    if (wf == later.end()) return false;
    const std::size_t at = Find(other, *wf);
    if (at == other.size()) return false;
    const auto common = std::min<long>(static_cast<long>(other.size() - at), later.end() - wf);
    return common > 40 && std::equal(wf, wf + common, other.begin() + static_cast<long>(at));
  };
  EXPECT_TRUE(agree(first.lines, second.lines) || agree(second.lines, first.lines));

  // A late reader: greeting, main, an open for each channel open at the
  // point in the stream where it joins, and the calls heard before it.
  FeedReader late = FeedReader::Local(SocketPath(dir));
  ASSERT_TRUE(late.connected());
  std::size_t opens = 0;
  std::size_t greeting = 0;
  std::size_t joined = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        first.Poll();
        late.Poll();
        for (opens = 2; opens < late.lines.size() && Type(late.lines[opens]) == "open";) ++opens;
        for (greeting = opens; greeting < late.lines.size() && Type(late.lines[greeting]) == "call";)
          ++greeting;
        if (greeting >= late.lines.size()) return false;
        joined = Find(first.lines, late.lines[greeting]);
        return joined < first.lines.size();
      },
      kWaitMs));
  ASSERT_EQ(Type(late.lines[0]), "hello");
  ASSERT_EQ(Type(late.lines[1]), "main");
  std::set<int> open;
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < joined; ++i) {
    const QJsonObject o = Json(first.lines[i]);
    if (o["type"] == "open") open.insert(o["id"].toInt());
    if (o["type"] == "close") open.erase(o["id"].toInt());
    if (o["type"] == "call") calls.push_back(first.lines[i]);
  }
  std::set<int> told;
  for (std::size_t i = 2; i < opens; ++i) told.insert(Json(late.lines[i])["id"].toInt());
  EXPECT_FALSE(open.empty());
  EXPECT_EQ(told, open);
  constexpr std::size_t kCallsKept = 32;  // as docs/band-feed.md says
  if (calls.size() > kCallsKept) calls.erase(calls.begin(), calls.end() - static_cast<long>(kCallsKept));
  EXPECT_GE(calls.size(), 2u) << "calls heard before the late reader came";
  EXPECT_EQ(std::vector<std::string>(late.lines.begin() + static_cast<long>(opens),
                                     late.lines.begin() + static_cast<long>(greeting)),
            calls);
  EXPECT_TRUE(modem.Stop());
}

TEST(SoftmodemBand, AReaderThatStopsReadingLosesLinesAndIsToldWhileTheOtherGetsAll) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString wav = dir.filePath("band.wav");
  std::string error;
  ASSERT_TRUE(
      signal_files::WriteOver(wav.toStdString(), {}, "cq cq de Q3KLM Q3KLM pse k", 10.0, 80.0, &error))
      << error;
  SoftmodemProcess modem(dir.path(), kPort,
                         {"--input", wav, "--input-speed", "4", "--output", "none", "--duration", "120"});
  ASSERT_TRUE(modem.ok()) << modem.errors().toStdString();
  FeedReader keeps = FeedReader::Local(SocketPath(dir));
  FeedReader stalls = FeedReader::Local(SocketPath(dir));
  ASSERT_TRUE(keeps.connected() && stalls.connected());
  ConsoleEnd console(dir.path(), kPort);
  ASSERT_TRUE(console.driver.open());  // the recording starts playing

  ASSERT_TRUE(WaitFor(
      [&] {
        keeps.Poll();
        stalls.Poll();
        return stalls.lines.size() > 20;
      },
      kWaitMs));
  // One stops reading; the other goes on until more has gone by than the
  // stalled one's queue (256 KiB), its connection's backlog (64 KiB) and its
  // socket (some 200 KiB) can hold together.
  const std::size_t stalledAt = keeps.bytes;
  ASSERT_TRUE(WaitFor(
      [&] {
        keeps.Poll();
        return keeps.bytes > stalledAt + 1'200'000;
      },
      kWaitMs));
  const std::size_t statusesBefore = console.display.statuses.size();
  ASSERT_TRUE(WaitFor(
      [&] {
        keeps.Poll();
        stalls.Poll();
        const auto lost = std::find_if(stalls.lines.begin(), stalls.lines.end(),
                                       [](const std::string& l) { return Type(l) == "lost"; });
        return lost != stalls.lines.end() && stalls.lines.end() - lost > 5 &&
               Find(keeps.lines, stalls.lines.back()) < keeps.lines.size();
      },
      kWaitMs));
  // The modem went on serving the console meanwhile.
  EXPECT_TRUE(WaitFor([&] { return console.display.statuses.size() > statusesBefore + 3; }, kWaitMs));

  // Every line whole; the one that kept reading lost nothing.
  for (const std::string& l : keeps.lines) EXPECT_NE(Type(l), "lost");
  for (const std::string& l : stalls.lines) EXPECT_FALSE(Type(l).isEmpty());
  // The count is exactly the lines the other got in between.
  const auto lost =
      static_cast<std::size_t>(std::find_if(stalls.lines.begin(), stalls.lines.end(),
                                            [](const std::string& l) { return Type(l) == "lost"; }) -
                               stalls.lines.begin());
  ASSERT_GT(lost, 2u);
  ASSERT_EQ(Type(stalls.lines.at(lost + 1)), "main");
  const std::size_t before = Find(keeps.lines, stalls.lines[lost - 1]);
  ASSERT_LT(before, keeps.lines.size());
  // After the count and the news of the band, the first line both share.
  std::size_t resumed = lost + 2;
  std::size_t after = keeps.lines.size();
  for (; resumed < stalls.lines.size(); ++resumed) {
    after = Find(keeps.lines, stalls.lines[resumed], before);
    if (after < keeps.lines.size()) break;
  }
  ASSERT_LT(after, keeps.lines.size());
  EXPECT_GT(after - before - 1, 0u);
  EXPECT_EQ(Json(stalls.lines[lost])["lines"].toInt(), static_cast<int>(after - before - 1));
  // And from there on the same lines as the other.
  EXPECT_TRUE(std::equal(stalls.lines.begin() + static_cast<long>(resumed), stalls.lines.end(),
                         keeps.lines.begin() + static_cast<long>(after)));
  console.driver.close();
  EXPECT_TRUE(modem.Stop());
}

TEST(SoftmodemBand, TheSocketIsTheOwnersAloneReplacesAStaleOneAndGoesAtTheEnd) {
  enum class Before { Nothing, StaleSocket, LiveSocket, File };
  struct Case {
    const char* name;
    Before before;
    bool starts;
  };
  const Case cases[] = {
      {"nothing there", Before::Nothing, true},
      {"a socket left by a run that ended", Before::StaleSocket, true},
      {"a socket someone serves", Before::LiveSocket, false},
      {"a file that is not a socket", Before::File, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = SocketPath(dir);
    const QByteArray file = QFile::encodeName(path);
    QLocalServer live;
    if (c.before == Before::StaleSocket) {
      // Bound and closed without removing: what a killed run leaves.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::copy_n(file.constData(), file.size(), address.sun_path);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
    } else if (c.before == Before::LiveSocket) {
      ASSERT_TRUE(live.listen(path));
    } else if (c.before == Before::File) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("keep me");
    }
    struct stat was {};
    ::lstat(file.constData(), &was);

    SoftmodemProcess modem(dir.path(), kPort, {"--band", "demo", "--duration", "120"});
    if (!c.starts) {
      EXPECT_FALSE(modem.ok());
      EXPECT_TRUE(modem.errors().contains(path)) << modem.errors().toStdString();
      struct stat now {};
      ASSERT_EQ(::lstat(file.constData(), &now), 0);
      EXPECT_EQ(now.st_ino, was.st_ino) << "what was there is left alone";
      continue;
    }
    ASSERT_TRUE(modem.ok()) << modem.errors().toStdString();
    struct stat made {};
    ASSERT_EQ(::lstat(file.constData(), &made), 0);
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    if (c.before == Before::StaleSocket) {
      EXPECT_NE(made.st_ino, was.st_ino);
    }
    FeedReader reader = FeedReader::Local(path);
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(WaitFor(
        [&] {
          reader.Poll();
          return !reader.lines.empty();
        },
        kWaitMs));
    EXPECT_EQ(Type(reader.lines[0]), "hello");
    // Nothing else of ours is left in the folder either.
    EXPECT_TRUE(modem.Stop());
    EXPECT_FALSE(QFileInfo::exists(path));
    const QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"transcript.txt"});
  }
}

TEST(SoftmodemBand, TcpListensOnLoopbackOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  SoftmodemProcess modem(
      dir.path(), kPort,
      {"--band", "demo", "--band-feed", "waterfall", "--band-tcp", "0", "--duration", "120"});
  ASSERT_TRUE(modem.ok()) << modem.errors().toStdString();
  const int line = modem.WaitForLine("band feed", kWaitMs);
  ASSERT_GE(line, 0);
  const QString text = modem.Transcript().at(line);
  const int colon = text.lastIndexOf("127.0.0.1:");
  ASSERT_GE(colon, 0) << text.toStdString();
  const int port = text.mid(colon + 10).toInt();
  ASSERT_GT(port, 0);

  // Every listening socket on that port, v4 and v6: only 127.0.0.1.
  QStringList listening;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile f(table);
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& row : f.readAll().split('\n')) {
      const QList<QByteArray> fields = row.simplified().split(' ');
      if (fields.size() < 4 || fields[3] != "0A") continue;
      const QList<QByteArray> local = fields[1].split(':');
      if (local.size() == 2 && local[1].toInt(nullptr, 16) == port)
        listening << QString::fromLatin1(local[0]);
    }
  }
  EXPECT_EQ(listening, QStringList{"0100007F"});

  FeedReader reader = FeedReader::Tcp(port);
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(WaitFor(
      [&] {
        reader.Poll();
        return reader.lines.size() > 3;
      },
      kWaitMs));
  EXPECT_EQ(Type(reader.lines[0]), "hello");
  EXPECT_FALSE(Json(reader.lines[0])["decoding"].toBool());
  EXPECT_EQ(Type(reader.lines[2]), "wf");
  EXPECT_TRUE(modem.Stop());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
