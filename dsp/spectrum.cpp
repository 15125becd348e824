/*
 * Turns audio samples into frames of 512 level bytes. Every sample enters a ring of 1024, and in
 * the narrow view it also passes the mixer and resampler into a second ring. When the countdown
 * runs out, the chosen view's ring is windowed, transformed and scaled to power, then averaged,
 * turned into bytes and handed to the sink. A change of view, scale or factor restarts the
 * average, since its bins stood for other frequencies.
 */
#include "spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "liquid_api.h"

namespace dsp {

namespace {
// Dividing by n, not n - 1, makes the window sum to n/2, which the norms of both views rely on.
void HannInto(std::span<float> w) {
  const double n = double(w.size());
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / n));
}
msresamp_crcf Resampler(void* p) { return static_cast<msresamp_crcf>(p); }
}  // namespace

Spectrum::Spectrum() {
  HannInto(wideWindow_);
  HannInto(narrowWindow_);
  nco_.setFrequency(1000.0, kRate);
  rebuildNarrow();
}

Spectrum::~Spectrum() {
  if (resampler_) msresamp_crcf_destroy(Resampler(resampler_));
}

void Spectrum::setView(View view) {
  view_ = view;
  averageReset_ = true;
}

void Spectrum::setScale(Scale scale) {
  scale_ = scale;
  averageReset_ = true;
  rebuildNarrow();
}

void Spectrum::setModeFactor(double factor) {
  modeFactor_ = factor > 0 ? factor : 1.0;
  averageReset_ = true;
  rebuildNarrow();
}

void Spectrum::setAveraging(bool on) {
  averaging_ = on;
  averageReset_ = true;
}

void Spectrum::setFramesPerSecond(double rate) {
  // Eight frames a second give 1000 samples. A zero or negative rate counts as 0.1, which is 80000
  // samples, the upper limit.
  frameSamples_ = std::clamp(int(std::lround(kRate / std::max(rate, 0.1))), 64, int(kRate) * 10);
  untilFrame_ = std::min(untilFrame_, frameSamples_);
}

double Spectrum::narrowBinHz() const { return scale_ == Scale::SingleMode ? 1.0 : 0.9765625 * modeFactor_; }

// The ratio follows the bin width: 0.9765625 Hz x 512 bins is 500 Hz, so 0.0625. The ring is
// cleared because its samples were taken at the old rate.
void Spectrum::rebuildNarrow() {
  if (resampler_) msresamp_crcf_destroy(Resampler(resampler_));
  resampler_ = msresamp_crcf_create(float(narrowBinHz() * kBins / kRate), 60.0f);
  narrowRing_.fill({});
  narrowPos_ = 0;
}

std::uint8_t Spectrum::LevelOf(double power) {
  const double db = 10.0 * std::log10(power / 0.5 + 1e-30) + 120.0;
  return std::uint8_t(std::clamp(std::lround(db), 0L, 255L));
}

void Spectrum::process(std::span<const float> samples, SpectrumSink& sink) {
  for (const float x : samples) {
    wideRing_[std::size_t(widePos_)] = x;
    widePos_ = (widePos_ + 1) % int(wideRing_.size());
    if (view_ == View::Narrow) {
      std::complex<float> in = nco_.mixDown(x), out[4];
      unsigned produced = 0;
      msresamp_crcf_execute(Resampler(resampler_), &in, 1, out, &produced);
      for (unsigned i = 0; i < produced; ++i) {
        narrowRing_[std::size_t(narrowPos_)] = out[i];
        narrowPos_ = (narrowPos_ + 1) % kBins;
      }
    }
    if (--untilFrame_ > 0) continue;
    untilFrame_ = frameSamples_;
    if (view_ == View::Wide) emitWide(sink);
    if (view_ == View::Narrow) emitNarrow(sink);
  }
}

void Spectrum::emitWide(SpectrumSink& sink) {
  auto in = wideFft_.input();
  const int n = int(wideRing_.size());
  for (int i = 0; i < n; ++i)
    in[std::size_t(i)] = wideWindow_[std::size_t(i)] * wideRing_[std::size_t((widePos_ + i) % n)];
  wideFft_.execute();
  const auto out = wideFft_.output();
  // A sine of amplitude a peaks at a/2 times the window's sum.
  const double norm = 2.0 / std::pow(n / 2.0, 2);
  // On the 7.8 Hz scale x = 500 falls on FFT bin 499.2, so it takes 0.8 of bin 499 and 0.2 of bin
  // 500.
  const double binPerX = scale_ == Scale::SingleMode ? 7.8 / 7.8125 : 1.0;
  for (int x = 0; x < kBins; ++x) {
    const double k = x * binPerX;
    const int k0 = int(k);
    const double f = k - k0;
    const double p = (1 - f) * std::norm(out[std::size_t(k0)]) + f * std::norm(out[std::size_t(k0 + 1)]);
    // Undoes the console's rotation: x = 0 goes to byte 256, x = 300 to byte 44.
    power_[std::size_t((x + 256) % kBins)] = p * norm;
  }
  publish(sink);
}

void Spectrum::emitNarrow(SpectrumSink& sink) {
  auto in = narrowFft_.input();
  for (int i = 0; i < kBins; ++i)
    in[std::size_t(i)] = narrowWindow_[std::size_t(i)] * narrowRing_[std::size_t((narrowPos_ + i) % kBins)];
  narrowFft_.execute();
  const auto out = narrowFft_.output();
  // Mixing down halves a real tone: amplitude a becomes a/2 at baseband.
  const double norm = 2.0 / std::pow(kBins / 2.0, 2);
  for (int b = 0; b < kBins; ++b) power_[std::size_t(b)] = std::norm(out[std::size_t(b)]) * norm;
  publish(sink);
}

void Spectrum::publish(SpectrumSink& sink) {
  for (int b = 0; b < kBins; ++b) {
    double& avg = average_[std::size_t(b)];
    const double p = power_[std::size_t(b)];
    // Averages power, before the logarithm; after a reset the first frame replaces the old average
    // outright.
    avg = (!averaging_ || averageReset_) ? p : avg + 0.2 * (p - avg);
    frame_[std::size_t(b)] = LevelOf(avg);
  }
  averageReset_ = false;
  sink.onSpectrum(frame_);
}

}  // namespace dsp
