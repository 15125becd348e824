#pragma once
// Decimating low-pass for complex baseband samples: keeps a history and
// computes one output every `factor` inputs (polyphase in effect), so the
// cost is taps / factor multiplies per input sample and nothing is allocated
// once built.
#include <complex>
#include <span>
#include <vector>

namespace dsp {

class Decimator {
 public:
  Decimator() = default;
  // Taps are normalised to unit gain at DC.
  Decimator(std::span<const float> taps, int factor);
  // The same, in place: the vectors keep their room, so a decimator once
  // built for the longest taps never allocates again.
  void configure(std::span<const float> taps, int factor);
  // Room for taps this long.
  void reserve(std::size_t taps);

  // True when an output is ready in `out`.
  bool push(std::complex<float> x, std::complex<float>& out);
  void reset();
  int factor() const { return factor_; }
  std::size_t length() const { return taps_.size(); }

  // The built-in low-pass for a symbol of `symbolSamples` decimated by
  // `factor`: flat over the signal and the AFC range, deep stop band where
  // anything would fold onto them.
  static std::vector<float> BuiltinTaps(int symbolSamples, int factor);
  // Whether uploaded taps make a usable decimation filter here: sensible
  // length, a DC gain, flat where the signal lies and well down where
  // aliases would land.
  static bool Usable(std::span<const float> taps, int symbolSamples, int factor);

 private:
  std::vector<float> taps_;     // reversed, so the newest sample meets taps_.back()
  std::vector<float> re_, im_;  // history, written twice so a window is contiguous
  std::size_t pos_ = 0;
  int factor_ = 1;
  int phase_ = 0;
};

}  // namespace dsp
