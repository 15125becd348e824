// Two softmodems on a private PulseAudio server with a null sink: text
// queued by one console arrives in the other console's receive text.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include "console_end.h"
#include "pulse_server.h"
#include "softmodem_process.h"
#include "wait_for.h"

namespace {

constexpr int kWaitMs = 90000;

// Character errors of the best copy of `sent` anywhere in `received`, over
// the sent length: sound servers on a busy machine may drop a few samples.
double CopyErrors(const std::string& sent, const std::string& received) {
  std::vector<std::size_t> row(received.size() + 1, 0), next(received.size() + 1);
  for (std::size_t i = 1; i <= sent.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= received.size(); ++j) {
      next[j] =
          std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (sent[i - 1] == received[j - 1] ? 0 : 1)});
    }
    std::swap(row, next);
  }
  return double(*std::min_element(row.begin(), row.end())) / double(sent.size());
}

// At most one character in ten wrong, the whole over in.
bool Copied(const std::string& sent, const std::string& received) {
  return CopyErrors(sent, received) <= 0.1;
}

// Stops a process for a while, so its sound stream runs dry.
void Stall(qint64 pid, int ms) {
  ::kill(static_cast<pid_t>(pid), SIGSTOP);
  QElapsedTimer stalled;
  stalled.start();
  WaitFor([&] { return stalled.hasExpired(ms); }, ms + 1000);
  ::kill(static_cast<pid_t>(pid), SIGCONT);
}

bool OnAirSince(const RecordingDisplay& shown, std::size_t from) {
  for (std::size_t i = from; i < shown.statuses.size(); ++i) {
    if (shown.statuses[i][2] & 0x80) return true;
  }
  return false;
}

struct LoopCase {
  const char* name;
  std::uint8_t modeCommand;  // 0: BPSK31 as the modems start
};

TEST(SoftmodemPulse, TextQueuedAtOneConsoleArrivesAtTheOther) {
  PulseServer pulse;
  if (!pulse.ok()) GTEST_SKIP() << pulse.why().toStdString();

  const std::vector<LoopCase> cases = {{"BPSK31", 0}, {"QPSK5", modem::cmdQpsk5}};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dirA, dirB;
    ASSERT_TRUE(dirA.isValid() && dirB.isValid());
    const QStringList common{"--input", "testin", "--carrier", "1000", "--duration", "200"};
    SoftmodemProcess sender(dirA.path(), 2, common + QStringList{"--output", "test"}, pulse.environment());
    ASSERT_TRUE(sender.ok()) << sender.errors().toStdString();
    SoftmodemProcess listener(dirB.path(), 2, common + QStringList{"--output", "none"}, pulse.environment());
    ASSERT_TRUE(listener.ok()) << listener.errors().toStdString();

    ConsoleEnd a(dirA.path(), 2);
    ConsoleEnd b(dirB.path(), 2);
    ASSERT_TRUE(a.driver.open()) << a.driver.errorString().toStdString();
    ASSERT_TRUE(b.driver.open()) << b.driver.errorString().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !a.display.statuses.empty() && !b.display.statuses.empty(); }, kWaitMs));
    if (c.modeCommand != 0) {
      a.link.PendingCommand = c.modeCommand;
      b.link.PendingCommand = c.modeCommand;
      ASSERT_TRUE(
          WaitFor([&] { return (a.display.LastFlags() & 0x40) && (b.display.LastFlags() & 0x40); }, kWaitMs));
    }

    // A sound server on a loaded machine may drop a burst of samples: an
    // over that comes through damaged is sent again, at most three times.
    auto overArrives = [&](const std::string& text) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t after = b.display.text.size();
        const int ended = a.display.oversEnded;
        const std::size_t statuses = a.display.statuses.size();
        a.QueueOver(text);
        if (!WaitFor(
                [&] {
                  return a.display.oversEnded > ended && OnAirSince(a.display, statuses) &&
                         !(a.display.LastFlags() & 0x80);
                },
                kWaitMs)) {
          return false;
        }
        if (WaitFor([&] { return Copied(text, b.display.text.substr(after)); }, 5000)) return true;
      }
      return false;
    };
    EXPECT_TRUE(overArrives("cq de q1abc - the quick brown fox")) << b.display.text;

    // The sender's sound stream runs dry in the middle of an over; the over
    // ends, and the next one goes through.
    const std::size_t before = a.display.statuses.size();
    const int ended = a.display.oversEnded;
    a.QueueOver("stalled over");
    ASSERT_TRUE(WaitFor([&] { return OnAirSince(a.display, before); }, kWaitMs));
    Stall(sender.pid(), 400);
    ASSERT_TRUE(
        WaitFor([&] { return a.display.oversEnded > ended && !(a.display.LastFlags() & 0x80); }, kWaitMs));
    EXPECT_TRUE(overArrives("tnx for the qso, 73 de q1abc sk")) << b.display.text;

    a.driver.close();
    b.driver.close();
    EXPECT_TRUE(sender.Stop());
    EXPECT_TRUE(listener.Stop());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
