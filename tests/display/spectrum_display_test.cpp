#include "spectrum_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "canvas_support.h"
#include "commands.h"

using namespace canvas_test;

namespace {

// One console's spectrum on its own image.
struct Station {
  Station(bool single, bool wide, double carrier)
      : canvas(single ? 512 : 630, single ? 119 : 147),
        spectrum(canvas, rx, single ? SpectrumProfile::SingleMode() : SpectrumProfile::MultiMode()) {
    rx.CarrierFreq = carrier;
    rx.RateFactor = single ? 0 : 8.0;
    rx.ModeFactor = single ? 0 : 1.0;
    spectrum.SpecWide = wide;
  }
  int H() const { return canvas.height(); }
  // Stores a frame as the collector does and draws it.
  void Frame(const std::function<int(int)>& value) {
    std::int32_t* in = spectrum.SpectrumInput();
    for (int b = 0; b < SpectrumDisplay::kBins; ++b) in[b] = value(b);
    spectrum.DrawSpectrum();
  }
  void Flat(int v) {
    Frame([v](int) { return v; });
  }
  // The stored value of a bin of the frame drawn last.
  int Shown(int bin) const { return spectrum.SpectrumBuf[spectrum.OldColumn][bin]; }

  ReceiveState rx;
  Canvas canvas;
  SpectrumDisplay spectrum;
};

class SpectrumTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseTintedBase(); }
};

// Rows that the grid and the band-edge texts leave alone in both layouts.
bool PlainRow(int y, int H) { return y % 20 != 0 && y < H - 20; }

TEST_F(SpectrumTest, CursorAndSideLinesStandWhereTheViewPutsThem) {
  struct Case {
    bool single, wide;
    double carrier;
    int cursor, half;
  };
  const Case cases[] = {
      {false, true, 1010, 129, 32}, {false, false, 1010, 256, 16}, {false, false, 3000, 256, 16},
      {true, true, 1000, 128, 32},  {true, true, 780, 100, 32},    {true, false, 1000, 256, 16},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.single ? "single" : "multi") << (k.wide ? " wide " : " narrow ")
                                    << k.carrier);
    Station s(k.single, k.wide, k.carrier);
    s.Flat(0);  // every trace point below the image
    EXPECT_EQ(s.spectrum.CursorX, k.cursor);
    for (int x = 0; x < s.canvas.width(); ++x) {
      const QRgb want = x == k.cursor                                        ? kRed
                        : (x == k.cursor - k.half || x == k.cursor + k.half) ? kGreen
                                                                             : 0;
      if (want == 0) continue;
      for (int y = 0; y < s.H(); ++y) {
        if (PlainRow(y, s.H())) {
          EXPECT_EQ(s.canvas.pixel(x, y), want) << x << "," << y;
        }
      }
    }
    // Nothing of the cursor elsewhere.
    EXPECT_EQ(Count(s.canvas.image(), kRed), s.H() - (k.single ? 0 : 6));
  }
}

TEST_F(SpectrumTest, TracePointLiesAtTheValueShiftedByOffsetAndDividedByZoom) {
  struct Case {
    int value, offset, zoom, y;
  };
  const Case cases[] = {
      {200, 80, 1, 27}, {100, 0, 1, 47},   {120, 40, 1, 67},
      {200, 0, 2, 47},  {254, 80, 2, 100}, {300, 0, 2, -3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.value << " offset " << k.offset << " zoom " << k.zoom);
    Station s(false, true, 1010);
    s.spectrum.SpecOffset = k.offset;
    s.spectrum.ZoomDiv = k.zoom;
    s.Flat(k.value);
    // A flat trace is one row from x 0 to 510; the last point is an end point.
    for (int y = 0; y < s.H(); ++y) {
      EXPECT_EQ(s.canvas.pixel(300, y) == kBlack, y == k.y) << y;
    }
    if (k.y >= 0) {
      EXPECT_EQ(s.canvas.pixel(510, k.y), kBlack);
      EXPECT_NE(s.canvas.pixel(511, k.y), kBlack);
      EXPECT_NE(s.canvas.pixel(512, k.y), kBlack);
    }
  }
}

