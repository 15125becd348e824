// The receiver as the modem runs it: one channel plus the wide spectrum at
// 8 frames a second, fed audio in 32 ms blocks. Reports how many times
// faster than real time it runs on one core and the heap allocations per
// block once running (the counting operator new).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "channel.h"
#include "counting_new.h"
#include "receiver.h"
#include "spectrum.h"
#include "transmitter.h"

namespace {

class Sink final : public dsp::ReceiverSink, public dsp::SpectrumSink {
 public:
  void onText(std::uint8_t b) override { sum += b; }
  void onScope(std::uint8_t b) override { sum += b; }
  void onSpectrum(std::span<const std::uint8_t> frame) override { sum += frame[100]; }
  unsigned sum = 0;
};

// Ten seconds of a station 20 Hz off at -8 dB, then noise.
std::vector<float> Audio(const dsp::Mode& mode) {
  std::string text;
  while (text.size() < 200) text += "the quick brown fox jumps over the lazy dog ";
  std::vector<float> signal = dsp::RenderText(mode, text, 1000.0, 255);
  signal.resize(10 * dsp::kSampleRate);
  dsp::Channel channel(1);
  dsp::Station station;
  station.source = dsp::PlayBuffer(std::move(signal));
  station.offsetHz = 20;
  station.ppm = 200;
  channel.addStation(std::move(station));
  channel.setSnr(-8, dsp::TextPower(mode, 255));
  std::vector<float> out(10 * dsp::kSampleRate);
  channel.process(out);
  return out;
}

void Receive(benchmark::State& state, const dsp::Mode& mode) {
  const std::vector<float> audio = Audio(mode);
  dsp::Receiver rx;
  rx.setMode(mode);
  rx.setCarrier(1000);
  dsp::Spectrum spectrum;
  Sink sink;
  constexpr std::size_t kBlock = 256;
  // Warm up: everything that is allocated is allocated before timing.
  rx.process(std::span(audio).first(kBlock), sink);
  spectrum.process(std::span(audio).first(kBlock), sink);
  long allocations = 0, blocks = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    for (std::size_t at = 0; at + kBlock <= audio.size(); at += kBlock, ++blocks) {
      const auto block = std::span(audio).subspan(at, kBlock);
      rx.process(block, sink);
      spectrum.process(block, sink);
    }
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(sink.sum);
  }
  const double audioSeconds = double(audio.size()) / dsp::kSampleRate * double(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.counters["allocs_per_block"] = blocks ? double(allocations) / double(blocks) : 0.0;
}

void BM_ReceiveBpsk31(benchmark::State& state) { Receive(state, {}); }
void BM_ReceiveQpsk31K9(benchmark::State& state) {
  Receive(state, {dsp::Rate::Psk31, dsp::Modulation::Qpsk, 9, false});
}
void BM_ReceiveBpsk124(benchmark::State& state) {
  Receive(state, {dsp::Rate::Psk124, dsp::Modulation::Bpsk, 5, false});
}
void BM_ReceiveQpsk16K9(benchmark::State& state) {
  Receive(state, {dsp::Rate::Psk16, dsp::Modulation::Qpsk, 9, false});
}
// The heaviest: the most symbols a second into the largest trellis.
void BM_ReceiveQpsk124K9(benchmark::State& state) {
  Receive(state, {dsp::Rate::Psk124, dsp::Modulation::Qpsk, 9, false});
}
BENCHMARK(BM_ReceiveBpsk31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveQpsk31K9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveBpsk124)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveQpsk16K9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveQpsk124K9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
