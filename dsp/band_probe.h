#pragma once
// A close look at one peak of the band: its symbol rate and carrier, from
// the last two seconds of audio.
//
// The peak is cut out of one long FFT for each rate in turn, as wide as that
// rate's signal, and turned back into complex samples at 1000 Hz. A PSK
// signal's envelope dips at every phase change, so its envelope shows a
// line at the symbol rate; an unmodulated carrier, noise or another rate
// show none there. The squared (BPSK) or fourth-power (QPSK) samples then
// show a line at two or four times the carrier's offset.
//
//   dsp::BandProbe probe;
//   probe.load(lastSamples);  // kSamples of audio, once per search
//   if (auto f = probe.look(peakHz)) ...
#include <array>
#include <complex>
#include <optional>
#include <span>

#include "fft.h"
#include "modes.h"

namespace dsp {

class BandProbe {
 public:
  static constexpr int kSamples = 16384;  // 2.048 s at kSampleRate
  static constexpr int kRate = 1000;      // of the cut-out samples
  static constexpr int kCut = kSamples * kRate / kSampleRate;

  struct Finding {
    Rate rate{};
    double hz = 0;                           // carrier
    float lineScore = 0;                     // the envelope line over the envelope's noise
    float squareScore = 0, fourthScore = 0;  // the squared and fourth-power lines, likewise
  };

  BandProbe();
  void load(std::span<const float> samples);
  std::optional<Finding> look(double hz);

 private:
  double binHz() const { return double(kSampleRate) / kSamples; }
  // Cuts hz +- halfWidth out of the loaded spectrum into cut_ (1000 Hz, baseband).
  void cut(double hz, double halfWidth);
  // The strongest line of power(cut_, order) within maxHz of zero: its
  // frequency and how far it stands over the mean.
  std::pair<double, float> line(int order, double maxHz);
  float envelopeLine(double baud);
  float carrierShare(double hz) const;

  Fft wide_{kSamples};
  Fft narrow_{kCut};
  std::array<std::complex<float>, kCut> cut_{};
};

}  // namespace dsp
