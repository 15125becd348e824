#pragma once
// The modem's 512-bin spectrum frames as waterfall lines: the bins in the
// order the spectrum draws them, left to right, and the frequencies they
// stand for in the view the modem was asked for.
#include <cstdint>

struct BoardSpectrumLayout {
  double firstHz;  // bin 0 of the line
  double binHz;
};

// wide: the 4 kHz view; singleModeScale: the single-mode firmware's scales
// (7.8 Hz a bin wide, 1 Hz a bin narrow); carrierHz and modeFactor place the
// narrow view around the carrier.
BoardSpectrumLayout BoardLayout(bool wide, bool singleModeScale, double carrierHz, double modeFactor);

// A frame as the spectrum store holds it (twice the level bytes) into a line
// of 512 level bytes, left to right.
void BoardLine(const std::int32_t* frame, std::uint8_t* line);
