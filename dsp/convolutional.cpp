#include "convolutional.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace dsp {
namespace {

// K = 5 is the field's QPSK31 code; the longer ones are the maximum free
// distance codes of the published tables (171/133, 247/371, 561/753 octal).
constexpr std::array<ConvolutionalCode, 4> kCodes{{
    {5, 0x17, 0x19, 7},
    {7, 0171, 0133, 10},
    {8, 0247, 0371, 10},
    {9, 0561, 0753, 12},
}};

int Parity(std::uint32_t x) { return std::popcount(x) & 1; }

// Quarter turns a coherent path's slip choice (0, 1, 2) adds to the step.
constexpr int kSlipOf[3] = {0, 1, -1};

float Tagged(float value, int tag) {
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(value) & ~7u) | std::uint32_t(tag));
}

}  // namespace

const ConvolutionalCode& CodeFor(int constraintLength) {
  for (const auto& code : kCodes)
    if (code.constraintLength == constraintLength) return code;
  return kCodes[0];
}

std::complex<float> QpskShift(std::uint8_t pair, bool reverse) {
  // Step = 180 + 90 x c degrees with c = g0 + 2 g1.
  static constexpr std::array<std::complex<float>, 4> kSteps{
      std::complex<float>{-1, 0},  // (0,0): 180
      std::complex<float>{1, 0},   // (0,1): 0
      std::complex<float>{0, -1},  // (1,0): 270
      std::complex<float>{0, 1},   // (1,1): 90
  };
  const std::complex<float> s = kSteps[pair & 3];
  return reverse ? std::conj(s) : s;
}

int QpskQuarterTurns(std::uint8_t pair, bool reverse) {
  const std::complex<float> s = QpskShift(pair, reverse);
  return int((std::lround(std::arg(s) / (std::numbers::pi / 2)) + 4) % 4);
}

void QpskSoftBits(std::complex<float> step, bool reverse, float& soft0, float& soft1) {
  if (reverse) step = std::conj(step);
  // Correlation with each of the four steps (pair index as above).
  const float c0 = -step.real(), c1 = step.real(), c2 = -step.imag(), c3 = step.imag();
  soft0 = std::max(c2, c3) - std::max(c0, c1);
  soft1 = std::max(c1, c3) - std::max(c0, c2);
}

std::uint8_t ConvolutionalEncoder::push(bool bit) {
  state_ = ((state_ << 1) | (bit ? 1u : 0u)) & ((1u << code_.constraintLength) - 1);
  return std::uint8_t(Parity(state_ & code_.generator0) << 1 | Parity(state_ & code_.generator1));
}

ViterbiDecoder::ViterbiDecoder(const ConvolutionalCode& code, int tracebackDepth)
    : code_(code),
      phases_(1),
      codeStates_(1 << (code.constraintLength - 1)),
      depth_(tracebackDepth > 0 ? tracebackDepth : 8 * code.constraintLength),
      metrics_(std::size_t(codeStates_)),
      next_(std::size_t(codeStates_)),
      outputs_(std::size_t(1) << code.constraintLength) {
  decisions_.assign(std::size_t(depth_ + 1) * metrics_.size(), 0);
  for (std::size_t r = 0; r < outputs_.size(); ++r)
    outputs_[r] = std::uint8_t(Parity(std::uint32_t(r) & code.generator0) << 1 |
                               Parity(std::uint32_t(r) & code.generator1));
  sizeTraceback();
  reset();
}

ViterbiDecoder::ViterbiDecoder(const ConvolutionalCode& code, bool reverse, int tracebackDepth)
    : ViterbiDecoder(code, tracebackDepth) {
  phases_ = 4;
  const std::size_t states = std::size_t(codeStates_) * 4;
  metrics_.assign(states, 0.0f);
  next_.assign(states, 0.0f);
  decisions_.assign(std::size_t(depth_ + 1) * states, 0);
  for (std::uint8_t pair = 0; pair < 4; ++pair)
    stepOfPair_[pair] = std::uint8_t(QpskQuarterTurns(pair, reverse));
  sizeTraceback();
  reset();
}

