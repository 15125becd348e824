#include "frequency_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "phase_math.h"

namespace dsp {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr int kSps = 16;  // decimated samples a symbol
// A hold younger than this may be a preamble's tone (QPSK).
constexpr long kNewHoldSymbols = 128;
}  // namespace

void FrequencySearch::configure(Modulation modulation, int factor, std::span<const float> wide) {
  qpsk_ = modulation == Modulation::Qpsk;
  factor_ = factor;
  baud_ = double(kSampleRate) / (factor * kSps);
  const auto shape = [&](int n, std::array<float, kSize>& window, std::array<float, kSize>& flatten) {
    for (int i = 0; i < n; ++i) {
      const double s = std::sin(kPi * (i + 0.5) / n);
      window[std::size_t(i)] = float(s * s);
    }
    for (int k = 0; k < n; ++k) {
      const double w = 2 * kPi * (k < n / 2 ? k : k - n) / n;
      std::complex<double> h{};
      for (int i = 0; i < int(wide.size()); ++i) h += double(wide[std::size_t(i)]) * std::polar(1.0, -w * i);
      flatten[std::size_t(k)] = float(1.0 / std::max(std::norm(h), 1e-6));
    }
  };
  shape(kSize, window_, flatten_);
  shape(kShort, windowShort_, flattenShort_);
}

void FrequencySearch::reset() {
  ring_.fill({});
  pos_ = fill_ = 0;
  candidateHz_ = 1e9;
  confirmations_ = 0;
  jumpStrength_ = 0;
}

void FrequencySearch::push(std::complex<float> w) {
  jumpStrength_ *= 1.0f - 1.0f / (256.0f * kSps);
  ring_[std::size_t(pos_)] = w;
  pos_ = (pos_ + 1) % kSize;
  ++fill_;
}

std::optional<FrequencySearch::Jump> FrequencySearch::step(bool held, const Context& now) {
  // Not while the loop seems to hold something, except to look now and
  // then for a lock a fraction of the symbol rate off (which the code
  // check does not always tell from a true one).
  if (fill_ >= kSize && fill_ % (2 * kSps) == 0 && !held) return look(false, now);
  // A QPSK loop that has just begun to hold something may hold a preamble
  // off its carrier: its tones are looked for as often as without a hold.
  const int every = qpsk_ && now.heldSymbols < kNewHoldSymbols ? 2 : 8;
  if (fill_ >= kSize && fill_ % (every * kSps) == 0 && held) return look(true, now);
  return std::nullopt;
}

FrequencySearch::Line FrequencySearch::findLine(int order, bool comb, const Context& at) {
  auto in = fft_.input();
  for (int i = 0; i < kSize; ++i) {
    const std::complex<float> w = ring_[std::size_t((pos_ + i) % kSize)];
    const std::complex<float> s = w * w;
    in[std::size_t(i)] = window_[std::size_t(i)] * (order == 4 ? s * s : s);
  }
  fft_.execute();
  const auto out = fft_.output();
  const double outputRate = double(kSampleRate) / factor_;
  const double binHz = outputRate / kSize / order;  // in carrier offset
  // Search only where the line cannot fold over and the AFC may go.
  const int bins = int(std::min(at.reach, 0.45 * outputRate / order) / binHz);
  // Reversals (the preamble, idle) put side lines a symbol rate either side
  // of the carrier's line, and the pulse shape puts weaker ones there in
  // any text. Adding the weaker side only favours the middle of a
  // symmetric triple over its edges.
  const int side = kSize / kSps;
  const auto power = [&](int k) {
    return std::norm(out[std::size_t(((k % kSize) + kSize) % kSize)]);
  };
  int best = 0, count = 0;
  float bestPower = 0, total = 0;
  for (int k = -bins; k <= bins; ++k) {
    if (std::abs(at.offsetHz + k * binHz) > at.reach) continue;
    const float p = power(k) + (comb ? std::min(power(k - side), power(k + side)) : 0.0f);
    total += p;
    ++count;
    if (p > bestPower) bestPower = p, best = k;
  }
  if (count < 8 || total <= 0) return {};
  return {(best + PeakOffset(power(best - 1), power(best), power(best + 1))) * binHz,
          bestPower * float(count) / total, binHz};
}

