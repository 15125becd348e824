#pragma once
// The single-mode firmware's bandpass: a filter around the carrier ahead
// of the receiver, so a strong neighbour cannot pull the AFC or the
// squelch. Mixes the carrier down, low-pass filters, mixes back up.
//
//   dsp::Bandpass bandpass;
//   bandpass.setCarrier(rx.carrier());   // follow the AFC
//   bandpass.process(in, out);           // in and out may be the same span
#include <array>
#include <complex>
#include <span>

#include "nco.h"

namespace dsp {

class Bandpass {
 public:
  // halfWidthHz: passband either side of the carrier (100 Hz suits PSK31).
  explicit Bandpass(double halfWidthHz = 100.0);
  ~Bandpass();
  Bandpass(const Bandpass&) = delete;
  Bandpass& operator=(const Bandpass&) = delete;

  // A new passband; the same one again costs nothing.
  void setHalfWidth(double halfWidthHz);
  void setCarrier(double hz);
  double carrier() const { return nco_.frequency(); }
  void process(std::span<const float> in, std::span<float> out);

 private:
  static constexpr unsigned kTaps = 585;
  void design(double halfWidthHz);

  Nco nco_;
  double halfWidthHz_ = 0;
  std::array<float, kTaps> taps_{};
  void* filter_ = nullptr;  // firfilt_crcf
};

}  // namespace dsp
