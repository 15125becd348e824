#pragma once
// QPSK's fine frequency fix and drift search, from the fourth power of the
// symbols (before the phase loop) over the last 256 of them. Its line
// shows the carrier's offset to a few hundredths of a hertz; a station
// drifting away from a loop that lost it smears that line, and trial drift
// rates straighten it again. Hands back a move of the carrier, and keeps
// the drift found, which the carrier then follows ahead of the loop.
#include <array>
#include <complex>
#include <optional>

#include "fft.h"

namespace dsp {

class DriftSearch {
 public:
  // What the search needs to know of the receiver at each symbol.
  struct Context {
    bool held = false;    // a station is there, or was just found
    double mixerHz = 0;   // where the mixer is
    bool fading = false;  // the path is known to fade
    bool clear = false;   // the station stands well over the floor
    double seconds = 0;   // the time now
  };
  struct Move {
    double offsetHz;     // the carrier moves by this
    double hzPerSecond;  // and drifts by this much more
  };

  void configure(double baud);
  void reset();
  // The station is new: its line is looked for afresh.
  void restart() { fourthCount_ = 0; }
  // A drift found no longer applies.
  void forget();
  // Each symbol before the phase loop.
  std::optional<Move> push(std::complex<float> y, const Context& at);
  // The drift followed ahead of the loop, hertz a symbol.
  double drift() const { return drift_; }

 private:
  // The fourth power's line over the last n symbols, in bins fourthStep
  // apart: the strongest bin and its power; returns all bins' power.
  double scanLine(int n, double fourthStep, double& best, int& bestK);
  std::optional<Move> findDrift(int n, const Context& at);
  // Where the line found puts the station, and whether an earlier look
  // confirms its drift.
  std::optional<Move> confirm(const Context& at, int m, int bestK, int bestRate, double memory);
  // The strongest line over the last m symbols at any trial drift rate.
  void searchRates(int m, double& best, int& bestK, int& bestRate);
  Move move(double offsetHz, double hzPerSecond);

  double baud_ = 31.25;
  static constexpr int kFourthSize = 256;
  static constexpr int kFourthEvery = 32;  // symbols between looks at its line
  std::array<std::complex<float>, kFourthSize> fourth_{};
  static constexpr int kFourthBins = 75;  // 1.5 Hz either side of the carrier at PSK31
  std::array<double, 2 * kFourthBins + 1> fourthPower_{};
  int fourthPos_ = 0;
  long fourthCount_ = 0;
  static constexpr int kDriftSize = 256;
  Fft driftFft_{kDriftSize};
  std::array<std::complex<float>, kDriftSize> driftStep_{}, driftChirped_{};
  double drift_ = 0;  // hertz a symbol
  struct DriftLine {  // where a look saw the station, and when
    double atHz = 0, hzPerSecond = 0, seconds = 0;
    bool found = false;
  };
  static constexpr int kDriftLooks = 2 * kFourthSize / kFourthEvery;  // two windows at PSK124
  std::array<DriftLine, kDriftLooks> driftLooks_{};
  int driftLook_ = 0, driftSkips_ = 0;
  const DriftLine* latestLook(double now, double age, double memory) const;
  void record(const DriftLine& look);
};

}  // namespace dsp
