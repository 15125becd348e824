// The receiver's own behaviour: scope bytes, squelch and DCD, AFC pull-in
// and drift, stream splits, uploaded filters, the input level.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "decimator.h"
#include "rx_harness.h"

namespace {

using dsp::Modulation;
using dsp::Rate;
constexpr double kPi = std::numbers::pi;

std::vector<float> Noise(double seconds, double variance, std::uint64_t seed) {
  dsp::Channel channel(seed);
  channel.setNoiseVariance(variance);
  std::vector<float> out(std::size_t(seconds * dsp::kSampleRate));
  channel.process(out);
  return out;
}

// A transmission with noise ahead of it, at the given SNR.
std::vector<float> Received(const dsp::Mode& mode, const std::string& text, double snrDb, double offsetHz,
                            double leadSeconds, std::uint64_t seed) {
  std::vector<float> signal = dsp::RenderText(mode, text, 1000.0 + offsetHz, 255);
  signal.insert(signal.begin(), std::size_t(leadSeconds * dsp::kSampleRate), 0.0f);
  dsp::Channel channel(seed);
  dsp::Station station;
  const std::size_t n = signal.size() + dsp::kSampleRate;
  station.source = dsp::PlayBuffer(std::move(signal));
  channel.addStation(std::move(station));
  channel.setSnr(snrDb, dsp::TextPower(mode, 255));
  std::vector<float> out(n);
  channel.process(out);
  return out;
}

// Symbols from the end of the noise lead until DCD opens, fed in small
// blocks; negative if it opened on the noise, never set if it never opened.
std::optional<double> SymbolsUntilDcd(const dsp::Mode& mode, const std::vector<float>& in, double leadSeconds) {
  dsp::Receiver rx;
  rx.setMode(mode);
  rx.setCarrier(1000);
  rxtest::Collect sink;
  const std::size_t block = 32;
  for (std::size_t at = 0; at + block <= in.size(); at += block) {
    rx.process(std::span(in).subspan(at, block), sink);
    if (rx.dcd()) return (double(at + block) - leadSeconds * dsp::kSampleRate) / 256.0;
  }
  return std::nullopt;
}

TEST(ScopeByte, PhaseInTheConsolesScale) {
  struct Case {
    double phase;
    int byte;
  };
  // 120 steps a turn, 128 the reference; never an escape code (0..5).
  for (const Case c : {Case{0, 128}, Case{kPi / 2, 158}, Case{-kPi / 2, 98}, Case{kPi / 6, 138},
                       Case{2 * kPi, 128}, Case{kPi - 0.01, 188}})
    EXPECT_EQ(dsp::ScopeByte(c.phase), c.byte) << c.phase;
}

TEST(Receiver, CleanSignalHoldsTheScopeNeedleOnTheReferenceAxis) {
  for (const auto modulation : {Modulation::Bpsk, Modulation::Qpsk}) {
    const dsp::Mode mode{Rate::Psk31, modulation, 5, false};
    const auto in = Received(mode, rxtest::TextOf(60), 30, 3, 1, 3);
    dsp::Receiver rx;
    rx.setMode(mode);
    rx.setCarrier(1000);
    rxtest::Collect sink;
    rx.process(in, sink);
    ASSERT_GT(sink.scope.size(), 400u);
    // Skip acquisition and the tail of noise after the signal.
    int off = 0, counted = 0;
    for (std::size_t i = 150; i < sink.scope.size() - 80; ++i, ++counted)
      if (std::abs(int(sink.scope[i]) - 128) > 4) ++off;
    EXPECT_LT(off, counted / 50) << (modulation == Modulation::Bpsk ? "BPSK" : "QPSK");
  }
}

TEST(Receiver, NoiseAloneWithTheSquelchOnPrintsNothingAndMoniForcesItOpen) {
  for (const auto modulation : {Modulation::Bpsk, Modulation::Qpsk}) {
    const auto noise = Noise(120, 0.01, 5);
    dsp::Receiver rx;
    rx.setMode({Rate::Psk31, modulation, 5, false});
    rxtest::Collect quiet;
    rx.process(noise, quiet);
    EXPECT_EQ(quiet.text, "");
    EXPECT_FALSE(rx.dcd());

    rx.setMonitor(true);
    rxtest::Collect monitored;
    rx.process(std::span(noise).first(noise.size() / 4), monitored);
    EXPECT_GT(monitored.text.size(), 5u);
  }
}

TEST(Receiver, DcdOpensWithinTwentySymbolsOfAPreambleAtMinus10dB) {
  for (const auto modulation : {Modulation::Bpsk, Modulation::Qpsk}) {
    const dsp::Mode mode{Rate::Psk31, modulation, 5, false};
    const double lead = 3.0;
    const auto symbols = SymbolsUntilDcd(mode, Received(mode, "cq cq de q1abc", -10, 0, lead, 7), lead);
    ASSERT_TRUE(symbols) << "never opened";
    ASSERT_GT(*symbols, 0.0) << "opened on noise";
    EXPECT_LE(*symbols, 20.0) << (modulation == Modulation::Bpsk ? "BPSK" : "QPSK");
  }
}

// A station whose symbols start where the receiver's strobe meets its
// preamble's reversals at their zero crossings, at -6 dB: the timing used to
// stand still there through the whole preamble, and DCD opened only once
// the text had pulled it round (60 to 120 symbols). Starts a sixteenth of a
// symbol apart across that spot, after noise.
TEST(Receiver, DcdOpensWithinThePreambleWhereverTheStrobeMeetsIt) {
  struct Case {
    dsp::Mode mode;
    std::uint64_t seed;
  };
  const dsp::Mode bpsk{Rate::Psk31, Modulation::Bpsk, 5, false};
  const dsp::Mode k7{Rate::Psk31, Modulation::Qpsk, 7, false}, k9{Rate::Psk31, Modulation::Qpsk, 9, false};
  for (const Case c :
       {Case{bpsk, 3}, Case{bpsk, 4}, Case{k7, 2}, Case{k7, 4}, Case{k7, 5}, Case{k9, 2}, Case{k9, 4}}) {
    for (int sixteenths = 6; sixteenths <= 9; ++sixteenths) {
      SCOPED_TRACE(testing::Message() << (c.mode.modulation == Modulation::Bpsk ? "BPSK" : "QPSK") << " K"
                                      << c.mode.constraintLength << " seed " << c.seed << " start +"
                                      << sixteenths << "/16 symbol");
      const double lead = 1.5 + sixteenths * 16.0 / dsp::kSampleRate;
      const auto symbols =
          SymbolsUntilDcd(c.mode, Received(c.mode, "cq cq de q1abc q1abc pse k", -6, 0, lead, c.seed), lead);
      ASSERT_TRUE(symbols) << "never opened";
      ASSERT_GT(*symbols, 0.0) << "opened on noise";
      // The preamble is 32 symbols.
      EXPECT_LE(*symbols, 40.0);
    }
  }
}

// Where the loop settles a quarter turn off, the preamble's reversals do
// not show on the squelch's axes: the code check has to open it, and a
// check that waits for a decoder's traceback opened only well into the text
// (50-75 symbols at K9). Seeds where the reversals alone do not open it.
TEST(Receiver, QpskDcdOpensOnTheCodeWithinTheFirstSecond) {
  struct Case {
    int constraintLength;
    double snrDb;
    std::uint64_t seed;
  };
  const double lead = 3.0;
  for (const Case c : {Case{9, 0, 1}, Case{9, 0, 4}, Case{9, 0, 5}, Case{9, 5, 3}, Case{5, -3, 2}, Case{5, -3, 3}}) {
    SCOPED_TRACE(testing::Message() << "K" << c.constraintLength << " " << c.snrDb << " dB seed " << c.seed);
    const dsp::Mode mode{Rate::Psk31, Modulation::Qpsk, c.constraintLength, false};
    const auto symbols = SymbolsUntilDcd(mode, Received(mode, rxtest::TextOf(40), c.snrDb, 3, lead, c.seed), lead);
    ASSERT_TRUE(symbols) << "never opened";
    ASSERT_GT(*symbols, 0.0) << "opened on noise";
    // The preamble is 32 symbols; the text's first few symbols may pass.
    EXPECT_LE(*symbols, 40.0);
  }
}

// Operators tune up with a steady carrier: in QPSK its pairs can pass the
// code checks (all ones at K5; the first pairs out of the noise at any K),
// and it must neither open the squelch nor print. Arriving after noise it
// finds the floor already learnt, unlike one from the first sample. BPSK's squelch opens on any steady phase; it must still print
// nothing.
TEST(Receiver, ASteadyCarrierAfterNoisePrintsNothing) {
  struct Case {
    Modulation modulation;
    int k;
    double offsetHz, snrDb;
    std::uint64_t seed;
    bool staysShut;
  };
  const Case cases[] = {
      {Modulation::Qpsk, 5, 3, 10, 9, true}, {Modulation::Qpsk, 5, 0, 0, 4, true},
      {Modulation::Qpsk, 9, 3, 10, 9, true}, {Modulation::Qpsk, 9, 0, 10, 5, true},
      {Modulation::Qpsk, 9, 3, 0, 6, true},  {Modulation::Bpsk, 5, 3, 10, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.modulation == Modulation::Qpsk ? "QPSK" : "BPSK") << " K" << c.k << " "
                                    << c.offsetHz << " Hz off " << c.snrDb << " dB");
    const dsp::Mode mode{Rate::Psk31, c.modulation, c.k, false};
    const std::size_t lead = std::size_t(3 * dsp::kSampleRate);
    std::vector<float> carrier(lead + std::size_t(10 * dsp::kSampleRate), 0.0f);
    for (std::size_t i = lead; i < carrier.size(); ++i)
      carrier[i] = 0.5f * float(std::sin(2 * kPi * (1000.0 + c.offsetHz) * double(i) / dsp::kSampleRate));
    const std::size_t n = carrier.size();
    dsp::Channel channel(c.seed);
    dsp::Station station;
    station.source = dsp::PlayBuffer(std::move(carrier));
    channel.addStation(std::move(station));
    channel.setSnr(c.snrDb, 0.125);
    std::vector<float> in(n);
    channel.process(in);
    dsp::Receiver rx;
    rx.setMode(mode);
    rx.setCarrier(1000);
    rxtest::Collect sink;
    double openedAt = -1;
    for (std::size_t at = 0; at + 256 <= in.size(); at += 256) {
      rx.process(std::span(in).subspan(at, 256), sink);
      if (openedAt < 0 && rx.dcd()) openedAt = double(at) / dsp::kSampleRate;
    }
    if (c.staysShut) {
      EXPECT_LT(openedAt, 0) << "DCD opened at " << openedAt << " s";
    }
    EXPECT_EQ(sink.text, "");
  }
}

