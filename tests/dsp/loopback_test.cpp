// Text through the transmitter, the test channel and the receiver, at
// the conditions of a real contact: receiver started on noise, AFC and
// squelch on. A few fixed-seed points; cer_table measures the full tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "rx_harness.h"

namespace {

using dsp::Fading;
using dsp::Modulation;
using dsp::Rate;

struct Point {
  const char* name;
  dsp::Mode mode;
  double snrDb;
  double offsetHz;
  double ppm;
  Fading fading;
  std::size_t chars;
  double maxCer;
};

dsp::Mode Bpsk(Rate r) { return {r, Modulation::Bpsk, 5, false}; }
dsp::Mode Qpsk(Rate r, int k, bool reverse = false) { return {r, Modulation::Qpsk, k, reverse}; }

class LoopbackTest : public ::testing::TestWithParam<Point> {};

TEST_P(LoopbackTest, CopiesWithinTheCharacterErrorRate) {
  const Point& p = GetParam();
  const std::string sent = rxtest::TextOf(p.chars);
  dsp::Receiver rx;
  rxtest::Run run;
  run.mode = p.mode;
  run.snrDb = p.snrDb;
  run.offsetHz = p.offsetHz;
  run.ppm = p.ppm;
  run.fading = p.fading;
  run.chars = p.chars;
  const std::string got = rxtest::Loopback(run, sent, rx);
  const double cer = dsp::CharacterErrorRate(sent, got);
  EXPECT_LE(cer, p.maxCer) << "received: " << got;
}

// Near QPSK's threshold the loop's frequency term used to take every wrong
// decision's phase error in and walk off now and then: QPSK62 K9 at
// -12.5 dB lost 3 to 7 % on each of these channels (now 0.5 to 3 %). One
// channel alone says little there; their mean does.
TEST(Loopback, QpskNearThresholdOverSeveralChannels) {
  const std::string sent = rxtest::TextOf(2000);
  double sum = 0;
  const std::uint64_t seeds[] = {1, 2, 3, 4};
  for (const auto seed : seeds) {
    dsp::Receiver rx;
    rxtest::Run run;
    run.mode = Qpsk(Rate::Psk62, 9);
    run.snrDb = -12.5;
    run.offsetHz = 20;
    run.ppm = 200;
    run.chars = sent.size();
    run.seed = seed;
    sum += dsp::CharacterErrorRate(sent, rxtest::Loopback(run, sent, rx));
  }
  EXPECT_LE(sum / std::size(seeds), 0.03);
}

// SNR in 3000 Hz. The weak points sit at the goals (BPSK31 and QPSK31 K5 2 % at
// -12.5 dB) or, for QPSK9, near its threshold, where finding the station
// decides; every rate and code copies a few dB above its threshold.
INSTANTIATE_TEST_SUITE_P(
    Points, LoopbackTest,
    ::testing::Values(Point{"Bpsk31Weak", Bpsk(Rate::Psk31), -12.5, 20, 200, Fading::None, 600, 0.03},
                      Point{"Bpsk31", Bpsk(Rate::Psk31), -10, -20, -200, Fading::None, 400, 0.01},
                      Point{"Bpsk16", Bpsk(Rate::Psk16), -12, 20, 200, Fading::None, 150, 0.02},
                      Point{"Bpsk21", Bpsk(Rate::Psk21), -11, -15, 200, Fading::None, 200, 0.02},
                      Point{"Bpsk42", Bpsk(Rate::Psk42), -8, 20, 200, Fading::None, 300, 0.02},
                      Point{"Bpsk62", Bpsk(Rate::Psk62), -6, 20, -200, Fading::None, 300, 0.02},
                      Point{"Bpsk124", Bpsk(Rate::Psk124), -3, 20, 200, Fading::None, 400, 0.02},
                      Point{"Qpsk31K5", Qpsk(Rate::Psk31, 5), -9, 20, 200, Fading::None, 300, 0.02},
                      Point{"Qpsk31K5Weak", Qpsk(Rate::Psk31, 5), -12.5, 20, 200, Fading::None, 600, 0.02},
                      Point{"Qpsk31K9", Qpsk(Rate::Psk31, 9), -10, 20, 200, Fading::None, 300, 0.02},
                      Point{"Qpsk31K5Long", Qpsk(Rate::Psk31, 5), -10, 20, 200, Fading::None, 2000, 0.01},
                      Point{"Qpsk31K9Weak", Qpsk(Rate::Psk31, 9), -14, 20, 200, Fading::None, 600, 0.06},
                      Point{"Qpsk42K9Weak", Qpsk(Rate::Psk42, 9), -12, -20, 200, Fading::None, 600, 0.03},
                      Point{"Qpsk62K7Reverse", Qpsk(Rate::Psk62, 7, true), -6, -20, 200, Fading::None, 300,
                            0.02},
                      Point{"Qpsk124K8", Qpsk(Rate::Psk124, 8), -2, 20, 200, Fading::None, 400, 0.02},
                      Point{"Bpsk31Fading", Bpsk(Rate::Psk31), 10, 20, 200, Fading::Moderate, 300, 0.08}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
