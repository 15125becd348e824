#include "band_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "fft.h"
#include "spectrum.h"

namespace dsp {

struct BandDecoder::Parts {
  // The last kFftSize samples, written twice so a window is one straight read.
  std::array<float, 2 * kFftSize> ring{};
  int pos = 0;
  int untilLine = kWaterfallHop;
  long samples = 0;
  std::array<float, kFftSize> window{};
  Fft fft{kFftSize};
  std::array<float, kWaterfallBins> power{};
  std::array<std::uint8_t, kWaterfallBins> line{};

  double mainHz = -1;
  Mode mainMode{};
  bool decoding = true;
  std::array<BandChannel, kMaxChannels> open{};
  int openCount = 0;

  Parts() {
    for (int i = 0; i < kFftSize; ++i)
      window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
  }

  void emitLine(BandSink& sink) {
    auto in = fft.input();
    const float* recent = &ring[std::size_t(pos)];
    for (int i = 0; i < kFftSize; ++i) in[std::size_t(i)] = window[std::size_t(i)] * recent[i];
    fft.execute();
    const auto out = fft.output();
    // A sine of amplitude a peaks at a/2 times the window's sum: a*a/2 here.
    const double norm = 2.0 / std::pow(kFftSize / 2.0, 2);
    for (int b = 0; b < kWaterfallBins; ++b) {
      const double p = std::norm(out[std::size_t(kWaterfallFirstBin + b)]) * norm;
      power[std::size_t(b)] = float(p);
      line[std::size_t(b)] = Spectrum::LevelOf(p);
    }
    sink.onWaterfall(line);
  }
};

BandDecoder::BandDecoder() : parts_(std::make_unique<Parts>()) {}
BandDecoder::~BandDecoder() = default;

void BandDecoder::setMain(double carrierHz, const Mode& mode) {
  parts_->mainHz = carrierHz;
  parts_->mainMode = mode;
}

void BandDecoder::setDecoding(bool on) { parts_->decoding = on; }

void BandDecoder::process(std::span<const float> samples, BandSink& sink) {
  Parts& p = *parts_;
  for (const float x : samples) {
    p.ring[std::size_t(p.pos)] = x;
    p.ring[std::size_t(p.pos + kFftSize)] = x;
    p.pos = (p.pos + 1) % kFftSize;
    ++p.samples;
    if (--p.untilLine > 0) continue;
    p.untilLine = kWaterfallHop;
    p.emitLine(sink);
  }
}

double BandDecoder::seconds() const { return double(parts_->samples) / kSampleRate; }

std::span<const BandChannel> BandDecoder::channels() const {
  return std::span(parts_->open).first(std::size_t(parts_->openCount));
}

}  // namespace dsp
