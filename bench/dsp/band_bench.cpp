// The band decoder on the test band (tools/band): the waterfall, the search
// and a channel for each station, fed audio in 32 ms blocks. Reports how
// many times faster than real time it runs on one core, so the share of a
// core it takes (100 / x_realtime per cent), for 0, 4, 8 and all 16
// stations; and the heap allocations per block (the counting operator new)
// over the whole band, channels opening included.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "band_decoder.h"
#include "band_lab.h"
#include "counting_new.h"

namespace {

class Sink final : public dsp::BandSink {
 public:
  void onOpen(const dsp::BandChannel&) override { ++opened; }
  void onUpdate(const dsp::BandChannel&) override {}
  void onText(int, std::uint8_t b) override { sum += b; }
  void onClose(int) override {}
  void onCall(const dsp::CallHeard&) override {}
  void onWaterfall(std::span<const std::uint8_t> line) override { sum += line[100]; }
  unsigned sum = 0;
  int opened = 0;
};

constexpr std::size_t kBlock = 256;

const std::vector<float>& Audio(int stations) {
  static std::map<int, std::vector<float>> cache;
  auto& audio = cache[stations];
  if (audio.empty()) {
    auto plan = band::TestBand();
    plan.resize(std::size_t(stations));
    audio = band::Render(plan, 1).audio;
    // Without stations the band is as long as with them.
    if (stations == 0) audio.resize(cache.count(16) ? cache[16].size() : std::size_t(50 * dsp::kSampleRate));
  }
  return audio;
}

void Band(benchmark::State& state) {
  const int stations = int(state.range(0));
  const std::vector<float>& audio = Audio(stations);
  for (auto _ : state) {
    state.PauseTiming();
    auto band = std::make_unique<dsp::BandDecoder>();
    Sink sink;
    state.ResumeTiming();
    for (std::size_t at = 0; at + kBlock <= audio.size(); at += kBlock)
      band->process(std::span(audio).subspan(at, kBlock), sink);
    benchmark::DoNotOptimize(sink.sum);
    state.PauseTiming();
    band.reset();
    state.ResumeTiming();
  }
  // Allocations once the decoder is built: every block, those in which
  // channels open included (the channels are a pool made up front).
  dsp::BandDecoder band;
  Sink sink;
  long allocations = 0, blocks = 0;
  for (std::size_t at = 0; at + kBlock <= audio.size(); at += kBlock) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    band.process(std::span(audio).subspan(at, kBlock), sink);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    ++blocks;
  }
  const double audioSeconds = double(audio.size()) / dsp::kSampleRate * double(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.counters["allocs_per_block"] = blocks ? double(allocations) / double(blocks) : 0.0;
  state.counters["channels"] = sink.opened;
}

BENCHMARK(Band)->Arg(0)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
