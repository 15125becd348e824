#pragma once
// The band's waterfall: level lines (one byte a dB) turned into rows of a
// persistent picture, newest at the top, with the calls heard written at
// their frequency and time. The picture is drawn here; a view only copies it.
// Rows are kept as levels too, so that a new span, palette or size redraws
// the history instead of losing it.
#include <QImage>
#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

// Between pixels and hertz: the span shown across a given width.
struct WaterfallScale {
  double firstHz = 0;  // at the left edge of column 0
  double spanHz = 4000;
  int width = 1;

  double HzPerPixel() const { return spanHz / width; }
  // The frequency at the middle of column x.
  double HzAt(int x) const { return firstHz + (x + 0.5) * HzPerPixel(); }
  // The column a frequency falls in (may lie outside 0..width-1).
  int XAt(double hz) const;
  bool Shows(double hz) const { return hz >= firstHz && hz < firstHz + spanHz; }
};

// The band a span may be moved in, and a span of spanHz centred on centreHz
// kept inside it.
WaterfallScale ScaleAround(double centreHz, double spanHz, double bandLowHz, double bandHighHz, int width);

// A PSK mode's width on the air: its symbol rate in hertz. The console knows
// its rate by its narrow view's scale (ModeFactor); 0, as the single-mode
// console leaves it, is PSK31.
double ModeBandwidthHz(double modeFactor);

enum class WaterfallPalette { Classic, Grey, Heat, Green };

// Level bytes to colours: levels up to floorDb black, the palette spread over
// rangeDb above it.
std::array<QRgb, 256> LevelColours(WaterfallPalette palette, double floorDb, double rangeDb);

// The strongest peaks of a line, strongest first, at least minApartHz apart.
struct LinePeak {
  double hz;
  int level;
};
std::vector<LinePeak> StrongestPeaks(const std::uint8_t* levels, int count, double firstHz, double binHz,
                                     int maxPeaks, double minApartHz);

// A level near the line's noise floor: the lower quartile of its levels.
int NoiseLevel(const std::uint8_t* levels, int count);

class Waterfall {
 public:
  static constexpr int kMaxBins = 2048;
  static constexpr int kMaxRows = 1200;
  static constexpr int kMaxCalls = 200;

  Waterfall(int width, int height);

  // A line of levels, bin i at firstHz + i * binHz, heard at time t (seconds).
  // With a speed of k, every k lines make one row (the louder of each bin).
  void AddLine(const std::uint8_t* levels, int count, double firstHz, double binHz, double t);
  // A call heard at hz and time t; written at the row of that time while it
  // is in view. One heard before the first row since Clear() (told to a
  // window that came late) is written on that first row.
  void AddCall(const QString& call, double hz, double t);
  // The picture has rows from before time t or at it.
  bool Covers(double t) const { return rowsSinceClear_ > 0 && t >= firstRowT_; }
  // Forgets every row and call (a new source, another bin layout).
  void Clear();

  void Resize(int width, int height);
  void SetScale(double firstHz, double spanHz);
  void SetPalette(WaterfallPalette palette);
  // Brightness and contrast, 0..100 each: brightness lowers the black level
  // from 10 dB above the noise to 20 dB below it, contrast narrows the
  // range of the palette from 80 dB to 8 dB.
  void SetBrightness(int brightness);
  void SetContrast(int contrast);
  void SetSpeed(int linesPerRow);

  const QImage& image() const { return image_; }
  const WaterfallScale& scale() const { return scale_; }
  int rows() const { return static_cast<int>(rowCount_); }
  int brightness() const { return brightness_; }
  int contrast() const { return contrast_; }
  int speed() const { return linesPerRow_; }
  WaterfallPalette palette() const { return palette_; }
  // Lines of levels received since the last Clear(), whether or not they
  // made a row yet.
  long linesSeen() const { return linesSeen_; }

  // The newest row's levels, for a summary of what is on the band.
  struct RowView {
    const std::uint8_t* levels = nullptr;
    int count = 0;
    double firstHz = 0;
    double binHz = 1;
  };
  RowView Newest() const;

  // Where the labels stand in the picture, newest first.
  struct Label {
    QString call;
    double hz;
    QRect box;
  };
  std::vector<Label> Labels() const;

 private:
  struct Row {
    double firstHz = 0;
    double binHz = 1;
    double t = 0;
    int count = 0;
  };
  struct Call {
    QString text;
    double hz;
    double t;
    int drop = 0;  // pixels below its row, clear of the labels written before it
  };

  std::uint8_t* RowLevels(std::size_t slot) { return levels_.data() + slot * kMaxBins; }
  const std::uint8_t* RowLevels(std::size_t slot) const { return levels_.data() + slot * kMaxBins; }
  // The slot of the row shown at picture row y (0 = newest).
  std::size_t SlotAt(int y) const { return (newest_ + kMaxRows - static_cast<std::size_t>(y)) % kMaxRows; }
  void PushRow();
  void DrawRow(int y);
  void RedrawAll();
  void UpdateColours();
  // The picture row of time t, or -1 when it has scrolled out or is not drawn yet.
  int RowOfTime(double t) const;
  QRect LabelBox(const Call& call, int y) const;
  void DrawLabel(const Call& call, int y);
  // Moves a call's label down below those already written that it would cover.
  void PlaceLabel(Call& call, int y, const std::vector<QRect>& written) const;

  QImage image_;
  WaterfallScale scale_;
  WaterfallPalette palette_ = WaterfallPalette::Classic;
  int brightness_ = 50;
  int contrast_ = 50;
  int linesPerRow_ = 1;
  std::array<QRgb, 256> colours_{};
  int noise_ = -1;  // the floor the colours were made for

  std::vector<std::uint8_t> levels_;  // kMaxRows x kMaxBins, a ring
  std::vector<Row> rowInfo_;
  std::size_t newest_ = kMaxRows - 1;
  std::size_t rowCount_ = 0;
  // The row being gathered from several lines at slower speeds.
  std::array<std::uint8_t, kMaxBins> gather_{};
  Row gatherInfo_;
  int gathered_ = 0;
  long linesSeen_ = 0;
  long rowsSinceClear_ = 0;
  double firstRowT_ = 0;
  // Column x of a row takes the loudest of its bins [binFrom_[x], binTo_[x]).
  std::vector<int> binFrom_, binTo_;
  double mappedFirst_ = -1, mappedBin_ = -1;
  int mappedCount_ = -1;
  std::deque<Call> calls_;
};
