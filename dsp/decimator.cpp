#include "decimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "liquid_api.h"
#include "modes.h"

namespace dsp {

namespace {
// How far off the nominal carrier the filter has to pass a signal: the
// signal's main lobe plus the AFC's pull-in range.
double PassbandEdge(int symbolSamples) { return 1.5 * kSampleRate / symbolSamples + 30.0; }

double Gain(std::span<const float> taps, double hz) {
  const double w = 2.0 * std::numbers::pi * hz / kSampleRate;
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < taps.size(); ++i) sum += double(taps[i]) * std::polar(1.0, -w * double(i));
  return std::abs(sum);
}
}  // namespace

Decimator::Decimator(std::span<const float> taps, int factor) { configure(taps, factor); }

void Decimator::configure(std::span<const float> taps, int factor) {
  factor_ = std::max(1, factor);
  const double dc = std::accumulate(taps.begin(), taps.end(), 0.0);
  taps_.assign(taps.rbegin(), taps.rend());
  if (dc != 0)
    for (float& t : taps_) t = float(t / dc);
  re_.assign(2 * taps_.size(), 0.0f);
  im_.assign(2 * taps_.size(), 0.0f);
  pos_ = 0;
  phase_ = 0;
}

void Decimator::reserve(std::size_t taps) {
  taps_.reserve(taps);
  re_.reserve(2 * taps);
  im_.reserve(2 * taps);
}

void Decimator::reset() {
  std::fill(re_.begin(), re_.end(), 0.0f);
  std::fill(im_.begin(), im_.end(), 0.0f);
  pos_ = 0;
  phase_ = 0;
}

bool Decimator::push(std::complex<float> x, std::complex<float>& out) {
  const std::size_t n = taps_.size();
  re_[pos_] = re_[pos_ + n] = x.real();
  im_[pos_] = im_[pos_ + n] = x.imag();
  pos_ = pos_ + 1 == n ? 0 : pos_ + 1;
  if (++phase_ < factor_) return false;
  phase_ = 0;
  // The window pos_ .. pos_ + n - 1 runs from the oldest sample to the newest.
  const float* re = re_.data() + pos_;
  const float* im = im_.data() + pos_;
  const float* h = taps_.data();
  float sr = 0, si = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sr += h[i] * re[i];
    si += h[i] * im[i];
  }
  out = {sr, si};
  return true;
}

std::vector<float> Decimator::BuiltinTaps(int symbolSamples, int factor) {
  const unsigned n = unsigned(symbolSamples / 2 + 1);
  std::vector<float> taps(n);
  liquid_firdes_kaiser(n, 0.5f / float(factor), 70.0f, 0.0f, taps.data());
  return taps;
}

bool Decimator::Usable(std::span<const float> taps, int symbolSamples, int factor) {
  if (taps.size() < 8 || taps.size() > 4096 || int(taps.size()) < factor) return false;
  if (!std::all_of(taps.begin(), taps.end(), [](float t) { return std::isfinite(t); })) return false;
  const double dc = Gain(taps, 0.0);
  if (dc < 1e-6) return false;
  const double pass = PassbandEdge(symbolSamples);
  const double outputRate = double(kSampleRate) / factor;
  for (double f = 0; f <= pass; f += pass / 16) {
    const double g = Gain(taps, f) / dc;
    if (g < 0.7 || g > 1.4) return false;  // about 3 dB of ripple at most
  }
  // Whatever lands within the passband after decimation must be 40 dB down.
  for (double f = outputRate - pass; f <= kSampleRate / 2.0; f += 2.0)
    if (f > pass && Gain(taps, f) / dc > 0.01) return false;
  return true;
}

}  // namespace dsp
