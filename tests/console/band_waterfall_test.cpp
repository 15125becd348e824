// The waterfall's picture: pixels and hertz agree at every span, a line's
// peak lands in the right column and scrolls down row by row, slower speeds
// gather lines, a new span redraws the history, and the calls are written at
// their frequency and time.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <vector>

#include "band_board_spectrum.h"
#include "waterfall.h"

namespace {

constexpr double kFeedFirst = 101.5625;
constexpr double kFeedBin = 1.953125;
constexpr int kFeedBins = 1946;
constexpr double kBandLow = kFeedFirst - kFeedBin / 2;
constexpr double kBandHigh = kFeedFirst + (kFeedBins - 0.5) * kFeedBin;

struct Layout {
  const char* name;
  double firstHz;
  double binHz;
  int bins;
  int width;  // of the picture
};
// More bins than columns (the feed), and fewer (the board's narrow view).
const Layout kLayouts[] = {{"FeedOnNarrowPicture", kFeedFirst, kFeedBin, kFeedBins, 640},
                           {"BoardNarrowOnWidePicture", 1250.0, 0.9765625, 512, 900}};

// A noise floor at 20 with one bin at 90 where hz falls.
std::vector<std::uint8_t> LineWithPeak(const Layout& l, double hz) {
  std::vector<std::uint8_t> line(l.bins, 20);
  const int bin = static_cast<int>(std::lround((hz - l.firstHz) / l.binHz));
  if (bin >= 0 && bin < l.bins) line[bin] = 90;
  return line;
}

int Brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// The brightest column of a picture row.
int BrightestX(const QImage& image, int y) {
  int best = 0;
  for (int x = 1; x < image.width(); ++x) {
    if (Brightness(image.pixel(x, y)) > Brightness(image.pixel(best, y))) best = x;
  }
  return best;
}

TEST(WaterfallScale, PixelsAndHertzAgreeAtEverySpan) {
  for (double span : {500.0, 1000.0, 2000.0, kBandHigh - kBandLow}) {
    for (double centre : {0.0, 1000.0, 2000.0, 5000.0}) {
      const WaterfallScale s = ScaleAround(centre, span, kBandLow, kBandHigh, 777);
      SCOPED_TRACE(testing::Message() << "span " << span << " centre " << centre);
      EXPECT_GE(s.firstHz, kBandLow);
      EXPECT_LE(s.firstHz + s.spanHz, kBandHigh + 1e-9);
      EXPECT_DOUBLE_EQ(s.spanHz, span);
      for (int x = 0; x < s.width; ++x) ASSERT_EQ(s.XAt(s.HzAt(x)), x) << "column " << x;
      EXPECT_EQ(s.XAt(s.firstHz), 0);
      EXPECT_EQ(s.XAt(s.firstHz + s.spanHz), s.width);
    }
  }
}

class WaterfallLines : public ::testing::TestWithParam<Layout> {};

TEST_P(WaterfallLines, PeakLandsInItsColumnAndScrollsDown) {
  const Layout& l = GetParam();
  Waterfall w(l.width, 50);
  const double bandLow = l.firstHz - l.binHz / 2;
  const double band = l.bins * l.binHz;
  w.SetScale(bandLow, band);
  const double peakHz = l.firstHz + 0.3 * band;
  w.AddLine(LineWithPeak(l, peakHz).data(), l.bins, l.firstHz, l.binHz, 0.0);
  // Where columns are narrower than bins the peak spans two of them.
  const int x = w.scale().XAt(peakHz);
  EXPECT_NEAR(BrightestX(w.image(), 0), x, 1);

  // Each later line pushes the first one row further down.
  const std::vector<std::uint8_t> quiet(l.bins, 20);
  for (int i = 1; i <= 7; ++i) w.AddLine(quiet.data(), l.bins, l.firstHz, l.binHz, i / 16.0);
  EXPECT_EQ(w.rows(), 8);
  const int x7 = BrightestX(w.image(), 7);
  EXPECT_NEAR(x7, x, 1);
  EXPECT_GT(Brightness(w.image().pixel(x7, 7)), Brightness(w.image().pixel(x7, 6)) + 100);

  // A narrower span redraws every kept row: the peak stands in its new column.
  w.SetScale(peakHz - 250, 500);
  EXPECT_NEAR(BrightestX(w.image(), 7), w.scale().XAt(peakHz), 1);
  EXPECT_NEAR(w.scale().XAt(peakHz), l.width / 2, 1);
}

TEST_P(WaterfallLines, SlowerSpeedGathersTheLoudestOfItsLines) {
  const Layout& l = GetParam();
  Waterfall w(l.width, 50);
  w.SetScale(l.firstHz - l.binHz / 2, l.bins * l.binHz);
  w.SetSpeed(2);
  const double a = l.firstHz + 0.25 * l.bins * l.binHz;
  const double b = l.firstHz + 0.75 * l.bins * l.binHz;
  w.AddLine(LineWithPeak(l, a).data(), l.bins, l.firstHz, l.binHz, 0.0);
  EXPECT_EQ(w.rows(), 0);
  w.AddLine(LineWithPeak(l, b).data(), l.bins, l.firstHz, l.binHz, 0.1);
  ASSERT_EQ(w.rows(), 1);
  const QImage& image = w.image();
  const int floorLevel = Brightness(image.pixel(l.width / 2, 0));
  // Where columns are narrower than bins the peak's column may be the next one.
  const auto around = [&](double hz) {
    const int x = w.scale().XAt(hz);
    return std::max({Brightness(image.pixel(x - 1, 0)), Brightness(image.pixel(x, 0)),
                     Brightness(image.pixel(x + 1, 0))});
  };
  EXPECT_GT(around(a), floorLevel + 100);
  EXPECT_GT(around(b), floorLevel + 100);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaterfallLines, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaterfallCalls, WrittenAtTheirFrequencyAndTimeAndKeptThroughRedraws) {
  const Layout& l = kLayouts[0];
  Waterfall w(l.width, 200);
  w.SetScale(kBandLow, kBandHigh - kBandLow);
  const std::vector<std::uint8_t> quiet(l.bins, 20);
  for (int i = 0; i < 40; ++i) w.AddLine(quiet.data(), l.bins, l.firstHz, l.binHz, i / 16.0);

  // Heard at the time of the row now 15 rows down (line 24 of 0..39).
  const QImage before = w.image().copy();
  w.AddCall("Q4XYZ", 1187.25, 24 / 16.0);
  w.AddCall("Q9OUT", 3950.0, 24 / 16.0);  // outside the band: listed, not drawn
  auto labels = w.Labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].call, "Q4XYZ");
  EXPECT_EQ(labels[0].box.top(), 15);
  EXPECT_NEAR(labels[0].box.center().x(), w.scale().XAt(1187.25), 1);
  EXPECT_NE(w.image().copy(labels[0].box), before.copy(labels[0].box));

  // The label moves with its row, and a new span or size writes it again.
  for (int i = 40; i < 45; ++i) w.AddLine(quiet.data(), l.bins, l.firstHz, l.binHz, i / 16.0);
  labels = w.Labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].box.top(), 20);
  const QImage moved = w.image().copy(labels[0].box);
  w.SetScale(1000, 500);
  w.Resize(l.width, 150);
  labels = w.Labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_NEAR(labels[0].box.center().x(), w.scale().XAt(1187.25), 1);
  EXPECT_EQ(labels[0].box.top(), 20);
  const QImage redrawn = w.image().copy(labels[0].box);
  EXPECT_EQ(redrawn.pixel(0, 0), moved.pixel(0, 0)) << "label background";

  // Rows older than the picture take their labels with them.
  for (int i = 45; i < 200; ++i) w.AddLine(quiet.data(), l.bins, l.firstHz, l.binHz, i / 16.0);
  EXPECT_TRUE(w.Labels().empty());
}