TEST(Receiver, AfcPullsInFrom25HzEitherSide) {
  // QPSK near its threshold has only its preamble's reversals to be found
  // by before the text starts.
  struct Case {
    dsp::Mode mode;
    double snrDb, maxCer;
  };
  for (const Case c : {Case{{}, -6, 0.03}, Case{{Rate::Psk31, Modulation::Qpsk, 9, false}, -14.5, 0.05}})
    for (const double offset : {25.0, -25.0}) {
      const std::string text = rxtest::TextOf(300);
      const auto in = Received(c.mode, text, c.snrDb, offset, 3, 9);
      dsp::Receiver rx;
      rx.setMode(c.mode);
      rx.setCarrier(1000);
      rxtest::Collect sink;
      rx.process(in, sink);
      EXPECT_NEAR(rx.carrier(), 1000 + offset, 0.3) << c.snrDb << " dB";
      EXPECT_LE(dsp::CharacterErrorRate(text, sink.text), c.maxCer) << c.snrDb << " dB: " << sink.text;
    }
}

// The operator clicked the station in exactly. Near QPSK's threshold the
// search for a station sees false lines now and then; the station found
// where the carrier already is must hold them off, as one moved onto
// would. (The seeds are ones where such a line once pulled it away.)
TEST(Receiver, AWeakQpskStationTunedInExactlyKeepsTheCarrier) {
  const dsp::Mode mode{Rate::Psk31, Modulation::Qpsk, 9, false};
  for (const std::uint64_t seed : {2u, 5u}) {
    const std::string text = rxtest::TextOf(400);
    const auto in = Received(mode, text, -13.5, 0, 3, seed);
    dsp::Receiver rx;
    rx.setMode(mode);
    rx.setCarrier(1000);
    rxtest::Collect sink;
    double furthest = 0;
    for (std::size_t i = 0; i < in.size(); i += 800) {
      rx.process(std::span<const float>(in).subspan(i, std::min<std::size_t>(800, in.size() - i)), sink);
      furthest = std::max(furthest, std::abs(rx.carrier() - 1000));
    }
    EXPECT_LT(furthest, 1.0) << "seed " << seed;
    EXPECT_LE(dsp::CharacterErrorRate(text, sink.text), 0.03) << "seed " << seed << ": " << sink.text;
  }
}

