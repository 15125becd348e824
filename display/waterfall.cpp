/*
 * Collects level lines into rows, keeps the rows in a ring and paints them into an image that
 * scrolls down, with call labels on top. AddLine merges lines until a row is full, adjusts the
 * colours to the noise, stores the row with PushRow, shifts the pixels and draws only the top row.
 * Changes of size, scale or colours go through RedrawAll, which rebuilds the picture from the
 * stored levels and calls. Calls keep a time instead of a pixel row, and RowOfTime finds their
 * place whenever they are drawn or listed. The free functions above the class supply scales,
 * colours, noise level and peaks.
 */
#include "waterfall.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Colour stops from the weakest to the strongest level.
struct Stop {
  double at;
  QRgb rgb;
};

// Each list must start at 0, end at 1 and rise strictly: LevelColours reads stops in pairs and
// divides by the distance between them.
std::vector<Stop> StopsOf(WaterfallPalette palette) {
  switch (palette) {
    case WaterfallPalette::Grey:
      return {{0, qRgb(0, 0, 0)}, {1, qRgb(255, 255, 255)}};
    case WaterfallPalette::Heat:
      return {
          {0, qRgb(0, 0, 0)}, {0.35, qRgb(160, 0, 0)}, {0.7, qRgb(255, 200, 0)}, {1, qRgb(255, 255, 255)}};
    case WaterfallPalette::Green:
      return {{0, qRgb(0, 0, 0)}, {0.6, qRgb(0, 170, 40)}, {1, qRgb(200, 255, 160)}};
    case WaterfallPalette::Classic:
    default:
      return {{0, qRgb(0, 0, 0)},        {0.25, qRgb(0, 0, 160)}, {0.5, qRgb(0, 190, 220)},
              {0.75, qRgb(255, 230, 0)}, {0.9, qRgb(255, 60, 0)}, {1, qRgb(255, 255, 255)}};
  }
}

QRgb Blend(QRgb a, QRgb b, double f) {
  auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
  return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

const QRgb kLabelText = qRgb(255, 255, 255);
const QRgb kLabelBack = qRgb(40, 40, 40);
constexpr double kSameCallHz = 10;  // a station's wander between its overs

}  // namespace

// Rounding down, not toward zero, keeps a frequency just left of the edge at -1 instead of column
// 0. With 5 Hz a pixel from 0 Hz, 1002 Hz falls in column 200.
int WaterfallScale::XAt(double hz) const {
  return static_cast<int>(std::floor((hz - firstHz) / HzPerPixel()));
}

WaterfallScale ScaleAround(double centreHz, double spanHz, double bandLowHz, double bandHighHz, int width) {
  const double band = bandHighHz - bandLowHz;
  WaterfallScale s;
  s.width = std::max(1, width);
  // The span is limited before the start, so that the start's upper limit cannot fall below
  // bandLowHz. The band must be at least 1 Hz wide for the clamp to be valid. In a band of 0 to
  // 4000 Hz, a 1000 Hz span around 300 Hz would start at -200 and is moved to 0.
  s.spanHz = std::clamp(spanHz, 1.0, band);
  s.firstHz = std::clamp(centreHz - s.spanHz / 2, bandLowHz, bandHighHz - s.spanHz);
  return s;
}

double ModeBandwidthHz(double modeFactor) {
  // The narrow view's scales of the rates PSK16 ... PSK124.
  struct Rate {
    double modeFactor;
    double baud;
  };
  static constexpr Rate kRates[] = {{0.5, 15.625},  {1.43, 20.833}, {1.0, 31.25},
                                    {0.75, 41.667}, {2.0, 62.5},    {4.0, 125.0}};
  // Compared with a tolerance because the factors are floating point; a factor not in the table
  // gets the PSK31 rate.
  for (const Rate& r : kRates) {
    if (std::abs(modeFactor - r.modeFactor) < 1e-6) return r.baud;
  }
  return 31.25;
}