FrequencySearch::Line FrequencySearch::findReversals(const Context& at, int n) {
  // Reversals with the Hann shape are two plain tones half a symbol rate
  // either side of the carrier, each with half the power. Found in the
  // spectrum itself, they stand out far better at low SNR than the line of
  // the squared signal, which squaring the noise buries.
  Fft& fft = n == kSize ? fft_ : fftShort_;
  const auto& window = n == kSize ? window_ : windowShort_;
  const auto& flatten = n == kSize ? flatten_ : flattenShort_;
  auto in = fft.input();
  for (int i = 0; i < n; ++i)
    in[std::size_t(i)] = window[std::size_t(i)] * ring_[std::size_t((pos_ + kSize - n + i) % kSize)];
  fft.execute();
  const auto out = fft.output();
  const double outputRate = double(kSampleRate) / factor_;
  const double binHz = outputRate / n;
  const int half = n / (2 * kSps);  // half the symbol rate in bins
  const int bins = std::min(int(at.reach / binHz), n / 2 - half - 2);
  const auto bin = [n](int k) { return std::size_t((k + n) % n); };
  for (int k = -bins - half - 1; k <= bins + half + 1; ++k)
    power_[bin(k)] = std::norm(out[bin(k)]) * flatten[bin(k)];
  // The noise from the median, which a few strong bins do not move.
  int count = 0;
  for (int k = -bins - half; k <= bins + half; ++k) scratch_[std::size_t(count++)] = power_[bin(k)];
  auto mid = scratch_.begin() + count / 2;
  std::nth_element(scratch_.begin(), mid, scratch_.begin() + count);
  const float noise = *mid / std::numbers::ln2_v<float> + 1e-30f;
  int best = 0;
  float bestPower = 0;
  for (int k = -bins; k <= bins; ++k) {
    if (std::abs(at.offsetHz + k * binHz) > at.reach) continue;
    const float p = std::min(power_[bin(k - half)], power_[bin(k + half)]);
    // Reversals leave nothing between their tones; a strong station's text
    // peaks there, and its spectrum's shoulders would otherwise pass for
    // a pair.
    if (power_[bin(k)] >= p) continue;
    if (p > bestPower) bestPower = p, best = k;
  }
  // Reversals put nearly all the signal's power into their two tones (each
  // spread over about one and a half bins by the window); text spreads it
  // over the band, and a strong station's text would otherwise offer pairs
  // everywhere.
  double excess = 0;
  for (int k = -bins - half; k <= bins + half; ++k) excess += power_[bin(k)] - noise;
  const double tones = 1.5 * (power_[bin(best - half)] + power_[bin(best + half)] - 2 * noise);
  constexpr double kToneShare = 0.3;
  if (tones < kToneShare * excess) return {};
  const auto peak = [&](int k) {
    return PeakOffset(power_[bin(k - 1)], power_[bin(k)], power_[bin(k + 1)]);
  };
  // Both tones must stand this far over the noise: noise alone does so at
  // one pair of bins in e^16, about once in two hours of looks over the
  // whole range.
  constexpr float kThreshold = 8.0f;
  const double delta = 0.5 * (peak(best - half) + peak(best + half));
  // Capped: a strong station must not hold the carrier for minutes.
  return {(best + delta) * binHz, std::min(bestPower / (noise * kThreshold), 4.0f), binHz};
}

