#include "light_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp {

namespace {
constexpr auto kCodes = BandCodeCheck::kCodes;
constexpr int kLinesPerSecond = LightChannel::kLinesPerSecond;
constexpr int kDecideChars = 1;
// Share of phase steps by odd quarter turns: at most this for BPSK, at
// least the other for QPSK's text (half of them, less noise; its average
// passes this some twelve symbols into the text).
constexpr float kBpskOddTurns = 0.12f, kQpskOddTurns = 0.2f;
// Share of steps by no turn once BPSK's text flows (its ones, some 60 %).
constexpr float kTextSteady = 0.2f;
// In a preamble the steps' shares of no turn and of odd turns fall well
// below noise's (a quarter, a half) and text's.
constexpr float kPreambleSteps = 0.18f;
// Text prints a character every dozen symbols at most.
constexpr long kQuietSymbols = 20;
// The right code's check explains nearly all pairs (its unexplained share
// some 0.02 at -6 dB), any other's leaves some 0.1 of text's pairs, as
// noise does under every code.
constexpr float kCodeErrors = 0.05f, kCodeMargin = 0.04f;
// A station found in mid-over shows no preamble: its checks are trusted
// after this long.
constexpr int kBlindLines = 4 * kLinesPerSecond;
// Reversals seen this soon after a channel's start are its preamble's.
constexpr int kTrimLines = 2 * kLinesPerSecond;
// A channel closes once its decoder has been quiet this long, and a
// station quiet for the shorter time begins a new over.
constexpr int kCloseLines = 4 * kLinesPerSecond;
constexpr int kOverGapLines = 2 * kLinesPerSecond;
// It also closes once the band shows no signal there for this long: a
// decoder may hold DCD on noise for a while after its station has gone.
constexpr int kGoneLines = 4 * kLinesPerSecond;
// Beside a stronger neighbour: a bandpass of this many symbol rates either
// side ahead of the decoders.
constexpr double kBandpassBauds = 0.6;
}  // namespace

void LightChannel::TextBuffer::onText(std::uint8_t byte) {
  if (dropSamples > 0) return;
  quietSamples = 0;
  if (count < int(bytes.size())) bytes[std::size_t(count++)] = byte;
  ++total;
}

Mode LightChannel::TrialMode(Rate rate, int trial) {
  if (trial == 0) return {rate, Modulation::Bpsk, 5, false};
  return {rate, Modulation::Qpsk, kCodes[std::size_t(trial - 1)], false};
}

LightChannel::LightChannel() {
  // Each trial keeps its modulation and code for good: a new signal only
  // changes the rate, which the blocks take in place.
  for (int t = 0; t < kTrials; ++t) {
    rx_[std::size_t(t)].setMode(TrialMode(Rate::Psk31, t));
    // The band's probe has found the carrier.
    rx_[std::size_t(t)].setAcquisition(false);
  }
}

double LightChannel::hz() const { return state_ == State::Open ? info_.hz : rx_[0].carrier(); }

void LightChannel::start(const BandProbe::Finding& found, float snrDb, bool neighbour, long line,
                         std::span<const float> heard) {
  state_ = State::Trying;
  startLine_ = line;
  info_ = {};
  info_.hz = found.hz;
  info_.mode = TrialMode(found.rate, 0);
  info_.snrDb = snrDb;
  reversalsKept_ = false;
  bandpassOn_ = neighbour;
  if (neighbour) {
    bandpass_.setHalfWidth(kBandpassBauds * Info(found.rate).baud());
    bandpass_.setCarrier(found.hz);
  }
  for (int t = 0; t < kTrials; ++t) {
    Receiver& rx = rx_[std::size_t(t)];
    rx.setMode(TrialMode(found.rate, t));  // all afresh, in place
    rx.setCarrier(found.hz);
    text_[std::size_t(t)].restart();
  }
  codeCheck_.start(found.hz, found.rate);
  for (std::size_t done = 0; done < heard.size(); done += kMaxChunk)
    decode(heard.subspan(done, std::min<std::size_t>(kMaxChunk, heard.size() - done)));
}

