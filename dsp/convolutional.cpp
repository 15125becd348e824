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
  reset();
}

void ViterbiDecoder::reset() {
  // The sender's state and the carrier's phase are unknown: every state
  // starts equal.
  std::fill(metrics_.begin(), metrics_.end(), 0.0f);
  std::fill(decisions_.begin(), decisions_.end(), 0);
  head_ = 0;
  filled_ = 0;
}

std::optional<bool> ViterbiDecoder::push(float soft0, float soft1) {
  // A value that is not a number would poison every path for good: read
  // it as an erasure.
  if (!std::isfinite(soft0)) soft0 = 0;
  if (!std::isfinite(soft1)) soft1 = 0;
  // Correlation metric: a branch gains the soft value where it expects a 1
  // and loses it where it expects a 0.
  const std::array<float, 4> branch{-soft0 - soft1, -soft0 + soft1, soft0 - soft1, soft0 + soft1};
  return advance([&](int pair, int, int) { return branch[std::size_t(pair)]; });
}

std::optional<bool> ViterbiDecoder::pushSymbol(const SymbolBranches& branch) {
  SymbolBranches b = branch;
  for (float& v : b)
    if (!std::isfinite(v)) v = 0;
  return advance([&](int, int from, int to) { return b[std::size_t(from * 4 + to)]; });
}

template <class Branch>
std::optional<bool> ViterbiDecoder::advance(const Branch& branch) {
  // What a quarter-turn slip of the carrier costs a path, in nats: a path
  // that cannot slip loses every symbol after one. Set by measurement: a
  // lower cost follows fading better, a higher one copies better in steady
  // noise.
  constexpr float kSlipCost = 3.0f;
  constexpr int kSlipOf[3] = {0, 1, -1};
  const int slips = phases_ == 4 ? 3 : 1;
  const int top = code_.constraintLength - 1;
  const int mask = phases_ - 1;
  const std::size_t states = metrics_.size();
  std::uint8_t* decision = &decisions_[std::size_t(head_) * states];
  float best = -std::numeric_limits<float>::infinity();
  int bestState = 0;
  for (int ns = 0; ns < codeStates_; ++ns) {
    for (int to = 0; to < phases_; ++to) {
      float top1 = -std::numeric_limits<float>::infinity();
      std::uint8_t choice = 0;
      for (int x = 0; x < 2; ++x) {
        const int r = ns | (x << top);
        const int pair = outputs_[std::size_t(r)];
        const int step = stepOfPair_[std::size_t(pair)];
        for (int slip = 0; slip < slips; ++slip) {
          const int from = (to - step - kSlipOf[slip]) & mask;
          const float m = metrics_[std::size_t((r >> 1) * phases_ + from)] + branch(pair, from, to) -
                          (slip ? kSlipCost : 0.0f);
          if (m > top1) top1 = m, choice = std::uint8_t(x | slip << 1);
        }
      }
      const int s = ns * phases_ + to;
      next_[std::size_t(s)] = top1;
      decision[s] = choice;
      if (top1 > best) best = top1, bestState = s;
    }
  }
  for (std::size_t s = 0; s < states; ++s) metrics_[s] = next_[s] - best;  // keeps the numbers small

  const int steps = depth_ + 1;
  const int newest = head_;
  head_ = (head_ + 1) % steps;
  if (filled_ < steps) ++filled_;
  if (filled_ < steps) return std::nullopt;

  int code = bestState / phases_, phase = bestState & mask;
  int step = newest;
  for (int i = 0; i < depth_; ++i) {
    const std::uint8_t d = decisions_[std::size_t(step) * states + std::size_t(code * phases_ + phase)];
    const int r = code | ((d & 1) << top);
    phase = (phase - stepOfPair_[outputs_[std::size_t(r)]] - kSlipOf[d >> 1]) & mask;
    code = r >> 1;
    step = (step + steps - 1) % steps;
  }
  return (code & 1) != 0;
}

}  // namespace dsp
