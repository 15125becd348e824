#pragma once
// The frequency detector on the wide filter's output: the squared (BPSK)
// or fourth-power (QPSK) signal is a bare line at twice (four times) the
// offset; its turn from sample to sample is the error. QPSK on a strong
// signal also takes the fourth power's turn over a quarter symbol.
#include <array>
#include <complex>

namespace dsp {

class FrequencyLock {
 public:
  void configure(bool qpsk, int factor);
  void reset();
  // Each decimated sample from the wide filter.
  void push(std::complex<float> w);
  // Corrections in hertz from the sample just pushed: the line's turn
  // while a BPSK signal is held, and QPSK's quarter-symbol turn at the
  // weight the carrier loop gives it.
  double heldCorrection() const;
  double quarterCorrection() const;
  void setQuarterWeight(double weight) { quarterWeight_ = weight; }

 private:
  bool qpsk_ = false;
  int factor_ = 16;
  std::complex<float> lastPower_{};
  float power_ = 0;
  float error_ = 0, turn_ = 0;
  // QPSK: the fourth powers of the last quarter symbol, and how far their
  // turns may move the carrier (0..1: only on a strong, steady signal).
  std::array<std::complex<float>, 4> quarterPowers_{};
  int quarterPos_ = 0;
  double quarterWeight_ = 0;
};

}  // namespace dsp
