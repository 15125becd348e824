#include "band_code_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace dsp {

namespace {
constexpr double kPi = std::numbers::pi;
// Symbols over which the timing's energies and the residual turn average.
constexpr float kTimingSymbols = 32, kTurnSymbols = 16;
constexpr float kErrorPairs = 20;
constexpr float kOddSymbols = 24;
// A preamble's reversals leave next to nothing unexplained, but the
// averages still remember the noise before them (some 0.09 under every
// code): at -6 dB they reach only 0.05-0.07 by the preamble's end.
constexpr float kAgreedErrors = 0.1f;
// Where the checks start: a preamble of reversals takes them under
// kAgreedErrors within a second at PSK31.
constexpr float kStartErrors = 0.2f;
}  // namespace

BandCodeCheck::BandCodeCheck() {
  for (int i = 0; i < 2 * kSps; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / (2 * kSps));
    matched_[std::size_t(i)] = float(s * s / kSps);
  }
  for (std::size_t c = 0; c < kCodes.size(); ++c) {
    const ConvolutionalCode& code = CodeFor(kCodes[c]);
    Check& check = checks_[c];
    check.states = 1 << (code.constraintLength - 1);
    for (std::uint32_t r = 0; r < 2u * std::uint32_t(check.states); ++r)
      check.pairOf[r] = std::uint8_t((std::popcount(r & code.generator0) & 1) << 1 |
                                     (std::popcount(r & code.generator1) & 1));
  }
}

void BandCodeCheck::start(double hz, Rate rate) {
  hz_ = hz;
  baud_ = Info(rate).baud();
  factor_ = Info(rate).symbolSamples / kSps;
  nco_.reset();
  nco_.setFrequency(hz_, kSampleRate);
  count_ = 0;
  sum_ = {};
  history_.fill({});
  historyPos_ = 0;
  phaseEnergy_.fill(0);
  phase_ = bestPhase_ = 0;
  previous_ = turn_ = {};
  for (auto& c : checks_) c.distance.fill(0);
  sureness_ = 0;
  errors_.fill(kStartErrors);
  reversalsSeen_ = false;
  oddTurns_ = 0;
  steady_ = 0;
}

void BandCodeCheck::setCarrier(double hz) {
  if (hz == hz_) return;
  hz_ = hz;
  nco_.setFrequency(hz_, kSampleRate);
}

void BandCodeCheck::process(std::span<const float> samples) {
  for (const float x : samples) {
    sum_ += nco_.mixDown(x);
    if (++count_ < factor_) continue;
    onDecimated(sum_ / float(factor_));
    count_ = 0;
    sum_ = {};
  }
}

void BandCodeCheck::onDecimated(std::complex<float> z) {
  constexpr int n = 2 * kSps;
  history_[std::size_t(historyPos_)] = z;
  history_[std::size_t(historyPos_ + n)] = z;
  historyPos_ = (historyPos_ + 1) % n;
  std::complex<float> y{};
  const std::complex<float>* h = &history_[std::size_t(historyPos_)];
  for (int i = 0; i < n; ++i) y += matched_[std::size_t(i)] * h[i];
  // Symbol timing: the pulses' centres carry the most energy.
  float& e = phaseEnergy_[std::size_t(phase_)];
  e += (std::norm(y) - e) / kTimingSymbols;
  if (phase_ == bestPhase_) onSymbol(y);
  if (++phase_ == kSps) {
    phase_ = 0;
    bestPhase_ = int(std::max_element(phaseEnergy_.begin(), phaseEnergy_.end()) - phaseEnergy_.begin());
  }
}

void BandCodeCheck::onSymbol(std::complex<float> s) {
  std::complex<float> step = s * std::conj(previous_);
  previous_ = s;
  const float size = std::abs(step);
  if (size <= 0) return;
  // The carrier's residual turn a symbol, from the steps' fourth power
  // (which strips the modulation).
  const std::complex<float> unit = step / size;
  const std::complex<float> fourth = unit * unit * unit * unit;
  turn_ += (fourth - turn_) / kTurnSymbols;
  const double residual = std::arg(turn_) / 4;
  step *= std::polar(1.0f, float(-residual));

  // BPSK steps by half turns only; QPSK's text by quarter turns half the time.
  const long turns = std::lround(std::arg(step) / (kPi / 2));
  oddTurns_ += ((turns % 2 != 0 ? 1.0f : 0.0f) - oddTurns_) / kOddSymbols;
  steady_ += ((turns == 0 ? 1.0f : 0.0f) - steady_) / kOddSymbols;

  float soft0 = 0, soft1 = 0;
  QpskSoftBits(step / size, false, soft0, soft1);
  // What each coded pair would leave unexplained: the received bits it
  // disagrees with, each as sure as it came.
  std::array<float, 4> cost{};
  for (int p = 0; p < 4; ++p)
    cost[std::size_t(p)] = ((p & 2) != 0) == (soft0 > 0) ? 0 : std::abs(soft0);
  for (int p = 0; p < 4; ++p)
    cost[std::size_t(p)] += ((p & 1) != 0) == (soft1 > 0) ? 0 : std::abs(soft1);
  sureness_ += (0.5f * (std::abs(soft0) + std::abs(soft1)) - sureness_) / kErrorPairs;
  for (std::size_t c = 0; c < checks_.size(); ++c) {
    Check& check = checks_[c];
    // Each state's best path: from either predecessor (the register's
    // oldest bit), plus what this pair leaves unexplained.
    const int states = check.states;
    float least = 1e9f;
    for (int s = 0; s < states; ++s) {
      const float a = check.distance[std::size_t(s >> 1)] + cost[check.pairOf[std::size_t(s)]];
      const float b = check.distance[std::size_t((states | s) >> 1)] + cost[check.pairOf[std::size_t(states | s)]];
      const float best = std::min(a, b);
      check.next[std::size_t(s)] = best;
      least = std::min(least, best);
    }
    // The best path's distance never falls: what it grew by is what this
    // pair left unexplained (any path reaches any state within K - 1
    // pairs, so the spread stays small).
    for (int s = 0; s < states; ++s) check.distance[std::size_t(s)] = check.next[std::size_t(s)] - least;
    const float share = sureness_ > 0 ? 0.5f * least / sureness_ : 0.5f;
    errors_[c] += (share - errors_[c]) / kErrorPairs;
  }
  reversalsSeen_ |= *std::max_element(errors_.begin(), errors_.end()) < kAgreedErrors;
}

}  // namespace dsp
