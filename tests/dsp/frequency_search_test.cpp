// The search for a carrier on tones alone: QPSK reversals are two tones
// half the symbol rate either side of the carrier, a BPSK steady carrier
// one; the search hands back a jump onto the carrier, not onto either
// tone, and none on noise alone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <random>

#include "frequency_search.h"
#include "pulse_filters.h"

namespace {

struct Case {
  const char* what;
  dsp::Modulation modulation;
  int tones;         // 0: noise alone; 1: the carrier; 2: reversals
  double offsetHz;   // of the carrier from the mixer
  double amplitude = 0.7;  // of each tone, against noise of 0.3 (RMS) a part
};

// The first jump in ten seconds of PSK31 at 500 samples a second.
std::optional<double> Search(const Case& k) {
  constexpr double kRate = 500, kBaud = 31.25;
  const dsp::PulseFilters filters;
  dsp::FrequencySearch search;
  search.configure(k.modulation, dsp::kSampleRate / int(kRate), filters.wide());
  search.reset();
  std::mt19937 random(3);
  std::normal_distribution<float> gauss(0.0f, 0.3f);
  const dsp::FrequencySearch::Context idle{0, 40, 0, 1000};
  for (int n = 0; n < 10 * int(kRate); ++n) {
    const double t = n / kRate;
    std::complex<double> x{};
    if (k.tones == 1) x = std::polar(1.0, 2 * std::numbers::pi * k.offsetHz * t);
    if (k.tones == 2)
      for (const double side : {-kBaud / 2, kBaud / 2})
        x += std::polar(k.amplitude, 2 * std::numbers::pi * (k.offsetHz + side) * t);
    search.push(std::complex<float>(x) + std::complex<float>(gauss(random), gauss(random)));
    if (const auto jump = search.step(false, idle)) return jump->offsetHz;
  }
  return std::nullopt;
}

TEST(FrequencySearch, FindsTheCarrierBetweenTwoTones) {
  const Case cases[] = {
      {"QPSK reversals 7.3 Hz up", dsp::Modulation::Qpsk, 2, 7.3},
      {"QPSK reversals 21 Hz down", dsp::Modulation::Qpsk, 2, -21.0},
      {"QPSK reversals 33.6 Hz up", dsp::Modulation::Qpsk, 2, 33.6},
      // Weak: the tones themselves stand out where the fourth power's line
      // is lost in the noise it raises.
      {"QPSK weak reversals 9.1 Hz down", dsp::Modulation::Qpsk, 2, -9.1, 0.1},
      {"BPSK carrier 12.4 Hz up", dsp::Modulation::Bpsk, 1, 12.4},
      {"BPSK carrier 30 Hz down", dsp::Modulation::Bpsk, 1, -30.0},
      {"QPSK noise alone", dsp::Modulation::Qpsk, 0, 0},
      {"BPSK noise alone", dsp::Modulation::Bpsk, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::optional<double> jump = Search(k);
    if (k.tones == 0) {
      EXPECT_FALSE(jump) << *jump;
      continue;
    }
    ASSERT_TRUE(jump);
    EXPECT_NEAR(*jump, k.offsetHz, 0.3);
  }
}

}  // namespace