// Found 20 Hz off by its preamble's reversals, a QPSK station near its
// threshold can wait many seconds for the code check to open the squelch.
// Meanwhile the carrier must stay on it: drifting home, the loop used to
// leave it for a false lock a few hertz off, where the squelch opened on
// garbage or never. (The seeds are ones where the squelch opens late; on
// the first it never opened.)
TEST(Receiver, AWeakQpskStationFoundOffTheCarrierKeepsItUntilTheSquelchOpens) {
  const dsp::Mode mode{Rate::Psk42, Modulation::Qpsk, 9, false};
  constexpr double kOffset = 20, kPpm = 200;
  const double station = 1000 * (1 + kPpm * 1e-6) + kOffset;
  std::vector<float> block(400);  // 50 ms
  for (const std::uint64_t seed : {2u, 20u, 29u, 35u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<float> signal = dsp::RenderText(mode, rxtest::TextOf(150), 1000.0, 255);
    signal.insert(signal.begin(), 3 * std::size_t(dsp::kSampleRate), 0.0f);
    const std::size_t total = signal.size();
    dsp::Channel channel(seed);
    dsp::Station transmitter;
    transmitter.source = dsp::PlayBuffer(std::move(signal));
    transmitter.offsetHz = kOffset;
    transmitter.ppm = kPpm;
    channel.addStation(std::move(transmitter));
    channel.setSnr(-14, dsp::TextPower(mode, 255));
    dsp::Receiver rx;
    rx.setMode(mode);
    rx.setCarrier(1000);
    rxtest::Collect sink;
    double foundAt = -1, openedAt = -1, furthest = 0;
    for (std::size_t done = 0; done < total && openedAt < 0; done += block.size()) {
      channel.process(block);
      rx.process(block, sink);
      const double seconds = double(done + block.size()) / dsp::kSampleRate, off = std::abs(rx.mixer() - station);
      if (foundAt < 0 && off < 0.5) foundAt = seconds;
      if (foundAt >= 0) furthest = std::max(furthest, off);
      if (rx.dcd()) openedAt = seconds;
    }
    EXPECT_GE(foundAt, 0) << "never found";
    EXPECT_GT(openedAt, 0) << "never opened";
    EXPECT_LT(furthest, 1.0) << "found at " << foundAt << " s, opened at " << openedAt << " s";
  }
}

// With the AFC off the reported carrier is the operator's, while the
// mixer may take up a click's error but never follows a station further.
TEST(Receiver, WithoutAfcTheMixerStaysWithinAFewHertzOfTheCarrierSet) {
  constexpr double kNoAfcReach = 8.0;  // half a 7.8 Hz step of the 4 kHz view, and a little
  dsp::Mode qpsk;
  qpsk.modulation = Modulation::Qpsk;
  for (const dsp::Mode& mode : {dsp::Mode{}, qpsk}) {
    for (const double offset : {25.0, -12.0}) {
      SCOPED_TRACE(testing::Message() << (mode.modulation == Modulation::Qpsk ? "QPSK " : "BPSK ") << offset);
      const auto in = Received(mode, rxtest::TextOf(80), 0, offset, 1, 9);
      dsp::Receiver rx;
      rx.setMode(mode);
      rx.setAfc(false);
      rx.setCarrier(1000);
      rxtest::Collect sink;
      double furthest = 0;
      for (std::size_t i = 0; i < in.size(); i += 500) {
        rx.process(std::span<const float>(in).subspan(i, std::min<std::size_t>(500, in.size() - i)), sink);
        furthest = std::max(furthest, std::abs(rx.mixer() - 1000));
        EXPECT_EQ(rx.carrier(), 1000);
      }
      EXPECT_LE(furthest, kNoAfcReach);
      EXPECT_GT(furthest, 1.0) << "it takes up some of the offset";
    }
  }
}

// A click in the 4 kHz view lands within a few hertz of a station; with
// the AFC off the receiver must still take that up, in both modulations,
// while the carrier it reports stays where it was set.
TEST(Receiver, WithoutAfcAStationAFewHertzOffStillCopies) {
  dsp::Mode qpsk;
  qpsk.modulation = Modulation::Qpsk;
  for (const dsp::Mode& mode : {dsp::Mode{}, qpsk}) {
    for (const double offset : {3.0, -4.0, 6.0}) {
      SCOPED_TRACE(testing::Message() << (mode.modulation == Modulation::Qpsk ? "QPSK " : "BPSK ") << offset);
      const std::string text = rxtest::TextOf(150);
      const auto in = Received(mode, text, -3, offset, 1, 5);
      dsp::Receiver rx;
      rx.setMode(mode);
      rx.setAfc(false);
      rx.setCarrier(1000);
      rxtest::Collect sink;
      rx.process(in, sink);
      EXPECT_LE(dsp::CharacterErrorRate(text, sink.text), 0.03) << sink.text;
      EXPECT_EQ(rx.carrier(), 1000);
    }
  }
}

TEST(Receiver, FollowsADriftOfOneHertzASecond) {
  // The station drifts up 1 Hz/s while it sends, from its first symbol or
  // from a while into the over, when the loop has settled on it. At the
  // slow rates the squelch opens a few characters later on a drifting
  // station. The channel seeds of the slow QPSK cases are ones on which
  // the loop used to end up a quarter of the symbol rate off the station,
  // or lost it. QPSK at PSK42 to PSK124, 4 to 7 dB over its threshold:
  // the narrow loop used to lose a station it held once it drifted, and
  // one found a hertz off while it drifted. Nearer threshold (QPSK31 at
  // -8 dB, QPSK62 at -9 dB, and QPSK124 at -5 dB on a channel where it
  // was lost after ten seconds), the loop still loses it, and the drift
  // found in the fourth power's line must bring it back within seconds.
  // Far over it (15 to 20 dB), once settled, the loop follows without the
  // quarter-symbol detector, whose own noise there jitters the carrier.
  struct Case {
    dsp::Mode mode;
    double snrDb;
    std::size_t chars;
    double maxCer;
    unsigned seed = 13;
    double steadySeconds = 0;
  };
  for (const Case c : {Case{{}, -5, 300, 0.03}, Case{{}, -10, 300, 0.03}, Case{{}, -10, 300, 0.03, 13, 15},
                       Case{{Rate::Psk31, Modulation::Qpsk, 5, false}, -5, 300, 0.03},
                       Case{{Rate::Psk21, Modulation::Qpsk, 5, false}, -5, 300, 0.05, 12},
                       Case{{Rate::Psk16, Modulation::Qpsk, 9, false}, -5, 300, 0.15, 14},
                       Case{{Rate::Psk42, Modulation::Qpsk, 5, false}, -8, 300, 0.03, 13, 15},
                       Case{{Rate::Psk62, Modulation::Qpsk, 5, false}, -5, 300, 0.03},
                       Case{{Rate::Psk124, Modulation::Qpsk, 9, false}, -5, 600, 0.03, 27},
                       Case{{Rate::Psk31, Modulation::Qpsk, 5, false}, -8, 300, 0.05},
                       Case{{Rate::Psk62, Modulation::Qpsk, 5, false}, -9, 600, 0.08, 13, 15},
                       Case{{Rate::Psk124, Modulation::Qpsk, 9, false}, -5, 600, 0.03},
                       Case{{Rate::Psk124, Modulation::Qpsk, 9, false}, 0, 600, 0.03},
                       Case{{Rate::Psk31, Modulation::Qpsk, 5, false}, 20, 300, 0.0},
                       Case{{Rate::Psk16, Modulation::Qpsk, 5, false}, 20, 300, 0.0, 13, 15},
                       Case{{Rate::Psk124, Modulation::Qpsk, 9, false}, 15, 600, 0.0}}) {
    SCOPED_TRACE(testing::Message() << (c.mode.modulation == Modulation::Qpsk ? "QPSK" : "BPSK") << " rate "
                                    << int(c.mode.rate) << " after " << c.steadySeconds << " s");
    dsp::Transmitter tx;
    tx.configure(c.mode);
    tx.setLevel(255);
    double hz = 1000;
    tx.setCarrier(hz);
    const std::string text = rxtest::TextOf(c.chars);
    std::size_t next = 0;
    tx.startOver();
    std::vector<float> signal(3 * dsp::kSampleRate, 0.0f), block(256);
    while (tx.active()) {
      while (next < text.size() && tx.room() > 0) tx.pushText(std::uint8_t(text[next++]));
      if (next == text.size()) tx.endOver(), ++next;
      tx.process(block);
      signal.insert(signal.end(), block.begin(), block.end());
      if (double(signal.size()) >= (3 + c.steadySeconds) * dsp::kSampleRate) hz += 256.0 / dsp::kSampleRate;
      tx.setCarrier(hz);
    }
    dsp::Channel channel(c.seed);
    dsp::Station station;
    const std::size_t n = signal.size();
    station.source = dsp::PlayBuffer(std::move(signal));
    channel.addStation(std::move(station));
    channel.setSnr(c.snrDb, dsp::TextPower(c.mode, 255));
    std::vector<float> in(n);
    channel.process(in);

    dsp::Receiver rx;
    rx.setMode(c.mode);
    rx.setCarrier(1000);
    rxtest::Collect sink;
    rx.process(in, sink);
    EXPECT_GT(hz, 1025.0);
    EXPECT_NEAR(rx.carrier(), hz, 1.0) << c.snrDb << " dB";
    EXPECT_LE(dsp::CharacterErrorRate(text, sink.text), c.maxCer) << c.snrDb << " dB: " << sink.text;
  }
}

// A station that starts on the receiver's carrier after seconds of noise
// (the operator tuned a quiet frequency and waits) copies from its first
// character. The decoders' bits from the noise before it used to print: a
// strong station opens the squelch before its preamble's idle is out, and
// a weak one is found by a line on the carrier, which was no find for the
// text; the text then started after an idle run the noise had made. The
// weak one drifts 1 Hz/s high in the band with a clock error, as in the
// test band, where it was also set 3.5 dB weaker than asked. The QPSK one
// starts a second after the receiver: its rise out of the noise was taken
// for a fade, and the narrow loop let it drift away for seconds.
TEST(Receiver, AStationStartingOnTheCarrierAfterNoiseCopiesFromItsFirstCharacter) {
  struct Case {
    const char* what;
    dsp::Mode mode;
    double snrDb, hz, ppm, drift, startSeconds;
    std::uint64_t seed;
    double maxCer;
  };
  const Case cases[] = {
      {"strong", {}, 10, 1500, 0, 0, 6.5, 3, 0.0},
      {"weak, drifting", {}, -8, 3400, 20, 1.0, 10, 2, 0.02},
      {"QPSK, a second in, drifting", {Rate::Psk31, Modulation::Qpsk, 5, false}, -3, 1380, 150, 0.2, 1, 6, 0.0},
      {"QPSK, a second in, drifting", {Rate::Psk31, Modulation::Qpsk, 5, false}, -3, 1380, 150, 0.2, 1, 12, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", seed " << c.seed);
    const dsp::Mode& mode = c.mode;
    const std::string text = rxtest::TextOf(120);
    std::vector<float> signal = dsp::RenderText(mode, text, c.hz, 255);
    signal.insert(signal.begin(), std::size_t(c.startSeconds * dsp::kSampleRate), 0.0f);
    const std::size_t n = signal.size() + dsp::kSampleRate;
    dsp::Channel channel(c.seed);
    dsp::Station station;
    station.source = dsp::PlayBuffer(std::move(signal));
    station.ppm = c.ppm;
    station.driftHzPerSecond = c.drift;
    station.offsetHz = -c.drift * c.startSeconds;  // on the carrier when it starts
    channel.addStation(std::move(station));
    channel.setSnr(c.snrDb, dsp::TextPower(mode, 255));
    std::vector<float> in(n);
    channel.process(in);

    dsp::Receiver rx;
    rx.setMode(mode);
    rx.setCarrier(c.hz);
    rxtest::Collect sink;
    for (std::size_t at = 0; at < n; at += 256)
      rx.process(std::span(in).subspan(at, std::min<std::size_t>(256, n - at)), sink);
    EXPECT_EQ(sink.text.substr(0, 10), text.substr(0, 10));
    EXPECT_LE(dsp::CharacterErrorRate(text, sink.text), c.maxCer) << sink.text;
  }
}

// A band channel's receiver starts afresh on a station already sending.
// The QPSK decoder weighs its paths against carrier slips by the noise it
// measures: a measure still leaning on where a reset left it scored a
// strong station as barely out of the noise for seconds, and the paths
// took that long to agree on the first characters.
TEST(Receiver, AQpskReceiverStartedOnAStationMeasuresItsNoiseWithinASecond) {
  for (const int k : {5, 9}) {
    SCOPED_TRACE(testing::Message() << "K" << k);
    const dsp::Mode mode{Rate::Psk31, Modulation::Qpsk, k, false};
    const std::vector<float> in = Received(mode, rxtest::TextOf(60), 5, 0, 3.0, 2);
    dsp::Receiver heard, fresh;
    heard.setMode(mode);
    heard.setCarrier(1000.0);
    fresh.setMode(mode);
    fresh.setAcquisition(false);
    rxtest::Collect sink;
    const std::size_t freshFrom = 156 * 256, until = freshFrom + dsp::kSampleRate;  // from 5 s on, in the text
    for (std::size_t at = 0; at < until; at += 256) {
      const auto block = std::span(in).subspan(at, 256);
      heard.process(block, sink);
      if (at == freshFrom) fresh.setCarrier(heard.carrier());
      if (at >= freshFrom) fresh.process(block, sink);
    }
    ASSERT_TRUE(heard.dcd());
    const double dB = 10 * std::log10(fresh.symbolSnr() / heard.symbolSnr());
    EXPECT_GT(dB, -3.0) << "heard from the start " << 10 * std::log10(heard.symbolSnr()) << " dB";
  }
}

TEST(Receiver, AStreamSplitAnywhereGivesTheSameOutput) {
  const dsp::Mode mode{Rate::Psk62, Modulation::Qpsk, 7, false};
  const auto in = Received(mode, rxtest::TextOf(80), -3, 12, 1, 21);
  const auto run = [&](auto nextBlock) {
    dsp::Receiver rx;
    rx.setMode(mode);
    rx.setCarrier(1000);
    rxtest::Collect sink;
    for (std::size_t at = 0; at < in.size();) {
      const std::size_t n = std::min(nextBlock(), in.size() - at);
      rx.process(std::span(in).subspan(at, n), sink);
      at += n;
    }
    return sink;
  };
  const auto whole = run([&] { return in.size(); });
  std::mt19937 rng(4);
  const auto pieces = run([&] { return std::size_t(rng() % 700); });
  const auto single = run([] { return std::size_t(1); });
  EXPECT_GT(whole.text.size(), 60u);
  EXPECT_EQ(pieces.text, whole.text);
  EXPECT_EQ(pieces.scope, whole.scope);
  EXPECT_EQ(single.text, whole.text);
  EXPECT_EQ(single.scope, whole.scope);
}

TEST(Receiver, UploadedFiltersServeTheirRateWhenUsable) {
  const auto& psk62 = dsp::Info(Rate::Psk62);
  const auto good = dsp::Decimator::BuiltinTaps(psk62.symbolSamples, psk62.symbolSamples / 16);
  std::vector<float> passThrough(40, 0.0f);
  passThrough[0] = 1.0f;  // no low-pass at all: everything would alias
  std::vector<float> highPass(good);
  for (std::size_t i = 0; i < highPass.size(); i += 2) highPass[i] = -highPass[i];
  const std::vector<float> tooShort{0.5f, 0.5f};
  const std::vector<float> notANumber(64, std::nanf(""));

  dsp::Receiver rx;
  EXPECT_TRUE(rx.setCoefficients(Rate::Psk62, good));
  EXPECT_FALSE(rx.usingUploadedFilter()) << "kept for PSK62, not used at PSK31";
  rx.setMode({Rate::Psk62, Modulation::Bpsk, 5, false});
  EXPECT_TRUE(rx.usingUploadedFilter());
  for (const std::vector<float>* bad :
       std::initializer_list<const std::vector<float>*>{&passThrough, &highPass, &tooShort, &notANumber}) {
    EXPECT_FALSE(rx.setCoefficients(Rate::Psk62, *bad));
    EXPECT_FALSE(rx.usingUploadedFilter());
  }
  EXPECT_TRUE(rx.setCoefficients(Rate::Psk62, good));
  EXPECT_TRUE(rx.usingUploadedFilter());
  EXPECT_FALSE(rx.setCoefficients(Rate::Psk62, {}));
  EXPECT_FALSE(rx.usingUploadedFilter());

  // A usable upload still copies.
  rx.setCoefficients(Rate::Psk62, good);
  const dsp::Mode mode{Rate::Psk62, Modulation::Bpsk, 5, false};
  const std::string text = rxtest::TextOf(100);
  rxtest::Collect sink;
  rx.setMode(mode);
  rx.setCarrier(1000);
  rx.process(Received(mode, text, 0, 5, 2, 3), sink);
  EXPECT_LE(dsp::CharacterErrorRate(text, sink.text), 0.02) << sink.text;
}

TEST(Receiver, InputLevelInSixDecibelSteps) {
  struct Case {
    double amplitude;  // of a sine; its RMS is 3 dB lower
    int level;
  };
  for (const Case c :
       {Case{1.0, 7}, Case{0.5, 6}, Case{0.1, 4}, Case{0.02, 1}, Case{0.005, 0}, Case{0.0, 0}}) {
    std::vector<float> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(c.amplitude * std::sin(0.7 * double(i)));
    dsp::Receiver rx;
    rxtest::Collect sink;
    rx.process(tone, sink);
    EXPECT_EQ(rx.level(), c.level) << c.amplitude;
  }
}

}  // namespace
