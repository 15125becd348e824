#pragma once
// Values that the status frames set and the spectrum, pointer and mode
// controls read.
struct ReceiveState {
  double CarrierFreq = 0;  // hertz, from the last status frame
  bool OnAir = false;      // the last status frame reported transmitting
  double RateFactor = 0;   // 8.0 from start-up (multi-mode only)
  double ModeFactor = 0;   // chosen with the PSK rate (multi-mode only)
};