// A single raised bin makes the trace's highest point; its x tells where the
// bin is drawn.
TEST_F(SpectrumTest, BinsLieAtTheirPlaceInEachView) {
  struct Case {
    bool single, wide;
    int bin, x;
  };
  const Case cases[] = {
      {false, true, 256, 0},   {false, true, 511, 255},  {false, true, 0, 256},   {false, true, 254, 510},
      {false, false, 306, 50}, {false, false, 511, 255}, {false, false, 0, 256},  {false, false, 204, 460},
      {true, false, 306, 50},  {true, true, 100, 356},   {false, false, 250, -1}, {false, false, 305, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.wide ? "wide bin " : "narrow bin ") << k.bin);
    Station s(k.single, k.wide, 500);
    s.Frame([&](int b) { return b == k.bin ? 180 : 100; });
    const int peakY = s.H() - 180 + 80;
    int topX = -1, topY = s.H();
    for (int y = 0; y < s.H() && topX < 0; ++y)
      for (int x = 0; x < s.canvas.width(); ++x)
        if (s.canvas.pixel(x, y) == kBlack) {
          topX = x, topY = y;
          break;
        }
    if (k.x < 0) {  // never drawn in this view
      EXPECT_EQ(topY, s.H() - 100 + 80);
    } else {
      EXPECT_EQ(topX, k.x);
      EXPECT_EQ(topY, peakY);
    }
  }
}

TEST_F(SpectrumTest, NarrowTraceRunsFromFiftyToFourHundredSixtyOne) {
  Station s(false, false, 1000);
  s.Flat(150);  // y = 77
  for (int x = 0; x < 630; ++x) EXPECT_EQ(s.canvas.pixel(x, 77) == kBlack, x >= 50 && x < 461) << x;
}

// Falling bins decay and the decayed value is stored for the next frame.
TEST_F(SpectrumTest, SmoothingTruncatesEachTermAndWritesBack) {
  struct Case {
    bool single;
    int zoom;
    std::vector<int> frames;  // values of one bin, frame after frame
    std::vector<int> shown;
  };
  const Case cases[] = {
      {false, 1, {300, 100, 100}, {300, 220, 172}},
      {false, 2, {300, 100}, {300, 200}},
      {false, 1, {100, 300}, {100, 300}},
      {false, 1, {300, 300}, {300, 300}},
      {false, 1, {3, 2}, {3, 1}},
      {true, 1, {100, 50}, {100, 90}},
      {true, 1, {9, 7}, {9, 8}},
      {true, 1, {9, 4}, {9, 7}},
      {true, 1, {100, 120}, {100, 120}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.single ? "single" : "multi") << " zoom " << k.zoom << " from "
                                    << k.frames[0] << " to " << k.frames[1]);
    Station s(k.single, true, 1000);
    s.spectrum.ZoomDiv = k.zoom;
    for (std::size_t i = 0; i < k.frames.size(); ++i) {
      s.Flat(k.frames[i]);
      EXPECT_EQ(s.Shown(7), k.shown[i]) << "frame " << i;
    }
  }
}

TEST_F(SpectrumTest, ZoomedFallingBinIsDrawnAtHalfItsSmoothedValue) {
  Station s(false, true, 1000);
  s.spectrum.ZoomDiv = 2;
  s.spectrum.SpecOffset = 0;
  s.Flat(300);
  s.Flat(100);
  EXPECT_EQ(s.Shown(44), 200);
  EXPECT_EQ(s.canvas.pixel(300, s.H() - 100), kBlack);
}

TEST_F(SpectrumTest, BinsOutsideTheNarrowViewAreNeitherSmoothedNorDrawn) {
  Station s(false, false, 1000);
  s.Flat(300);
  s.Flat(100);
  EXPECT_EQ(s.Shown(250), 100);
  EXPECT_EQ(s.Shown(300), 100);
  EXPECT_EQ(s.Shown(0), 220);
  EXPECT_EQ(s.Shown(511), 220);
}

TEST_F(SpectrumTest, FirstFrameAfterAViewChangeIsNotSmoothed) {
  struct Case {
    bool single, resets, wide;
    int shown;
  };
  const Case cases[] = {
      {false, true, false, 50},
      {false, true, true, 50},
      {true, false, true, 90},
      {true, false, false, 90},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.single ? "single" : "multi") << (k.wide ? " wide" : " narrow"));
    Station s(k.single, !k.wide, 1000);
    s.Flat(100);
    const std::uint8_t code = s.spectrum.SelectView(k.wide, k.resets);
    EXPECT_EQ(code, k.wide ? modem::cmdSpecWide : modem::cmdSpecNarrow);
    EXPECT_EQ(s.spectrum.SpecWide, k.wide);
    s.Flat(50);
    EXPECT_EQ(s.Shown(0), k.shown);
    EXPECT_FALSE(s.spectrum.SpecReset);
    s.Flat(10);  // smoothing is back
    EXPECT_LT(10, s.Shown(0));
  }
}