void ViterbiDecoder::sizeTraceback() {
  const std::size_t words = (metrics_.size() + 63) / 64;
  members_.assign(words, 0);
  previous_.assign(words, 0);
  settled_.assign(std::size_t(depth_ + 1), 0);
  // A choice is the input bit, and in the coherent form the slip (0 none,
  // 1 forward, 2 back) above it.
  choices_ = phases_ == 1 ? 2 : 6;
  predecessorOf_.assign(metrics_.size() * std::size_t(choices_), 0);
  const int shift = code_.constraintLength - 1, phaseBits = phases_ >> 1;
  for (int state = 0; state < int(metrics_.size()); ++state)
    for (int d = 0; d < choices_; ++d) {
      const int code = state >> phaseBits, phase = state & (phases_ - 1);
      const int r = code | ((d & 1) << shift);
      const int from = (phase - stepOfPair_[outputs_[std::size_t(r)]] - kSlipOf[d >> 1]) & (phases_ - 1);
      predecessorOf_[std::size_t(state * choices_ + d)] = std::uint16_t(((r >> 1) << phaseBits) + from);
    }
}

void ViterbiDecoder::reset() {
  // The sender's state and the carrier's phase are unknown: every state
  // starts equal.
  std::fill(metrics_.begin(), metrics_.end(), 0.0f);
  std::fill(decisions_.begin(), decisions_.end(), 0);
  head_ = 0;
  filled_ = 0;
  steps_ = given_ = 0;
  settledCount_ = settledLag_ = 0;
}

std::optional<bool> ViterbiDecoder::push(float soft0, float soft1) {
  // A value that is not a number would poison every path for good: read
  // it as an erasure.
  if (!std::isfinite(soft0)) soft0 = 0;
  if (!std::isfinite(soft1)) soft1 = 0;
  // Correlation metric: a branch gains the soft value where it expects a 1
  // and loses it where it expects a 0.
  const std::array<float, 4> branch{-soft0 - soft1, -soft0 + soft1, soft0 - soft1, soft0 + soft1};
  const int top = code_.constraintLength - 1;
  std::uint8_t* decision = &decisions_[std::size_t(head_) * metrics_.size()];
  for (int ns = 0; ns < codeStates_; ++ns) {
    const int r0 = ns, r1 = ns | (1 << top);
    const float m0 = metrics_[std::size_t(r0 >> 1)] + branch[outputs_[std::size_t(r0)]];
    const float m1 = metrics_[std::size_t(r1 >> 1)] + branch[outputs_[std::size_t(r1)]];
    const bool take1 = m1 > m0;
    next_[std::size_t(ns)] = take1 ? m1 : m0;
    decision[ns] = take1;
  }
  return finishStep();
}

std::optional<bool> ViterbiDecoder::pushSymbol(const SymbolBranches& branch, float slipCost) {
  // For each phase step of a coded pair and each phase arrived at: the
  // three phases a path may come from (no slip, slips either way) and what
  // the branch adds, worked out once a symbol.
  struct Way {
    std::array<std::uint8_t, 3> from;
    std::array<float, 3> gain;
  };
  std::array<std::array<Way, 4>, 4> ways;  // [step][to]
  for (int step = 0; step < 4; ++step)
    for (int to = 0; to < 4; ++to) {
      Way& w = ways[std::size_t(step)][std::size_t(to)];
      for (int k = 0; k < 3; ++k) {
        const int from = (to - step - kSlipOf[k]) & 3;
        const float b = branch[std::size_t(from * 4 + to)];
        w.from[std::size_t(k)] = std::uint8_t(from);
        w.gain[std::size_t(k)] = (std::isfinite(b) ? b : 0.0f) - (k ? slipCost : 0.0f);
      }
    }
  const int top = code_.constraintLength - 1;
  std::uint8_t* decision = &decisions_[std::size_t(head_) * metrics_.size()];
  const float* metrics = metrics_.data();
  float* next = next_.data();
  for (int ns = 0; ns < codeStates_; ++ns) {
    const int r0 = ns, r1 = ns | (1 << top);
    const float* m0 = metrics + (r0 >> 1) * 4;
    const float* m1 = metrics + (r1 >> 1) * 4;
    const auto& w0 = ways[stepOfPair_[outputs_[std::size_t(r0)]]];
    const auto& w1 = ways[stepOfPair_[outputs_[std::size_t(r1)]]];
    for (int to = 0; to < 4; ++to) {
      const Way& a = w0[std::size_t(to)];
      const Way& b = w1[std::size_t(to)];
      // The winner is rarely predictable, so no branches: each candidate
      // carries its choice in the lowest bits of its mantissa (a change of
      // a few parts in ten million) and plain maxima pick it.
      const float top1 =
          std::max({Tagged(m0[a.from[0]] + a.gain[0], 0), Tagged(m0[a.from[1]] + a.gain[1], 2),
                    Tagged(m0[a.from[2]] + a.gain[2], 4), Tagged(m1[b.from[0]] + b.gain[0], 1),
                    Tagged(m1[b.from[1]] + b.gain[1], 3), Tagged(m1[b.from[2]] + b.gain[2], 5)});
      const int choice = int(std::bit_cast<std::uint32_t>(top1) & 7u);
      next[ns * 4 + to] = top1;
      decision[ns * 4 + to] = std::uint8_t(choice);
    }
  }
  return finishStep();
}

