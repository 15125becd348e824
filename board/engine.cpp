#include "engine.h"

#include <algorithm>
#include <cstdio>

namespace board {

using namespace modem;

namespace {

// Real milliseconds between two command polls.
constexpr double kCmdPollMs = 50;
// Simulated milliseconds: a poll right after a command fetched by a
// transmit poll, and a transmit poll after one that found nothing.
constexpr double kTxAfterCommandMs = 5;
constexpr double kTxIdleMs = 30;
// How often a transmitter that wants no text yet is asked again.
constexpr int kTxCheckMs = 5;

std::string Hex(std::uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

QByteArray Bytes(std::initializer_list<std::uint8_t> bytes) {
  QByteArray out;
  for (std::uint8_t b : bytes) out.append(static_cast<char>(b));
  return out;
}

// Bytes 1 to 5 after an escape would be read as frames or polls: a scope
// sample there moves to the nearest value the console takes as a sample.
std::uint8_t ScopeByte(std::uint8_t sample) {
  if (sample >= 1 && sample <= 2) return 0;
  if (sample >= 3 && sample <= 5) return 6;
  return sample;
}

}  // namespace

Engine::Engine(PtyLine& line, Transcript& transcript, Radio& radio, const EngineOptions& options,
               const ModemState& initial, QObject* parent)
    : QObject(parent),
      line_(line),
      transcript_(transcript),
      radio_(radio),
      options_(options),
      state_(initial) {
  pollTimer_.setSingleShot(true);
  replyTimer_.setSingleShot(true);
  connect(&pollTimer_, &QTimer::timeout, this, &Engine::sendPoll);
  connect(&replyTimer_, &QTimer::timeout, this, &Engine::onReplyTimeout);
  connect(&tickTimer_, &QTimer::timeout, this, &Engine::tick);
  connect(&line_, &PtyLine::received, this, &Engine::onReceived);
  connect(&line_, &PtyLine::flushed, this, &Engine::onFlushed);
  heardText_.reserve(256);
  heardScope_.reserve(256);
  unit_.reserve(1024);
}

void Engine::start() {
  clock_.start();
  sinceCmdPoll_.start();
  sinceConsole_.start();
  radio_.Start(state_);
  sendIdent();
  if (options_.tickMs > 0) tickTimer_.start(options_.tickMs);
  pollTimer_.start(static_cast<int>(kCmdPollMs));
}

void Engine::endOver(const std::string& why) {
  if (!state_.transmitting) return;
  state_.transmitting = false;
  radio_.On(RadioEvent::EndOver, state_);
  transcript_.Line("over ended (" + why + ")");
}

// ---- conversation ----

void Engine::sendPoll() {
  // A poll waits until the line has taken what went before it.
  if (line_.backlog() > 0) {
    pollTimer_.start(kTxCheckMs);
    return;
  }
  if (state_.transmitting && radio_.WantsText()) {
    poll_ = Poll::Tx;
  } else if (!state_.transmitting || (options_.commandPollsOnAir && sinceCmdPoll_.elapsed() >= kCmdPollMs)) {
    poll_ = Poll::Cmd;
    sinceCmdPoll_.start();
  } else {
    pollTimer_.start(kTxCheckMs);
    return;
  }
  line_.send(Bytes({0x00, poll_ == Poll::Tx ? escTxPoll : escCmdPoll}));
  await_ = Await::Reply;
  replyTimer_.start(options_.timeoutMs);
}

void Engine::onReceived(const QByteArray& bytes) {
  sinceConsole_.start();
  for (char c : bytes) onByte(static_cast<std::uint8_t>(c));
}

void Engine::onByte(std::uint8_t b) {
  // A text byte that answers a transmit poll given up on: a console never
  // starts any other reply with a byte other than 0x00.
  if (lateTxPossible_ && b != 0x00 &&
      (await_ == Await::Nothing || (await_ == Await::Reply && poll_ == Poll::Cmd))) {
    lateTxPossible_ = false;
    transcript_.Line("tx-byte " + Hex(b) + " (late)");
    radio_.TakeText(b);
    return;
  }
  switch (await_) {
    case Await::Nothing:
      transcript_.Line("unexpected " + Hex(b));
      return;
    case Await::Reply:
      if (poll_ == Poll::Tx) lateTxPossible_ = false;
      if (b == 0x00) {
        await_ = Await::Code;
        replyTimer_.start(options_.timeoutMs);
      } else if (poll_ == Poll::Tx) {
        std::string line = "tx-byte " + Hex(b);
        if (b >= 0x20 && b < 0x7F) line += std::string(" '") + static_cast<char>(b) + "'";
        transcript_.Line(line);
        radio_.TakeText(b);
        endFetch(1);
      } else {
        transcript_.Line("unexpected " + Hex(b));
        endFetch(kCmdPollMs);
      }
      return;
    case Await::Code:
      code_ = b;
      params_.clear();
      // A transmit poll never carries parameters.
      plan_ =
          poll_ == Poll::Cmd ? PlanFor(options_.firmware, b, options_.dir.toStdString()) : ParameterPlan{};
      if (plan_.kind == ParameterPlan::None) {
        finishCommand();
      } else {
        await_ = Await::Params;
        replyTimer_.start(options_.timeoutMs);
      }
      return;
    case Await::Params:
      params_.push_back(b);
      if (plan_.Complete(params_)) {
        finishCommand();
      } else {
        replyTimer_.start(options_.timeoutMs);
      }
      return;
  }
}

void Engine::onReplyTimeout() {
  switch (await_) {
    case Await::Nothing:
      return;
    case Await::Reply:
      transcript_.Line(poll_ == Poll::Tx ? "poll tx (no reply)" : "poll cmd (no reply)");
      if (poll_ == Poll::Tx) lateTxPossible_ = true;
      endFetch(poll_ == Poll::Tx ? RealMs(kTxIdleMs) : kCmdPollMs);
      return;
    case Await::Code:
      // On a transmit poll a lone 0x00 is a text byte.
      transcript_.Line(poll_ == Poll::Tx ? "tx-byte 00" : "unexpected 00");
      if (poll_ == Poll::Tx) radio_.TakeText(0x00);
      endFetch(poll_ == Poll::Tx ? 1 : kCmdPollMs);
      return;
    case Await::Params:
      finishCommand();
      return;
  }
}

void Engine::onFlushed() {
  transcript_.Line("line flushed (console opened)");
  await_ = Await::Nothing;
  lateTxPossible_ = false;
  replyTimer_.stop();
  sendIdent();
  pollTimer_.start(static_cast<int>(kCmdPollMs));
}

void Engine::finishCommand() {
  const bool viaTxPoll = poll_ == Poll::Tx;
  const bool complete = plan_.kind == ParameterPlan::UntilQuiet || plan_.Complete(params_);
  std::string line =
      "cmd " + std::to_string(code_) + " " + CommandName(code_) + (viaTxPoll ? " via tx-poll" : "");
  // Tuning steps start from where the radio's carrier is now, AFC included.
  state_.SetCarrier(radio_.CarrierHz());
  std::string detail = state_.Execute(code_, params_, plan_, complete);
  const std::string effect = Hand(radio_, code_, state_, params_);
  if (!effect.empty()) detail += (detail.empty() ? "" : " ") + effect;
  if (code_ == cmdStatusPoll) detail = sendStatusDetail();
  transcript_.Line(detail.empty() ? line : line + " " + detail);
  endFetch(viaTxPoll && state_.transmitting ? RealMs(kTxAfterCommandMs) : kCmdPollMs);
}

void Engine::endFetch(double nextPollMs) {
  await_ = Await::Nothing;
  replyTimer_.stop();
  pollTimer_.start(std::max(1, static_cast<int>(nextPollMs)));
}

// ---- output of its own ----

void Engine::sendIdent() {
  line_.send(Bytes({0x00, escIdent, options_.firmware.ident}));
  transcript_.Line("ident " + Hex(options_.firmware.ident) + " sent");
}

std::string Engine::sendStatusDetail() {
  state_.SetCarrier(radio_.CarrierHz());
  const bool onAir = state_.transmitting || radio_.OnAir(state_);
  const auto status = state_.Status(options_.firmware, radio_.SignalLevel(), radio_.Dcd(state_), onAir);
  line_.send(Bytes({0x00, escStatus, status[0], status[1], status[2]}));
  return "-> status " + Hex(status[0]) + " " + Hex(status[1]) + " " + Hex(status[2]);
}

void Engine::tick() {
  const double now = clock_.elapsed() * options_.speed;
  const double simMs = now - lastTickSim_;
  lastTickSim_ = now;
  radio_.Advance(simMs);

  if (options_.silenceMs > 0 && state_.transmitting && sinceConsole_.elapsed() > options_.silenceMs) {
    endOver("console silent");
  }

  heardText_.clear();
  heardScope_.clear();
  radio_.TakeHeard(heardText_, heardScope_);
  // Text, scope and spectrum in one unit: one write to the line, not one per sample.
  unit_.resize(0);  // keeps its room
  if (options_.text && !heardText_.empty()) {
    // A 0x00 would open an escape on the console's side.
    std::erase(heardText_, '\0');
    unit_.append(heardText_.data(), static_cast<qsizetype>(heardText_.size()));
  }
  if (options_.scope) {
    for (std::uint8_t sample : heardScope_) {
      unit_.append('\0');
      unit_.append(static_cast<char>(ScopeByte(sample)));
    }
  }
  if (options_.spectrum && state_.view != SpecView::Off && now >= nextSpectrum_) {
    nextSpectrum_ = std::max(nextSpectrum_ + options_.spectrumMs, now - options_.spectrumMs);
    if (radio_.Spectrum(state_, frame_)) {
      unit_.append('\0');
      unit_.append(static_cast<char>(escSpectrum));
      unit_.append(reinterpret_cast<const char*>(frame_.data()), static_cast<qsizetype>(frame_.size()));
    }
  }
  if (!unit_.isEmpty()) line_.send(unit_, true);
}

}  // namespace board
