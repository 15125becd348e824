#include "pointer_tuning.h"

namespace {
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

QString Hz(int v) { return QString::number(v) + QStringLiteral("Hz"); }
QString Db(int v) { return QString::number(v) + QStringLiteral("dB"); }
}  // namespace

PointerTuning::PointerTuning(SpectrumDisplay& spectrum, const ReceiveState& rx, PointerProfile profile)
    : spectrum_(spectrum), rx_(rx), profile_(profile) {}

// Lines run from the bottom edge up to the top, the top row not painted.
void PointerTuning::DrawLines(int x, const QColor& centre, const QColor& sides) {
  Canvas& c = spectrum_.canvas();
  const int H = c.height();
  const int h = spectrum_.HalfWidth();
  auto vline = [&c, H](int lx) {
    c.MoveTo(lx, H);
    c.LineTo(lx, 0);
  };
  c.setPenColor(centre);
  vline(x);
  c.setPenColor(sides);
  vline(x + h);
  vline(x - h);
}

void PointerTuning::drawlines() {
  if (profile_.refuseOnAir && rx_.OnAir) return;
  spectrum_.DragActive = true;
}

PointerReadout PointerTuning::getfreq(int X, int Y) {
  if (profile_.singleModeFormulas && RefPending) {
    RefPending = false;
    RefX = X;
    RefY = Y;
  }
  if (spectrum_.DragActive) {
    const QColor erase = Canvas::EraseColor();
    DrawLines(DragX, erase, erase);
    DragX = X;
    DrawLines(X, kGreen, kRed);
    spectrum_.canvas().Changed();
  }

  const int H = spectrum_.canvas().height();
  PointerReadout r;
  if (profile_.singleModeFormulas) {
    r.my = Db((H - Y + spectrum_.SpecOffset) / 2);
    r.YREF = Db((RefY - Y) / 2);
    if (spectrum_.SpecWide) {
      r.mx = Hz(Trunc(X * 7.8));
      r.XREF = Hz(Trunc((RefX - X) * 7.8));
    } else {
      r.mx = Hz(X - 256);
      r.XREF = Hz(RefX - X);
    }
    return r;
  }

  r.my = Db(((H - Y) * spectrum_.ZoomDiv + spectrum_.SpecOffset) / 2);
  if (spectrum_.SpecWide) {
    const double f = rx_.RateFactor * X * 0.9765625;
    r.mx = Hz(Trunc(f));
    r.FREL = Hz(Trunc(f - rx_.CarrierFreq));
  } else {
    const double d = rx_.ModeFactor * rx_.RateFactor * (X - 256) * 0.0625 * 1.953125;
    r.FREL = Hz(Trunc(d));
    r.mx = Hz(Trunc(rx_.CarrierFreq + d));
  }
  return r;
}

std::optional<int> PointerTuning::setfreq(int X) {
  if (profile_.refuseOnAir && rx_.OnAir) return std::nullopt;
  const QColor erase = Canvas::EraseColor();
  DrawLines(DragX, erase, erase);
  spectrum_.canvas().Changed();
  spectrum_.DragActive = false;
  spectrum_.SpecReset = true;

  if (spectrum_.SpecWide) return Trunc(X * 7.8);
  if (profile_.singleModeFormulas) return Trunc(rx_.CarrierFreq + (X - 256));
  return Trunc(8 * rx_.CarrierFreq / rx_.RateFactor + rx_.ModeFactor * 8 * (X - 256) * 0.1220703125);
}
