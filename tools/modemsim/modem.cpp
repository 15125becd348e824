#include "modem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace modemsim {

using namespace modem;

namespace {

// Real milliseconds between two command polls.
constexpr double kCmdPollMs = 50;
// Simulated milliseconds: a PSK31 character, a poll right after a command,
// an idle transmit poll, and the periodic frames.
constexpr double kTxCharMs = 240;
constexpr double kTxAfterCommandMs = 5;
constexpr double kTxIdleMs = 30;
constexpr double kSpectrumMs = 200;
constexpr double kScopeMs = 40;
constexpr double kAfcMs = 100;
constexpr double kNoiseCharsPerSec = 1.5;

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

}  // namespace

Modem::Modem(PtyLine& line, Transcript& transcript, const SimOptions& options, QObject* parent)
    : QObject(parent),
      line_(line),
      transcript_(transcript),
      options_(options),
      rng_(options.seed),
      band_(rng_) {
  state_.SetCarrier(options.carrierHz);
  pollTimer_.setSingleShot(true);
  replyTimer_.setSingleShot(true);
  connect(&pollTimer_, &QTimer::timeout, this, &Modem::sendPoll);
  connect(&replyTimer_, &QTimer::timeout, this, &Modem::onReplyTimeout);
  connect(&tickTimer_, &QTimer::timeout, this, &Modem::tick);
  connect(&line_, &PtyLine::received, this, &Modem::onReceived);
  connect(&line_, &PtyLine::flushed, this, &Modem::onFlushed);
}

void Modem::start() {
  clock_.start();
  sendIdent();
  tickTimer_.start(10);
  pollTimer_.start(static_cast<int>(kCmdPollMs));
}

// ---- conversation ----

void Modem::sendPoll() {
  // A poll waits until the line has taken what went before it.
  if (line_.backlog() > 0) {
    pollTimer_.start(5);
    return;
  }
  poll_ = state_.transmitting ? Poll::Tx : Poll::Cmd;
  line_.send(Bytes({0x00, poll_ == Poll::Tx ? escTxPoll : escCmdPoll}));
  await_ = Await::Reply;
  replyTimer_.start(options_.timeoutMs);
}

void Modem::onReceived(const QByteArray& bytes) {
  for (char c : bytes) onByte(static_cast<std::uint8_t>(c));
}

