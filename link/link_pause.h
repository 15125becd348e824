#pragma once
// The real length of a LinkPause: one microsecond a step, on a steady clock.
#include <chrono>

namespace modem {

inline void SpinMicroseconds(int steps) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(steps);
  while (std::chrono::steady_clock::now() < end) {
  }
}

}  // namespace modem
