// The band decoder: the waterfall it draws, the stations it finds, names
// and decodes, and what it leaves alone.
#include "band_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "band_code_check.h"
#include "channel.h"
#include "transmitter.h"

namespace {

using dsp::BandDecoder;
using dsp::Modulation;
using dsp::Rate;

// Everything the decoder tells, in order, as text.
class Recorder final : public dsp::BandSink {
 public:
  void onOpen(const dsp::BandChannel& c) override {
    opened.push_back(c);
    log("open %d %.3f %d %d %d\n", c.id, c.hz, int(c.mode.rate), int(c.mode.modulation),
        c.mode.constraintLength);
  }
  void onUpdate(const dsp::BandChannel& c) override {
    log("update %d %.3f %.2f\n", c.id, c.hz, double(c.snrDb));
  }
  void onText(int channel, std::uint8_t byte) override {
    texts[channel] += char(byte);
    log("text %d %d\n", channel, int(byte));
  }
  void onClose(int channel) override {
    closed.push_back(channel);
    log("close %d\n", channel);
  }
  void onCall(const dsp::CallHeard& call) override {
    calls.push_back(call);
    log("call %s %d %d %.3f\n", call.call.data(), int(call.kind), call.channel, call.seconds);
  }
  void onWaterfall(std::span<const std::uint8_t> line) override {
    lines.emplace_back(line.begin(), line.end());
    unsigned sum = 0;
    for (const auto b : line) sum = sum * 31 + b;
    log("line %u\n", sum);
  }
  const dsp::BandChannel* channelNear(double hz) const {
    for (const auto& c : opened)
      if (std::abs(c.hz - hz) < 4) return &c;
    return nullptr;
  }

  std::string events;
  std::vector<dsp::BandChannel> opened;
  std::vector<int> closed;
  std::map<int, std::string> texts;
  std::vector<dsp::CallHeard> calls;
  std::vector<std::vector<std::uint8_t>> lines;

 private:
  template <typename... Args>
  void log(const char* format, Args... args) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, args...);
    events += buffer;
  }
};

std::vector<float> Tone(double hz, double amplitude, int samples) {
  std::vector<float> out(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i)
    out[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz * i / dsp::kSampleRate));
  return out;
}

TEST(BandWaterfall, LinesAtTheHopInTheSpectrumScale) {
  // A tone at -20 dBFS reads 100 at its bin and falls away to the floor
  // a few bins off; one line every hop once the first window is full.
  const double hz = 1000.0;
  const std::vector<float> audio = Tone(hz, 0.1, 2 * dsp::kSampleRate);
  BandDecoder band;
  Recorder sink;
  band.process(audio, sink);
  ASSERT_EQ(sink.lines.size(), audio.size() / BandDecoder::kWaterfallHop);
  const auto& line = sink.lines.back();
  ASSERT_EQ(line.size(), std::size_t(BandDecoder::kWaterfallBins));
  const int bin = int(std::lround((hz - BandDecoder::kWaterfallFirstHz) / BandDecoder::kWaterfallBinHz));
  EXPECT_NEAR(line[std::size_t(bin)], 100, 1);
  EXPECT_LT(line[std::size_t(bin + 10)], 40);
  EXPECT_LT(line[std::size_t(bin - 10)], 40);
  EXPECT_DOUBLE_EQ(band.seconds(), 2.0);
}

struct Sender {
  dsp::Mode mode;
  double hz;
  double snrDb;
  double startSeconds;
  const char* call;
  const char* text = nullptr;  // else a CQ with the call
  double driftHzPerSecond = 0;  // from hz at its start
  double ppm = 50;              // its sound card's clock error
};

// Four stations: BPSK31, QPSK31 with the K=7 code, and two 60 Hz apart,
// the stronger at BPSK62. White noise as for a 0 dB station of power 0.25.
const std::vector<Sender>& SmallBand() {
  static const std::vector<Sender> band{
      {{Rate::Psk31, Modulation::Bpsk, 5, false}, 700, 3, 0.5, "Q1KLM"},
      {{Rate::Psk31, Modulation::Qpsk, 7, false}, 1300, 2, 1.0, "Q2KLM"},
      {{Rate::Psk62, Modulation::Bpsk, 5, false}, 2000, 8, 0.5, "Q3KLM"},
      {{Rate::Psk31, Modulation::Bpsk, 5, false}, 2060, 0, 1.5, "Q4KLM"},
  };
  return band;
}

