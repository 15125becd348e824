// The band decoder: the waterfall it draws, the stations it finds and
// decodes, and what it leaves alone.
#include "band_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using dsp::BandDecoder;

class Recorder final : public dsp::BandSink {
 public:
  void onOpen(const dsp::BandChannel& c) override { events += "open " + std::to_string(c.id) + "\n"; }
  void onUpdate(const dsp::BandChannel&) override {}
  void onText(int channel, std::uint8_t byte) override {
    events += "text " + std::to_string(channel) + " " + char(byte) + "\n";
  }
  void onClose(int channel) override { events += "close " + std::to_string(channel) + "\n"; }
  void onCall(const dsp::CallHeard& call) override { events += "call " + std::string(call.call.data()) + "\n"; }
  void onWaterfall(std::span<const std::uint8_t> line) override { lines.emplace_back(line.begin(), line.end()); }
  std::string events;
  std::vector<std::vector<std::uint8_t>> lines;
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

}  // namespace
