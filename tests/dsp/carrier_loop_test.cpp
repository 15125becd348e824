// The carrier loop's gains under the conditions that choose them: wide
// while pulling in, narrow near threshold, kept wide on a station held
// well over its threshold (the same width in hertz at every QPSK rate),
// never wide on a fading path or once the signal has dropped.
#include <gtest/gtest.h>

#include <numbers>

#include "carrier_loop.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kPsk31 = 31.25, kPsk124 = 125.0;

struct Case {
  const char* what;
  dsp::LoopConditions c;
  double phase, frequency, ramp, clip, turn, quarter;
};

TEST(LoopGains, FollowTheConditions) {
  // {qpsk, baud, overFloor, fadingShare, fadingKnown, held, present, heldSymbols, afc}
  const Case cases[] = {
      {"BPSK pulling in", {false, kPsk31, 0, 0, false, false, false, 0, true}, 0.2, 0.015, 2e-4, kPi, 0, 0},
      {"BPSK held near threshold", {false, kPsk31, 3, 0, true, true, true, 1000, true}, 0.07, 0.0025, 1e-5, kPi, 0, 0},
      {"BPSK held well over, steady", {false, kPsk31, 12, 0, true, true, true, 1000, true}, 0.3, 0.045, 1e-4, kPi, 0, 0},
      {"BPSK held well over, fading", {false, kPsk31, 12, 1, true, true, true, 1000, true}, 0.07, 0.0025, 1e-5, kPi, 0,
       0},
      {"BPSK well over, signal dropped", {false, kPsk31, 12, 0, true, true, false, 1000, true}, 0.07, 0.0025, 1e-5, kPi,
       0, 0},
      {"BPSK strong", {false, kPsk31, 40, 0, true, true, true, 1000, true}, 0.07, 0.0025, 1e-5, kPi, 1, 0},
      {"QPSK pulling in at threshold", {true, kPsk31, 2.5, 0, false, false, false, 0, true}, 0.12, 0.006, 0, 0.2, 0,
       0},
      {"QPSK held at threshold", {true, kPsk31, 2.5, 0, true, true, true, 1000, true}, 0.07, 0.001, 0, 0.2, 0, 0},
      {"QPSK31 held 12x the floor", {true, kPsk31, 12, 0, true, true, true, 1000, true}, 0.185, 0.02375, 1e-5,
       0.2 + (kPi / 4 - 0.2) * 0.5, 0, 0},
      {"QPSK124 held 12x the floor", {true, kPsk124, 12, 0, true, true, true, 1000, true}, 0.075, 0.0028125, 1e-5,
       kPi / 4, 0, 0},
      {"QPSK strong, path known", {true, kPsk31, 40, 0, true, true, true, 1000, true}, 0.07, 0.0025, 1e-5, kPi / 4, 1,
       1},
      {"QPSK very strong, just held", {true, kPsk31, 200, 0, true, true, true, 0, true}, 0.2, 0.015, 2e-4, kPi / 4, 1,
       1},
      {"QPSK very strong, settled", {true, kPsk31, 200, 0, true, true, true, 1000, true}, 0.07, 0.0025, 1e-5, kPi / 4,
       1, 0},
      {"QPSK path not yet known", {true, kPsk31, 12, 0, false, true, true, 1000, true}, 0.185, 0.02375, 1e-5,
       0.2 + (kPi / 4 - 0.2) * 0.5, 0, 0.5},
      {"QPSK strong, AFC off", {true, kPsk31, 40, 0, true, true, true, 1000, false}, 0.07, 0.0025, 1e-5, kPi / 4, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const dsp::LoopGains g = dsp::LoopGainsFor(k.c);
    EXPECT_NEAR(g.phase, k.phase, 1e-9);
    EXPECT_NEAR(g.frequency, k.frequency, 1e-9);
    EXPECT_NEAR(g.ramp, k.ramp, 1e-12);
    EXPECT_NEAR(g.frequencyClip, k.clip, 1e-9);
    EXPECT_NEAR(g.turn, k.turn, 1e-9);
    EXPECT_NEAR(g.quarter, k.quarter, 1e-9);
  }
}

// QPSK's wide loop on a station held well over its threshold is as wide in
// hertz at every rate that reaches it: a drift is hertz a second.
TEST(LoopGains, QpskMidLoopIsTheSameWidthInHertzAtEveryRate) {
  for (const double baud : {62.5, 125.0}) {
    const dsp::LoopConditions slow{true, kPsk31, 16, 0, true, true, true, 1000, true};
    dsp::LoopConditions fast = slow;
    fast.baud = baud;
    EXPECT_NEAR(dsp::LoopGainsFor(fast).phase * baud, dsp::LoopGainsFor(slow).phase * kPsk31, 1e-9) << baud;
  }
}

}  // namespace
