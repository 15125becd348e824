// zarnpad's spectrum, click-to-tune and tuning scope against the simulated
// band on a pseudo-terminal: the 4 kHz view shows the stations' peaks, a
// click on one of them retunes the modem, and the cursor, the status bar,
// the needle and the received text follow.
#include <QElapsedTimer>
#include <QImage>
#include <cstdlib>
#include <map>
#include <optional>

#include "commands.h"
#include "console_fixture.h"
#include "image_view.h"
#include "box_answerer.h"
#include "modemsim_process.h"
#include "status_bar.h"

namespace {

using e2e::ModemSimProcess;

constexpr int kWaitMs = 20000;
// One over of the slowest station, its pause and some slack, at --speed 4.
constexpr int kOverMs = 30000;
constexpr double kHzPerPixel = 7.8125;  // the wide view's scale
constexpr int kStartCarrierHz = 1200;   // modemsim's default, clear of every station

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);

struct BandStation {
  const char* call;
  int hz;
};
const BandStation kBand[] = {{"Q1ABC", 720}, {"Q2XYZ", 1010}, {"Q3KLM", 1500}, {"Q4RST", 2210}};

int ExpectedX(double hz) { return static_cast<int>(hz / kHzPerPixel); }

// The trace is the only black on the spectrum: the highest black pixel of a
// column, or the image height when the column has none.
int TraceTop(const QImage& image, int x) {
  if (x < 0 || x >= image.width()) return image.height();
  for (int y = 0; y < image.height(); ++y) {
    if ((image.pixel(x, y) | 0xFF000000u) == kBlack) return y;
  }
  return image.height();
}

// The y of a magnitude byte at the start level (40dB, offset 80) and no zoom.
int TopFor(const QImage& image, int magnitude) { return image.height() - 2 * magnitude + 80; }

// A peak near expectedX whose top lies at or above highestTop: the middle of
// the run of columns standing (within 2 pixels) as high as the highest one.
std::optional<int> PeakNear(const QImage& image, int expectedX, int highestTop) {
  constexpr int kSearch = 8;
  int best = expectedX - kSearch;
  for (int x = expectedX - kSearch; x <= expectedX + kSearch; ++x) {
    if (TraceTop(image, x) < TraceTop(image, best)) best = x;
  }
  const int top = TraceTop(image, best);
  if (top > highestTop) return std::nullopt;
  int first = best;
  int last = best;
  while (TraceTop(image, first - 1) <= top + 2) --first;
  while (TraceTop(image, last + 1) <= top + 2) ++last;
  return (first + last) / 2;
}

int RedPixels(const QImage& image, int x) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) n += (image.pixel(x, y) | 0xFF000000u) == kRed;
  return n;
}

// A carrier cursor stands at x when most of that column is red (the grid and
// the trace cross it).
bool CursorAt(const QImage& image, int x) { return RedPixels(image, x) >= image.height() / 2; }

// The needle points up: every black pixel inside the circle lies above the
// centre and close to the vertical through it.
bool NeedleUp(const QImage& image) {
  const int cx = image.width() / 2;
  const int cy = image.height() / 2;
  int needle = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int dx = x - cx;
      const int dy = y - cy;
      const int r2 = dx * dx + dy * dy;
      if (r2 < 4 * 4 || r2 > 26 * 26) continue;  // the hub and the circle
      if ((image.pixel(x, y) | 0xFF000000u) != kBlack) continue;
      if (dy >= 0 || std::abs(dx) > 8) return false;
      ++needle;
    }
  }
  return needle >= 10;
}