std::array<QRgb, 256> LevelColours(WaterfallPalette palette, double floorDb, double rangeDb) {
  const std::vector<Stop> stops = StopsOf(palette);
  std::array<QRgb, 256> colours{};
  for (int level = 0; level < 256; ++level) {
    // With a floor of 15 and a range of 44, level 37 gives f = 0.5. The lower limit of 1 on the
    // range prevents a division by zero.
    const double f = std::clamp((level - floorDb) / std::max(rangeDb, 1.0), 0.0, 1.0);
    std::size_t i = 1;
    while (i + 1 < stops.size() && f > stops[i].at) ++i;
    const Stop& lo = stops[i - 1];
    const Stop& hi = stops[i];
    colours[level] = Blend(lo.rgb, hi.rgb, (f - lo.at) / (hi.at - lo.at));
  }
  return colours;
}

// Counts levels instead of sorting them, then walks up until a quarter of the bins is covered. Of
// 8 bins, the level of the second weakest is returned, so a few strong signals do not raise it.
int NoiseLevel(const std::uint8_t* levels, int count) {
  if (count <= 0) return 0;
  std::array<int, 256> histogram{};
  for (int i = 0; i < count; ++i) ++histogram[levels[i]];
  int seen = 0;
  for (int level = 0; level < 256; ++level) {
    seen += histogram[level];
    if (4 * seen >= count) return level;
  }
  return 255;
}

std::vector<LinePeak> StrongestPeaks(const std::uint8_t* levels, int count, double firstHz, double binHz,
                                     int maxPeaks, double minApartHz) {
  std::vector<LinePeak> peaks;
  const int floor = NoiseLevel(levels, count);
  // Local maxima standing clear of the noise, loudest first.
  std::vector<int> candidates;
  for (int i = 0; i < count; ++i) {
    const int l = levels[i];
    if (l < floor + 10) continue;
    if (i > 0 && levels[i - 1] > l) continue;
    // Equality is allowed on the left but not on the right, so a flat top counts once, at its last
    // bin: 30, 40, 40, 30 yields only the second 40.
    if (i + 1 < count && levels[i + 1] >= l) continue;
    candidates.push_back(i);
  }
  // Stable, so equally loud peaks stay in bin order and the result is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [levels](int a, int b) { return levels[a] > levels[b]; });
  for (int i : candidates) {
    const double hz = firstHz + i * binHz;
    const bool near = std::any_of(peaks.begin(), peaks.end(),
                                  [&](const LinePeak& p) { return std::abs(p.hz - hz) < minApartHz; });
    if (near) continue;
    peaks.push_back({hz, levels[i]});
    if (static_cast<int>(peaks.size()) >= maxPeaks) break;
  }
  return peaks;
}

Waterfall::Waterfall(int width, int height)
    : levels_(static_cast<std::size_t>(kMaxRows) * kMaxBins), rowInfo_(kMaxRows) {
  Resize(width, height);
  UpdateColours();
}

void Waterfall::Resize(int width, int height) {
  width = std::max(1, width);
  // Each visible row needs its own slot in the ring, hence the limit of kMaxRows.
  height = std::clamp(height, 1, kMaxRows);
  if (image_.width() == width && image_.height() == height) return;
  image_ = QImage(width, height, QImage::Format_RGB32);
  scale_.width = width;
  binFrom_.assign(width, 0);
  binTo_.assign(width, 0);
  // No row has a count of -1, so the next DrawRow with levels must rebuild the column-to-bin map
  // for the new width.
  mappedCount_ = -1;
  RedrawAll();
}

void Waterfall::SetScale(double firstHz, double spanHz) {
  if (scale_.firstHz == firstHz && scale_.spanHz == spanHz) return;
  scale_.firstHz = firstHz;
  scale_.spanHz = spanHz;
  mappedCount_ = -1;
  RedrawAll();
}

