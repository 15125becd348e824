// The receive dispatcher on what a modem sends in about a second: text,
// status frames, spectrum frames, scope samples and polls answered with
// commands and transmit text, in serial-sized blocks. Heap allocations are
// counted with a replaced global operator new and reported per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "counting_new.h"
#include "modem_link.h"

namespace {

// Takes what the link shows, the way a window would: a little work per call.
class SinkDisplay final : public modem::LinkDisplay {
 public:
  void ShowTxWaiting(int waiting) override { sum += static_cast<std::uint32_t>(waiting); }
  void ShowRxByte(std::uint8_t b) override { sum += b; }
  void ShowStatus(std::uint8_t hi, std::uint8_t lo, std::uint8_t flags) override { sum += hi + lo + flags; }
  void ShowIdent(std::uint8_t code) override { sum += code; }
  std::int32_t* SpectrumInput() override { return bins.data(); }
  void DrawSpectrum() override { sum += static_cast<std::uint32_t>(bins[100]); }
  void DrawScopeSample(std::uint8_t b) override { sum += b; }
  void OverEnded() override { ++sum; }
  void ShowFileError(const std::string&) override { ++sum; }

  std::uint32_t sum = 0;
  std::array<std::int32_t, modem::kSpectrumBins> bins{};
};

// Counts reply bytes; the pauses are the port's business, not the dispatcher's.
class SinkPort final : public modem::LinkPort {
 public:
  void SendByte(std::uint8_t b) override { sum += b; }
  void LinkPause(int steps) override { sum += static_cast<std::uint32_t>(steps); }
  std::uint32_t sum = 0;
};

// About one second of modem traffic.
std::vector<std::uint8_t> MixedStream() {
  std::vector<std::uint8_t> s;
  const char* text = "CQ CQ DE N0CALL N0CALL PSE K\r\nGM OM TNX FER CALL UR RST 599\r\n";
  int t = 0;
  for (int tick = 0; tick < 10; ++tick) {  // 100 ms each
    s.insert(s.end(), {0x00, 0x03, 0x0F, static_cast<std::uint8_t>(0xA0 + tick), 0x88});
    if (tick % 2 == 0) {
      s.insert(s.end(), {0x00, 0x05});
      for (int bin = 0; bin < modem::kSpectrumBins; ++bin) s.push_back(static_cast<std::uint8_t>((bin * 37 + tick) & 0xFF));
    }
    for (int k = 0; k < 3; ++k) {
      s.insert(s.end(), {0x00, static_cast<std::uint8_t>(0x40 + 16 * k + tick)});  // scope samples
      s.push_back(static_cast<std::uint8_t>(text[t]));
      t = text[t + 1] ? t + 1 : 0;
      s.insert(s.end(), {0x00, 0x01});  // transmit poll
    }
    s.insert(s.end(), {0x00, 0x02});  // command poll
  }
  s.insert(s.end(), {0x00, 0x04, 0x05});
  return s;
}

void Run(benchmark::State& state, const std::vector<std::uint8_t>& stream) {
  SinkDisplay display;
  SinkPort port;
  modem::ModemLink link(display, port, modem::LinkProfile::MultiMode());
  constexpr std::size_t kBlock = 2048;  // the serial component's largest block
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    // What the operator and the timer add between receive events.
    link.Timer1Timer();
    for (int i = 0; i < 20 && link.AppendTx(static_cast<std::uint8_t>('a' + i)); ++i) {
    }
    for (std::size_t at = 0; at < stream.size(); at += kBlock)
      link.ReceiveBlock(stream.data() + at, static_cast<int>(std::min(kBlock, stream.size() - at)));
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  benchmark::DoNotOptimize(display.sum + port.sum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["allocs_per_iter"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["bytes_per_iter"] = static_cast<double>(stream.size());
}

void BM_DispatchMixedStream(benchmark::State& state) { Run(state, MixedStream()); }
BENCHMARK(BM_DispatchMixedStream);

// Received text alone: one display call per byte, the dispatcher's slowest mix.
void BM_DispatchText(benchmark::State& state) {
  std::vector<std::uint8_t> stream(4096);
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(0x20 + i % 90);
  Run(state, stream);
}
BENCHMARK(BM_DispatchText);

}  // namespace

BENCHMARK_MAIN();
