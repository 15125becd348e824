#pragma once
// The rate-1/2 convolutional codes of the QPSK modes and a streaming
// soft-decision Viterbi decoder for them.
#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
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
// an erasure. Decoded bits come out a fixed traceback depth late; the same
// bits also come out as soon as every survivor path agrees on them (a
// strong signal's paths merge a few constraint lengths back).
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

  // The bits the last push settled, oldest first: every survivor path
  // passes through one state at their step, so no later decision can
  // differ and the fixed-depth output will be these same bits. Bits are
  // given out once, each at most delay() steps late.
  std::span<const std::uint8_t> settled() const { return {settled_.data(), std::size_t(settledCount_)}; }
  // Steps from the newest input back to the first settled bit's (a bit's
  // own step is lag 0); the next one's is one less.
  int settledLag() const { return settledLag_; }
  // Looks for the survivors' merge every `steps` steps (0: never, only the
  // fixed depth settles bits): the look costs a big trellis more than a
  // step does, and it need not come more often than the text can use it.
  void settleEvery(int steps) { checkEvery_ = steps > 0 ? steps : 0; }
  // Traces the merge back only from the states whose metric lies within
  // `margin` of the best (0: from every state). A path that far behind
  // wins later only if the symbols to come favour it by as much again; in
  // log-likelihood units (the coherent form's branches) the odds of that
  // are about e^-margin. On a strong signal the few paths left merge a
  // step or two back, where every state's take a couple of constraint
  // lengths.
  void settleWithin(float margin) { margin_ = margin > 0 ? margin : 0; }

  void reset();
  int delay() const { return depth_; }
  const ConvolutionalCode& code() const { return code_; }

 private:
  // Normalises the new metrics and traces back from the best state.
  std::optional<bool> finishStep();
  // Traces back from every state at once, as far as the bits given out;
  // where the survivors meet in one state, the bits up to there are settled.
  void settle();
  // One step back from state `state` at ring step `step`.
  int predecessor(int step, int state) const {
    return predecessorOf_[std::size_t(state * choices_ +
                                      decisions_[std::size_t(step) * metrics_.size() + std::size_t(state)])];
  }
  void sizeTraceback();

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
  long steps_ = 0;      // pushed since reset
  long given_ = 0;      // bits given out as settled since reset
  int checkEvery_ = 0;  // steps between looks for a merge
  float margin_ = 0;    // states further behind the best are not traced
  int choices_ = 2;     // a state's predecessors: two inputs, each with three slips in the coherent form
  std::vector<std::uint16_t> predecessorOf_;       // [state * choices_ + choice]
  std::vector<std::uint64_t> members_, previous_;  // the traced set of states, a bit each
  std::vector<std::uint8_t> settled_;
  int settledCount_ = 0;
  int settledLag_ = 0;
};

}  // namespace dsp
