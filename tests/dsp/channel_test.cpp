// The test channel: SNR as defined for the modem's figures, clock error,
// carrier offset, Watterson fading and several stations on one band.
#include "channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tone_frequency.h"
#include "transmitter.h"

namespace dsp {
namespace {

// A steady tone as a station.
SampleSource Tone(double hz, double amplitude = 1.0) {
  // The lambda's captures are const copies, so the phase sits behind a shared pointer: it can
  // advance from call to call and carries on across block edges. Copies of one source share that
  // phase.
  auto phase = std::make_shared<double>(0.0);
  return [=](std::span<float> out) {
    for (float& x : out) {
      x = float(amplitude * std::sin(*phase));
      *phase = std::fmod(*phase + 2.0 * std::numbers::pi * hz / kSampleRate, 2.0 * std::numbers::pi);
    }
  };
}

// Feeds the channel in blocks of 1000 samples, the last one shorter when n is not a multiple: 2500
// samples go as 1000, 1000 and 500.
std::vector<float> Listen(Channel& channel, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; i += 1000)
    channel.process(std::span<float>(out).subspan(i, std::min<std::size_t>(1000, n - i)));
  return out;
}

TEST(Channel, SnrIsTextPowerOverNoiseInThreeKilohertz) {
  const std::string text =
      "The quick brown fox jumps over the lazy dog. Q1ABC de Q2XYZ, your signal is 599, name Sam, "
      "qth near the river. How copy? Back to you.\r\n";
  const struct {
    Mode mode;
    double snrDb;
  } cases[] = {
      {Mode{Rate::Psk31, Modulation::Bpsk, 5, false}, -12.5},
      {Mode{Rate::Psk62, Modulation::Qpsk, 9, false}, -3.0},
      {Mode{Rate::Psk124, Modulation::Bpsk, 5, false}, 10.0},
  };
  for (const auto& c : cases) {
    Transmitter tx;
    tx.configure(c.mode);
    const std::vector<float> signal = RenderText(c.mode, text, 1000);
    Channel channel(42);
    channel.addStation({PlayBuffer(signal)});
    channel.setSnr(c.snrDb, TextPower(c.mode));
    const std::vector<float> out = Listen(channel, signal.size());
    std::vector<float> noise(out.size());
    // Subtracting works only because this station has no offset, clock error, fading or gain
    // change, so the channel passes its samples through unaltered and the remainder is noise.
    for (std::size_t i = 0; i < out.size(); ++i) noise[i] = out[i] - signal[i];
    // This over's own text part: after the preamble, before flush and postamble.
    const std::size_t n = std::size_t(Info(c.mode.rate).symbolSamples);
    const std::size_t begin = std::size_t(tx.preambleSymbols() + 1) * n;
    // Drops as many symbols for the postamble as were skipped for the preamble, plus the flush
    // symbols. Counting these in would measure the power of something other than text.
    const std::size_t end = signal.size() - std::size_t(tx.preambleSymbols() + 1 + tx.flushSymbols()) * n;
    const double textPower = PowerOf(std::span<const float>(signal).subspan(begin, end - begin));
    // The noise power covers the full 0 to 4000 Hz, so it is scaled to 3000 Hz first. Text power
    // 0.1 over total noise 0.4 gives 0.1 / 0.3, or -4.8 dB.
    const double measured = 10 * std::log10(textPower / (PowerOf(noise) * 3000.0 / 4000.0));
    EXPECT_NEAR(measured, c.snrDb, 0.2) << Info(c.mode.rate).name;

    // White: 3000 of the 4000 Hz hold three quarters of the noise.
    const std::vector<double> spectrum = PowerSpectrum(noise);
    double below = 0, total = 0;
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
      total += spectrum[k];
      // Bins are 8000 / 8192 Hz apart, so k = 3071 is the last one counted as below 3000 Hz.
      // Cross-multiplying keeps the comparison in integers.
      if (k * kSampleRate < 3000 * 8192) below += spectrum[k];
    }
    EXPECT_NEAR(below / total, 0.75, 0.01);
  }
}