TEST_F(SpectrumTest, ViewChangeClearsTheImageAndLeavesThePenBlack) {
  Station s(false, true, 1000);
  s.Flat(200);
  s.spectrum.AvgOn = true;
  s.spectrum.SelectView(false, true);
  EXPECT_FALSE(s.spectrum.AvgOn);
  EXPECT_TRUE(s.spectrum.SpecReset);
  EXPECT_EQ(s.canvas.penColor().rgb(), kBlack);
  EXPECT_EQ(Count(s.canvas.image(), kWhite), 628 * 145);
  EXPECT_EQ(Count(s.canvas.image(), Erase()), 2 * 630 + 2 * 145);
}

TEST_F(SpectrumTest, OffOnlyEndsAveraging) {
  Station s(false, false, 1000);
  s.Flat(200);
  const QImage before = s.canvas.image().copy();
  s.spectrum.AvgOn = true;
  EXPECT_EQ(s.spectrum.SelectOff(), modem::cmdSpecOff);
  EXPECT_FALSE(s.spectrum.AvgOn);
  EXPECT_FALSE(s.spectrum.SpecWide);
  EXPECT_EQ(FirstDifference(before, s.canvas.image()), "");
}

TEST_F(SpectrumTest, LevelAndZoomKeepTheirOffsets) {
  Station s(false, true, 1000);
  s.Flat(200);
  s.spectrum.ZoomOut();
  EXPECT_EQ(s.spectrum.ZoomDiv, 2);
  EXPECT_EQ(s.spectrum.SpecOffset, 0);
  EXPECT_EQ(s.canvas.penColor().rgb(), Erase());
  EXPECT_EQ(Count(s.canvas.image(), kWhite), 628 * 145);
  s.spectrum.SetLevel(40);
  EXPECT_EQ(s.spectrum.SpecOffset, 40);
  EXPECT_EQ(s.spectrum.LevelDb(), 20);
  s.spectrum.ZoomIn();
  EXPECT_EQ(s.spectrum.ZoomDiv, 1);
  EXPECT_EQ(s.spectrum.SpecOffset, 80);
  EXPECT_FALSE(s.spectrum.SpecReset);
  // Smoothing goes on across level and zoom changes.
  s.Flat(100);
  EXPECT_EQ(s.Shown(0), 160);
}

TEST_F(SpectrumTest, AveragingDrawsTheTraceBlue) {
  Station s(false, true, 1000);
  EXPECT_EQ(s.spectrum.ToggleAvg(), modem::cmdAvgOn);
  s.Flat(150);
  EXPECT_EQ(s.canvas.pixel(300, 77), kBlue);
  EXPECT_EQ(s.spectrum.ToggleAvg(), modem::cmdAvgOff);
  EXPECT_FALSE(s.spectrum.AvgOn);
  s.Flat(150);
  EXPECT_EQ(s.canvas.pixel(300, 77), kBlack);
}

TEST_F(SpectrumTest, AllZeroFrameShowsCursorGridAndMarksOnly) {
  Station s(false, false, 1000);
  s.Flat(0);
  EXPECT_EQ(Count(s.canvas.image(), kBlack) - Count(s.canvas.image().copy(0, 127, 630, 20), kBlack), 0);
  for (int y : {20, 40, 60, 80, 100, 120}) {
    EXPECT_EQ(s.canvas.pixel(0, y), kSilver);
    EXPECT_EQ(s.canvas.pixel(629, y), kSilver);
  }
  for (int x : {50, 461}) {
    EXPECT_EQ(s.canvas.pixel(x, 10), kBlue);
    EXPECT_EQ(s.canvas.pixel(x, s.H() - 1), kBlue);
    EXPECT_EQ(s.canvas.pixel(x, 0), Erase());  // lines run up to the top, not onto it
  }
  EXPECT_EQ(s.canvas.pixel(10, s.H() - 20), kWhite);  // the "-205Hz" box
  EXPECT_EQ(s.canvas.pixel(465, s.H() - 20), kWhite);
}

