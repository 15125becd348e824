#pragma once
// The search for a station's carrier (acquisition) over the last half
// second or so of the wide filter's output: the squared (BPSK) or
// fourth-power (QPSK) signal shows a line at twice (four times) its
// offset, QPSK's reversals two tones. A line must stand out three looks
// in a row at the same place; the search then hands back a jump.
#include <array>
#include <complex>
#include <optional>
#include <span>

#include "fft.h"
#include "modes.h"

namespace dsp {

class FrequencySearch {
 public:
  static constexpr int kSize = 512;  // decimated samples looked at
  // QPSK's reversals are also looked for in the newest half: a preamble
  // shows there half a second sooner, and leaves the loops time to settle
  // before the text.
  static constexpr int kShort = kSize / 2;

  // What the search needs to know of the receiver at each look.
  struct Context {
    double offsetHz = 0;  // the carrier's offset from the operator's setting
    double reach = 0;     // how far that offset may go
    long heldSymbols = 0, offSymbols = 0;  // DCD on this long, or off this long
  };
  struct Jump {
    double offsetHz;  // from the carrier as it is
    bool falseLock;   // found while the loops held something else
  };

  // The wide filter's taps: the reversal search weighs every offset alike.
  void configure(Modulation modulation, int factor, std::span<const float> wide);
  void reset();

  // Each decimated sample from the wide filter.
  void push(std::complex<float> w);
  // Looks when due: for any line while the receiver holds nothing, now and
  // then for a lock far off while it holds something.
  std::optional<Jump> step(bool held, const Context& now);
  // The carrier moved by this much: the window is mixed anew.
  void remix(double movedHz);
  // A line found a moment ago still stands out.
  bool recentlyFound() const { return jumpStrength_ > 0.5f; }
  // The signal has ended: the window holds the end, whose smeared line
  // would move the carrier off the station.
  void forgetWindow() {
    fill_ = 0;
    confirmations_ = 0;
  }

 private:
  struct Line {
    double offsetHz = 0;
    float strength = 0;  // how clearly it stands out of the noise: 1 is enough to act on
    double binHz = 1;
  };
  Line findLine(int order, bool comb, const Context& at);
  // In the newest n samples of the window (kSize or kShort).
  Line findReversals(const Context& at, int n);
  // QPSK's reversals in the whole window, or clearly in its newest half.
  Line findPreamble(const Context& at);
  std::optional<Jump> look(bool farOnly, const Context& now);

  bool qpsk_ = false;
  int factor_ = 16;
  double baud_ = 31.25;
  std::array<std::complex<float>, kSize> ring_{};
  std::array<float, kSize> window_{}, windowShort_{};
  // The wide filter's power response over the window's bins, inverted.
  std::array<float, kSize> flatten_{}, flattenShort_{};
  std::array<float, kSize> power_{}, scratch_{};
  int pos_ = 0, fill_ = 0;
  double candidateHz_ = 1e9;
  int confirmations_ = 0;
  float jumpStrength_ = 0;  // the last jump's line, fading
  Fft fft_{kSize}, fftShort_{kShort};
};

}  // namespace dsp