void Waterfall::SetPalette(WaterfallPalette palette) {
  palette_ = palette;
  UpdateColours();
  RedrawAll();
}

void Waterfall::SetBrightness(int brightness) {
  brightness_ = std::clamp(brightness, 0, 100);
  UpdateColours();
  RedrawAll();
}

void Waterfall::SetContrast(int contrast) {
  contrast_ = std::clamp(contrast, 0, 100);
  UpdateColours();
  RedrawAll();
}

void Waterfall::SetSpeed(int linesPerRow) {
  linesPerRow_ = std::max(1, linesPerRow);
  // Drops a half-gathered row, so that a row never mixes lines counted under two speeds.
  gathered_ = 0;
}

// Before the first row a noise level of 20 is assumed. With brightness and contrast at 50 that
// gives a floor of 20 + 10 - 15 = 15 and a range of 80 - 36 = 44, so the palette runs from level
// 15 to 59. Only the table changes here; rows already painted keep their colours until a redraw.
void Waterfall::UpdateColours() {
  const double noise = noise_ < 0 ? 20 : noise_;
  const double floorDb = noise + 10 - 0.3 * brightness_;
  const double rangeDb = 80 - 0.72 * contrast_;
  colours_ = LevelColours(palette_, floorDb, rangeDb);
}

// The noise estimate survives, so the next picture starts with the last colours. The ring position
// may stay too, since rowCount_ alone says how many slots are valid.
void Waterfall::Clear() {
  rowCount_ = 0;
  gathered_ = 0;
  linesSeen_ = 0;
  rowsSinceClear_ = 0;
  calls_.clear();
  RedrawAll();
}

void Waterfall::AddLine(const std::uint8_t* levels, int count, double firstHz, double binHz, double t) {
  count = std::clamp(count, 0, kMaxBins);
  ++linesSeen_;
  const bool sameLayout = gathered_ > 0 && gatherInfo_.count == count && gatherInfo_.firstHz == firstHz &&
                          gatherInfo_.binHz == binHz;
  // Bins of different layouts do not lie at the same frequencies, so a partial row is discarded
  // rather than merged.
  if (!sameLayout) gathered_ = 0;
  if (gathered_ == 0) {
    std::memcpy(gather_.data(), levels, static_cast<std::size_t>(count));
    // The row takes the time of its first line; later lines only raise its levels.
    gatherInfo_ = {firstHz, binHz, t, count};
  } else {
    for (int i = 0; i < count; ++i) gather_[i] = std::max(gather_[i], levels[i]);
  }
  if (++gathered_ < linesPerRow_) return;
  gathered_ = 0;

  // The colours follow the noise floor slowly, so that the picture keeps its
  // look as the band's noise rises and falls.
  const int noise = NoiseLevel(gather_.data(), count);
  // Integer smoothing with a dead zone: from 20, a reading of 23 gives 167 / 8 = 20 and changes
  // nothing, while 24 gives 168 / 8 = 21. Small flicker therefore does not rebuild the colours.
  const int smoothed = noise_ < 0 ? noise : (noise_ * 7 + noise + 4) / 8;
  if (smoothed != noise_) {
    noise_ = smoothed;
    UpdateColours();
  }
  PushRow();

  // Scroll the picture down one row and draw the new one at the top.
  const int h = image_.height();
  const auto bpl = static_cast<std::size_t>(image_.bytesPerLine());
  // Source and destination overlap, so this must be memmove. Labels already painted scroll along
  // as pixels.
  if (h > 1) std::memmove(image_.scanLine(1), image_.constScanLine(0), bpl * (h - 1));
  DrawRow(0);
  if (rowsSinceClear_ == 1) {
    // The calls told before the picture began, oldest first.
    std::vector<QRect> written;
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      if (!scale_.Shows(it->hz)) continue;
      PlaceLabel(*it, 0, written);
      DrawLabel(*it, 0);
      written.push_back(LabelBox(*it, 0));
    }
  }
}

