#include "code_trellis.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace dsp {

void CodeTrellis::setCode(const ConvolutionalCode& code) {
  states_ = 1 << (code.constraintLength - 1);
  for (std::uint32_t r = 0; r < 2u * std::uint32_t(states_); ++r)
    pairOf_[r] = std::uint8_t((std::popcount(r & code.generator0) & 1) << 1 | (std::popcount(r & code.generator1) & 1));
  reset();
}

void CodeTrellis::reset() {
  distance_.fill(0);
  best_ = 0;
}

float CodeTrellis::push(float soft0, float soft1) {
  // What each coded pair would leave unexplained.
  std::array<float, 4> cost{};
  for (int p = 0; p < 4; ++p)
    cost[std::size_t(p)] = (((p & 2) != 0) == (soft0 > 0) ? 0 : std::abs(soft0)) +
                           (((p & 1) != 0) == (soft1 > 0) ? 0 : std::abs(soft1));
  // Each state's best path: from either predecessor (the register's oldest
  // bit), plus what this pair leaves unexplained.
  float least = 1e30f;
  for (int s = 0; s < states_; ++s) {
    const float a = distance_[std::size_t(s >> 1)] + cost[pairOf_[std::size_t(s)]];
    const float b = distance_[std::size_t((states_ | s) >> 1)] + cost[pairOf_[std::size_t(states_ | s)]];
    const float d = std::min(a, b);
    next_[std::size_t(s)] = d;
    if (d < least) least = d, best_ = s;
  }
  // The best path's distance never falls: what it grew by is what this
  // pair left unexplained (any path reaches any state within K - 1 pairs,
  // so the spread stays small).
  for (int s = 0; s < states_; ++s) distance_[std::size_t(s)] = next_[std::size_t(s)] - least;
  return least;
}

}  // namespace dsp
