#include "band_code_check.h"

#include <algorithm>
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
  for (std::size_t c = 0; c < kCodes.size(); ++c) checks_[c].setCode(CodeFor(kCodes[c]));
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
  for (auto& c : checks_) c.reset();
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
  sureness_ += (0.5f * (std::abs(soft0) + std::abs(soft1)) - sureness_) / kErrorPairs;
  for (std::size_t c = 0; c < checks_.size(); ++c) {
    const float least = checks_[c].push(soft0, soft1);
    const float share = sureness_ > 0 ? 0.5f * least / sureness_ : 0.5f;
    errors_[c] += (share - errors_[c]) / kErrorPairs;
  }
  reversalsSeen_ |= *std::max_element(errors_.begin(), errors_.end()) < kAgreedErrors;
}

}  // namespace dsp
