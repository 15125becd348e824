// Transmitter keying: the --ptt argument, serial control lines watched through
// a fake port, Hamlib's dummy rig, and the controller's lead, tail and limit.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <csignal>
#include <memory>

#include "keying_line.h"
#include "ptt_controller.h"
#include "termination_watcher.h"
#include "wait_for.h"

using namespace softmodem_io;

namespace {

// ---- the argument

TEST(PttSpecTest, ParsesEveryKindAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    PttSpec::Kind kind;
    const char* device;
    int model, baud;
  } cases[] = {
      {"none", true, PttSpec::Kind::None, "", 0, 0},
      {"VOX", true, PttSpec::Kind::Vox, "", 0, 0},
      {"rts:/dev/ttyUSB0", true, PttSpec::Kind::Rts, "/dev/ttyUSB0", 0, 0},
      {"dtr:/dev/serial/by-id/usb-FTDI:if00", true, PttSpec::Kind::Dtr, "/dev/serial/by-id/usb-FTDI:if00", 0,
       0},
      {"hamlib:1", true, PttSpec::Kind::Hamlib, "", 1, 0},
      {"hamlib:3073:/dev/ttyUSB1", true, PttSpec::Kind::Hamlib, "/dev/ttyUSB1", 3073, 0},
      {"hamlib:3073:/dev/ttyUSB1@19200", true, PttSpec::Kind::Hamlib, "/dev/ttyUSB1", 3073, 19200},
      {"hamlib:2:localhost:4532", true, PttSpec::Kind::Hamlib, "localhost:4532", 2, 0},
      {"rts", false, {}, "", 0, 0},
      {"rts:", false, {}, "", 0, 0},
      {"vox:/dev/ttyUSB0", false, {}, "", 0, 0},
      {"hamlib", false, {}, "", 0, 0},
      {"hamlib:ic7300:/dev/ttyUSB0", false, {}, "", 0, 0},
      {"hamlib:0", false, {}, "", 0, 0},
      {"hamlib:3073:/dev/ttyUSB0@fast", false, {}, "", 0, 0},
      {"cts:/dev/ttyS0", false, {}, "", 0, 0},
      {"", false, {}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QString error;
    const auto spec = parsePttSpec(c.text, &error);
    ASSERT_EQ(spec.has_value(), c.ok) << error.toStdString();
    if (!c.ok) {
      EXPECT_TRUE(error.startsWith(QStringLiteral("--ptt %1: ").arg(c.text))) << error.toStdString();
      continue;
    }
    EXPECT_EQ(spec->kind, c.kind);
    EXPECT_EQ(spec->device, c.device);
    EXPECT_EQ(spec->hamlibModel, c.model);
    EXPECT_EQ(spec->baud, c.baud);
  }
}

// ---- serial control lines

// Records every call the keying line makes on its port.
struct PortLog {
  std::vector<std::string> calls;
  int openError = 0, lowerError = 0, raiseError = 0;
};

class FakePort : public ModemControlPort {
 public:
  explicit FakePort(std::shared_ptr<PortLog> log) : log_(std::move(log)) {}
  int open(const std::string& path) override { return note("open " + path, log_->openError); }
  int raise(int lines) override { return note("raise " + names(lines), log_->raiseError); }
  int lower(int lines) override { return note("lower " + names(lines), log_->lowerError); }
  int dropLinesOnClose() override { return note("drop lines on close", 0); }
  void close() override { note("close", 0); }
  void lowerFromSignal(int lines) noexcept override { note("lower from signal " + names(lines), 0); }

