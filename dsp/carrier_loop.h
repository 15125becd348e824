#pragma once
// The decision-directed carrier loop: each symbol turned by the loop's
// phase, decided with its neighbours' overlap taken out, and the phase
// error fed back through proportional (phase), integral (frequency) and
// ramp (drift) terms. Its gains come from a pure function of the
// conditions: how far the signal stands over the noise, whether the path
// fades, and how long the station has been held.
#include <complex>

namespace dsp {

struct LoopConditions {
  bool qpsk = false;
  double baud = 31.25;     // symbols a second
  double overFloor = 0;    // symbol energy over the noise floor; 0 while not known
  float fadingShare = 0;   // 0 on a steady path, 1 on a fading one
  bool fadingKnown = false;
  bool held = false;       // DCD is on
  bool present = false;    // and the signal has not dropped
  long heldSymbols = 0;    // symbols DCD has been on
  bool afc = true;
};

struct LoopGains {
  double phase = 0, frequency = 0, ramp = 0;  // a symbol
  double frequencyClip = 0;  // the largest phase error the frequency term takes in (rad)
  double clean = 0;          // 0..1: the decisions are clean; a ramp is kept only as far as they are
  double turn = 0;           // 0..1: weight of the stripped symbols' turn
  double quarter = 0;        // 0..1: weight of the quarter-symbol detector (QPSK)
};

LoopGains LoopGainsFor(const LoopConditions& c);

class CarrierLoop {
 public:
  struct Symbol {
    std::complex<float> u;        // the symbol turned by the loop
    std::complex<float> cleaned;  // the one before, both neighbours' overlap taken out
    float bareEnergy = 0;         // the one before as received, the overlap left in
    double phaseError = 0;        // of the cleaned symbol from its decision
    double turn = 0;              // the frequency error in radians a symbol, from the stripped symbols
  };
  struct Corrections {
    double turnHz = 0;  // from the stripped symbols' turn
    double loopHz = 0;  // from the loop's frequency and ramp terms and the drift
  };

  // isi: a neighbour's share in a symbol through the matched filter.
  void configure(bool qpsk, float isi, double baud);
  void reset();

  Symbol receive(std::complex<float> y, bool firstSymbols);
  Corrections steer(const Symbol& s, const LoopGains& gains, bool held, double driftHz);
  // A clean signal can hold the loop halfway between two of its phases:
  // turned onto the nearest one, it locks.
  void turnOntoAxis();
  // The ramp learnt is dropped (the carrier went back to where it held).
  void forgetRamp() { rate_ = 0; }

  float amplitude() const { return amplitude_; }
  float noise() const { return noise_; }
  // The carrier is on a station: the noise is measured afresh (the level
  // a reset starts from is no measure of it).
  void restartNoise() { noiseSymbols_ = 0; }

 private:
  double strippedTurn(std::complex<float> cleaned);

  bool qpsk_ = false;
  float isi_ = 0;
  double baud_ = 31.25;
  std::complex<float> derotate_{1, 0};
  double phase_ = 0;
  double rate_ = 0;                     // frequency ramp in hertz a symbol
  double previousPhase_ = 0;            // the loop's phase when previousU_ was taken
  std::complex<float> lastStripped_{};  // the symbol before, its modulation stripped, in the mixer's frame
  std::complex<float> lastDecision_{1, 0}, beforeDecision_{1, 0}, previousU_{};
  float amplitude_ = 0, noise_ = 1;
  int noiseSymbols_ = 0;  // in noise_'s mean since restartNoise(), up to its length
};

}  // namespace dsp