constexpr double kNoisePower = 0.25;
constexpr double kBandSeconds = 18;

std::string SentText(const Sender& s) {
  return s.text ? s.text : std::string("cq cq de ") + s.call + " " + s.call + " pse k ";
}

std::vector<float> RenderBand(const std::vector<Sender>& senders, std::uint64_t seed,
                              double seconds = kBandSeconds) {
  dsp::Channel channel(seed);
  for (const Sender& s : senders) {
    std::vector<float> signal = dsp::RenderText(s.mode, SentText(s), s.hz, 255);
    signal.insert(signal.begin(), std::size_t(s.startSeconds * dsp::kSampleRate), 0.0f);
    dsp::Station station;
    station.source = dsp::PlayBuffer(std::move(signal));
    station.gain = std::sqrt(std::pow(10.0, s.snrDb / 10) * kNoisePower / dsp::TextPower(s.mode, 255));
    station.ppm = s.ppm;
    station.driftHzPerSecond = s.driftHzPerSecond;
    station.offsetHz = -s.driftHzPerSecond * s.startSeconds;
    channel.addStation(std::move(station));
  }
  channel.setNoiseVariance(dsp::NoiseVarianceFor(0, kNoisePower));
  std::vector<float> audio(std::size_t(seconds * dsp::kSampleRate));
  channel.process(audio);
  return audio;
}

const std::vector<float>& SmallBandAudio() {
  static const std::vector<float> audio = RenderBand(SmallBand(), 7);
  return audio;
}

void Feed(BandDecoder& band, std::span<const float> audio, std::size_t block, Recorder& sink) {
  for (std::size_t at = 0; at < audio.size(); at += block)
    band.process(audio.subspan(at, std::min(block, audio.size() - at)), sink);
}

bool SameMode(const dsp::Mode& a, const dsp::Mode& b) {
  return a.rate == b.rate && a.modulation == b.modulation &&
         (a.modulation == Modulation::Bpsk || a.constraintLength == b.constraintLength);
}

TEST(BandDecoder, EveryStationOfASmallBandDecodedWithItsModeAndCallThenClosed) {
  BandDecoder band;
  Recorder sink;
  Feed(band, SmallBandAudio(), 256, sink);
  for (const Sender& s : SmallBand()) {
    SCOPED_TRACE(s.call);
    const dsp::BandChannel* channel = sink.channelNear(s.hz);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(SameMode(channel->mode, s.mode));
    EXPECT_NE(sink.texts[channel->id].find(std::string("de ") + s.call), std::string::npos)
        << sink.texts[channel->id];
    int heard = 0;
    for (const auto& call : sink.calls) {
      if (std::string(call.call.data()) != s.call) continue;
      ++heard;
      EXPECT_EQ(call.kind, dsp::CallHeard::Kind::Cq);
      EXPECT_EQ(call.channel, channel->id);
      EXPECT_TRUE(SameMode(call.mode, s.mode));
      EXPECT_NEAR(call.hz, s.hz, 4);
    }
    EXPECT_EQ(heard, 1) << "once an over";
    EXPECT_EQ(std::count(sink.closed.begin(), sink.closed.end(), channel->id), 1)
        << "closed once its station went";
  }
  EXPECT_TRUE(band.channels().empty());
  EXPECT_EQ(sink.opened.size(), SmallBand().size()) << sink.events.substr(0, 2000);
}

