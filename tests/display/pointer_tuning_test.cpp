#include "pointer_tuning.h"

#include <gtest/gtest.h>

#include <array>

#include "canvas_support.h"
#include "modem_link.h"

using namespace canvas_test;

namespace {

// The link only as far as the frequency word's bytes go.
class NoDisplay : public modem::LinkDisplay {
 public:
  void ShowTxWaiting(int) override {}
  void ShowRxByte(std::uint8_t) override {}
  void ShowStatus(std::uint8_t, std::uint8_t, std::uint8_t) override {}
  void ShowIdent(std::uint8_t) override {}
  std::int32_t* SpectrumInput() override { return bins.data(); }
  void DrawSpectrum() override {}
  void DrawScopeSample(std::uint8_t) override {}
  void OverEnded() override {}
  void ShowFileError(const std::string&) override {}
  std::array<std::int32_t, 512> bins{};
};
class NoPort : public modem::LinkPort {
 public:
  void SendByte(std::uint8_t) override {}
  void LinkPause(int) override {}
};

struct Station {
  Station(bool single, bool wide, double carrier, double modeFactor = 1.0)
      : canvas(single ? 512 : 630, single ? 119 : 147),
        spectrum(canvas, rx, single ? SpectrumProfile::SingleMode() : SpectrumProfile::MultiMode()),
        pointer(spectrum, rx, single ? PointerProfile::SingleMode() : PointerProfile::MultiMode()) {
    rx.CarrierFreq = carrier;
    rx.RateFactor = single ? 0 : 8.0;
    rx.ModeFactor = single ? 0 : modeFactor;
    spectrum.SpecWide = wide;
  }
  // A release as the console handles it: the word goes to the link.
  bool Release(int X) {
    const std::optional<int> word = pointer.setfreq(X);
    if (word) link.PendSetFreq(*word);
    return word.has_value();
  }

  ReceiveState rx;
  Canvas canvas;
  SpectrumDisplay spectrum;
  PointerTuning pointer;
  NoDisplay display;
  NoPort port;
  modem::ModemLink link{display, port};
};

class PointerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseTintedBase(); }
};

TEST_F(PointerTest, MultiModeReadouts) {
  struct Case {
    bool wide;
    double carrier, modeFactor;
    int zoom, offset, X, Y;
    const char *mx, *my, *frel;
  };
  const Case cases[] = {
      {true, 1000, 1.0, 1, 80, 100, 47, "781Hz", "90dB", "-218Hz"},
      {true, 1000, 1.0, 2, 0, 100, 47, "781Hz", "100dB", "-218Hz"},
      {true, 1000, 1.0, 1, 80, 512, 147, "4000Hz", "40dB", "3000Hz"},
      {true, 1000, 1.0, 1, 0, -10, 300, "-78Hz", "-76dB", "-1078Hz"},
      {false, 1000, 1.0, 1, 80, 300, 47, "1042Hz", "90dB", "42Hz"},
      {false, 1000, 1.0, 1, 80, 200, 47, "945Hz", "90dB", "-54Hz"},
      {false, 1000, 2.0, 1, 80, 300, 47, "1085Hz", "90dB", "85Hz"},
      {false, 1000.75, 1.0, 1, 80, 256, 48, "1000Hz", "89dB", "0Hz"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.wide ? "wide X " : "narrow X ") << k.X << " Y " << k.Y);
    Station s(false, k.wide, k.carrier, k.modeFactor);
    s.spectrum.ZoomDiv = k.zoom;
    s.spectrum.SpecOffset = k.offset;
    const PointerReadout r = s.pointer.getfreq(k.X, k.Y);
    EXPECT_EQ(r.mx.toStdString(), k.mx);
    EXPECT_EQ(r.my.toStdString(), k.my);
    EXPECT_EQ(r.FREL.toStdString(), k.frel);
  }
}

