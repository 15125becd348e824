#pragma once
// QPSK's code check: the pairs received should be a code sequence. Noise,
// or a carrier loop locked a quarter of the symbol rate off, gives pairs no
// code sequence explains. Two checks: a quick one, the code's trellis
// following the pairs (a result with every pair, so it can pass during a
// preamble), and one on what the main decoder made of the symbols, bits
// encoded again, a traceback late but steadier.
#include <array>
#include <cstdint>

#include "code_trellis.h"
#include "convolutional.h"
#include "modes.h"

namespace dsp {

class CodeCheck {
 public:
  // The code of the mode; a decoder for the quick check only for QPSK.
  void configure(const Mode& mode);
  void reset();

  // The detector's soft values of the pair just received (QPSK only).
  void pushPair(float soft0, float soft1);
  // A symbol went into the main decoder; a bit came out of it, `delay`
  // symbols late.
  void countSymbol() { ++decodedSymbols_; }
  void checkDecoded(bool bit, long delay);

  // The quick check sees a code sequence.
  bool quickAgrees() const {
    return codeErrors_ < kQuickAgrees && codeErrorsSlow_ < kQuickAgreesSlow && ones_ < 0.85f;
  }
  // The main decoder's check sees a code sequence.
  bool decodedAgrees() const { return decodedErrors_ < 0.2f && ones_ < 0.85f; }
  // While DCD is on: the checks still see a signal decoded.
  bool holds(bool hardDecisions, bool stationHeard) const;
  // DCD has just opened: the slow averages start from a signal.
  void onOpen();
  // The signal has ended: a traceback behind, the checks would still
  // pass, and open the squelch again on the noise.
  void forget();

  // Share of the received bits (each as sure as it came) the quick check's
  // best path leaves unexplained: fast and slow averages.
  float quickErrors() const { return codeErrors_; }
  float quickErrorsSlow() const { return codeErrorsSlow_; }

 private:
  std::array<std::uint8_t, 128> pairs_{};  // hard pairs, by symbol
  long pairCount_ = 0;
  static constexpr float kQuickAgrees = 0.04f, kQuickAgreesSlow = 0.06f;
  // Where the quick averages start: over what noise gives, and near enough
  // that a preamble takes them under the limits within a second at PSK31.
  static constexpr float kQuickStart = 0.15f;
  CodeTrellis trellis_;
  bool qpsk_ = false;
  // Averages of what the best path leaves unexplained and of how sure the
  // bits came, over 8 and 32 pairs.
  float leftFast_ = 0, sureFast_ = 0, leftSlow_ = 0, sureSlow_ = 0;
  float codeErrors_ = kQuickStart, codeErrorsSlow_ = kQuickStart, ones_ = 0.5f;
  ConvolutionalEncoder decodedEncoder_{CodeFor(5)};
  long decodedSymbols_ = 0;
  float decodedErrors_ = 0.5f, decodedErrorsSlow_ = 0.5f;
};

}  // namespace dsp