// A window that comes late is told the calls heard before its first line:
// they are written on the picture's first row, move down with it and go
// when it leaves the picture.
TEST(WaterfallCalls, HeardBeforeThePictureBeganWrittenOnItsFirstRow) {
  const Layout& l = kLayouts[0];
  Waterfall w(l.width, 100);
  w.SetScale(kBandLow, kBandHigh - kBandLow);
  const std::vector<std::uint8_t> quiet(l.bins, 20);
  const double start = 700;  // seconds of audio when the window came
  w.AddCall("Q4XYZ", 1187.25, start - 400);
  w.AddCall("Q5GHI", 2480.0, start - 300);
  w.AddCall("Q9STU", 2555.0, start - 60);  // close beside it
  w.AddCall("Q5GHI", 2481.5, start - 20);  // its next over: one label is enough
  EXPECT_TRUE(w.Labels().empty()) << "no picture to write on yet";
  EXPECT_FALSE(w.Covers(start));

  w.AddLine(quiet.data(), l.bins, l.firstHz, l.binHz, start);
  EXPECT_TRUE(w.Covers(start));
  EXPECT_FALSE(w.Covers(start - 20));
  // Where each stands: on the first row (the one beside another below it,
  // clear of it), at its frequency, written into the picture.
  const auto placed = [&](int firstRow) {
    const auto labels = w.Labels();
    ASSERT_EQ(labels.size(), 3u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const auto& label = labels[i];
      SCOPED_TRACE(label.call.toStdString());
      EXPECT_EQ(label.box.top(), firstRow + (label.call == "Q9STU" ? label.box.height() + 1 : 0));
      EXPECT_NEAR(label.box.center().x(), w.scale().XAt(label.hz), 1);
      for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(label.box.intersects(labels[j].box));
      EXPECT_NE(w.image().pixel(label.box.center()), w.image().pixel(label.box.center().x(), 70));
    }
  };
  placed(0);

  // Rows further on: still on the first row, 30 rows down, in the pixels too.
  for (int i = 1; i <= 30; ++i) w.AddLine(quiet.data(), l.bins, l.firstHz, l.binHz, start + i / 16.0);
  placed(30);
  // A redraw (another span) puts them back where the scrolling took them.
  w.SetScale(kBandLow + 1, kBandHigh - kBandLow - 1);
  placed(30);

  // A call heard since then stays at its own time.
  w.AddCall("Q8MNO", 1790.0, start + 10 / 16.0);
  auto labels = w.Labels();
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0].box.top(), 20);
  // Told again two rows on, at the same place: its label stands already.
  w.AddCall("Q8MNO", 1791.0, start + 12 / 16.0);
  EXPECT_EQ(w.Labels().size(), 4u);

  // Once the first row has scrolled out of the picture, so have its labels.
  for (int i = 31; i <= 100; ++i) w.AddLine(quiet.data(), l.bins, l.firstHz, l.binHz, start + i / 16.0);
  labels = w.Labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].call, "Q8MNO");
}

