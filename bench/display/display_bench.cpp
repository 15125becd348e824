// Cost of one spectrum frame: drawn into the bitmap alone, and drawn and
// presented through the image view. Heap allocations are counted with a
// replaced global operator new and reported per frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "counting_new.h"
#include "image_view.h"
#include "spectrum_display.h"
#include "tuning_scope.h"


namespace {

using Frame = std::array<std::int32_t, SpectrumDisplay::kBins>;

// Two noisy frames with a carrier peak, so that every frame both rises and
// falls somewhere and the smoothing runs.
std::array<Frame, 2> TestFrames() {
  std::array<Frame, 2> frames{};
  unsigned seed = 1;
  for (Frame& f : frames) {
    for (int b = 0; b < SpectrumDisplay::kBins; ++b) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 60);
      f[b] = 2 * (60 + noise + (b > 120 && b < 136 ? 120 : 0));
    }
  }
  return frames;
}

struct Setup {
  ReceiveState rx{1000.0, false, 8.0, 1.0};
  std::array<Frame, 2> frames = TestFrames();
  int next = 0;

  void DrawOne(SpectrumDisplay& s) {
    std::memcpy(s.SpectrumInput(), frames[next].data(), sizeof(Frame));
    next ^= 1;
    s.DrawSpectrum();
  }
};

// Shows that a repaint really ran the paint event.
class PaintCounter : public QObject {
 public:
  long paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void ReportAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                          benchmark::Counter::kAvgIterations);
}

// Draw alone, on a bare canvas: the work of the receive event.
void BM_DrawSpectrum(benchmark::State& state) {
  const bool single = state.range(1) != 0;
  Setup setup;
  Canvas canvas(single ? 512 : 630, single ? 119 : 147);
  SpectrumDisplay spectrum(canvas, setup.rx,
                           single ? SpectrumProfile::SingleMode() : SpectrumProfile::MultiMode());
  spectrum.SpecWide = state.range(0) != 0;
  for (int i = 0; i < 4; ++i) setup.DrawOne(spectrum);  // text boxes rendered, image detached
  const long before = g_allocations.load();
  for (auto _ : state) {
    setup.DrawOne(spectrum);
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_DrawSpectrum)
    ->ArgNames({"wide", "single"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1});

// Draw into the view's canvas (which schedules a repaint) and present it at
// once, as the window system would after the receive event.
void BM_DrawAndPresent(benchmark::State& state) {
  Setup setup;
  ImageView view(630, 147);
  view.show();
  QApplication::processEvents();
  SpectrumDisplay spectrum(view.canvas(), setup.rx, SpectrumProfile::MultiMode());
  spectrum.SpecWide = state.range(0) != 0;
  for (int i = 0; i < 4; ++i) {
    setup.DrawOne(spectrum);
    view.repaint();
  }
  QApplication::processEvents();
  PaintCounter counter;
  view.installEventFilter(&counter);
  const long before = g_allocations.load();
  for (auto _ : state) {
    setup.DrawOne(spectrum);
    view.repaint();
  }
  ReportAllocations(state, before);
  state.counters["paints_per_frame"] =
      benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawAndPresent)->ArgName("wide")->Arg(1)->Arg(0);

// Present only: what the paint event costs.
void BM_Present(benchmark::State& state) {
  ImageView view(630, 147);
  view.show();
  QApplication::processEvents();
  view.repaint();
  const long before = g_allocations.load();
  for (auto _ : state) view.repaint();
  ReportAllocations(state, before);
}
BENCHMARK(BM_Present);

void BM_DrawScopeSample(benchmark::State& state) {
  Canvas canvas(66, 66);
  TuningScope scope(canvas);
  scope.DrawScopeCircle();
  std::uint8_t b = 0;
  scope.DrawScopeSample(b);
  const long before = g_allocations.load();
  for (auto _ : state) {
    scope.DrawScopeSample(b);
    b = static_cast<std::uint8_t>(b + 37);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_DrawScopeSample);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