TEST(Channel, ClockErrorScalesTimeAndFrequency) {
  // Over the whole passband a station's power is kept: a station high in the
  // band used to lose 3.5 dB at 3400 Hz and 7 dB at 3650 Hz to the
  // resampler's filter, and so stood well below the SNR it was set to.
  const struct {
    double hz, ppm;
  } cases[] = {{1000, 200}, {1000, -200}, {1000, 1000}, {1000, -5000},
               {3400, 20},  {3650, -150}, {3800, 200},  {150, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.ppm << " ppm");
    Channel channel;
    // The station's fields go in order: source, offset in Hz, clock error in ppm, then fading and
    // gain where given.
    channel.addStation({Tone(c.hz), 0, c.ppm});
    const std::vector<float> out = Listen(channel, 8000 * 20);
    // The station's clock runs fast by ppm: its tone arrives higher.
    EXPECT_NEAR(FrequencyOf(std::span<const float>(out).subspan(8000)), c.hz * (1 + c.ppm * 1e-6), 0.01);
    // A sine of amplitude 1 has power 0.5. The tolerance is 1 %, about 0.04 dB, so even a slight
    // loss near the band edge fails.
    EXPECT_NEAR(PowerOf(std::span<const float>(out).subspan(8000)), 0.5, 0.005);
  }
}

TEST(Channel, CarrierOffsetMovesTheSignalAndKeepsItsPower) {
  for (double offset : {20.0, -35.0, 0.5}) {
    Channel channel;
    channel.addStation({Tone(1500), offset});
    const std::vector<float> out = Listen(channel, 8000 * 10);
    const auto settled = std::span<const float>(out).subspan(800);
    EXPECT_NEAR(FrequencyOf(settled), 1500 + offset, 0.01) << offset;
    EXPECT_NEAR(PowerOf(settled), 0.5, 0.005) << offset;
  }
}

TEST(Channel, DriftMovesTheOffsetSteadily) {
  for (double drift : {1.0, -0.25}) {
    Channel channel;
    Station station{Tone(1000), 10.0};
    station.driftHzPerSecond = drift;
    channel.addStation(station);
    const std::vector<float> out = Listen(channel, 8000 * 21);
    for (int second : {1, 10, 20}) {
      // Half a second centred on the given second: for second 1, samples 6000 to 9999. With a
      // steady drift the mean frequency over the window is the one at its centre, 1011 Hz for a
      // drift of 1.
      const auto window = std::span<const float>(out).subspan(std::size_t(second) * 8000 - 2000, 4000);
      EXPECT_NEAR(FrequencyOf(window), 1010 + drift * second, 0.02) << drift << " after " << second << " s";
    }
  }
}

TEST(Channel, OutputDoesNotDependOnHowItIsCutIntoBlocks) {
  const std::vector<float> a = RenderText(Mode{}, "first", 800), b = RenderText(Mode{}, "second", 1600);
  // Each call builds a new channel with the same seed and fresh sources, so only the block size
  // differs between runs. Noise and fading are both on, so their random draws must not depend on
  // the cuts either.
  const auto listen = [&](std::size_t blockSize) {
    Channel channel(9);
    channel.addStation({PlayBuffer(a), 12.0, 300.0, Fading::Moderate});
    channel.addStation({PlayBuffer(b), -3.0, -100.0, Fading::None, 0.7});
    channel.setSnr(0, 0.4);
    std::vector<float> out(24000);
    for (std::size_t i = 0; i < out.size(); i += blockSize)
      channel.process(std::span<float>(out).subspan(i, std::min(blockSize, out.size() - i)));
    return out;
  };
  const std::vector<float> whole = listen(8000);
  // Equality is exact, to the last bit. Blocks of 37 and 256 do not divide 24000, so these runs
  // also end on a short block.
  for (std::size_t size : {1, 37, 256}) EXPECT_EQ(listen(size), whole) << size;
}