// Channels come from a pool and are used again: one station after another,
// each once the last one's channel has closed, at another rate or code, must
// be told and decoded as if its channel were new.
TEST(BandDecoder, AChannelUsedAgainDecodesTheNextStationAfresh) {
  const std::vector<Sender> overs{
      {{Rate::Psk31, Modulation::Qpsk, 9, false}, 900, 3, 0.5, "Q5KLM"},
      {{Rate::Psk62, Modulation::Bpsk, 5, false}, 1600, 3, 15.0, "Q6KLM"},
      {{Rate::Psk31, Modulation::Qpsk, 5, false}, 2400, 3, 24.0, "Q7KLM"},
  };
  BandDecoder band;
  Recorder sink;
  Feed(band, RenderBand(overs, 11, 36), 256, sink);
  ASSERT_EQ(sink.opened.size(), overs.size()) << sink.events.substr(0, 2000);
  for (std::size_t i = 0; i < overs.size(); ++i) {
    const Sender& s = overs[i];
    SCOPED_TRACE(s.call);
    const dsp::BandChannel& channel = sink.opened[i];
    EXPECT_NEAR(channel.hz, s.hz, 4);
    EXPECT_TRUE(SameMode(channel.mode, s.mode));
    EXPECT_NE(sink.texts[channel.id].find(std::string("de ") + s.call + " " + s.call + " pse k"), std::string::npos)
        << sink.texts[channel.id];
    if (i + 1 < overs.size()) {
      EXPECT_EQ(std::count(sink.closed.begin(), sink.closed.end(), channel.id), 1) << "closed before the next";
    }
  }
}

// An over that ends on its call leaves nothing after it to end the call's
// word: the over's end must.
TEST(BandDecoder, ACallThatEndsTheOverIsHeard) {
  const std::vector<Sender> overs{
      {{Rate::Psk31, Modulation::Bpsk, 5, false}, 1100, 6, 0.5, "Q8KLM", "qrz? de Q8KLM"},
  };
  BandDecoder band;
  Recorder sink;
  Feed(band, RenderBand(overs, 5, 12), 256, sink);
  ASSERT_EQ(sink.opened.size(), 1u) << sink.events.substr(0, 2000);
  EXPECT_NE(sink.texts[sink.opened[0].id].find("de Q8KLM"), std::string::npos) << sink.texts[sink.opened[0].id];
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_STREQ(sink.calls[0].call.data(), "Q8KLM");
  EXPECT_EQ(sink.calls[0].kind, dsp::CallHeard::Kind::De);
}

TEST(BandDecoder, AStreamSplitAnywhereTellsTheSameEvents) {
  const auto& audio = SmallBandAudio();
  Recorder whole;
  {
    BandDecoder band;
    band.process(audio, whole);
  }
  ASSERT_FALSE(whole.calls.empty());
  for (const std::size_t block : {std::size_t(1), std::size_t(37), std::size_t(500), std::size_t(4099)}) {
    SCOPED_TRACE(block);
    BandDecoder band;
    Recorder split;
    Feed(band, audio, block, split);
    EXPECT_EQ(split.events, whole.events);
  }
}

// A weak station 60 Hz above a strong one, its channel behind a bandpass:
// its trial decoder's DCD may open early in the preamble, on noise still on
// its way to text, or once the reversals already show. Either way the
// channel's text starts with the station's first character. Seeds where
// each happens: the noise printed meanwhile, or a late verdict on it, or
// the first character dropped with it.
TEST(BandDecoder, AWeakStationsTextStartsWithItsFirstCharacter) {
  for (const std::uint64_t seed : {3, 11, 25, 45}) {
    SCOPED_TRACE(seed);
    const std::vector<Sender> pair{
        {{Rate::Psk31, Modulation::Bpsk, 5, false}, 1500, 10, 0.5, "Q1KLM"},
        {{Rate::Psk31, Modulation::Bpsk, 5, false}, 1560, -2, 2.0, "Q2KLM"},
    };
    BandDecoder band;
    Recorder sink;
    Feed(band, RenderBand(pair, seed, 9), 256, sink);
    for (const Sender& s : pair) {
      const dsp::BandChannel* channel = sink.channelNear(s.hz);
      ASSERT_NE(channel, nullptr) << s.call;
      const std::string& text = sink.texts[channel->id];
      EXPECT_EQ(text.rfind(std::string("cq cq de ") + s.call, 0), 0u) << s.call << ": " << text;
    }
  }
}

