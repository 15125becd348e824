#pragma once
// Whether a station sends BPSK or QPSK, and which QPSK code. A small
// demodulator of its own (mixer, Hann matched filter, timing from the
// pulses' energy) takes the phase steps: BPSK steps by half turns only,
// QPSK's text by quarter turns as often. For the code, each code's trellis
// follows the received pairs: the best path's distance from them grows
// slowly under the right code, faster under any other, and that shows as
// each pair comes in, with no decoder's traceback to wait for. Reversals
// (preamble, idle) fit every code, so the checks part only once text flows.
//
//   dsp::BandCodeCheck check;
//   check.start(hz, rate);
//   check.setCarrier(rx.carrier());  // a receiver's AFC keeps it on the station
//   check.process(samples);          // the audio, as it comes
//   check.errors(i)                  // i indexes BandCodeCheck::kCodes
#include <array>
#include <complex>
#include <span>

#include "code_trellis.h"
#include "modes.h"
#include "nco.h"

namespace dsp {

class BandCodeCheck {
 public:
  static constexpr std::array<int, 4> kCodes{5, 7, 8, 9};

  BandCodeCheck();
  void start(double hz, Rate rate);
  // Follows a receiver's tracked carrier.
  void setCarrier(double hz);
  void process(std::span<const float> samples);
  // Share of received coded bits (each weighed by how sure it came) the
  // code's best path leaves unexplained, over the last twenty or so pairs.
  float errors(int code) const { return errors_[std::size_t(code)]; }
  // Share of recent phase steps by an odd number of quarter turns: near 0
  // on BPSK, near a half on QPSK's text.
  float oddTurns() const { return oddTurns_; }
  // Every code's check has held at once since the start: reversals seen.
  bool reversalsSeen() const { return reversalsSeen_; }
  // Share of recent phase steps by no turn at all: near 0 in a preamble's
  // reversals, well up once text flows.
  float steadySteps() const { return steady_; }

 private:
  static constexpr int kSps = 16;
  void onDecimated(std::complex<float> z);
  void onSymbol(std::complex<float> s);

  double hz_ = 1000;
  double baud_ = 31.25;
  Nco nco_;
  int factor_ = 16, count_ = 0;
  std::complex<float> sum_{};
  std::array<float, 2 * kSps> matched_{};
  std::array<std::complex<float>, 4 * kSps> history_{};  // written twice
  int historyPos_ = 0;
  std::array<float, kSps> phaseEnergy_{};
  int phase_ = 0, bestPhase_ = 0;
  std::complex<float> previous_{}, turn_{};

  std::array<CodeTrellis, kCodes.size()> checks_;
  std::array<float, kCodes.size()> errors_{};
  float sureness_ = 0;  // of a received bit, on average
  bool reversalsSeen_ = false;
  float oddTurns_ = 0, steady_ = 0;
};

}  // namespace dsp
