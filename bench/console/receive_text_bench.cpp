// The receive text path: a stream of text lines through ShowRxByte into the
// real QPlainTextEdit, flushed per receive block of at most 2048 bytes as the
// serial component delivers them. The line brings 11,520 bytes/s; the console
// must keep up with room to spare.
#include <QApplication>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "receive_text.h"

namespace {

constexpr std::size_t kStreamBytes = 1 << 20;
constexpr std::size_t kBlock = 2048;

// 60-character lines ending in CR LF; every seventh line has a typing error
// corrected with a backspace.
std::vector<std::uint8_t> TextLines() {
  std::vector<std::uint8_t> stream;
  stream.reserve(kStreamBytes);
  for (int line = 0; stream.size() < kStreamBytes; ++line) {
    for (int i = 0; i < 60; ++i) stream.push_back(static_cast<std::uint8_t>('a' + (line + i) % 26));
    if (line % 7 == 0) {
      stream.push_back('x');
      stream.push_back(8);
    }
    stream.push_back(13);
    stream.push_back(10);
  }
  stream.resize(kStreamBytes);
  return stream;
}

// Noise decoded without squelch may bring no line end for a long time.
std::vector<std::uint8_t> OneLongLine() { return std::vector<std::uint8_t>(kStreamBytes / 4, 'q'); }

void Receive(benchmark::State& state, const std::vector<std::uint8_t>& stream, bool paint) {
  for (auto _ : state) {
    state.PauseTiming();
    QPlainTextEdit OUTPUT;
    OUTPUT.setFont(QFont(QStringLiteral("Courier New"), 14));
    OUTPUT.resize(855, 187);
    OUTPUT.show();
    bool invertText = false;
    ReceiveText text(&OUTPUT, invertText, 0xFF);
    QApplication::processEvents();
    state.ResumeTiming();

    for (std::size_t at = 0; at < stream.size(); at += kBlock) {
      const std::size_t end = std::min(stream.size(), at + kBlock);
      for (std::size_t i = at; i < end; ++i) text.ShowRxByte(stream[i]);
      text.Flush();
      // Between receive events the event loop lays out and paints the window.
      if (paint) {
        OUTPUT.repaint();
        QApplication::processEvents();
      }
    }
    benchmark::DoNotOptimize(OUTPUT.document()->blockCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["x_line_rate"] = benchmark::Counter(
      static_cast<double>(state.iterations() * stream.size()) / 11520.0, benchmark::Counter::kIsRate);
}

void BM_ReceiveTextLines(benchmark::State& state) {
  static const std::vector<std::uint8_t> stream = TextLines();
  Receive(state, stream, false);
}

void BM_ReceiveTextLinesPainted(benchmark::State& state) {
  static const std::vector<std::uint8_t> stream = TextLines();
  Receive(state, stream, true);
}

void BM_ReceiveOneLongLinePainted(benchmark::State& state) {
  static const std::vector<std::uint8_t> stream = OneLongLine();
  Receive(state, stream, true);
}

BENCHMARK(BM_ReceiveTextLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveTextLinesPainted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveOneLongLinePainted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
