// The engine's conversation on a real pseudo-terminal: the test plays the
// console on the linked side and a scripted radio behind the engine.
#include "engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <deque>

#include "wait_for.h"

namespace {

using namespace board;
using namespace modem;

// The limit in milliseconds that Console::Until hands to WaitFor. It has to stay well above the
// engine's own delays, such as the 300 ms of silence set in one test below.
constexpr int kWaitMs = 5000;

// The engine sees this radio through the overrides, while the test scripts it by writing the
// public fields between waits and reads back what was recorded in sent, followed and events.
class ScriptedRadio final : public Radio {
 public:
  bool wants = true;
  // Kept apart from the engine's own transmitting flag, so a test can play a radio that is still
  // sending after the over has ended.
  bool onAir = false;
  double carrier = 1000;
  std::string heardText;
  std::vector<std::uint8_t> heardScope;
  std::string sent;
  // The carrier is copied at the moment of the call, so a later change of the state cannot alter
  // what a test checks.
  std::vector<std::pair<Setting, double>> followed;  // setting, carrier of the state
  std::vector<RadioEvent> events;

  void Start(const ModemState& state) override { carrier = state.carrierHz; }
  void Advance(double) override {}
  // Hands over each scripted piece once: without the clearing, the same text and scope bytes would
  // be heard again at the next call.
  void TakeHeard(std::string& text, std::vector<std::uint8_t>& scope) override {
    text += heardText;
    scope.insert(scope.end(), heardScope.begin(), heardScope.end());
    heardText.clear();
    heardScope.clear();
  }
  bool Spectrum(const ModemState&, SpectrumFrame&) override { return false; }
  // A fixed level that reappears in the low three bits of the status frame's last byte, where the
  // tuning test looks for it.
  int SignalLevel() const override { return 5; }
  double CarrierHz() const override { return carrier; }
  bool Dcd(const ModemState&) const override { return false; }
  bool OnAir(const ModemState&) const override { return onAir; }
  bool WantsText() const override { return wants; }
  void TakeText(std::uint8_t byte) override { sent += static_cast<char>(byte); }
  // Takes over the state's carrier whichever setting is named, so that CarrierHz answers with the
  // engine's latest value from then on.
  void Follow(Setting setting, const ModemState& state) override {
    followed.emplace_back(setting, state.carrierHz);
    carrier = state.carrierHz;
  }
  void On(RadioEvent event, const ModemState&) override { events.push_back(event); }
  std::string UploadFilter(const modem::PskRate&, std::span<const float>) override { return {}; }
  // Looks through the whole history, which is not cleared between steps, so waiting on an event
  // proves something only for its first occurrence in a test.
  bool Got(RadioEvent event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  bool Got(Setting setting) const {
    return std::any_of(followed.begin(), followed.end(),
                       [setting](const auto& f) { return f.first == setting; });
  }
};

// The console's end: parses what the modem sends and answers polls from
// scripted replies.
class Console {
 public:
  explicit Console(const QString& path) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_NONBLOCK
    // lets Pump return when nothing is waiting instead of hanging in read.
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
  ~Console() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // One entry answers one poll of its kind. A poll that finds its queue empty gets no reply, and
  // the engine has to time out.
  std::deque<QByteArray> cmdReplies, txReplies;
  bool answering = true;
  bool holdTxReply = false;  // a slow console: the reply to a transmit poll comes with the next poll
  QByteArray held;
  int cmdPolls = 0, txPolls = 0;
  std::string text;
  std::vector<std::uint8_t> scope;
  std::vector<std::array<std::uint8_t, 3>> statuses;

  void Pump() {
    std::uint8_t buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) Byte(buf[i]);
    }
  }
  // Reads and answers before each look at the condition. The console replies only from inside
  // Pump, so the conversation gets its answers only while a test is waiting here.
  bool Until(const std::function<bool()>& condition) {
    return WaitFor(
        [&] {
          Pump();
          return condition();
        },
        kWaitMs);
  }

 private:
  void Byte(std::uint8_t b) {
    // Frame bytes are counted off before the test for zero, because they may be zero themselves: a
    // status of 0F A0 00 would otherwise start a false escape.
    if (need_ > 0) {
      frame_.push_back(b);
      // Only status frames are kept. Ident and spectrum bytes are still counted through, so that
      // the byte after them is read as text or an escape again.
      if (--need_ == 0 && kind_ == escStatus) statuses.push_back({frame_[0], frame_[1], frame_[2]});
      return;
    }
    if (!escape_) {
      if (b == 0) {
        escape_ = true;
      } else {
        text += static_cast<char>(b);
      }
      return;
    }
    escape_ = false;
    kind_ = b;
    frame_.clear();
    switch (b) {
      case escTxPoll:
        ++txPolls;
        // A reply held from an earlier poll goes out first, ahead of this poll's own, and only
        // then may the next one be taken into held.
        SendHeld();
        if (holdTxReply && !txReplies.empty()) {
          held = txReplies.front();
          txReplies.pop_front();
          break;
        }
        Answer(txReplies);
        break;
      case escCmdPoll:
        ++cmdPolls;
        SendHeld();
        Answer(cmdReplies);
        break;
      case escStatus:
        need_ = 3;
        break;
      case escIdent:
        need_ = 1;
        break;
      case escSpectrum:
        need_ = kSpectrumBins;
        break;
      default:
        // A code that is none of the above counts as a scope sample, which is why the engine must
        // never send a sample equal to one of those codes.
        scope.push_back(b);
    }
  }
  void SendHeld() {
    if (held.isEmpty()) return;
    ASSERT_EQ(::write(fd_, held.constData(), held.size()), held.size());
    held.clear();
  }
  void Answer(std::deque<QByteArray>& replies) {
    // While answering is off the queue is left alone, so its replies are not used up by polls that
    // were ignored.
    if (!answering || replies.empty()) return;
    const QByteArray reply = replies.front();
    replies.pop_front();
    ASSERT_EQ(::write(fd_, reply.constData(), reply.size()), reply.size());
  }

