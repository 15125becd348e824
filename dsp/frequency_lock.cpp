#include "frequency_lock.h"

#include <algorithm>
#include <numbers>

#include "modes.h"
#include "phase_math.h"

namespace dsp {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr int kSps = 16;  // decimated samples a symbol
// Time constant of the frequency detector while a signal is held.
constexpr double kFllSymbols = 512;
// QPSK on a strong signal: the fourth power's turn over a quarter symbol.
constexpr double kQuarterFllSymbols = 32;
}  // namespace

void FrequencyLock::configure(bool qpsk, int factor) {
  qpsk_ = qpsk;
  factor_ = factor;
}

void FrequencyLock::reset() {
  lastPower_ = {};
  power_ = 0;
  quarterWeight_ = 0;
  quarterPowers_.fill({});
  quarterPos_ = 0;
}

void FrequencyLock::push(std::complex<float> w) {
  const std::complex<float> q = Power(w, qpsk_);
  power_ += (std::norm(q) - power_) / 64.0f;
  error_ = (q * std::conj(lastPower_)).imag() / (power_ + 1e-30f);
  lastPower_ = q;
  if (qpsk_) {
    // The fourth power's turn over a quarter symbol: noisier than the
    // symbols' own turn, but not fooled by a loop a quarter of the symbol
    // rate off, nor by one that lags a drifting station by more than an
    // eighth of it, where the symbols' turn and decisions point the wrong
    // way. It pulls in from half the symbol rate. The pulse shape puts
    // lines a symbol rate either side into the fourth power; over a
    // quarter symbol they turn a quarter turn each way, and cancel.
    const std::complex<float> old = quarterPowers_[std::size_t(quarterPos_)];
    quarterPowers_[std::size_t(quarterPos_)] = q;
    quarterPos_ = (quarterPos_ + 1) % int(quarterPowers_.size());
    turn_ = (q * std::conj(old)).imag() / (power_ + 1e-30f);
  }
}

double FrequencyLock::heldCorrection() const {
  const double outputRate = double(kSampleRate) / factor_;
  const double order = qpsk_ ? 4.0 : 2.0;
  return outputRate / (order * 2 * kPi * kFllSymbols * kSps) * std::clamp(error_, -1.0f, 1.0f);
}

double FrequencyLock::quarterCorrection() const {
  const double baud = double(kSampleRate) / (factor_ * kSps);
  return quarterWeight_ * baud / (2 * kPi * kSps * kQuarterFllSymbols) * std::clamp(turn_, -1.0f, 1.0f);
}

}  // namespace dsp