// A strong QPSK31 K9 station drifting 1 Hz/s from its first symbol: the
// trial decoders' loops lag it, and the right one's squelch may wait well
// into the text while the band's own check has named the code. Named, its
// text comes within 2 s of the station's start.
TEST(BandDecoder, ADriftingQpskStationPrintsWithinTwoSecondsOfItsStart) {
  // Seeds where the decoder's own squelch opened late.
  for (const std::uint64_t seed : {7, 8, 11}) {
    SCOPED_TRACE(seed);
    const Sender s{{Rate::Psk31, Modulation::Qpsk, 9, false}, 2200, 0, 1.0, "Q1KLM", nullptr, 1.0, -120};
    const std::vector<float> audio = RenderBand({s}, seed, 5);
    BandDecoder band;
    Recorder sink;
    double firstAt = -1;
    for (std::size_t at = 0; at < audio.size() && firstAt < 0; at += 256) {
      band.process(std::span(audio).subspan(at, std::min<std::size_t>(256, audio.size() - at)), sink);
      if (!sink.texts.empty() && !sink.texts.begin()->second.empty()) firstAt = band.seconds();
    }
    ASSERT_GE(firstAt, 0) << "nothing printed";
    EXPECT_LE(firstAt - s.startSeconds, 2.0);
  }
}

TEST(BandDecoder, TheMainReceiversStationIsNotAChannel) {
  BandDecoder band;
  const Sender& main = SmallBand()[1];
  band.setMain(main.hz + 2, main.mode);  // the main receiver a click off its station
  Recorder sink;
  Feed(band, SmallBandAudio(), 256, sink);
  EXPECT_EQ(sink.channelNear(main.hz), nullptr);
  EXPECT_NE(sink.channelNear(SmallBand()[0].hz), nullptr) << "the others still are";
}

TEST(BandDecoder, DecodingOffClosesEveryChannelWhileTheWaterfallRuns) {
  const auto audio = std::span(SmallBandAudio());
  const std::size_t half = audio.size() / 2;
  BandDecoder band;
  Recorder sink;
  Feed(band, audio.first(half), 256, sink);
  const std::size_t open = band.channels().size();
  ASSERT_GT(open, 0u);
  band.setDecoding(false);
  const std::size_t lines = sink.lines.size(), opened = sink.opened.size();
  const std::string textBefore = sink.events;
  Feed(band, audio.subspan(half), 256, sink);
  EXPECT_EQ(sink.closed.size(), open);
  EXPECT_TRUE(band.channels().empty());
  EXPECT_EQ(sink.opened.size(), opened);
  EXPECT_EQ(sink.lines.size(), lines + (audio.size() - half) / BandDecoder::kWaterfallHop);
  const std::string after = sink.events.substr(textBefore.size());
  EXPECT_EQ(after.find("text"), std::string::npos);
}

TEST(BandDecoder, ThirdOrderProductsOfTwoStrongStationsAreNotStations) {
  // A sound card driven into compression (y = x - x^3 / 3) puts each
  // pair's products at 2 f1 - f2, 2 f2 - f1, 2 f1 + f2 and 2 f2 + f1, and
  // each station's third harmonic at 3 f: PSK signals that carry the
  // stations' text. 1000 and 1150 Hz make 850, 1300, 3000, 3150, 3300 and
  // 3450 Hz.
  const std::vector<Sender> pair{
      {{Rate::Psk31, Modulation::Bpsk, 5, false}, 1000, 25, 0.5, "Q1KLM"},
      {{Rate::Psk31, Modulation::Bpsk, 5, false}, 1150, 25, 0.5, "Q2KLM"},
  };
  std::vector<float> audio = RenderBand(pair, 3);
  float peak = 0;
  for (const float x : audio) peak = std::max(peak, std::abs(x));
  for (float& x : audio) {
    const float v = x / peak;
    x = v - v * v * v / 3;
  }
  BandDecoder band;
  Recorder sink;
  Feed(band, audio, 256, sink);
  EXPECT_NE(sink.channelNear(1000), nullptr);
  EXPECT_NE(sink.channelNear(1150), nullptr);
  EXPECT_EQ(sink.opened.size(), 2u) << sink.events.substr(0, 1000);
}

