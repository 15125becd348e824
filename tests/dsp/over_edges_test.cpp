// The edges of an over, as the operator sees them: the whole over decoded
// however the audio is cut and whenever the console's commands land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "over_lab.h"
#include "rx_harness.h"

namespace {

using dsp::Modulation;
using dsp::Rate;

// 16-bit mono PCM samples of a WAV file, scaled to +-1.
std::vector<float> ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<float> samples;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      for (std::size_t i = 0; i + 1 < size && at + 8 + i + 1 < bytes.size(); i += 2) {
        std::int16_t s = 0;
        std::memcpy(&s, &bytes[at + 8 + i], 2);
        samples.push_back(float(s) / 32768.0f);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

// What the console may send while the audio plays; each leaves the
// receiver as it was set.
enum class Command { None, SameMode, SameFilter, SameCarrier, AfcOffOn, SquelchOffOn, ModeFromPsk31 };

struct Feed {
  int leadSamples;  // silence put in front
  int block;        // samples a call
  Command command = Command::None;
  double atSeconds = 0;  // into the audio, lead included
};

std::string Play(const std::vector<float>& audio, const dsp::Mode& mode, const Feed& feed) {
  std::vector<float> in(std::size_t(feed.leadSamples), 0.0f);
  in.insert(in.end(), audio.begin(), audio.end());
  dsp::Receiver rx;
  rx.setMode(feed.command == Command::ModeFromPsk31 ? dsp::Mode{} : mode);
  rx.setCarrier(1000.0);
  rx.setAfc(true);
  rx.setSquelch(true);
  rxtest::Collect sink;
  bool sent = feed.command == Command::None;
  for (std::size_t at = 0; at < in.size(); at += std::size_t(feed.block)) {
    if (!sent && double(at) >= feed.atSeconds * dsp::kSampleRate) {
      sent = true;
      switch (feed.command) {
        case Command::SameMode:
        case Command::ModeFromPsk31:
          rx.setMode(mode);
          break;
        case Command::SameFilter:
          rx.setCoefficients(mode.rate, {});
          break;
        case Command::SameCarrier:
          rx.setCarrier(1000.0);
          break;
        case Command::AfcOffOn:
          rx.setAfc(false);
          rx.setAfc(true);
          break;
        case Command::SquelchOffOn:
          rx.setSquelch(false);
          rx.setSquelch(true);
          break;
        case Command::None:
          break;
      }
    }
    const std::size_t n = std::min(std::size_t(feed.block), in.size() - at);
    rx.process(std::span<const float>(in.data() + at, n), sink);
  }
  return sink.text;
}

// A clean over from another program: 2 s of digital silence, a second of
// reversals from 2.0 s, the text from about 3.0 s. Commands land in the
// silence or the reversals; a receiver restarted there still has the
// reversals to find the station on.
TEST(OverEdges, RecordedOverDecodesWholeHoweverFedAndCommanded) {
  const std::vector<float> audio = ReadWav(std::string(TEST_DATA_DIR) + "/bpsk125-over-from-another-program.wav");
  ASSERT_GT(audio.size(), 15u * dsp::kSampleRate);
  const std::string sent =
      "CQ CQ de N0CALL N0CALL: the quick brown fox jumps over the lazy dog 0123456789. Name Joe, QTH Bremen; "
      "rig 100 W into a dipole. 73 & good DX! pse k";
  const dsp::Mode mode{Rate::Psk124, Modulation::Bpsk, 5, false};
  // Leads of 9, 49 and 73 samples (and 27 ms behind softmodem's own start)
  // put the symbols where a clean signal can hold the carrier loop across
  // its axis for the whole over.
  for (const Feed feed : {
           Feed{0, 4096},
           Feed{9, 256},
           Feed{49, 1},
           Feed{73, 333},
           Feed{216, 160},
           Feed{216, 441},
           Feed{113, 97},
           Feed{0, 160, Command::SameMode, 1.99 - 9 / 8000.0},
           Feed{0, 64, Command::SameFilter, 2.0 - 49 / 8000.0},
           Feed{216, 160, Command::ModeFromPsk31, 0.3},
           Feed{137, 128, Command::SameMode, 2.1},
           Feed{0, 256, Command::SameCarrier, 2.3},
           Feed{216, 160, Command::AfcOffOn, 2.1},
           Feed{9, 160, Command::SquelchOffOn, 2.05},
       }) {
    EXPECT_NE(Play(audio, mode, feed).find(sent), std::string::npos)
        << "lead " << feed.leadSamples << " samples, blocks of " << feed.block << ", command "
        << int(feed.command) << " at " << feed.atSeconds << " s";
  }
}

// Our own overs, clean, with the lead stepped across a symbol: every
// place the signal can start against the receiver's clock. Nothing the
// decoders made of the silence or the preamble's first edge may print.
TEST(OverEdges, GeneratedOversDecodeWholeFromEveryStart) {
  const std::string sent = "CQ CQ de N0CALL N0CALL pse k";
  for (const dsp::Mode mode : {dsp::Mode{Rate::Psk31, Modulation::Bpsk}, dsp::Mode{Rate::Psk62, Modulation::Bpsk},
                               dsp::Mode{Rate::Psk124, Modulation::Bpsk}, dsp::Mode{Rate::Psk31, Modulation::Qpsk},
                               dsp::Mode{Rate::Psk124, Modulation::Qpsk, 9}}) {
    std::vector<float> audio(dsp::kSampleRate, 0.0f);
    const std::vector<float> over = dsp::RenderText(mode, sent, 1000.0, 100);
    audio.insert(audio.end(), over.begin(), over.end());
    audio.resize(audio.size() + dsp::kSampleRate, 0.0f);
    const int symbol = dsp::Info(mode.rate).symbolSamples;
    for (int lead = 0; lead < symbol; lead += std::max(1, symbol / 48))
      EXPECT_EQ(Play(audio, mode, Feed{lead, 509}), sent)
          << "rate " << int(mode.rate) << " modulation " << int(mode.modulation) << " lead " << lead;
  }
}

// A click away from a station held at 10 dB to where there is none: the
// old station's figures must not hold the squelch open on the noise there,
// and a click back finds it again.
TEST(OverEdges, RetuneToAnEmptyFrequencyClosesTheSquelchAndPrintsNothing) {
  for (const dsp::Mode mode : {dsp::Mode{Rate::Psk31, Modulation::Bpsk}, dsp::Mode{Rate::Psk31, Modulation::Qpsk},
                               dsp::Mode{Rate::Psk124, Modulation::Qpsk, 9}}) {
    const std::string sent = rxtest::TextOf(600);
    dsp::Channel channel(7);
    dsp::Station station;
    station.source = dsp::PlayBuffer(dsp::RenderText(mode, sent, 1000.0, 255));
    station.offsetHz = 12;
    station.ppm = 100;
    channel.addStation(std::move(station));
    channel.setSnr(10, dsp::TextPower(mode, 255));
    dsp::Receiver rx;
    rx.setMode(mode);
    rx.setCarrier(1000.0);
    rxtest::Collect sink;
    std::vector<float> block(160);  // 20 ms
    const auto run = [&](double seconds, const auto& check) {
      for (int i = 0; i < int(seconds * dsp::kSampleRate) / int(block.size()); ++i) {
        channel.process(block);
        rx.process(block, sink);
        check((i + 1) * double(block.size()) / dsp::kSampleRate);
      }
    };
    run(6.0, [](double) {});
    ASSERT_TRUE(rx.dcd()) << int(mode.modulation);
    rx.setCarrier(2000.0);
    const std::size_t printed = sink.text.size();
    double lastOn = 0;  // seconds after the click
    run(4.0, [&](double t) { lastOn = rx.dcd() ? t : lastOn; });
    EXPECT_LT(lastOn, 0.3) << "rate " << int(mode.rate) << " modulation " << int(mode.modulation);
    EXPECT_EQ(sink.text.substr(printed), "") << "rate " << int(mode.rate) << " modulation " << int(mode.modulation);
    rx.setCarrier(1000.0);
    const std::size_t before = sink.text.size();
    run(8.0, [](double) {});
    const std::string after = sink.text.substr(before);
    EXPECT_TRUE(rx.dcd());
    EXPECT_NE(sent.find(after.substr(after.size() / 2, 20)), std::string::npos)
        << "rate " << int(mode.rate) << " modulation " << int(mode.modulation) << ": " << after;
  }
}

// Nothing after the last character sent, however the over ends and
// however strong it was: once the signal has gone, the noise must not
// hold the squelch open, or open it again, long enough to print.
TEST(OverEdges, NothingIsPrintedAfterTheOversLastCharacter) {
  struct Case {
    dsp::Mode mode;
    double snrDb;
    overs::Ending ending;
    std::uint64_t seed;
    double offsetHz = 12;
  };
  std::vector<Case> cases;
  for (const dsp::Mode mode : {dsp::Mode{Rate::Psk31, Modulation::Bpsk}, dsp::Mode{Rate::Psk31, Modulation::Qpsk}})
    for (const double snr : {-10.0, -8.0, 10.0})
      for (const auto ending : {overs::Ending::Carrier, overs::Ending::Reversals, overs::Ending::Nothing})
        for (std::uint64_t seed = 1; seed <= 4; ++seed) cases.push_back({mode, snr, ending, seed});
  // The last bits before the end decoded partly from the noise after it,
  // where the end watch put the end a few symbols late.
  cases.push_back({{Rate::Psk31, Modulation::Qpsk, 5}, -10, overs::Ending::Nothing, 34, 20});
  cases.push_back({{Rate::Psk31, Modulation::Qpsk, 5}, -8, overs::Ending::Reversals, 16, 20});
  // A slip of the decoder in the closing carrier, read as a word of ones.
  cases.push_back({{Rate::Psk31, Modulation::Qpsk, 5}, -10, overs::Ending::Carrier, 45});
  cases.push_back({{Rate::Psk31, Modulation::Qpsk, 5}, -8, overs::Ending::Carrier, 2, 20});
  for (const Case& c : cases) {
    overs::Over over;
    over.mode = c.mode;
    over.snrDb = c.snrDb;
    over.ending = c.ending;
    over.seed = c.seed;
    over.offsetHz = c.offsetHz;
    const overs::Heard heard = overs::Receive(over);
    EXPECT_EQ(heard.after, 0u) << "modulation " << int(c.mode.modulation) << " at " << c.snrDb << " dB, "
                               << c.offsetHz << " Hz off, ending " << overs::NameOf(c.ending) << ", seed " << c.seed
                               << ": " << heard.text;
  }
}

// An over whose last word is all ones ("e", "o", a space) straight before
// the closing carrier, or after a pause: the carrier's ones must not take
// it for a slip in the carrier.
TEST(OverEdges, ALastWordOfOnesBeforeTheCarrierPrints) {
  for (const dsp::Mode mode : {dsp::Mode{Rate::Psk31, Modulation::Bpsk}, dsp::Mode{Rate::Psk31, Modulation::Qpsk, 5}})
    for (const std::string text : {"cq cq de n0call pse", "cq cq de n0call  o", "cq cq de n0call o "}) {
      overs::Over over;
      over.mode = mode;
      over.snrDb = 10;
      over.text = text;
      EXPECT_EQ(overs::Receive(over).text, text) << "modulation " << int(mode.modulation);
    }
}

// The over's first word whole and nothing before it, near the threshold and
// strong, the station off the carrier: the squelch opens only once the
// carrier is found and the loops hold it, often inside the text, and what
// the decoders made of the preamble and of the moments before the find
// must not print.
TEST(OverEdges, TheOverPrintsFromItsFirstCharacter) {
  struct Case {
    dsp::Mode mode;
    double snrDb, offsetHz;
    double leadSeconds = 2;  // of noise before the over
    std::vector<std::uint64_t> seeds = {1, 2, 3, 4};
  };
  const Case cases[] = {
      {{Rate::Psk31, Modulation::Bpsk}, -10, 12},    {{Rate::Psk31, Modulation::Bpsk}, -10, 20},
      {{Rate::Psk31, Modulation::Bpsk}, 10, 20},     {{Rate::Psk31, Modulation::Qpsk, 5}, -10, 20},
      {{Rate::Psk31, Modulation::Qpsk, 5}, -8, 20},  {{Rate::Psk31, Modulation::Qpsk, 5}, 10, 12},
      // More noise than the held bits hold before a fast station: what the
      // decoders made of it long ago must not print when the squelch opens.
      {{Rate::Psk124, Modulation::Qpsk, 9}, -5, 20, 4, {29, 45, 54}},
  };
  for (const Case& c : cases)
    for (const std::uint64_t seed : c.seeds) {
      overs::Over over;
      over.mode = c.mode;
      over.snrDb = c.snrDb;
      over.offsetHz = c.offsetHz;
      over.leadSeconds = c.leadSeconds;
      over.seed = seed;
      const overs::Heard heard = overs::Receive(over);
      EXPECT_EQ(heard.text.substr(0, 6), over.text.substr(0, 6))
          << "modulation " << int(c.mode.modulation) << " at " << c.snrDb << " dB, " << c.offsetHz << " Hz off, seed "
          << seed << ": " << heard.text;
    }
}

// Text follows a clean station closely: its bits wait only as long as the
// end watch needs to tell the signal's end at its level, not the weak
// signal's full hold, and still nothing of the noise after it prints (the
// over comes out exactly as sent). Before, every character of a strong
// BPSK31 station printed 38 symbols after it was sent.
TEST(OverEdges, AStrongStationsTextFollowsClosely) {
  struct Case {
    dsp::Mode mode;
    double snrDb;
    double firstSymbols;  // at most, first character sent to printed
  };
  // BPSK: the detector's 12 symbols and a short hold, with a symbol's slack
  // for the timing of the measurement. QPSK: the trellis's bits come out
  // once its paths agree, well inside its fixed depth (40 symbols at K=5,
  // 72 at K=9), though the first character also waits for the squelch.
  const Case cases[] = {
      {{Rate::Psk31, Modulation::Bpsk}, 6, 22},
      {{Rate::Psk31, Modulation::Bpsk}, -5, 22},
      {{Rate::Psk31, Modulation::Qpsk, 5}, 6, 40},
      {{Rate::Psk31, Modulation::Qpsk, 5}, -5, 40},
      {{Rate::Psk31, Modulation::Qpsk, 9}, 6, 66},
  };
  for (const Case& c : cases)
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      overs::Over over;
      over.mode = c.mode;
      over.snrDb = c.snrDb;
      over.seed = seed;
      const std::vector<double> latencies = overs::Latencies(over);
      const double symbol = double(dsp::Info(c.mode.rate).symbolSamples) / dsp::kSampleRate;
      ASSERT_FALSE(latencies.empty()) << "modulation " << int(c.mode.modulation) << " at " << c.snrDb
                                      << " dB, seed " << seed << ": not printed exactly as sent";
      EXPECT_LE(latencies.front() / symbol, c.firstSymbols)
          << "modulation " << int(c.mode.modulation) << " at " << c.snrDb << " dB, seed " << seed;
    }
}

}  // namespace