 private:
  static std::string names(int lines) {
    return std::string(lines & kRts ? "RTS" : "") + (lines == (kRts | kDtr) ? "+" : "") +
           (lines & kDtr ? "DTR" : "");
  }
  int note(const std::string& call, int result) {
    log_->calls.push_back(call);
    return result;
  }
  std::shared_ptr<PortLog> log_;
};

TEST(SerialKeyingLineTest, OpensIdleKeysOneLineAndDropsBothWhenDone) {
  for (auto [line, name] :
       {std::pair{ModemControlPort::kRts, "RTS"}, std::pair{ModemControlPort::kDtr, "DTR"}}) {
    SCOPED_TRACE(name);
    auto log = std::make_shared<PortLog>();
    QString error;
    auto keying = openSerialKeyingLine(std::make_unique<FakePort>(log), "/dev/ttyUSB0", line, &error);
    ASSERT_TRUE(keying) << error.toStdString();
    // Both lines go low as the very first thing after open: the kernel raised them.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"open /dev/ttyUSB0", "lower RTS+DTR",
                                                    "drop lines on close", "lower RTS+DTR"}));

    log->calls.clear();
    EXPECT_TRUE(keying->set(true));
    EXPECT_TRUE(keying->set(false));
    keying->releaseFromSignal();
    EXPECT_EQ(log->calls,
              (std::vector<std::string>{std::string("raise ") + name, std::string("lower ") + name,
                                        std::string("lower from signal ") + name}));
    log->calls.clear();
    keying.reset();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"lower RTS+DTR", "close"}));
  }
}

TEST(SerialKeyingLineTest, OpenFailuresNameTheCauseAndLeaveThePortClosed) {
  struct Case {
    int openError, lowerError;
    const char* text;
  } cases[] = {
      {ENOENT, 0, "keying port /dev/ttyUSB9: no such device"},
      {EACCES, 0, "keying port /dev/ttyUSB9: permission denied (add yourself to the dialout group)"},
      {EBUSY, 0, "keying port /dev/ttyUSB9: device busy"},
      {0, ENOTTY, "keying port /dev/ttyUSB9: not a serial port with RTS and DTR lines"},
      {EIO, 0, "keying port /dev/ttyUSB9: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto log = std::make_shared<PortLog>();
    log->openError = c.openError;
    log->lowerError = c.lowerError;
    QString error;
    EXPECT_FALSE(openSerialKeyingLine(std::make_unique<FakePort>(log), "/dev/ttyUSB9", ModemControlPort::kRts,
                                      &error));
    EXPECT_EQ(error.toStdString(), c.text);
    if (c.openError == 0) {
      EXPECT_EQ(log->calls.back(), "close");
    }
  }
}

TEST(SerialKeyingLineTest, RealDevicesThatCannotKey) {
  QString error;
  auto spec = parsePttSpec("rts:/dev/no-such-port", &error);
  EXPECT_FALSE(openKeyingLine(*spec, &error));
  EXPECT_EQ(error, "keying port /dev/no-such-port: no such device");

  spec = parsePttSpec("dtr:/dev/null", &error);
  EXPECT_FALSE(openKeyingLine(*spec, &error));
  EXPECT_EQ(error, "keying port /dev/null: not a serial port with RTS and DTR lines");

  for (const char* lineless : {"none", "vox"}) {
    spec = parsePttSpec(lineless, &error);
    EXPECT_FALSE(openKeyingLine(*spec, &error));
    EXPECT_TRUE(error.isEmpty()) << lineless;
  }
}

// ---- Hamlib

TEST(HamlibKeyingLineTest, DummyRigReadsBackIdleKeyedAndReleased) {
  QString error;
  auto line = openKeyingLine(*parsePttSpec("hamlib:1", &error), &error);
  ASSERT_TRUE(line) << error.toStdString();
  EXPECT_EQ(line->readBack(), false);

  KeyingLine* rig = line.get();
  PttController ptt(std::move(line), {.leadMs = 30, .tailMs = 30});
  std::optional<bool> atAudio;
  QObject::connect(&ptt, &PttController::audioReady, [&] { atAudio = rig->readBack(); });
  ptt.key();
  EXPECT_EQ(rig->readBack(), true);
  ASSERT_TRUE(WaitFor([&] { return atAudio.has_value(); }));
  EXPECT_EQ(atAudio, true);
  ptt.unkey();
  EXPECT_EQ(rig->readBack(), true);  // the tail
  QSignalSpy released(&ptt, &PttController::released);
  ASSERT_TRUE(WaitFor([&] { return released.count() == 1; }));
  EXPECT_EQ(rig->readBack(), false);
}

TEST(HamlibKeyingLineTest, UnknownModelAndUnopenableRigAreClearErrors) {
  QString error;
  EXPECT_FALSE(openKeyingLine(*parsePttSpec("hamlib:999999:/dev/ttyUSB0", &error), &error));
  EXPECT_EQ(error, "hamlib: unknown rig model 999999 (rigctl --list shows them)");

  // An Icom IC-7300 on a port that is not there.
  EXPECT_FALSE(openKeyingLine(*parsePttSpec("hamlib:3073:/dev/no-such-port", &error), &error));
  EXPECT_TRUE(error.startsWith("hamlib rig 3073 on /dev/no-such-port: ")) << error.toStdString();
  EXPECT_GT(error.size(), QString("hamlib rig 3073 on /dev/no-such-port: ").size());
}

// ---- the controller, with a line that records what happens to it

struct LineEvent {
  bool keyed;
  qint64 atMs;
};

class FakeLine : public KeyingLine {
 public:
  FakeLine(std::vector<LineEvent>* events, const QElapsedTimer* clock) : events_(events), clock_(clock) {}
  ~FakeLine() override { destroyed = true; }
  bool set(bool keyed) override {
    events_->push_back({keyed, clock_->elapsed()});
    return !failNext;
  }
  QString errorText() const override { return "line refused"; }
  bool failNext = false;
  static inline bool destroyed = false;

 private:
  std::vector<LineEvent>* events_;
  const QElapsedTimer* clock_;
};

class PttControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { clock.start(); }
  std::unique_ptr<PttController> make(PttController::Timing timing) {
    auto line = std::make_unique<FakeLine>(&events, &clock);
    fake = line.get();
    auto ptt = std::make_unique<PttController>(std::move(line), timing);
    QObject::connect(ptt.get(), &PttController::audioReady, [this] { audioAt.push_back(clock.elapsed()); });
    QObject::connect(ptt.get(), &PttController::released, [this] { releasedAt.push_back(clock.elapsed()); });
    return ptt;
  }
  std::vector<bool> levels() const {
    std::vector<bool> v;
    for (const LineEvent& e : events) v.push_back(e.keyed);
    return v;
  }

  QElapsedTimer clock;
  std::vector<LineEvent> events;
  std::vector<qint64> audioAt, releasedAt;
  FakeLine* fake = nullptr;
};