FrequencySearch::Line FrequencySearch::findPreamble(const Context& at) {
  const Line line = findReversals(at, kSize);
  if (line.strength >= 1.0f) return line;
  // A preamble just begun shows in the newest half first. Only a clear
  // one: at the threshold of the faster rates that half is mostly noise.
  Line early = findReversals(at, kShort);
  early.strength /= 2.0f;
  return early.strength >= 1.0f ? early : line;
}

std::optional<FrequencySearch::Jump> FrequencySearch::look(bool farOnly, const Context& now) {
  // BPSK squares to a clean line, text and reversals alike. QPSK text
  // squared has no line, only what the data makes of a second of it, which
  // at threshold stands out as clearly as squared reversals do: QPSK finds
  // its reversals (preamble, idle) as tones instead, and text by the line
  // of its fourth power.
  Line line;
  bool tones = false;
  if (qpsk_) {
    line = findPreamble(now);
    tones = line.strength >= 1.0f;
  } else {
    line = findLine(2, true, now);
    line.strength /= 8.0f;
  }
  if (qpsk_ && line.strength < 1.0f) {
    line = findLine(4, false, now);
    line.strength /= 18.0f;  // the fourth power of noise is peakier
    // A second of it finds a station in text well above threshold. Just
    // after a station was lost near threshold, a line there is more often
    // noise: the symbols' own line brings the loop back instead.
    constexpr long kRecentSymbols = 512;
    if (now.offSymbols < kRecentSymbols) line.strength /= 2.0f;
  }
  // While the loop seems to hold something: a squared line half a symbol
  // rate off (QPSK: a quarter) is a false lock's sign. QPSK reversals'
  // tones are unambiguous: unless a station has been held a while, the
  // loop holds nothing worth keeping (a preamble a little off can open DCD
  // for a moment), and the station is where the tones say.
  // A QPSK loop locks as readily a quarter of the symbol rate off, where
  // the fourth power's line of the true carrier still stands out (not so
  // the tones: a steady carrier at an over's end looks like a pair there).
  const double farHz = (qpsk_ && !tones ? 0.2 : 0.4) * baud_;
  const bool far = std::abs(line.offsetHz) >= farHz || (tones && now.heldSymbols < kNewHoldSymbols);
  if (farOnly && (line.strength < 1.5f || !far)) {
    confirmations_ = 0;
    return std::nullopt;
  }
  // A line must stand out three times in a row at the same place: a
  // window only partly filled with the signal, or noise, rarely does.
  const double at = now.offsetHz + line.offsetHz;
  if (line.strength >= 1.0f && std::abs(at - candidateHz_) < 2 * line.binHz) {
    ++confirmations_;
  } else {
    confirmations_ = 0;
  }
  candidateHz_ = line.strength >= 1.0f ? at : 1e9;
  if (confirmations_ < 3) return std::nullopt;
  if (std::abs(line.offsetHz) < 1.5 * line.binHz) {
    // The carrier is on the line already (the operator tuned the station
    // in, or it was moved here a moment ago and the line now peaks a bin
    // aside): found here, as if moved onto it. The symbols' own line
    // corrects the last fraction of a hertz.
    jumpStrength_ = std::max(jumpStrength_, line.strength);
    return std::nullopt;
  }
  // Once moved onto a line, only a clearer one moves the carrier again
  // for a while: the loops need time to pull in and the squelch to open.
  if (line.strength < jumpStrength_) return std::nullopt;
  confirmations_ = 0;
  jumpStrength_ = line.strength;
  return Jump{line.offsetHz, farOnly};
}

void FrequencySearch::remix(double movedHz) {
  // What the window holds, seen from the new frequency, so the next look
  // sees a sharp line at once.
  const double step = -2 * kPi * movedHz * factor_ / kSampleRate;
  for (int age = 1; age <= kSize; ++age) {
    auto& w = ring_[std::size_t((pos_ - age + kSize) % kSize)];
    w *= std::polar(1.0f, float(-step * (age - 1)));
  }
}

}  // namespace dsp
