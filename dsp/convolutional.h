#pragma once
// The rate-1/2 convolutional codes of the QPSK modes and a streaming
// soft-decision Viterbi decoder for them.
#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace dsp {

struct ConvolutionalCode {
  int constraintLength;
  std::uint32_t generator0;  // newest bit in the least significant place
  std::uint32_t generator1;
  int freeDistance;
};

// The code for constraint length 5, 7, 8 or 9; anything else gets 5.
const ConvolutionalCode& CodeFor(int constraintLength);

// Parity of the generators over the newest K bits: a pair of coded bits.
class ConvolutionalEncoder {
 public:
  explicit ConvolutionalEncoder(const ConvolutionalCode& code) : code_(code) {}
  // Returns the pair as (bit of generator0) << 1 | (bit of generator1).
  std::uint8_t push(bool bit);
  void reset() { state_ = 0; }

 private:
  ConvolutionalCode code_;
  std::uint32_t state_ = 0;
};

// QPSK carries each coded pair as a phase step of the carrier, as the
// field's QPSK31 does: pair (g0, g1) = (0, 0) steps 180 degrees, so coded
// zeros are the reversals of idle. reverse mirrors the steps (LSB).
std::complex<float> QpskShift(std::uint8_t pair, bool reverse);
// The same step in quarter turns, 0..3.
int QpskQuarterTurns(std::uint8_t pair, bool reverse);
// Soft values of the pair from a measured phase step (previous symbol's
// conjugate times this one, any magnitude): max-log over the four steps.
void QpskSoftBits(std::complex<float> step, bool reverse, float& soft0, float& soft1);

// Soft values: sign is the bit (positive = 1), size the confidence; 0 is
// an erasure. Decoded bits come out a fixed traceback depth late.
//
// The coherent form carries the carrier's phase (quarter turns) in the
// trellis along with the code's state, and is fed one received QPSK symbol
// at a time. A wrong symbol then costs the two phase steps it touches
// together, once, where separate detection of the steps would hand the
// decoder two independent-looking errors. Branches that slip the carrier a
// quarter turn, at a cost the caller sets, let it follow a carrier loop that
// slips.
class ViterbiDecoder {
 public:
  // tracebackDepth 0 picks 8 x K.
  explicit ViterbiDecoder(const ConvolutionalCode& code, int tracebackDepth = 0);
  // Coherent: each coded pair steps the phase as QpskShift(pair, reverse).
  ViterbiDecoder(const ConvolutionalCode& code, bool reverse, int tracebackDepth = 0);

  std::optional<bool> push(float soft0, float soft1);
  // Coherent form: branch[from * 4 + to] scores the symbol just received as
  // the carrier stepping from phase `from` to phase `to` (higher is
  // likelier, in log-likelihood units).
  // slipCost: what a quarter-turn slip of the carrier costs a path (nats).
  using SymbolBranches = std::array<float, 16>;
  std::optional<bool> pushSymbol(const SymbolBranches& branch, float slipCost = kSteadySlipCost);
  // A carrier loop on a steady signal slips very rarely: a slip must then
  // explain a lot before a path takes it. On a fading path the phase
  // wanders and the loop slips often.
  static constexpr float kSteadySlipCost = 9.0f, kFadedSlipCost = 3.0f;

  void reset();
  int delay() const { return depth_; }
  const ConvolutionalCode& code() const { return code_; }

 private:
  // Normalises the new metrics and traces back from the best state.
  std::optional<bool> finishStep();

  ConvolutionalCode code_;
  int phases_;  // 1, or 4 in the coherent form
  int codeStates_;
  int depth_;
  std::vector<float> metrics_, next_;  // [codeState * phases + phase]
  // Per state, per step (ring): which predecessor won, as input bit | slip << 1.
  std::vector<std::uint8_t> decisions_;
  std::vector<std::uint8_t> outputs_;         // coded pair of each K-bit register
  std::array<std::uint8_t, 4> stepOfPair_{};  // quarter turns
  int head_ = 0;
  int filled_ = 0;
};

}  // namespace dsp