void Waterfall::PushRow() {
  newest_ = (newest_ + 1) % kMaxRows;
  // Only count bytes are copied; the rest of the slot may hold an older row, so readers must stay
  // within the row's count.
  std::memcpy(RowLevels(newest_), gather_.data(), static_cast<std::size_t>(gatherInfo_.count));
  rowInfo_[newest_] = gatherInfo_;
  rowCount_ = std::min<std::size_t>(rowCount_ + 1, kMaxRows);
  if (rowsSinceClear_++ == 0) firstRowT_ = gatherInfo_.t;
}

void Waterfall::DrawRow(int y) {
  auto* out = reinterpret_cast<QRgb*>(image_.scanLine(y));
  const int w = image_.width();
  if (y >= static_cast<int>(rowCount_)) {
    std::fill(out, out + w, colours_[0]);
    return;
  }
  const std::size_t slot = SlotAt(y);
  const Row& row = rowInfo_[slot];
  const std::uint8_t* levels = RowLevels(slot);
  if (row.count <= 0) {
    std::fill(out, out + w, colours_[0]);
    return;
  }
  if (row.count != mappedCount_ || row.firstHz != mappedFirst_ || row.binHz != mappedBin_) {
    // Each column shows the loudest bin whose centre lies in it; a column
    // narrower than a bin shows the bin under its middle.
    for (int x = 0; x < w; ++x) {
      const double lo = (scale_.firstHz + x * scale_.HzPerPixel() - row.firstHz) / row.binHz;
      const double hi = (scale_.firstHz + (x + 1) * scale_.HzPerPixel() - row.firstHz) / row.binHz;
      int from = static_cast<int>(std::ceil(lo - 0.5));
      int to = static_cast<int>(std::ceil(hi - 0.5));
      if (to <= from) {
        from = static_cast<int>(std::floor((lo + hi) / 2 + 0.5));
        to = from + 1;
      }
      // A column beyond either end of the row's bins gets an empty range and is painted as level
      // 0.
      binFrom_[x] = std::clamp(from, 0, row.count);
      binTo_[x] = std::clamp(to, 0, row.count);
    }
    mappedCount_ = row.count;
    mappedFirst_ = row.firstHz;
    mappedBin_ = row.binHz;
  }
  for (int x = 0; x < w; ++x) {
    std::uint8_t level = 0;
    for (int b = binFrom_[x]; b < binTo_[x]; ++b) level = std::max(level, levels[b]);
    out[x] = colours_[level];
  }
}

// Labels come after all rows, which would otherwise paint over them. Going from the oldest call to
// the newest lets earlier labels keep their place while later ones move down.
void Waterfall::RedrawAll() {
  for (int y = 0; y < image_.height(); ++y) DrawRow(y);
  std::vector<QRect> written;
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    const int y = RowOfTime(it->t);
    if (y < 0 || !scale_.Shows(it->hz)) continue;
    PlaceLabel(*it, y, written);
    DrawLabel(*it, y);
    written.push_back(LabelBox(*it, y));
  }
}

int Waterfall::RowOfTime(double t) const {
  // Rows are in time order: the newest row not later than t.
  const int shown = std::min(static_cast<int>(rowCount_), image_.height());
  // For rows at 12, 11 and 10 seconds, a call at 11.5 lands on picture row 1. The search relies on
  // row times not increasing downward.
  for (int y = 0; y < shown; ++y) {
    if (rowInfo_[SlotAt(y)].t <= t) return y;
  }
  // Heard before the picture began: on its first row, while that is kept and in view.
  if (rowsSinceClear_ > 0 && rowsSinceClear_ <= std::min<long>(kMaxRows, image_.height()))
    return static_cast<int>(rowsSinceClear_ - 1);
  return -1;
}

