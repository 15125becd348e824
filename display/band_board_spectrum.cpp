#include "band_board_spectrum.h"

#include <algorithm>

BoardSpectrumLayout BoardLayout(bool wide, bool singleModeScale, double carrierHz, double modeFactor) {
  if (wide) return {0.0, singleModeScale ? 7.8 : 7.8125};
  const double bin = singleModeScale ? 1.0 : modeFactor * 0.9765625;
  return {carrierHz - 256 * bin, bin};
}

void BoardLine(const std::int32_t* frame, std::uint8_t* line) {
  // The spectrum draws bin b at pixel (b + 256) mod 512.
  for (int x = 0; x < 512; ++x) {
    line[x] = static_cast<std::uint8_t>(std::clamp(frame[(x + 256) % 512] / 2, 0, 255));
  }
}