// Frames drawn in the narrow layout before a wide one without a clear between
// them (as after a start-up that set the wide view only later): the wide view
// blanks the whole band-edge labels, not just one space of them.
TEST_F(SpectrumTest, WideFrameBlanksTheNarrowLabelsWhole) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "single" : "multi");
    Station s(single, false, 1000);
    s.Flat(0);
    const QImage labels = s.canvas.image().copy(0, s.H() - 20, s.canvas.width(), 20);
    ASSERT_GT(Count(labels, kBlack), 0);
    s.spectrum.SpecWide = true;
    s.Flat(0);
    EXPECT_EQ(Count(s.canvas.image(), kBlack), 0);
  }
}

TEST_F(SpectrumTest, SingleModeDrawsNoGrid) {
  Station s(true, true, 1000);
  s.Flat(0);
  EXPECT_EQ(Count(s.canvas.image(), kSilver), 0);
  EXPECT_EQ(s.canvas.pixel(300, 20), Erase());
}

// The kelpad start-up can leave the narrow layout in use until a view button
// clears the image; the first wide frame must still remove the narrow cursor.
TEST_F(SpectrumTest, OldCursorIsErasedWithBothHalfWidths) {
  for (bool startWide : {false, true}) {
    SCOPED_TRACE(startWide ? "wide to narrow" : "narrow to wide");
    Station s(false, startWide, 1010);
    s.Flat(0);
    s.spectrum.SpecWide = !startWide;
    s.rx.CarrierFreq = 3000;  // wide cursor at 384
    s.Flat(0);
    EXPECT_EQ(Count(s.canvas.image(), kRed), s.H() - 6);
    EXPECT_EQ(Count(s.canvas.image(), kGreen), 2 * (s.H() - 6));
  }
}

TEST_F(SpectrumTest, FrameDuringADragErasesTheCursorWithoutDrawingIt) {
  Station s(false, true, 1010);
  s.Flat(0);
  s.spectrum.DragActive = true;
  s.rx.CarrierFreq = 2000;
  s.Flat(0);
  EXPECT_EQ(s.spectrum.CursorX, 256);
  EXPECT_EQ(Count(s.canvas.image(), kRed), 0);
  EXPECT_EQ(Count(s.canvas.image(), kGreen), 0);
}

// Many frames leave exactly what one frame leaves on a blank image: every
// erase pass removes what the frame before drew.
TEST_F(SpectrumTest, ErasePassesLeaveOnlyTheLastFrame) {
  struct Case {
    bool single, wide;
    int zoom, offset;
  };
  const Case cases[] = {
      {false, true, 1, 80}, {false, false, 1, 80}, {false, true, 2, 0},
      {true, true, 1, 40},  {true, false, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.single ? "single" : "multi") << (k.wide ? " wide" : " narrow")
                                    << " zoom " << k.zoom);
    Station many(k.single, k.wide, 700);
    many.spectrum.ZoomDiv = k.zoom;
    many.spectrum.SpecOffset = k.offset;
    many.spectrum.AvgOn = !k.single && k.zoom == 2;
    unsigned seed = 12345;
    auto noise = [&seed](int) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % 256) * 2;
    };
    for (int frame = 0; frame < 6; ++frame) {
      many.rx.CarrierFreq = 700 + 331 * frame;
      many.Frame(noise);
    }
    // The same last frame from the same state, on a blank image.
    Station one(k.single, k.wide, many.rx.CarrierFreq + 331);
    one.spectrum.ZoomDiv = k.zoom;
    one.spectrum.SpecOffset = k.offset;
    one.spectrum.AvgOn = many.spectrum.AvgOn;
    one.spectrum.SpectrumBuf = many.spectrum.SpectrumBuf;
    one.spectrum.OldColumn = many.spectrum.OldColumn;
    one.spectrum.NewColumn = many.spectrum.NewColumn;
    many.rx.CarrierFreq += 331;
    const auto last = [seed](int b) mutable {
      seed = seed * 69069u + static_cast<unsigned>(b);
      return static_cast<int>((seed >> 16) % 256) * 2;
    };
    many.Frame(last);
    one.Frame(last);
    EXPECT_EQ(FirstDifference(many.canvas.image(), one.canvas.image()), "");
  }
}

}  // namespace