TEST_F(PttControllerTest, LeadComesBeforeTheAudioAndTailAfterIt) {
  auto ptt = make({.leadMs = 40, .tailMs = 60});
  ptt->key();
  ASSERT_EQ(levels(), std::vector<bool>{true});
  EXPECT_TRUE(ptt->isKeyed());
  EXPECT_FALSE(ptt->audioMayStart());
  EXPECT_TRUE(audioAt.empty());
  ASSERT_TRUE(WaitFor([&] { return !audioAt.empty(); }));
  EXPECT_GE(audioAt[0] - events[0].atMs, 40 - 1);  // ms clock rounding
  EXPECT_TRUE(ptt->audioMayStart());

  const qint64 audioEnd = clock.elapsed();
  ptt->unkey();
  EXPECT_EQ(levels(), std::vector<bool>{true});
  ASSERT_TRUE(WaitFor([&] { return !releasedAt.empty(); }));
  ASSERT_EQ(levels(), (std::vector<bool>{true, false}));
  EXPECT_GE(events[1].atMs - audioEnd, 60 - 1);
  EXPECT_FALSE(ptt->isKeyed());
  EXPECT_EQ(audioAt.size(), 1u);
}

TEST_F(PttControllerTest, WithoutLeadTheAudioMayStartAtOnce) {
  auto ptt = make({});
  ptt->key();
  EXPECT_EQ(audioAt.size(), 1u);
  ptt->key();  // already keyed: nothing new
  ptt->unkey();
  EXPECT_EQ(levels(), (std::vector<bool>{true, false}));
  EXPECT_EQ(releasedAt.size(), 1u);
}

