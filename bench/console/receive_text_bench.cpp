// The receive text path: a stream of text lines through ShowRxByte into the
// real receive window, flushed per receive block of at most 2048 bytes as the
// serial component delivers them. The line brings 11,520 bytes/s; the console
// must keep up with room to spare. BM_ReceiveIntoLine shows that a byte costs
// the same whether it lands in a short line or at the end of a long one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdint>
#include <string>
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

// The receive window as the console shows it, set up before the text
// writer on it is made.
struct Memo : ReceiveMemo {
  Memo() {
    setFont(QFont(QStringLiteral("Courier New"), 14));
    resize(855, 187);
    show();
  }
};
struct Window {
  Memo OUTPUT;
  bool invertText = false;
  ReceiveText text{&OUTPUT, invertText, 0xFF};
};

void Receive(benchmark::State& state, const std::vector<std::uint8_t>& stream, bool paint) {
  for (auto _ : state) {
    state.PauseTiming();
    Window window;
    ReceiveMemo& OUTPUT = window.OUTPUT;
    ReceiveText& text = window.text;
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

// Text as it comes from the air, a few characters per receive block, into a
// line that already holds `from` characters; the line grows by up to `span`
// characters and is then started again (outside the timing). Short lines of
// up to 72 characters fill the window's rows about as the rows of a long line
// do, so that each repaint draws as much text.
void BM_ReceiveIntoLine(benchmark::State& state) {
  const int from = static_cast<int>(state.range(0));
  const int span = static_cast<int>(state.range(1));
  constexpr int kBlockBytes = 8;
  static const std::string words = "cq cq de q3klm q3klm pse k ";

  Window window;
  ReceiveMemo& OUTPUT = window.OUTPUT;
  ReceiveText& text = window.text;
  std::size_t next = 0;
  auto feed = [&](int count) {
    for (int i = 0; i < count; ++i) text.ShowRxByte(static_cast<std::uint8_t>(words[next++ % words.size()]));
  };
  auto restart = [&] {
    text.ShowRxByte(13);
    feed(from);
    text.Flush();
    QApplication::processEvents();
  };
  restart();

  for (auto _ : state) {
    if (text.currentLine().size() + kBlockBytes > from + span) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
    feed(kBlockBytes);
    text.Flush();
    OUTPUT.repaint();
    QApplication::processEvents();
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
  state.counters["line"] = static_cast<double>(from + span / 2);
}

BENCHMARK(BM_ReceiveIntoLine)
    ->ArgNames({"from", "span"})
    ->Args({0, 72})
    ->Args({1000, 512})
    ->Args({3500, 512})
    ->Unit(benchmark::kMicrosecond);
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