void Modem::onByte(std::uint8_t b) {
  switch (await_) {
    case Await::Nothing:
      transcript_.Line("unexpected " + Hex(b));
      return;
    case Await::Reply:
      if (b == 0x00) {
        await_ = Await::Code;
        replyTimer_.start(options_.timeoutMs);
      } else if (poll_ == Poll::Tx) {
        std::string line = "tx-byte " + Hex(b);
        if (b >= 0x20 && b < 0x7F) line += std::string(" '") + static_cast<char>(b) + "'";
        transcript_.Line(line);
        endFetch(RealMs(kTxCharMs));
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

void Modem::onReplyTimeout() {
  switch (await_) {
    case Await::Nothing:
      return;
    case Await::Reply:
      transcript_.Line(poll_ == Poll::Tx ? "poll tx (no reply)" : "poll cmd (no reply)");
      endFetch(poll_ == Poll::Tx ? RealMs(kTxIdleMs) : kCmdPollMs);
      return;
    case Await::Code:
      // On a transmit poll a lone 0x00 is a text byte.
      transcript_.Line(poll_ == Poll::Tx ? "tx-byte 00" : "unexpected 00");
      endFetch(poll_ == Poll::Tx ? RealMs(kTxCharMs) : kCmdPollMs);
      return;
    case Await::Params:
      finishCommand();
      return;
  }
}

void Modem::onFlushed() {
  transcript_.Line("line flushed (console opened)");
  await_ = Await::Nothing;
  replyTimer_.stop();
  sendIdent();
  pollTimer_.start(static_cast<int>(kCmdPollMs));
}

void Modem::finishCommand() {
  const bool viaTxPoll = poll_ == Poll::Tx;
  const bool complete = plan_.kind == ParameterPlan::UntilQuiet || plan_.Complete(params_);
  std::string line =
      "cmd " + std::to_string(code_) + " " + CommandName(code_) + (viaTxPoll ? " via tx-poll" : "");
  std::string detail = state_.Execute(code_, params_, plan_, complete);
  if (code_ == cmdStatusPoll) {
    const auto status = state_.Status(options_.firmware, signalLevel());
    line_.send(Bytes({0x00, escStatus, status[0], status[1], status[2]}));
    detail = "-> status " + Hex(status[0]) + " " + Hex(status[1]) + " " + Hex(status[2]);
  }
  transcript_.Line(detail.empty() ? line : line + " " + detail);
  endFetch(viaTxPoll && state_.transmitting ? RealMs(kTxAfterCommandMs) : kCmdPollMs);
}

void Modem::endFetch(double nextPollMs) {
  await_ = Await::Nothing;
  replyTimer_.stop();
  pollTimer_.start(std::max(1, static_cast<int>(nextPollMs)));
}

// ---- output of its own ----

void Modem::sendIdent() {
  line_.send(Bytes({0x00, escIdent, options_.firmware.ident}));
  transcript_.Line("ident " + Hex(options_.firmware.ident) + " sent");
}

void Modem::tick() {
  const double now = clock_.elapsed() * options_.speed;
  const double simMs = now - lastTickSim_;
  lastTickSim_ = now;

  const Station* near = band_.Near(state_.carrierHz);
  if (near != tuned_ || !tunedLogged_) {
    char text[64];
    std::snprintf(text, sizeof text, "tuned %s at %g Hz", near ? near->call.c_str() : "none",
                  state_.carrierHz);
    transcript_.Line(text);
    tuned_ = near;
    tunedLogged_ = true;
  }
  // The modem does not listen while it transmits.
  const Station* heard = state_.transmitting ? nullptr : near;

  if (now >= nextAfc_) {
    nextAfc_ = now + kAfcMs;
    if (state_.afc && heard && std::abs(heard->freqHz - state_.carrierHz) >= 1) {
      state_.SetCarrier(state_.carrierHz + (heard->freqHz > state_.carrierHz ? 1 : -1));
    }
  }
  sendText(simMs, heard);
  if (options_.scope && now >= nextScope_) {
    nextScope_ = std::max(nextScope_ + kScopeMs, now - kScopeMs);
    sendScope(heard);
  }
  if (options_.spectrum && state_.view != SpecView::Off && now >= nextSpectrum_) {
    nextSpectrum_ = std::max(nextSpectrum_ + kSpectrumMs, now - kSpectrumMs);
    sendSpectrum();
  }
}

char Modem::NoiseChar() {
  static constexpr char kNoise[] = "eeettaoinshr   ";
  return kNoise[std::uniform_int_distribution<int>(0, sizeof kNoise - 2)(rng_)];
}

void Modem::sendText(double simMs, const Station* station) {
  std::string text = band_.Advance(simMs, station);
  if (state_.transmitting || options_.quietText) return;
  std::uniform_real_distribution<double> chance(0, 1);
  if (station) {
    // Off by more than a few hertz, or in the wrong mode, the copy suffers.
    const double off = std::abs(station->freqHz - state_.carrierHz);
    const bool wrongMode = state_.qpsk || state_.rate != 31;
    const double garble = wrongMode ? 1.0 : std::clamp((off - 5) / 15, 0.0, 1.0);
    for (char& c : text) {
      if (chance(rng_) < garble) c = NoiseChar();
    }
  } else if (!state_.squelch || state_.monitor) {
    if (chance(rng_) < simMs / 1000 * kNoiseCharsPerSec) text += NoiseChar();
  }
  if (!text.empty()) line_.send(QByteArray::fromStdString(text), true);
}

void Modem::sendScope(const Station* station) {
  // 128 points left and 120 steps make a turn: a steady signal holds the
  // needle, noise spins it.
  int sample;
  if (state_.transmitting) {
    sample = 158;
  } else if (station) {
    const double off = station->freqHz - state_.carrierHz;
    sample = 158 + static_cast<int>(std::lround(off * 0.8)) + std::uniform_int_distribution<int>(-1, 1)(rng_);
  } else {
    sample = std::uniform_int_distribution<int>(0, 255)(rng_);
  }
  if (sample >= 1 && sample <= 5) sample += 5;  // those would be escape codes
  line_.send(Bytes({0x00, static_cast<std::uint8_t>(sample)}), true);
}

void Modem::sendSpectrum() {
  const Firmware& fw = options_.firmware;
  const bool wide = state_.view == SpecView::Wide;
  const double binHz = wide ? fw.wideHzPerBin : fw.narrowHzPerBin * state_.ModeFactor();
  // The console draws bin b at x = (b + 256) mod 512 and reads x as a frequency.
  std::array<double, kBins> binFreq;
  for (int b = 0; b < kBins; ++b) {
    const int x = (b + 256) % kBins;
    binFreq[b] = wide ? x * binHz : state_.carrierHz + (x - 256) * binHz;
  }
  std::array<std::uint8_t, kBins> frame;
  band_.Spectrum(binFreq, binHz, state_.averaging, state_.transmitting ? state_.carrierHz : -1, frame);
  QByteArray unit = Bytes({0x00, escSpectrum});
  unit.append(reinterpret_cast<const char*>(frame.data()), kBins);
  line_.send(unit, true);
}

int Modem::signalLevel() const {
  if (state_.transmitting) return 7;
  if (const Station* s = band_.Near(state_.carrierHz); s && s->onAir) {
    return std::clamp(7 - static_cast<int>(std::abs(s->freqHz - state_.carrierHz) / 5), 4, 7);
  }
  return 1;
}

}  // namespace modemsim