TEST_F(PointerTest, SingleModeReadoutsAndReferencePoint) {
  struct Case {
    bool wide;
    int X, Y, mx, my, xref, yref;
  };
  // Reference point at (128, 40), offset 80, H 119.
  const Case cases[] = {
      {true, 100, 59, 780, 70, 218, -9},  {true, 1, 59, 7, 70, 990, -9},  {false, 300, 59, 44, 70, -172, -9},
      {false, 200, 59, -56, 70, -72, -9}, {true, 128, 40, 998, 79, 0, 0}, {true, -10, 200, -78, 0, 1076, -80},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.wide ? "wide X " : "narrow X ") << k.X << " Y " << k.Y);
    Station s(true, k.wide, 1000);
    s.pointer.setref();
    s.pointer.getfreq(128, 40);  // the move after the double click sets the reference
    EXPECT_FALSE(s.pointer.RefPending);
    const PointerReadout r = s.pointer.getfreq(k.X, k.Y);
    EXPECT_EQ(r.mx, QString::number(k.mx) + "Hz");
    EXPECT_EQ(r.my, QString::number(k.my) + "dB");
    EXPECT_EQ(r.XREF, QString::number(k.xref) + "Hz");
    EXPECT_EQ(r.YREF, QString::number(k.yref) + "dB");
    EXPECT_EQ(s.pointer.RefX, 128);
    EXPECT_EQ(s.pointer.RefY, 40);
  }
}

TEST_F(PointerTest, ReleaseGivesTheFrequencyWordAndItsBytes) {
  struct Case {
    bool single, wide;
    double carrier, modeFactor;
    int X, word, hi, lo;
  };
  const Case cases[] = {
      {false, true, 1000, 1.0, 100, 780, 3, 12},       {false, true, 1000, 1.0, 512, 3993, 15, 153},
      {false, true, 1000, 1.0, -10, -78, 255, 178},    {false, false, 1000, 1.0, 300, 1042, 4, 18},
      {false, false, 1000.75, 1.0, 256, 1000, 3, 232}, {false, false, 1000, 2.0, 300, 1085, 4, 61},
      {true, true, 1000, 0, 128, 998, 3, 230},         {true, false, 1000.25, 0, 300, 1044, 4, 20},
      {true, false, 10, 0, 0, -246, 0xFF, 0x0A},       {true, true, 1000, 0, 100, 780, 3, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.single ? "single" : "multi") << (k.wide ? " wide X " : " narrow X ")
                                    << k.X);
    Station s(k.single, k.wide, k.carrier, k.modeFactor);
    s.pointer.drawlines();
    const std::optional<int> word = s.pointer.setfreq(k.X);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(*word, k.word);
    s.link.PendSetFreq(*word);
    EXPECT_EQ(s.link.FreqHi, k.hi);
    EXPECT_EQ(s.link.FreqLo, k.lo);
    EXPECT_EQ(s.link.PendingCommand, modem::cmdSetFreq);
    EXPECT_FALSE(s.spectrum.DragActive);
    EXPECT_TRUE(s.spectrum.SpecReset);
  }
}

// While a button is held: a green line at the pointer between red ones,
// moved by erasing the previous three; the release removes them.
TEST_F(PointerTest, TuningLinesFollowThePointerAndLeaveNothingBehind) {
  struct Case {
    bool single, wide;
    int half;
  };
  const Case cases[] = {{false, true, 32}, {false, false, 16}, {true, true, 32}, {true, false, 16}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.single ? "single" : "multi") << (k.wide ? " wide" : " narrow"));
    Station s(k.single, k.wide, 1000);
    const int H = s.canvas.height();
    s.pointer.getfreq(300, 50);  // no button held: no lines
    EXPECT_EQ(Stray(s.canvas.image(), Erase()), "");
    s.pointer.drawlines();
    EXPECT_EQ(Stray(s.canvas.image(), Erase()), "");  // the press itself draws nothing
    s.pointer.getfreq(300, 50);
    s.pointer.getfreq(310, 60);
    EXPECT_EQ(s.pointer.DragX, 310);
    for (int x = 0; x < s.canvas.width(); ++x) {
      const QRgb want = x == 310 ? kGreen : (x == 310 - k.half || x == 310 + k.half) ? kRed : Erase();
      for (int y = 1; y < H; ++y) ASSERT_EQ(s.canvas.pixel(x, y), want) << x << "," << y;
      EXPECT_EQ(s.canvas.pixel(x, 0), Erase()) << x;  // lines run up to the top row, not onto it
    }
    EXPECT_TRUE(s.Release(310));
    EXPECT_EQ(Stray(s.canvas.image(), Erase()), "");
  }
}

