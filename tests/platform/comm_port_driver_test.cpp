#include "comm_port_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <vector>

#include "pseudo_terminal.h"
#include "serial_link_port.h"
#include "wait_for.h"

namespace {

QByteArray Pattern(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// A driver whose COM3 is a link to a fresh pseudo-terminal.
class CommPortDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::link(pty.slavePath(), dir.filePath("COM3")));
    driver.setDirectory(dir.path());
    driver.setComPort(3);
    QObject::connect(&driver, &CommPortDriver::receiveData, [this](const std::uint8_t* data, int size) {
      events.emplace_back(reinterpret_cast<const char*>(data), size);
    });
  }

  QByteArray Received() const {
    QByteArray all;
    for (const QByteArray& e : events) all += e;
    return all;
  }

  PseudoTerminal pty;
  QTemporaryDir dir;
  CommPortDriver driver;
  std::vector<QByteArray> events;
};

TEST_F(CommPortDriverTest, PortNamesMapToTheLinkInTheDirectoryElseToTheSerialDevice) {
  EXPECT_EQ(driver.devicePath(3), QFileInfo(pty.slavePath()).canonicalFilePath());
  EXPECT_EQ(driver.devicePath(2), "/dev/ttyS1");
  EXPECT_EQ(driver.comPort(), 3);
}

TEST_F(CommPortDriverTest, BurstArrivesInOrderInEventsOfAtMost2048Bytes) {
  ASSERT_TRUE(driver.open()) << driver.errorString().toStdString();
  const QByteArray burst = Pattern(5000);
  ASSERT_TRUE(pty.Write(burst));

  ASSERT_TRUE(WaitFor([&] { return Received().size() >= burst.size(); }));
  EXPECT_EQ(Received(), burst);
  EXPECT_GE(events.size(), 3u);
  for (const QByteArray& e : events) {
    EXPECT_GE(e.size(), 1);
    EXPECT_LE(e.size(), CommPortDriver::kInBufSize);
  }
}

// Bytes that come while the console is busy in its handler (an upload blocks
// it; a message box runs a nested event loop) are all delivered once it
// returns, with no new arrival to prompt the read, and never into a handler
// that is still running.
TEST_F(CommPortDriverTest, BytesArrivingDuringTheHandlerAreAllDeliveredAfterIt) {
  struct Case {
    const char* what;
    bool nestedLoop;
    int delayMs;
  };
  const Case cases[] = {{"handler blocks", false, 0},
                        {"handler runs a nested event loop", true, 0},
                        {"handler blocks, arrivals batched", false, 10},
                        {"handler runs a nested event loop, arrivals batched", true, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    driver.setPollingDelay(c.delayMs);
    ASSERT_TRUE(driver.open());
    const QByteArray rest = Pattern(3 * CommPortDriver::kInBufSize + 100);
    int depth = 0, deepest = 0;
    bool first = true;
    const QMetaObject::Connection busy =
        QObject::connect(&driver, &CommPortDriver::receiveData, [&](const std::uint8_t*, int) {
          deepest = std::max(deepest, ++depth);
          if (first) {
            first = false;
            ASSERT_TRUE(pty.Write(rest));
            if (c.nestedLoop) WaitFor([&] { return false; }, 200);
          }
          --depth;
        });
    ASSERT_TRUE(pty.Write("go"));
    ASSERT_TRUE(WaitFor([&] { return Received().size() >= 2 + rest.size(); }));
    QObject::disconnect(busy);
    EXPECT_EQ(Received(), "go" + rest);
    EXPECT_EQ(deepest, 1);
    for (const QByteArray& e : events) {
      EXPECT_GE(e.size(), 1);
      EXPECT_LE(e.size(), CommPortDriver::kInBufSize);
    }
    driver.close();
  }
}

TEST_F(CommPortDriverTest, NothingIsDeliveredAfterCloseEvenWithBytesStillQueued) {
  ASSERT_TRUE(driver.open());
  QObject::connect(&driver, &CommPortDriver::receiveData, [&](const std::uint8_t*, int) {
    if (events.size() == 1) driver.close();
  });
  ASSERT_TRUE(pty.Write(Pattern(3 * CommPortDriver::kInBufSize)));
  ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
  EXPECT_FALSE(driver.isOpen());

  // Anything left over from before the close would come ahead of these.
  ASSERT_TRUE(driver.open());
  ASSERT_TRUE(pty.Write("fresh"));
  ASSERT_TRUE(WaitFor([&] { return Received().endsWith("fresh"); }));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "fresh");
}

TEST_F(CommPortDriverTest, SentBytesReachTheOtherEnd) {
  ASSERT_TRUE(driver.open());
  const std::uint8_t reply[] = {0x00, 0x03, 0x03, 0xE8};
  EXPECT_EQ(driver.send(reply, 4), 4);
  EXPECT_TRUE(driver.drain());

  QByteArray seen;
  ASSERT_TRUE(WaitFor([&] {
    seen += pty.ReadAvailable();
    return seen.size() >= 4;
  }));
  EXPECT_EQ(seen, QByteArray("\x00\x03\x03\xE8", 4));
}

TEST_F(CommPortDriverTest, ClosedPortSendsNothingAndReopenDiscardsStaleInput) {
  ASSERT_TRUE(driver.open());
  EXPECT_TRUE(driver.open());  // already open: no effect
  driver.close();
  EXPECT_FALSE(driver.isOpen());
  const std::uint8_t b = 0x41;
  EXPECT_EQ(driver.send(&b, 1), 0);
  driver.close();  // closing twice is harmless

  ASSERT_TRUE(pty.Write("stale"));
  ASSERT_TRUE(driver.open());
  ASSERT_TRUE(pty.Write("fresh"));
  ASSERT_TRUE(WaitFor([&] { return Received().size() >= 5; }));
  EXPECT_EQ(Received(), "fresh");
  EXPECT_EQ(driver.send(&b, 1), 1);
}