TEST_F(PttControllerTest, NewOverInTheTailKeepsTheTransmitterKeyed) {
  auto ptt = make({.leadMs = 0, .tailMs = 10000});
  ptt->key();
  ptt->unkey();
  ptt->key();
  EXPECT_EQ(audioAt.size(), 2u);
  EXPECT_EQ(levels(), std::vector<bool>{true});
  EXPECT_TRUE(ptt->audioMayStart());
  ptt->release();  // console went silent: off at once, no tail
  EXPECT_EQ(levels(), (std::vector<bool>{true, false}));
}

TEST_F(PttControllerTest, OverEndedDuringTheLeadReleasesWithoutAudio) {
  auto ptt = make({.leadMs = 10000, .tailMs = 10000});
  ptt->key();
  ptt->unkey();
  EXPECT_EQ(levels(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(audioAt.empty());
  EXPECT_EQ(releasedAt.size(), 1u);
}

TEST_F(PttControllerTest, TxLimitReleasesAndHoldsOffUntilTheOverEnds) {
  auto ptt = make({.leadMs = 0, .tailMs = 0, .txLimitMs = 50});
  QSignalSpy limit(ptt.get(), &PttController::txLimitReached);
  ptt->key();
  ASSERT_TRUE(WaitFor([&] { return limit.count() == 1; }));
  EXPECT_EQ(levels(), (std::vector<bool>{true, false}));
  EXPECT_GE(events[1].atMs - events[0].atMs, 50 - 1);
  EXPECT_FALSE(ptt->isKeyed());
  EXPECT_EQ(limit.at(0).at(0).toString(),
            "transmitter released: on the air for longer than 0.05 s (--tx-limit)");

  ptt->key();  // the stuck over goes on asking: not again
  EXPECT_EQ(levels().size(), 2u);
  ptt->unkey();
  ptt->key();  // a new over may transmit
  EXPECT_EQ(levels(), (std::vector<bool>{true, false, true}));
  ptt->unkey();
}

TEST_F(PttControllerTest, LimitCountsTheWholeKeyDownNotEachOver) {
  auto ptt = make({.leadMs = 0, .tailMs = 100000, .txLimitMs = 80});
  QSignalSpy limit(ptt.get(), &PttController::txLimitReached);
  ptt->key();
  ptt->unkey();
  ptt->key();  // back-to-back overs inside the tail: one key-down
  ASSERT_TRUE(WaitFor([&] { return limit.count() == 1; }));
  EXPECT_EQ(levels(), (std::vector<bool>{true, false}));
}

TEST_F(PttControllerTest, DestructionReleasesAKeyedLine) {
  FakeLine::destroyed = false;
  auto ptt = make({.leadMs = 10000});
  ptt->key();
  ptt.reset();
  EXPECT_EQ(levels(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(FakeLine::destroyed);
}

TEST_F(PttControllerTest, RefusedKeyingIsReported) {
  auto ptt = make({});
  QSignalSpy failed(ptt.get(), &PttController::keyingFailed);
  fake->failNext = true;
  ptt->key();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), "line refused");
}

TEST_F(PttControllerTest, NoLineForVoxStillTimesTheOver) {
  PttController ptt(nullptr, {.leadMs = 20, .tailMs = 0});
  QSignalSpy ready(&ptt, &PttController::audioReady);
  ptt.key();
  EXPECT_TRUE(ptt.isKeyed());
  ASSERT_TRUE(WaitFor([&] { return ready.count() == 1; }));
  ptt.unkey();
  EXPECT_FALSE(ptt.isKeyed());
  ptt.releaseFromSignal();  // nothing to drop, must not crash
}

TEST(TerminationWatcherTest, SignalDropsTheLineAtOnceAndReachesTheEventLoop) {
  auto log = std::make_shared<PortLog>();
  QString error;
  auto line =
      openSerialKeyingLine(std::make_unique<FakePort>(log), "/dev/ttyUSB0", ModemControlPort::kRts, &error);
  ASSERT_TRUE(line);
  PttController ptt(std::move(line), {});
  ptt.key();
  std::vector<int> received;
  {
    TerminationWatcher watcher(&ptt);
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested,
                     [&](int sig) { received.push_back(sig); });
    for (int sig : {SIGTERM, SIGINT}) {
      log->calls.clear();
      std::raise(sig);
      // Already dropped inside the handler, before the event loop ran.
      EXPECT_EQ(log->calls, std::vector<std::string>{"lower from signal RTS"});
      ASSERT_TRUE(WaitFor([&] { return !received.empty() && received.back() == sig; }));
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
  }
  // The old handlers are back.
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(TerminationWatcherTest, SecondSignalToAStuckProgramEndsItTheDefaultWay) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No event loop runs here: the program is stuck.
    TerminationWatcher watcher;
    std::raise(SIGINT);
    std::raise(SIGINT);
    _exit(0);  // still alive: the watcher failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// The station's modem is started with the parent-death signal and its
// parent becomes the console, a program with several threads. Killed, the
// console announces its death once per thread that held the role of parent:
// this plays that out in order, the first thread ending while the next one
// still runs, with the modem stuck (no event loop) so that nothing answers.
TEST(TerminationWatcherTest, AParentsDeathAnnouncedTwiceIsOneRequestYetSomeoneElseStillEndsAStuckModem) {
  struct Case {
    const char* name;
    bool secondFromParent;  // else, after the first notice, another process sends SIGTERM
    bool endsByDefault;
  };
  const Case cases[] = {
      {"the parent's threads end one after the other", true, false},
      {"someone else asks after the parent has gone", false, true},
  };
  // The modem, orphaned, comes back to this process to be reaped.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Unreaper {
    ~Unreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } unreaper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int modemPid[2];
    ASSERT_EQ(pipe(modemPid), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      close(modemPid[0]);
      static int fromModem[2];  // 'r' when the watcher is in place, 's' after each signal taken
      if (pipe(fromModem) != 0) _exit(2);
      const pid_t parentPid = getpid();
      const pid_t modem = fork();
      if (modem == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parentPid) _exit(3);
        alarm(20);  // a notice that never comes ends the case rather than hanging it
        sigset_t term, waiting;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, &waiting);
        TerminationWatcher watcher;
        (void)!write(fromModem[1], "r", 1);
        for (int i = 0; i < 2; ++i) {
          if (i == 1 && !c.secondFromParent) kill(getpid(), SIGTERM);
          sigsuspend(&waiting);
          (void)!write(fromModem[1], "s", 1);
        }
        // A default end the handler asked for comes once the signal is let through.
        sigprocmask(SIG_SETMASK, &waiting, nullptr);
        _exit(0);  // both taken, still here
      }
      if (modem < 0) _exit(5);
      close(fromModem[1]);
      (void)!write(modemPid[1], &modem, sizeof modem);
      char byte = 0;
      if (read(fromModem[0], &byte, 1) != 1) _exit(4);
      // The next thread ends the process once the first notice is taken; where
      // someone else's signal is to come second, only once the modem is gone,
      // or its own notice could come first and stand for both.
      static bool untilGone;
      untilGone = !c.secondFromParent;
      pthread_t next;
      pthread_create(&next, nullptr, [](void*) -> void* {
        char b = 0;
        while (read(fromModem[0], &b, 1) == 1 && untilGone) {
        }
        _exit(0);
      }, nullptr);
      syscall(SYS_exit, 0);  // this thread alone, the one that started the modem
    }
    close(modemPid[1]);
    pid_t modem = 0;
    ASSERT_EQ(read(modemPid[0], &modem, sizeof modem), static_cast<ssize_t>(sizeof modem));
    close(modemPid[0]);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WaitFor([&] { return waitpid(modem, &status, WNOHANG) == modem; }, 30000));
    if (c.endsByDefault) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
