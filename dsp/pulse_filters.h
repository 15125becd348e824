#pragma once
// The filters on the decimated signal (16 samples a symbol): one matched
// to the Hann pulse, for the symbols, and one half a symbol long for the
// frequency detectors and the search, flat across both tones of reversals
// even 25 Hz off.
#include <array>
#include <complex>

namespace dsp {

class PulseFilters {
 public:
  static constexpr int kSps = 16;

  PulseFilters();
  void reset();
  // The next decimated sample: the matched filter's output y and the wide one's w.
  void push(std::complex<float> d, std::complex<float>& y, std::complex<float>& w);

  // A neighbour's share of a symbol through the matched filter.
  float isi() const { return isi_; }
  // White noise through the matched filter against through the wide one.
  float noiseGain() const { return noiseGain_; }
  const std::array<float, kSps / 2>& wide() const { return wide_; }

 private:
  std::array<float, 2 * kSps> matched_{};
  std::array<float, kSps / 2> wide_{};
  float isi_ = 0, noiseGain_ = 1;
  std::array<std::complex<float>, 4 * kSps> history_{};  // decimated input, written twice
  int historyPos_ = 0;
};

}  // namespace dsp