TEST_F(PointerTest, MultiModeRefusesPressAndReleaseOnAir) {
  Station s(false, true, 1000);
  s.link.PendingCommand = modem::cmdStatusPoll;
  s.rx.OnAir = true;
  s.pointer.drawlines();
  EXPECT_FALSE(s.spectrum.DragActive);
  const PointerReadout r = s.pointer.getfreq(100, 47);
  EXPECT_EQ(r.mx, "781Hz");  // read-outs keep working
  EXPECT_EQ(Stray(s.canvas.image(), Erase()), "");
  EXPECT_FALSE(s.Release(100));
  EXPECT_EQ(s.link.PendingCommand, modem::cmdStatusPoll);
  EXPECT_FALSE(s.spectrum.SpecReset);

  // A press on air whose release comes after the over retunes: only the
  // state at the release counts.
  s.pointer.drawlines();
  s.rx.OnAir = false;
  EXPECT_TRUE(s.Release(100));
  EXPECT_EQ(s.link.PendingCommand, modem::cmdSetFreq);
}

TEST_F(PointerTest, ReleaseOnAirKeepsTheDragGoing) {
  Station s(false, true, 1000);
  s.pointer.drawlines();
  s.rx.OnAir = true;
  EXPECT_FALSE(s.Release(200));
  EXPECT_TRUE(s.spectrum.DragActive);
  s.pointer.getfreq(220, 10);
  EXPECT_EQ(s.canvas.pixel(220, 10), kGreen);
  s.rx.OnAir = false;
  EXPECT_TRUE(s.Release(220));
  EXPECT_FALSE(s.spectrum.DragActive);
  EXPECT_EQ(Stray(s.canvas.image(), Erase()), "");
}

TEST_F(PointerTest, SingleModeTunesOnAir) {
  Station s(true, true, 1000);
  s.rx.OnAir = true;
  s.pointer.drawlines();
  EXPECT_TRUE(s.spectrum.DragActive);
  EXPECT_TRUE(s.Release(128));
  EXPECT_EQ(s.link.PendingCommand, modem::cmdSetFreq);
}

TEST_F(PointerTest, PlainReleaseWithoutPressRetunes) {
  Station s(false, true, 1000);
  EXPECT_TRUE(s.Release(100));
  EXPECT_EQ(s.link.FreqLo, 12);
}

TEST_F(PointerTest, DoubleClickRetunesTwiceAndTheNextMoveSetsTheReference) {
  Station s(true, true, 1000);
  // press, release, double click, press, release
  s.pointer.drawlines();
  EXPECT_TRUE(s.Release(128));
  s.pointer.setref();
  s.pointer.drawlines();
  EXPECT_TRUE(s.Release(128));
  EXPECT_EQ(s.link.FreqHi * 256 + s.link.FreqLo, 998);
  EXPECT_TRUE(s.pointer.RefPending);
  s.pointer.getfreq(140, 30);
  EXPECT_FALSE(s.pointer.RefPending);
  EXPECT_EQ(s.pointer.RefX, 140);
  EXPECT_EQ(s.pointer.RefY, 30);
}

TEST_F(PointerTest, FrameAfterATuneIsNotSmoothed) {
  Station s(false, true, 1000);
  std::int32_t* in = s.spectrum.SpectrumInput();
  for (int b = 0; b < 512; ++b) in[b] = 300;
  s.spectrum.DrawSpectrum();
  s.pointer.drawlines();
  s.Release(100);
  in = s.spectrum.SpectrumInput();
  for (int b = 0; b < 512; ++b) in[b] = 100;
  s.spectrum.DrawSpectrum();
  EXPECT_EQ(s.spectrum.SpectrumBuf[s.spectrum.OldColumn][3], 100);
}

}  // namespace