TEST(ZarnpadSpectrumEndToEnd, WideViewPeaksClickToTuneScopeAndText) {
  StationDir station;
  station.Write("ZARN.ini", "3\r\nn0call\r\n");
  ModemSimProcess sim(station.path(), 3,
                      {"--seed", "5", "--duration", "120", "--speed", "4", "--timeout", "500"});
  ASSERT_TRUE(sim.ok());

  // The operator answers the call-sign box once the modem has fetched the
  // spectrum OFF code of start-up, so no frame is drawn before a view is chosen.
  BoxAnswerer callBox([&] { return sim.Transcript().join('\n').contains("cmd 19 SpecOff"); }, kWaitMs);
  auto w = std::make_unique<TForm1>();
  ASSERT_EQ(callBox.texts(), QStringList{"N0CALL"});
  ASSERT_EQ(callBox.timedOut, 0);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_GE(sim.WaitForLine(R"(cmd 14 LoadCallStart call="N0CALL")", kWaitMs), 0);

  // Scope samples keep moving the needle.
  const QImage& tuning = w->Tuning->canvas().image();
  const QImage needleBefore = tuning.copy();
  ASSERT_TRUE(e2e::WaitFor([&] { return tuning != needleBefore; }, kWaitMs));

  // The 4 kHz view, chosen with the mouse.
  const int viewLine = static_cast<int>(sim.Transcript().size());
  QTest::mouseClick(w->WideButton, Qt::LeftButton);
  ASSERT_TRUE(w->WideButton->isChecked());
  ASSERT_GE(sim.WaitForLine("cmd 16 SpecWide", kWaitMs, viewLine), 0);

  // Every station's peak shows in the drawn trace where its frequency lies
  // (a station pausing between overs is caught in a later frame).
  const QImage& spectrum = w->Spektrum->canvas().image();
  std::map<QString, int> peaks;
  ASSERT_TRUE(e2e::WaitFor(
      [&] {
        for (const BandStation& s : kBand) {
          if (auto x = PeakNear(spectrum, ExpectedX(s.hz), TopFor(spectrum, 80))) peaks.emplace(s.call, *x);
        }
        return peaks.size() == std::size(kBand);
      },
      kOverMs))
      << peaks.size() << " of " << std::size(kBand) << " peaks seen";
  for (const BandStation& s : kBand) {
    EXPECT_NEAR(peaks[s.call], ExpectedX(s.hz), 2) << s.call;
  }

  // The carrier cursor stands at the modem's start carrier.
  const int startCursor = ExpectedX(kStartCarrierHz);
  ASSERT_TRUE(e2e::WaitFor([&] { return CursorAt(spectrum, startCursor); }, kWaitMs));
  EXPECT_EQ(w->StatusBar1->panelText(0).trimmed(), QString("%1.00").arg(kStartCarrierHz));
  EXPECT_FALSE(w->OUTPUT->toPlainText().contains("Q2XYZ"));

  // Click the middle of Q2XYZ's peak in a frame drawn while it is on the air
  // (standing at least twice the noise floor, not decaying after its over).
  const BandStation& target = kBand[1];
  std::optional<int> peakX;
  ASSERT_TRUE(e2e::WaitFor(
      [&] { return (peakX = PeakNear(spectrum, ExpectedX(target.hz), TopFor(spectrum, 100))).has_value(); },
      kOverMs));
  const int X = *peakX;
  const int word = static_cast<int>(X * 7.8);
  ASSERT_LE(std::abs(word - target.hz), 5) << "clicked x " << X << " is off the station";

  const int clickLine = static_cast<int>(sim.Transcript().size());
  const QPoint at(X, spectrum.height() / 2);
  QTest::mousePress(w->Spektrum, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(w->Spektrum, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(w->console.link.PendingCommand, modem::cmdSetFreq);

  const QString setFreq = QString("cmd 3 SetFreq word=%1 -> carrier %1 Hz").arg(word);
  ASSERT_GE(sim.WaitForLine(setFreq, kWaitMs, clickLine), 0);
  ASSERT_GE(sim.WaitForLine(QString("tuned %1 at %2 Hz").arg(target.call).arg(word), kWaitMs, clickLine), 0);

  // The status frames report the new carrier; the next frames move the cursor.
  ASSERT_TRUE(e2e::WaitFor(
      [&] { return w->StatusBar1->panelText(0).trimmed() == QString("%1.00").arg(word); }, kWaitMs))
      << w->StatusBar1->panelText(0).toStdString();
  const int newCursor = ExpectedX(word);
  ASSERT_TRUE(e2e::WaitFor(
      [&] { return CursorAt(spectrum, newCursor) && RedPixels(spectrum, startCursor) == 0; }, kWaitMs))
      << "red at the new cursor " << RedPixels(spectrum, newCursor) << ", at the old one "
      << RedPixels(spectrum, startCursor);

  // Tuned to a steady signal the needle stands still, pointing up, and the
  // station's text comes in.
  EXPECT_TRUE(e2e::WaitFor([&] { return NeedleUp(tuning); }, kWaitMs));
  EXPECT_TRUE(e2e::WaitFor([&] { return w->OUTPUT->toPlainText().contains(target.call); }, kOverMs))
      << w->OUTPUT->toPlainText().toStdString();

  w->Button1->click();  // EXIT closes the port
  ASSERT_TRUE(sim.Stop());
  const QString transcript = sim.Transcript().join('\n');
  EXPECT_EQ(transcript.count("SetFreq"), 1) << transcript.toStdString();
  EXPECT_TRUE(sim.Faults().isEmpty()) << sim.Faults().join('\n').toStdString();
}

}  // namespace