  int fd_ = -1;
  bool escape_ = false;
  std::uint8_t kind_ = 0;
  int need_ = 0;
  std::vector<std::uint8_t> frame_;
};

// A command travels as a zero byte and its code. The zero is built with an explicit length, since
// a C string that begins with zero would be taken as empty.
QByteArray Cmd(std::uint8_t code) { return QByteArray(1, '\0') + char(code); }

// Members are destroyed in reverse order: the engine goes first, while the line, transcript and
// radio it was given still exist, and the directory goes last.
struct Fixture {
  explicit Fixture(EngineOptions options = {}) {
    options.dir = dir.path();
    QString error;
    // A constructor cannot use ASSERT, so the result is kept for each test to check before it
    // opens the console's end.
    opened = line.open(dir.path(), 2, &error);
    ModemState initial;
    initial.SetCarrier(1000);
    engine = std::make_unique<Engine>(line, transcript, radio, options, initial);
    engine->start();
  }
  QTemporaryDir dir;
  PtyLine line;
  Transcript transcript;
  ScriptedRadio radio;
  bool opened = false;
  std::unique_ptr<Engine> engine;
};

EngineOptions OnAirCommands(int silenceMs = 0) {
  EngineOptions options;
  options.commandPollsOnAir = true;
  options.silenceMs = silenceMs;
  return options;
}

TEST(Engine, TextIsFetchedOnlyWhileTheTransmitterWantsIt) {
  Fixture f(OnAirCommands());
  ASSERT_TRUE(f.opened);
  Console console(f.line.linkPath());
  ASSERT_TRUE(console.ok());

  console.cmdReplies = {Cmd(cmdTx)};
  console.txReplies = {"h", "i"};
  ASSERT_TRUE(console.Until([&] { return f.radio.sent == "hi"; }));
  EXPECT_TRUE(f.radio.Got(RadioEvent::StartOver));

  // A busy transmitter: no transmit polls, while commands are still fetched.
  f.radio.wants = false;
  const int txPolls = console.txPolls;
  // Two status replies take two command polls, which gives a wrongly sent transmit poll time to
  // show up in the count.
  console.cmdReplies = {Cmd(cmdStatusPoll), Cmd(cmdStatusPoll)};
  ASSERT_TRUE(console.Until([&] { return console.statuses.size() >= 2; }));
  EXPECT_LE(console.txPolls, txPolls + 1);  // one may have been on the line already
  // The radio reports onAir as false here, so the bit comes from the over that cmdTx began.
  EXPECT_TRUE(console.statuses.back()[2] & 0x80);

  // cmdRx ends the over; the status keeps the on-air bit while the radio
  // still sends its postamble, and drops it after.
  f.radio.wants = true;
  // Set before cmdRx is queued, so there is no moment between the end of the over and the
  // postamble in which the bit could drop.
  f.radio.onAir = true;
  // The command comes as the answer to a transmit poll, in line with the text, so it takes effect
  // after the bytes fetched before it.
  console.txReplies = {Cmd(cmdRx)};
  ASSERT_TRUE(console.Until([&] { return f.radio.Got(RadioEvent::EndOver); }));
  console.cmdReplies = {Cmd(cmdStatusPoll)};
  // Earlier frames stay in the list, so the wait is for a new one and not for any.
  std::size_t seen = console.statuses.size();
  ASSERT_TRUE(console.Until([&] { return console.statuses.size() > seen; }));
  EXPECT_TRUE(console.statuses.back()[2] & 0x80);
  f.radio.onAir = false;
  console.cmdReplies = {Cmd(cmdStatusPoll)};
  seen = console.statuses.size();
  ASSERT_TRUE(console.Until([&] { return console.statuses.size() > seen; }));
  EXPECT_FALSE(console.statuses.back()[2] & 0x80);
  // Receiving again: only command polls.
  const int afterRx = console.txPolls;
  const int cmdPolls = console.cmdPolls;
  ASSERT_TRUE(console.Until([&] { return console.cmdPolls >= cmdPolls + 3; }));
  EXPECT_EQ(console.txPolls, afterRx);
}