void LightChannel::decode(std::span<const float> chunk) {
  if (state_ == State::Idle) return;
  if (bandpassOn_) {
    const auto out = std::span(filtered_).first(chunk.size());
    bandpass_.process(chunk, out);
    chunk = out;
  }
  if (state_ == State::Trying) {
    for (int t = 0; t < kTrials; ++t) rx_[std::size_t(t)].process(chunk, text_[std::size_t(t)]);
    codeCheck_.setCarrier(rx_[1].carrier());
    codeCheck_.process(chunk);
    watchOpenings(int(chunk.size()));
  } else {
    TextBuffer& text = text_[std::size_t(active_)];
    rx_[std::size_t(active_)].process(chunk, text);
    // A window of noise on its way to text may outlast the trials.
    text.dropSamples = std::max(0L, text.dropSamples - long(chunk.size()));
  }
}

// A decoder whose DCD opens early in a preamble still holds symbols from
// before it, noise, on their way to text. Whether it was a preamble shows
// some symbols later, once the steps' shares have fallen from noise's to
// reversals'; the noise may print meanwhile. Then what the decoder printed
// since the opening goes, and what it prints until the reversals themselves
// come out. One that opens once the reversals show already holds some of
// them, and its text starts after them.
void LightChannel::watchOpenings(int samples) {
  const bool reversals = codeCheck_.steadySteps() < kPreambleSteps && codeCheck_.oddTurns() < kPreambleSteps;
  for (int t = 0; t < kTrials; ++t) {
    TextBuffer& text = text_[std::size_t(t)];
    const Receiver& rx = rx_[std::size_t(t)];
    const long symbol = Info(rx.mode().rate).symbolSamples;
    text.dropSamples = std::max(0L, text.dropSamples - samples);
    text.quietSamples += samples;
    if (rx.dcd() && !text.dcd && !reversals && !codeCheck_.reversalsSeen())
      text.sinceOpen = 0, text.countAtOpen = text.count, text.totalAtOpen = text.total;
    text.dcd = rx.dcd();
    if (text.sinceOpen < 0) continue;
    text.sinceOpen += samples;
    const long hold = rx.textDelay() * symbol;
    if (reversals) {
      text.dropSamples = hold - text.sinceOpen;
      text.count = text.countAtOpen, text.total = text.totalAtOpen;
    }
    if (reversals || text.sinceOpen >= hold) text.sinceOpen = -1;
  }
}

// The phase steps tell the modulation once text flows; among the QPSK
// codes the one whose own check alone explains the pairs wins.
std::optional<int> LightChannel::judge(long line) {
  const long age = line - startLine_;
  if (bandpassOn_) bandpass_.setCarrier(rx_[1].carrier());
  const float odd = codeCheck_.oddTurns();
  // BPSK once its decoder prints under DCD on half-turn steps, some of
  // them no turn at all: text, not a preamble's reversals (what a decoder
  // prints during those is the noise before them).
  const bool bpsk = rx_[0].dcd() && text_[0].total >= kDecideChars && odd <= kBpskOddTurns &&
                    codeCheck_.steadySteps() >= kTextSteady;
  trimPreamble(age);
  if (bpsk) return 0;
  if (odd >= kQpskOddTurns && (codeCheck_.reversalsSeen() || age >= kBlindLines)) return qpskWinner();
  return std::nullopt;
}

BandTrial LightChannel::trial(long line) const {
  static_assert(BandTrial::kCodes == int(kCodes.size()));
  BandTrial t;
  t.hz = hz();
  t.line = line;
  t.startLine = startLine_;
  t.oddTurns = codeCheck_.oddTurns();
  t.steadySteps = codeCheck_.steadySteps();
  t.reversalsSeen = codeCheck_.reversalsSeen();
  for (int c = 0; c < int(kCodes.size()); ++c) t.codeErrors[std::size_t(c)] = codeCheck_.errors(c);
  for (int i = 0; i < kTrials; ++i) {
    t.dcd[std::size_t(i)] = rx_[std::size_t(i)].dcd();
    t.printed[std::size_t(i)] = text_[std::size_t(i)].total;
  }
  return t;
}

// Reversals (preamble, idle) fit every code and lie on the BPSK axis: until
// they have been seen the checks may still be reading noise. What the
// decoders printed before the preamble's reversals is noise or the start
// of their acquisition; it goes.
void LightChannel::trimPreamble(long age) {
  if (!codeCheck_.reversalsSeen() || reversalsKept_) return;
  reversalsKept_ = true;
  if (age <= kTrimLines)
    for (TextBuffer& text : text_) text.forget();
}

