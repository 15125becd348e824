#pragma once
// From symbols to text: the symbol detector (a trellis over the pulse's
// overlap with its neighbours), for QPSK the Viterbi decoder (fed the
// symbols themselves, or bare signs of the detector's pairs), a short bit
// delay the squelch can still drop, and varicode.
#include <array>
#include <complex>
#include <cstdint>
#include <memory>

#include "code_check.h"
#include "convolutional.h"
#include "modes.h"
#include "symbol_detector.h"
#include "varicode.h"

namespace dsp {

class ReceiverSink;

class TextStage {
 public:
  // isi: a neighbour's share in a symbol through the matched filter.
  void configure(const Mode& mode, bool hardDecisions, float isi);
  // QPSK: bare signs into the Viterbi decoder instead of the symbols.
  void setHardDecisions(bool on);
  // Nothing in the pipeline any more.
  void reset();
  // Symbols from the matched filter to a decoded bit.
  long delay() const;

  // Each symbol turned by the carrier loop, with its amplitude and noise;
  // slipCost: what a quarter-turn slip costs the coherent decoder's paths.
  // Text goes to the sink while printing.
  void push(std::complex<float> u, float amplitude, float noise, float slipCost, CodeCheck& check, bool printing,
            ReceiverSink& sink);
  // The squelch opened or closed: the bits held are dropped; on opening,
  // what the decoders made of symbols from before the carrier was found
  // (sinceFound symbols ago) is skipped.
  void onSquelch(bool open, long sinceFound);

 private:
  void makeDecoder();
  void onShiftScores(const std::array<float, 4>& scores, CodeCheck& check, bool printing, ReceiverSink& sink);
  void onBit(bool bit, bool printing, ReceiverSink& sink);

  Mode mode_{};
  bool hardDecisions_ = false;
  SymbolDetector detector_;
  std::unique_ptr<ViterbiDecoder> viterbi_;
  std::array<std::uint8_t, 4> shiftOfPair_{};  // coded pair -> quarter turns
  VaricodeDecoder varicode_;
  std::array<bool, 24> bits_{};
  int bitsHead_ = 0, bitsHeld_ = 0, skipBits_ = 0;
};

}  // namespace dsp
