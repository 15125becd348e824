#include "bandpass.h"

#include <algorithm>

#include "liquid_api.h"
#include "modes.h"

namespace dsp {

namespace {
firfilt_crcf Filter(void* p) { return static_cast<firfilt_crcf>(p); }
}  // namespace

Bandpass::Bandpass(double halfWidthHz) {
  design(halfWidthHz);
  filter_ = firfilt_crcf_create(taps_.data(), kTaps);
  nco_.setFrequency(1000.0, kSampleRate);
}

void Bandpass::design(double halfWidthHz) {
  // Flat to the half width, 50 dB down 40 Hz further out.
  const double transition = 40.0;
  halfWidthHz_ = halfWidthHz;
  liquid_firdes_kaiser(kTaps, float((halfWidthHz + transition / 2) / kSampleRate), 50.0f, 0.0f, taps_.data());
  double sum = 0;
  for (const float t : taps_) sum += t;
  for (float& t : taps_) t = float(t / sum);
}

void Bandpass::setHalfWidth(double halfWidthHz) {
  if (halfWidthHz == halfWidthHz_) return;
  design(halfWidthHz);
  filter_ = firfilt_crcf_recreate(Filter(filter_), taps_.data(), kTaps);
  firfilt_crcf_reset(Filter(filter_));
}

Bandpass::~Bandpass() { firfilt_crcf_destroy(Filter(filter_)); }

void Bandpass::setCarrier(double hz) {
  if (hz != nco_.frequency()) nco_.setFrequency(hz, kSampleRate);
}

void Bandpass::process(std::span<const float> in, std::span<float> out) {
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Mix down with the conjugate phasor, filter, and mix back up with the
    // same one: a real signal keeps its level (the factor 2 undoes the
    // half that mixing down leaves at baseband).
    const std::complex<float> phasor = nco_.value();
    const std::complex<float> down = in[i] * std::conj(phasor);
    nco_.advance();
    std::complex<float> y;
    firfilt_crcf_push(Filter(filter_), down);
    firfilt_crcf_execute(Filter(filter_), &y);
    out[i] = 2.0f * (y * phasor).real();
  }
}

}  // namespace dsp