TEST(Channel, StationsAddAtTheirGains) {
  Channel channel;
  const std::vector<float> a = RenderText(Mode{}, "first", 800), b = RenderText(Mode{}, "second", 1600);
  channel.addStation({PlayBuffer(a)});
  channel.addStation({PlayBuffer(b), 0, 0, Fading::None, 0.5});
  // The extra 100 samples run past the end of both buffers, where the expected sum is zero. No SNR
  // is set, so any noise would fail the comparison too.
  const std::vector<float> out = Listen(channel, std::max(a.size(), b.size()) + 100);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float expected = (i < a.size() ? a[i] : 0.0f) + 0.5f * (i < b.size() ? b[i] : 0.0f);
    ASSERT_FLOAT_EQ(out[i], expected) << i;
  }
}

TEST(Channel, FadingPathsHaveTheProfilesDopplerSpreadAndMeanPower) {
  for (Fading fading : {Fading::Good, Fading::Moderate, Fading::Poor}) {
    const FadingProfile profile = ProfileOf(fading);
    RayleighPath path(profile.dopplerSpreadHz, 0.5, 7);
    // Gains every 10 ms for 400 / spread seconds.
    const std::size_t every = 80, count = std::size_t(400.0 / profile.dopplerSpreadHz * 100);
    std::vector<std::complex<float>> g(count);
    for (auto& v : g) {
      v = path.next();
      for (std::size_t i = 1; i < every; ++i) path.next();
    }
    double power = 0;
    for (const auto& v : g) power += std::norm(v);
    power /= double(count);
    EXPECT_NEAR(power, 0.5, 0.06) << profile.dopplerSpreadHz;
    // A Gaussian Doppler spectrum of sigma s correlates exp(-2 pi^2 s^2 t^2)
    // after t; read s back at t = 1 / (2 pi s).
    const double sigma = profile.dopplerSpreadHz / 2;
    // The lag is in steps of 10 ms. A spread of 0.5 Hz has sigma 0.25 and gives 63.7, rounded to
    // 64. Here the correlation should be near exp(-1/2), about 0.61, well away from both 0 and 1,
    // where the logarithm would magnify errors.
    const std::size_t lag = std::size_t(std::lround(100.0 / (2 * std::numbers::pi * sigma)));
    // Time is taken back from the rounded lag, so the rounding does not bias the measured spread.
    const double t = double(lag) / 100.0;
    std::complex<double> sum{0, 0};
    double norm = 0;
    for (std::size_t i = 0; i + lag < count; ++i) {
      sum += std::complex<double>(g[i + lag]) * std::conj(std::complex<double>(g[i]));
      norm += std::norm(g[i]);
    }
    const double rho = std::abs(sum) / norm;
    // Solves the correlation formula for sigma and doubles it, as the spread is two sigma. With t
    // = 0.64 and rho = 0.607 this gives about 0.50 Hz.
    const double measured = 2 * std::sqrt(-std::log(rho) / (2 * std::numbers::pi * std::numbers::pi * t * t));
    EXPECT_NEAR(measured, profile.dopplerSpreadHz, 0.2 * profile.dopplerSpreadHz) << profile.dopplerSpreadHz;
  }
}

TEST(Channel, FadedSignalKeepsItsMeanPower) {
  Channel channel(3);
  channel.addStation({Tone(1200), 0, 0, Fading::Poor});
  // Ten minutes, because the mean power settles only after many fades; a short stretch could lie
  // mostly within a peak or a dip.
  const std::vector<float> out = Listen(channel, 8000 * 600);
  EXPECT_NEAR(PowerOf(std::span<const float>(out).subspan(8000)), 0.5, 0.05);
  // And it does fade: one-second powers spread over more than 10 dB.
  double low = 1e9, high = 0;
  // Starts at second 1 to leave out the same first second as the mean above.
  for (std::size_t s = 1; s < 600; ++s) {
    const double p = PowerOf(std::span<const float>(out).subspan(s * 8000, 8000));
    low = std::min(low, p), high = std::max(high, p);
  }
  EXPECT_GT(10 * std::log10(high / low), 10.0);
}

}  // namespace
}  // namespace dsp