TEST_F(CommPortDriverTest, LineIs8N1WithoutFlowControlAndTheSpeedFollowsTheSetting) {
  ASSERT_TRUE(driver.open());
  termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);

  driver.setComPortSpeed(9600);  // applied to the open port at once
  EXPECT_EQ(cfgetospeed(&(t = pty.Settings())), B9600);

  driver.close();
  driver.setComPortSpeed(4800);  // stored, applied at the next open
  ASSERT_TRUE(driver.open());
  EXPECT_EQ(cfgetospeed(&(t = pty.Settings())), B4800);
  EXPECT_EQ(driver.comPortSpeed(), 4800);
}

TEST_F(CommPortDriverTest, PortChoiceIsIgnoredWhileOpen) {
  ASSERT_TRUE(driver.open());
  driver.setComPort(1);
  EXPECT_EQ(driver.comPort(), 3);
  driver.close();
  driver.setComPort(1);
  EXPECT_EQ(driver.comPort(), 1);
}

TEST_F(CommPortDriverTest, UnopenablePortsFailWithAReason) {
  ASSERT_TRUE(QFile::link("/dev/zarn-no-such-device", dir.filePath("COM4")));
  CommPortDriver holder;
  holder.setDirectory(dir.path());
  holder.setComPort(3);
  ASSERT_TRUE(holder.open());

  struct Case {
    const char* what;
    int port;
    QString reason;
  };
  const QString pts = QFileInfo(pty.slavePath()).canonicalFilePath();
  const Case cases[] = {
      {"missing device", 4, "Device not found: /dev/zarn-no-such-device"},
      {"held by another program", 3, "In use by another program: " + pts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.setComPort(c.port);
    EXPECT_FALSE(driver.open());
    EXPECT_FALSE(driver.isOpen());
    EXPECT_EQ(driver.errorString(), c.reason);
  }

  // The holder keeps working, and the port opens once it lets go.
  ASSERT_TRUE(pty.Write("ok"));
  QByteArray heldGot;
  QObject::connect(&holder, &CommPortDriver::receiveData, [&](const std::uint8_t* d, int n) {
    heldGot.append(reinterpret_cast<const char*>(d), n);
  });
  ASSERT_TRUE(WaitFor([&] { return heldGot == "ok"; }));
  holder.close();
  EXPECT_TRUE(driver.open());
  EXPECT_TRUE(driver.errorString().isEmpty());
}

TEST_F(CommPortDriverTest, DeviceWithoutRightsNamesThePermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any device";
  ASSERT_EQ(::chmod(pty.slavePath().toLocal8Bit().constData(), 0), 0);
  EXPECT_FALSE(driver.open());
  EXPECT_EQ(driver.errorString(), "Permission denied: " + QFileInfo(pty.slavePath()).canonicalFilePath() +
                                      " (is the user in the dialout group?)");
}

TEST_F(CommPortDriverTest, VanishingDeviceClosesThePortAndSaysSo) {
  ASSERT_TRUE(driver.open());
  QString reason;
  bool lost = false;
  QObject::connect(&driver, &CommPortDriver::portLost, [&](const QString& r) {
    lost = true;
    reason = r;
  });
  pty.CloseMaster();
  ASSERT_TRUE(WaitFor([&] { return lost; }));
  EXPECT_FALSE(driver.isOpen());
  EXPECT_FALSE(reason.isEmpty());
}

TEST_F(CommPortDriverTest, SendGivesUpAfterTheOutputTimeoutWhenNothingDrains) {
  ASSERT_TRUE(driver.open());
  // Nobody reads the master side, so the queue fills and stays full.
  const QByteArray flood(1 << 20, 'x');
  QElapsedTimer took;
  took.start();
  const int result = driver.send(reinterpret_cast<const std::uint8_t*>(flood.constData()), flood.size());
  EXPECT_LT(result, 0);
  EXPECT_GT(-result, 0);
  EXPECT_LT(-result, flood.size());
  EXPECT_GE(took.elapsed(), CommPortDriver::kOutputTimeoutMs);
  EXPECT_EQ(pty.ReadAvailable().size(), -result);
}

TEST_F(CommPortDriverTest, ReplyToAStalledLineIsDroppedUntilResumed) {
  ASSERT_TRUE(driver.open());
  const QByteArray flood(1 << 20, 'x');
  driver.send(reinterpret_cast<const std::uint8_t*>(flood.constData()), flood.size());
  SerialLinkPort port(driver);
  port.SendByte('A');  // times out: the queue is still full
  ASSERT_TRUE(port.stalled());

  // The line drains, but the rest of that reply stays dropped.
  QByteArray drained;
  ASSERT_TRUE(WaitFor([&] {
    const QByteArray chunk = pty.ReadAvailable();
    drained += chunk;
    return !drained.isEmpty() && chunk.isEmpty();
  }));
  port.LinkPause(modem::kLongPause);
  port.SendByte('B');
  port.Resume();
  port.SendByte('C');
  QByteArray after;
  ASSERT_TRUE(WaitFor([&] {
    after += pty.ReadAvailable();
    return after.endsWith('C');
  }));
  EXPECT_FALSE(after.contains('B'));
}

}  // namespace
