#pragma once
// QPSK's code check: decoded bits, encoded again, should give the pairs
// that were received. Noise, or a carrier loop locked a quarter of the
// symbol rate off, gives pairs no code sequence explains. Three checks: the
// code's trellis following the pairs (a result with every pair, so it can
// pass during a preamble), a quick one from a decoder with a short memory,
// and one on what the main decoder made of the symbols, a traceback late
// but steadier.
#include <array>
#include <cstdint>
#include <memory>

#include "code_trellis.h"
#include "convolutional.h"
#include "modes.h"

namespace dsp {

class CodeCheck {
 public:
  // The code of the mode; a decoder for the quick check only for QPSK.
  void configure(const Mode& mode);
  void reset();

  // The detector's soft values of the pair just received.
  void pushPair(float soft0, float soft1);
  // A symbol went into the main decoder; a bit came out of it, `delay`
  // symbols late.
  void countSymbol() { ++decodedSymbols_; }
  void checkDecoded(bool bit, long delay);

  // The trellis follows a code sequence: no traceback behind it.
  bool trellisAgrees() const {
    return trellisErrors_ < kTrellisAgrees && trellisErrorsSlow_ < kTrellisAgreesSlow && trellisOnes_ < 0.85f;
  }
  // The quick check sees a code sequence.
  bool quickAgrees() const { return codeErrors_ < 0.15f && codeErrorsSlow_ < 0.25f && ones_ < 0.85f; }
  // The main decoder's check sees a code sequence.
  bool decodedAgrees() const { return decodedErrors_ < 0.2f && ones_ < 0.85f; }
  // While DCD is on: the checks still see a signal decoded.
  bool holds(bool hardDecisions, bool stationHeard) const;
  // DCD has just opened: the slow averages start from a signal.
  void onOpen();
  // The signal has ended: a traceback behind, the checks would still
  // pass, and open the squelch again on the noise.
  void forget();

 private:
  static constexpr float kTrellisAgrees = 0.04f, kTrellisAgreesSlow = 0.06f;
  // Where the trellis's averages start: over what noise gives (0.06-0.08).
  static constexpr float kTrellisStart = 0.15f;
  CodeTrellis trellis_;
  // Averages of what the best path leaves unexplained and of how sure the
  // bits came, over 8 and 32 pairs.
  float leftFast_ = 0, sureFast_ = 0, leftSlow_ = 0, sureSlow_ = 0;
  // Their ratio: the share of the received bits (each as sure as it came)
  // the best path leaves unexplained, fast and slow.
  float trellisErrors_ = kTrellisStart, trellisErrorsSlow_ = kTrellisStart, trellisOnes_ = 0.5f;
  std::array<std::uint8_t, 128> pairs_{};  // hard pairs, by symbol
  long pairCount_ = 0;
  ConvolutionalEncoder checkEncoder_{CodeFor(5)};
  std::unique_ptr<ViterbiDecoder> checkDecoder_;
  float codeErrors_ = 0.5f, codeErrorsSlow_ = 0.5f, ones_ = 0.5f;
  ConvolutionalEncoder decodedEncoder_{CodeFor(5)};
  long decodedSymbols_ = 0;
  float decodedErrors_ = 0.5f, decodedErrorsSlow_ = 0.5f;
};

}  // namespace dsp