TEST(BandDecoder, NoiseAndCarriersPrintNothing) {
  struct Case {
    const char* name;
    std::vector<double> carriersHz;
  };
  const Case cases[] = {
      {"noise alone", {}},
      {"carriers from +20 to 0 dB", {400, 900, 1450, 2300, 3100, 3700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dsp::Channel channel(11);
    const double variance = dsp::NoiseVarianceFor(0, kNoisePower);
    channel.setNoiseVariance(variance);
    std::vector<float> audio(20 * dsp::kSampleRate);
    channel.process(audio);
    for (std::size_t t = 0; t < c.carriersHz.size(); ++t) {
      const double power = std::pow(10.0, (20.0 - 4.0 * double(t)) / 10) * variance * 0.75;
      const std::vector<float> tone = Tone(c.carriersHz[t], std::sqrt(2 * power), int(audio.size()));
      for (std::size_t i = 0; i < audio.size(); ++i) audio[i] += tone[i];
    }
    BandDecoder band;
    Recorder sink;
    Feed(band, audio, 256, sink);
    EXPECT_TRUE(sink.opened.empty());
    EXPECT_TRUE(sink.texts.empty());
  }
}

// A QPSK code is told by its check soon after the text starts, not a
// decoder's traceback later (27 symbols at K=9), and a preamble alone
// favours none: its reversals fit every code.
TEST(BandCodeCheck, TheRightCodeStandsClearSoonAfterTheTextStarts) {
  struct Case {
    Rate rate;
    int constraintLength;
  };
  const Case cases[] = {{Rate::Psk31, 5}, {Rate::Psk31, 7}, {Rate::Psk31, 8}, {Rate::Psk31, 9}, {Rate::Psk62, 9}};
  constexpr double kHz = 1500;
  // The preamble lasts a second at every rate; the text after it.
  constexpr double kTextStart = 1.024, kTold = 0.9;
  for (const Case& c : cases) {
    const dsp::Mode mode{c.rate, Modulation::Qpsk, c.constraintLength, false};
    SCOPED_TRACE(testing::Message() << dsp::Info(c.rate).name << " K" << c.constraintLength);
    std::vector<float> audio = dsp::RenderText(mode, "cq cq de Q1KLM Q1KLM pse k", kHz, 255);
    dsp::Channel channel(5);
    dsp::Station station;
    station.source = dsp::PlayBuffer(std::move(audio));
    station.gain = std::sqrt(std::pow(10.0, 3.0 / 10) * kNoisePower / dsp::TextPower(mode, 255));
    channel.addStation(std::move(station));
    channel.setNoiseVariance(dsp::NoiseVarianceFor(0, kNoisePower));
    std::vector<float> heard(std::size_t((kTextStart + kTold) * dsp::kSampleRate));
    channel.process(heard);

    dsp::BandCodeCheck check;
    check.start(kHz, c.rate);
    const auto right = std::size_t(std::find(dsp::BandCodeCheck::kCodes.begin(), dsp::BandCodeCheck::kCodes.end(),
                                             c.constraintLength) -
                                   dsp::BandCodeCheck::kCodes.begin());
    const auto spread = [&] {
      float least = 1, most = 0;
      for (std::size_t k = 0; k < dsp::BandCodeCheck::kCodes.size(); ++k) {
        least = std::min(least, check.errors(int(k)));
        most = std::max(most, check.errors(int(k)));
      }
      return most - least;
    };
    const std::size_t preambleEnd = std::size_t((kTextStart - 0.05) * dsp::kSampleRate);
    check.process(std::span(heard).first(preambleEnd));
    EXPECT_TRUE(check.reversalsSeen());
    EXPECT_LT(spread(), 0.03f) << "the preamble favours no code";
    check.process(std::span(heard).subspan(preambleEnd));
    for (std::size_t k = 0; k < dsp::BandCodeCheck::kCodes.size(); ++k) {
      if (k == right) continue;
      EXPECT_GE(check.errors(int(k)), check.errors(int(right)) + 0.04f)
          << "K" << dsp::BandCodeCheck::kCodes[k] << " against K" << c.constraintLength;
    }
    EXPECT_LE(check.errors(int(right)), 0.05f);
  }
}

}  // namespace
