#include "pulse_filters.h"

#include <cmath>
#include <numbers>

namespace dsp {

PulseFilters::PulseFilters() {
  constexpr double kPi = std::numbers::pi;
  // The matched filter is the Hann pulse itself, scaled so a lone pulse
  // reads its own amplitude; the detector needs a neighbour's share.
  double energy = 0, overlap = 0;
  for (int i = 0; i < 2 * kSps; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / (2 * kSps));
    matched_[std::size_t(i)] = float(s * s);
    energy += s * s * s * s;
  }
  for (int i = 0; i < kSps; ++i) overlap += double(matched_[std::size_t(i)]) * matched_[std::size_t(i + kSps)];
  for (float& h : matched_) h = float(h / energy);
  isi_ = float(overlap / energy);
  double wideSum = 0;
  for (int i = 0; i < kSps / 2; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / (kSps / 2));
    wide_[std::size_t(i)] = float(s * s);
    wideSum += s * s;
  }
  for (float& h : wide_) h = float(h / wideSum);
  double matchedNoise = 0, wideNoise = 0;
  for (const float h : matched_) matchedNoise += double(h) * h;
  for (const float h : wide_) wideNoise += double(h) * h;
  noiseGain_ = float(matchedNoise / wideNoise);
}

void PulseFilters::reset() {
  history_.fill({});
  historyPos_ = 0;
}

void PulseFilters::push(std::complex<float> d, std::complex<float>& y, std::complex<float>& w) {
  constexpr int n = 2 * kSps;
  history_[std::size_t(historyPos_)] = history_[std::size_t(historyPos_ + n)] = d;
  historyPos_ = (historyPos_ + 1) % n;
  const std::complex<float>* window = history_.data() + historyPos_;  // oldest first
  y = {};
  w = {};
  for (int i = 0; i < n; ++i) y += matched_[std::size_t(i)] * window[i];
  for (int i = 0; i < kSps / 2; ++i) w += wide_[std::size_t(i)] * window[n - kSps / 2 + i];
}

}  // namespace dsp