// Uses the same font and size as DrawLabel, so the box fits the text. It is centred on the
// frequency and pushed inside the image; a label wider than the image starts at column 0.
QRect Waterfall::LabelBox(const Call& call, int y) const {
  QFont font;
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  const int w = metrics.horizontalAdvance(call.text) + 4;
  const int h = metrics.height();
  const int x = std::clamp(scale_.XAt(call.hz) - w / 2, 0, std::max(0, image_.width() - w));
  return {x, y + call.drop, w, h};
}

void Waterfall::PlaceLabel(Call& call, int y, const std::vector<QRect>& written) const {
  // Two stations close together, heard at about the same time (or told to
  // a window that came late), would write one label over the other.
  constexpr int kTries = 3;
  // Cleared first because LabelBox adds it. A box 14 pixels high is tried at 0, 15 and 30 pixels;
  // if all three are taken, the drop stays 0 and the labels overlap.
  call.drop = 0;
  const QRect box = LabelBox(call, y);
  for (int tries = 0; tries < kTries; ++tries) {
    const int drop = tries * (box.height() + 1);
    const QRect moved = box.translated(0, drop);
    if (std::none_of(written.begin(), written.end(), [&](const QRect& r) { return r.intersects(moved); })) {
      call.drop = drop;
      return;
    }
  }
}

void Waterfall::DrawLabel(const Call& call, int y) {
  if (!scale_.Shows(call.hz)) return;
  const QRect box = LabelBox(call, y);
  QPainter painter(&image_);
  QFont font;
  font.setPixelSize(11);
  painter.setFont(font);
  painter.fillRect(box, QColor(kLabelBack));
  painter.setPen(QColor(kLabelText));
  painter.drawText(box, Qt::AlignCenter, call.text);
}

void Waterfall::AddCall(const QString& call, double hz, double t) {
  // Heard after the newest row: written on that row, and kept there.
  if (rowCount_ > 0) t = std::min(t, rowInfo_[newest_].t);
  const int y = RowOfTime(t);
  // The same call written once where its labels would touch: a window that
  // came late is told the call of each over a station has made.
  if (rowsSinceClear_ == 0) {
    for (const Call& c : calls_) {
      if (c.text == call && std::abs(c.hz - hz) < kSameCallHz) return;
    }
  }
  std::vector<QRect> written;
  if (y >= 0) {
    const QRect box = LabelBox({call, hz, t}, y);
    // Collected before the new call joins calls_, so it is not tested against itself. The box is
    // widened by its own height above and below, which also catches a repeat just under or over
    // the first label.
    for (const Label& label : Labels()) {
      if (label.call == call && std::abs(label.hz - hz) < kSameCallHz &&
          label.box.intersects(box.adjusted(0, -box.height(), 0, box.height())))
        return;
      written.push_back(label.box);
    }
  }
  calls_.push_front({call, hz, t});
  if (calls_.size() > kMaxCalls) calls_.pop_back();
  // The call stays in the list although nothing is drawn: the first row or a taller picture can
  // still bring it into view.
  if (y < 0) return;
  PlaceLabel(calls_.front(), y, written);
  DrawLabel(calls_.front(), y);
}

// The view points into the ring without copying: its bytes are overwritten once kMaxRows more rows
// have come, and it must not outlive the waterfall. With no rows, levels is null and count is 0.
Waterfall::RowView Waterfall::Newest() const {
  if (rowCount_ == 0) return {};
  const Row& row = rowInfo_[newest_];
  return {RowLevels(newest_), row.count, row.firstHz, row.binHz};
}

// Boxes are worked out anew on each call, so they follow the scrolling; each call's stored drop
// keeps them where the labels were painted.
std::vector<Waterfall::Label> Waterfall::Labels() const {
  std::vector<Label> labels;
  for (const Call& call : calls_) {
    const int y = RowOfTime(call.t);
    if (y < 0 || !scale_.Shows(call.hz)) continue;
    labels.push_back({call.text, call.hz, LabelBox(call, y)});
  }
  return labels;
}
