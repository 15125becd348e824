#pragma once
// The test band: sixteen PSK stations of several modes, rates and codes on
// one noisy channel, and what the band decoder and a lone receiver make
// of each.
#include <cstdint>
#include <string>
#include <vector>

#include "modes.h"

namespace band {

struct StationPlan {
  dsp::Mode mode{};
  double hz = 1000;  // carrier at its start
  double snrDb = 0;  // in 3000 Hz, while it sends text
  double ppm = 0;    // its sound card's clock error
  double driftHzPerSecond = 0;
  double startSeconds = 0;
  double sendSeconds = 30;  // how long its text lasts, roughly
  std::string call;
  bool imd = false;  // a third-order product pair some 20 dB down
};

// The sixteen stations of the test band.
std::vector<StationPlan> TestBand();

struct Band {
  std::vector<float> audio;
  std::vector<std::string> texts;  // what each station sent
  std::vector<double> textStarts;  // seconds: where its first character begins, roughly
  double noiseVariance = 0;
};

// All stations, or only station `only` (>= 0), with the same noise.
Band Render(const std::vector<StationPlan>& plan, std::uint64_t seed, int only = -1, double snrShiftDb = 0);

// The text a station sends: a CQ with its call, then plain English.
std::string StationText(const StationPlan& station);

// The carrier of a station at a time (it drifts from its start).
double CarrierAt(const StationPlan& station, double seconds);

// Applies a third-order product pair to a real PSK signal at carrierHz:
// z + a|z|^2 z on its analytic form, a = -0.4 (about 20 dB down).
std::vector<float> WithImd(const std::vector<float>& signal, double carrierHz, double a = -0.4);

}  // namespace band
