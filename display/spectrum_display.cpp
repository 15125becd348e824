#include "spectrum_display.h"

#include <QString>

#include "commands.h"

namespace {
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);

// The bins a view draws: a run starting at firstBin, wrapping at 512, laid
// out from x0 so that bin b lands at (b + 256) mod 512.
struct BinRun {
  int firstBin;
  int count;
  int x0;
};
constexpr BinRun kWideRun{256, 512, 0};
constexpr BinRun kNarrowRun{306, 412, 50};
}  // namespace

SpectrumDisplay::SpectrumDisplay(Canvas& canvas, const ReceiveState& rx, SpectrumProfile profile)
    : canvas_(canvas), rx_(rx), profile_(profile) {}

int SpectrumDisplay::CursorFor() const {
  if (!SpecWide) return 256;
  // Dividing by 7.8 gives the exact pixel for every quarter-hertz carrier;
  // the product with the rounded reciprocal falls one short at exact multiples.
  if (profile_.singleModeCursor) return Trunc(rx_.CarrierFreq / 7.8);
  return Trunc(rx_.CarrierFreq / (rx_.RateFactor * 0.9765625));
}

void SpectrumDisplay::DrawSpectrum() {
  const int H = canvas_.height();
  const int W = canvas_.width();
  const QColor erase = Canvas::EraseColor();
  auto vline = [this, H](int x) {
    canvas_.MoveTo(x, 0);
    canvas_.LineTo(x, H);
  };

  // Old cursor, both half-widths whatever the view.
  canvas_.setPenColor(erase);
  for (int dx : {0, -32, 32, -16, 16}) vline(CursorX + dx);

  CursorX = CursorFor();
  const int half = HalfWidth();
  if (!DragActive) {  // a drag shows its own lines instead
    canvas_.setPenColor(kRed);
    vline(CursorX);
    canvas_.setPenColor(kGreen);
    vline(CursorX - half);
    vline(CursorX + half);
  }

  const BinRun run = SpecWide ? kWideRun : kNarrowRun;
  const int zoom = ZoomDiv;
  auto& oldCol = SpectrumBuf[OldColumn];
  auto& newCol = SpectrumBuf[NewColumn];

  // The previous trace, drawn again in the erase colour.
  canvas_.setPenColor(erase);
  canvas_.MoveTo(run.x0, H);
  for (int i = 0; i < run.count; ++i) {
    const int b = (run.firstBin + i) % kBins;
    canvas_.LineTo(run.x0 + i, H - oldCol[b] / zoom + SpecOffset);
  }

  // Band-edge texts and marks; in the wide view they blank the narrow ones,
  // the whole labels: a one-space box would leave parts of them standing.
  if (SpecWide) {
    canvas_.BlankText(10, H - 20, QStringLiteral("-205Hz"));
    canvas_.BlankText(465, H - 20, QStringLiteral("+205Hz"));
    canvas_.setPenColor(erase);
  } else {
    canvas_.TextOut(10, H - 20, QStringLiteral("-205Hz"));
    canvas_.TextOut(465, H - 20, QStringLiteral("+205Hz"));
    canvas_.setPenColor(kBlue);
  }
  for (int x : {50, 461}) {
    canvas_.MoveTo(x, H);
    canvas_.LineTo(x, 0);
  }

  if (profile_.grid) {
    canvas_.setPenColor(kSilver);
    for (int j = 1; j <= 6; ++j) {
      canvas_.MoveTo(0, 20 * j);
      canvas_.LineTo(W, 20 * j);
    }
  }

  canvas_.setPenColor(AvgOn ? kBlue : kBlack);

  // The new trace: a rising bin is shown at once, a falling one decays and
  // the decayed value is kept for the next frame's comparison.
  canvas_.MoveTo(run.x0, H);
  for (int i = 0; i < run.count; ++i) {
    const int b = (run.firstBin + i) % kBins;
    std::int32_t n = newCol[b];
    const std::int32_t o = oldCol[b];
    if (n < o && !SpecReset) {
      n = Trunc(n * profile_.newWeight / zoom) + Trunc(o * profile_.oldWeight);
      newCol[b] = n;
    }
    const int x = run.x0 + i;
    const int y = H - n / zoom + SpecOffset;
    if (i == 0) {
      canvas_.MoveTo(x, y);
    } else {
      canvas_.LineTo(x, y);
    }
  }

  SpecReset = false;
  std::swap(OldColumn, NewColumn);
  canvas_.Changed();
}

void SpectrumDisplay::ClearImage() {
  canvas_.Clear();
  canvas_.Changed();
}

std::uint8_t SpectrumDisplay::SelectOff() {
  AvgOn = false;
  return modem::cmdSpecOff;
}

std::uint8_t SpectrumDisplay::SelectView(bool wide, bool resetSmoothing) {
  AvgOn = false;
  if (resetSmoothing) SpecReset = true;
  SpecWide = wide;
  ClearImage();
  canvas_.setPenColor(kBlack);
  return wide ? modem::cmdSpecWide : modem::cmdSpecNarrow;
}

void SpectrumDisplay::SetLevel(int position) {
  ClearImage();
  SpecOffset = position;
}

void SpectrumDisplay::ZoomOut() {
  ClearImage();
  ZoomDiv = 2;
  SavedSpecOffset = SpecOffset;
  SpecOffset = 0;
}

void SpectrumDisplay::ZoomIn() {
  ClearImage();
  ZoomDiv = 1;
  SpecOffset = SavedSpecOffset;
}

std::uint8_t SpectrumDisplay::ToggleAvg() {
  AvgOn = !AvgOn;
  return AvgOn ? modem::cmdAvgOn : modem::cmdAvgOff;
}