TEST(WaterfallSummary, StrongestPeaksLoudestFirstAndApart) {
  std::vector<std::uint8_t> line(1000, 30);
  line[100] = 70;  // 100 Hz at 1 Hz a bin
  line[110] = 80;  // too close to 100 to count as another signal
  line[104] = 75;
  line[500] = 60;
  line[900] = 35;  // not clear of the noise
  const auto peaks = StrongestPeaks(line.data(), 1000, 0.0, 1.0, 3, 40);
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0].hz, 110);
  EXPECT_EQ(peaks[0].level, 80);
  EXPECT_EQ(peaks[1].hz, 500);
}

TEST(BoardSpectrum, LinesRunAsTheSpectrumDrawsThemAtItsScale) {
  std::vector<std::int32_t> frame(512);
  for (int b = 0; b < 512; ++b) frame[b] = 2 * (b % 200);
  std::vector<std::uint8_t> line(512);
  BoardLine(frame.data(), line.data());
  for (int x = 0; x < 512; ++x) ASSERT_EQ(line[x], ((x + 256) % 512) % 200) << x;

  // The 4 kHz view: a pixel is 7.8125 Hz in the multi-mode console and 7.8
  // in the single-mode one, as their pointer read-outs say.
  EXPECT_DOUBLE_EQ(BoardLayout(true, false, 1500, 1.0).binHz * 192, 1500);
  EXPECT_DOUBLE_EQ(BoardLayout(true, true, 1500, 0).binHz, 7.8);
  // The narrow view stands around the carrier: pixel 256 is the carrier.
  for (const auto& [single, modeFactor, hzPerPixel] :
       {std::tuple{false, 1.0, 0.9765625}, std::tuple{false, 4.0, 3.90625}, std::tuple{true, 0.0, 1.0}}) {
    const BoardSpectrumLayout n = BoardLayout(false, single, 1000, modeFactor);
    EXPECT_DOUBLE_EQ(n.binHz, hzPerPixel);
    EXPECT_DOUBLE_EQ(n.firstHz + 256 * n.binHz, 1000);
  }
  // The marked bandwidth follows the rate the console chose.
  EXPECT_DOUBLE_EQ(ModeBandwidthHz(1.0), 31.25);
  EXPECT_DOUBLE_EQ(ModeBandwidthHz(4.0), 125);
  EXPECT_DOUBLE_EQ(ModeBandwidthHz(0.5), 15.625);
  EXPECT_DOUBLE_EQ(ModeBandwidthHz(0), 31.25);
}

}  // namespace