std::optional<bool> ViterbiDecoder::finishStep() {
  const std::size_t states = metrics_.size();
  const auto best = std::max_element(next_.begin(), next_.end());
  const int bestState = int(best - next_.begin());
  const float top = *best;
  for (std::size_t s = 0; s < states; ++s) metrics_[s] = next_[s] - top;  // keeps the numbers small

  const int steps = depth_ + 1;
  const int newest = head_;
  head_ = (head_ + 1) % steps;
  ++steps_;
  settledCount_ = 0;
  std::optional<bool> out;
  if (filled_ < steps) ++filled_;
  if (filled_ == steps) {
    // Back along the survivor of the best state.
    int state = bestState;
    for (int i = 0, step = newest; i < depth_; ++i, step = (step + steps - 1) % steps)
      state = predecessor(step, state);
    out = ((state >> (phases_ >> 1)) & 1) != 0;
    // Not settled earlier: the fixed depth decides it.
    if (given_ == steps_ - 1 - depth_) {
      settled_[0] = *out;
      settledCount_ = 1;
      ++given_;
    }
  }
  if (checkEvery_ > 0 && steps_ % checkEvery_ == 0) settle();
  settledLag_ = int(steps_ - 1 - (given_ - settledCount_));
  return out;
}

void ViterbiDecoder::settle() {
  const long newest = steps_ - 1;
  const int steps = depth_ + 1;
  const int states = int(metrics_.size());
  int count = states;
  if (margin_ > 0) {
    // The metrics are relative to the best, which stands at 0.
    std::fill(members_.begin(), members_.end(), 0);
    count = 0;
    for (int s = 0; s < states; ++s)
      if (metrics_[std::size_t(s)] >= -margin_) {
        members_[std::size_t(s >> 6)] |= std::uint64_t{1} << (s & 63);
        ++count;
      }
  } else {
    std::fill(members_.begin(), members_.end(), ~std::uint64_t{0});
    if (states % 64) members_.back() = (std::uint64_t{1} << (states % 64)) - 1;
  }
  int step = (head_ + steps - 1) % steps;
  long at = newest;
  while (count > 1) {
    if (at <= given_) return;
    std::fill(previous_.begin(), previous_.end(), 0);
    count = 0;
    for (std::size_t w = 0; w < members_.size(); ++w)
      for (std::uint64_t bits = members_[w]; bits; bits &= bits - 1) {
        const int p = predecessor(step, int(w * 64) + std::countr_zero(bits));
        std::uint64_t& word = previous_[std::size_t(p >> 6)];
        const std::uint64_t bit = std::uint64_t{1} << (p & 63);
        count += (word & bit) == 0;
        word |= bit;
      }
    members_.swap(previous_);
    step = (step + steps - 1) % steps;
    --at;
  }
  int state = 0;
  while (members_[std::size_t(state >> 6)] == 0) state += 64;
  state += std::countr_zero(members_[std::size_t(state >> 6)]);
  // Every survivor passes through `state` at step `at`: the bits from the
  // last given out up to it are final.
  const int n = int(at - given_ + 1);
  for (int i = n - 1; i >= 0; --i) {
    settled_[std::size_t(settledCount_ + i)] = std::uint8_t((state >> (phases_ >> 1)) & 1);
    if (i > 0) state = predecessor(step, state);
    step = (step + steps - 1) % steps;
  }
  settledCount_ += n;
  given_ = at + 1;
}

}  // namespace dsp
