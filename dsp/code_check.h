#pragma once
// QPSK's code check: decoded bits, encoded again, should give the pairs
// that were received. Noise, or a carrier loop locked a quarter of the
// symbol rate off, gives pairs no code sequence explains. Two checks: a
// quick one from a decoder with a short memory, and one on what the main
// decoder made of the symbols, a traceback late but steadier.
#include <array>
#include <cstdint>
#include <memory>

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
  void forget() { codeErrors_ = codeErrorsSlow_ = decodedErrors_ = decodedErrorsSlow_ = 0.5f; }

 private:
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