std::optional<int> LightChannel::qpskWinner() const {
  const BandCodeCheck& check = codeCheck_;
  int best = 0;
  for (int c = 1; c < int(kCodes.size()); ++c)
    if (check.errors(c) < check.errors(best)) best = c;
  bool clear = check.errors(best) <= kCodeErrors;
  for (int c = 0; c < int(kCodes.size()); ++c)
    if (c != best && check.errors(c) < check.errors(best) + kCodeMargin) clear = false;
  if (clear) return 1 + best;
  return std::nullopt;
}

void LightChannel::open(int id, int winner, long line, BandSink& sink, double seconds) {
  state_ = State::Open;
  active_ = winner;
  Receiver& rx = rx_[std::size_t(winner)];
  // Its mode told, the signal is one: a QPSK decoder whose loop lags a
  // drifting station may not have opened on it yet, and what it holds
  // need not wait for its own squelch to judge the opening.
  rx.confirm();
  // Quiet this long, its decoder has been reading reversals (a preamble,
  // an idle): what it printed before them was the noise before the station.
  TextBuffer& text = text_[std::size_t(winner)];
  if (text.quietSamples > kQuietSymbols * Info(rx.mode().rate).symbolSamples) text.count = 0;
  info_.id = id;
  info_.mode = rx.mode();
  info_.hz = rx.carrier();
  heardLine_ = updateLine_ = peakLine_ = line;
  level_ = 0;
  reportedHz_ = info_.hz;
  reportedSnr_ = info_.snrDb;
  quiet_ = overEnded_ = false;
  calls_.newOver();
  sink.onOpen(info_);
  flush(sink, seconds);
}

void LightChannel::flush(BandSink& sink, double seconds) {
  TextBuffer& text = text_[std::size_t(active_)];
  for (int i = 0; i < text.count; ++i) {
    const std::uint8_t byte = text.bytes[std::size_t(i)];
    sink.onText(info_.id, byte);
    readCalls(byte, sink, seconds);
  }
  text.count = 0;
}

void LightChannel::readCalls(std::uint8_t byte, BandSink& sink, double seconds) {
  calls_.push(byte, [&](const CallParser::Found& found) {
    CallHeard call;
    std::memcpy(call.call.data(), found.call.data(), std::min(call.call.size(), found.call.size()));
    call.call.back() = '\0';
    call.kind = found.cq ? CallHeard::Kind::Cq : CallHeard::Kind::De;
    call.channel = info_.id;
    call.hz = info_.hz;
    call.mode = info_.mode;
    call.snrDb = info_.snrDb;
    call.seconds = seconds;
    sink.onCall(call);
  });
}

void LightChannel::endOver(BandSink& sink, double seconds) {
  // An over that ends on its call ("... de Q1ABC") leaves the call's run
  // open: the end of the over ends it, as a line break would.
  if (overEnded_) return;
  overEnded_ = true;
  readCalls('\n', sink, seconds);
}

void LightChannel::track(long line, BandSink& sink, double seconds) {
  const Receiver& rx = rx_[std::size_t(active_)];
  info_.hz = rx.carrier();
  if (bandpassOn_) bandpass_.setCarrier(info_.hz);
  if (rx.dcd()) {
    if (quiet_ && line - heardLine_ >= kOverGapLines) calls_.newOver();
    quiet_ = overEnded_ = false;
    heardLine_ = line;
  } else {
    quiet_ = true;
    if (line - heardLine_ >= kOverGapLines) endOver(sink, seconds);
  }
  flush(sink, seconds);
}

bool LightChannel::gone(long line) const {
  return line - heardLine_ >= kCloseLines || line - peakLine_ >= kGoneLines;
}

void LightChannel::report(long line, BandSink& sink) {
  if (line - updateLine_ < kLinesPerSecond) return;
  if (std::abs(info_.hz - reportedHz_) < 1.0 && std::abs(info_.snrDb - reportedSnr_) < 3.0f) return;
  updateLine_ = line;
  reportedHz_ = info_.hz;
  reportedSnr_ = info_.snrDb;
  sink.onUpdate(info_);
}

void LightChannel::sawPeak(long line, float overFloor, float snrDb) {
  info_.snrDb = snrDb;
  level_ = std::max(overFloor, level_);
  peakLine_ = line;
}

void LightChannel::close(BandSink& sink, double seconds) {
  if (state_ == State::Open) {
    endOver(sink, seconds);
    sink.onClose(info_.id);
  }
  state_ = State::Idle;
  bandpassOn_ = false;
}

}  // namespace dsp
