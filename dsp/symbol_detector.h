#pragma once
// Maximum-likelihood detection of the phase shifts of a shaped PSK signal.
//
// The symbols are a sum of Hann pulses two symbols long, so a matched
// filter sees a sixth of each neighbour in every sample. Rather than suffer
// that as noise, a small trellis over the last symbol's phase (2 states for
// BPSK, 4 for QPSK) runs forward and, over a short window, backward
// (max-log), and scores every phase shift a fixed number of symbols late.
// Shifts, not phases, come out, so the carrier loop's ambiguity of a half
// or quarter turn does not matter.
#include <array>
#include <complex>
#include <vector>

namespace dsp {

class SymbolDetector {
 public:
  // phases: 2 (BPSK) or 4 (QPSK); isi: a neighbour's share of a sample.
  void configure(int phases, float isi, int delay);
  void reset();
  int delay() const { return delay_; }

  // One matched-filter sample with the carrier removed, its amplitude and
  // noise variance. When it returns true, shiftScores[d] holds the score of
  // a shift of d quarter (QPSK) or half (BPSK) turns for the symbol `delay`
  // samples back: higher is likelier; differences are log-likelihood ratios.
  bool push(std::complex<float> y, float amplitude, float noiseVariance, std::array<float, 4>& shiftScores);

  // The scores of the symbol last pushed as the carrier stepping from one
  // phase to the next, [from * phases + to] (log-likelihoods): what a
  // decoder that follows the phase itself is fed.
  using Branches = std::array<float, 16>;
  const Branches& lastBranches() const { return gamma_[std::size_t((count_ - 1) % long(gamma_.size()))]; }

 private:
  using States = std::array<float, 4>;
  int phases_ = 2;
  float isi_ = 0;
  int delay_ = 12;
  std::array<std::complex<float>, 4> points_{};
  std::vector<Branches> gamma_;  // ring of branch scores, delay + 1 deep
  std::vector<States> alpha_;    // ring of forward scores, delay + 2 deep
  long count_ = 0;
};

}  // namespace dsp
