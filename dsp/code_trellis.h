#pragma once
// How well a QPSK code explains the pairs received: the code's trellis
// follows them with soft costs (each received bit a path disagrees with,
// as sure as it came) and keeps no survivors. The best path's growth with
// each pair is what that pair leaves unexplained: known at once, with no
// decoder's traceback to wait for. Under the right code it grows slowly;
// under another code, or on noise, faster.
//
//   dsp::CodeTrellis trellis;
//   trellis.setCode(dsp::CodeFor(9));
//   float left = trellis.push(soft0, soft1);  // of up to |soft0| + |soft1|
#include <array>
#include <cstdint>

#include "convolutional.h"

namespace dsp {

class CodeTrellis {
 public:
  void setCode(const ConvolutionalCode& code);
  void reset();
  // The pair's soft values (positive = 1, pair index (g0 << 1) | g1); what
  // the best path leaves of it unexplained.
  float push(float soft0, float soft1);
  // The best path's newest bit: a decision with no traceback behind it.
  bool newestBit() const { return (best_ & 1) != 0; }

 private:
  int states_ = 0;
  std::array<std::uint8_t, 512> pairOf_{};  // coded pair of each K-bit register
  // Per state, the least any path ending there leaves unexplained, less
  // the best state's.
  std::array<float, 256> distance_{}, next_{};
  int best_ = 0;
};

}  // namespace dsp