TEST(Engine, ATextByteThatComesAfterItsPollTimedOutIsStillSent) {
  Fixture f(OnAirCommands());
  ASSERT_TRUE(f.opened);
  Console console(f.line.linkPath());
  ASSERT_TRUE(console.ok());
  console.cmdReplies = {Cmd(cmdTx)};
  ASSERT_TRUE(console.Until([&] { return f.radio.Got(RadioEvent::StartOver); }));

  // The transmit poll goes unanswered in time; the byte comes while the
  // modem waits for the reply to a command poll.
  console.holdTxReply = true;
  console.txReplies = {"x"};
  const int txPolls = console.txPolls;
  // Returns once the console has taken the byte but not sent it. Clearing wants next steers the
  // engine to a command poll, and the held byte goes out on that one.
  ASSERT_TRUE(console.Until([&] { return console.txPolls > txPolls && !console.held.isEmpty(); }));
  f.radio.wants = false;
  ASSERT_TRUE(console.Until([&] { return f.radio.sent == "x"; }));
  // The command poll's own reply still counts.
  console.cmdReplies = {Cmd(cmdStatusPoll)};
  ASSERT_TRUE(console.Until([&] { return !console.statuses.empty(); }));
}

TEST(Engine, AConsoleThatFallsSilentEndsTheOver) {
  Fixture f(OnAirCommands(300));
  ASSERT_TRUE(f.opened);
  Console console(f.line.linkPath());
  ASSERT_TRUE(console.ok());
  console.cmdReplies = {Cmd(cmdTx)};
  ASSERT_TRUE(console.Until([&] { return f.radio.Got(RadioEvent::StartOver); }));
  console.answering = false;
  ASSERT_TRUE(console.Until([&] { return f.radio.Got(RadioEvent::EndOver); }));
  // The engine's own state must have left transmit too, not just the radio been told.
  EXPECT_FALSE(f.engine->state().transmitting);
  // The modem goes on polling the silent console.
  const int polls = console.cmdPolls;
  EXPECT_TRUE(console.Until([&] { return console.cmdPolls > polls + 2; }));
}

TEST(Engine, HeardTextAndScopeNeverLookLikeEscapes) {
  Fixture f;
  ASSERT_TRUE(f.opened);
  Console console(f.line.linkPath());
  ASSERT_TRUE(console.ok());
  // The length is given because the literal would otherwise end at its zero byte.
  f.radio.heardText = std::string("a\0b", 3);
  f.radio.heardScope = {1, 2, 3, 5, 128, 200};
  ASSERT_TRUE(console.Until([&] { return console.text == "ab" && console.scope.size() >= 6; }));
  // Samples 1 and 2 become 0, 3 and 5 become 6, and 128 and 200 pass unchanged. The zero in the
  // text is simply left out.
  EXPECT_EQ(console.scope, (std::vector<std::uint8_t>{0, 0, 6, 6, 128, 200}));
}

TEST(Engine, AnEngineTickedByItsOwnerSendsWhatWasHeardOnlyWhenTicked) {
  EngineOptions options;
  // With no interval of its own, the engine leaves the sending of heard text and scope to calls of
  // tick().
  options.tickMs = 0;
  Fixture f(options);
  ASSERT_TRUE(f.opened);
  Console console(f.line.linkPath());
  ASSERT_TRUE(console.ok());
  f.radio.heardText = "ab";
  f.radio.heardScope = {7, 128};
  // The conversation runs on its own; what was heard waits for the tick.
  ASSERT_TRUE(console.Until([&] { return console.cmdPolls >= 2; }));
  EXPECT_TRUE(console.text.empty());
  EXPECT_TRUE(console.scope.empty());
  f.engine->tick();
  ASSERT_TRUE(console.Until([&] { return console.text == "ab" && console.scope.size() >= 2; }));
  EXPECT_EQ(console.scope, (std::vector<std::uint8_t>{7, 128}));
}

TEST(Engine, TuningStepsStartFromTheTrackedCarrier) {
  Fixture f;
  ASSERT_TRUE(f.opened);
  Console console(f.line.linkPath());
  ASSERT_TRUE(console.ok());
  f.radio.carrier = 1013.5;  // where AFC has pulled it
  // The order matters: the status is asked for after the step, so the first frame already shows
  // the new carrier.
  console.cmdReplies = {Cmd(cmdFastUp), Cmd(cmdStatusPoll)};
  ASSERT_TRUE(console.Until([&] { return !console.statuses.empty(); }));
  ASSERT_TRUE(f.radio.Got(Setting::Carrier));
  // 1013.5 + 10 = 1023.5. A step from the state's own 1000 Hz would have given 1010.
  EXPECT_EQ(f.radio.followed.front().second, 1023.5);
  const auto& status = console.statuses.back();
  // 1023.5 * 4 = 4094, sent high byte first as 15 and 254.
  EXPECT_EQ(status[0] * 256 + status[1], 4094);  // 1023.5 Hz in quarter hertz
  EXPECT_EQ(status[2] & 7, 5);
}

}  // namespace

// The application object has to exist before the tests run, since Qt's timers and event handling
// depend on it.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
