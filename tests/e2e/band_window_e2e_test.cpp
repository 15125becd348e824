// zarnpad's Band window against the simulated modem on a pseudo-terminal:
// without a band feed the modem's spectrum frames keep the waterfall moving
// with the stations where they are; with a served feed a click on a signal
// in the waterfall goes to the modem as SetFreq and its word, and the main
// window's cursor, the status bar and the waterfall's mark follow the one
// carrier the modem reports back.
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include "band_waterfall_view.h"
#include "band_window.h"
#include "box_answerer.h"
#include "console_fixture.h"
#include "image_view.h"
#include "modemsim_process.h"
#include "status_bar.h"

namespace {

using e2e::ModemSimProcess;

constexpr int kWaitMs = 20000;
constexpr int kOverMs = 30000;  // one over of the slowest station and its pause, at --speed 4

struct Fixture {
  explicit Fixture()
      : sim(station.path(), 3, {"--seed", "5", "--duration", "120", "--speed", "4", "--timeout", "500"}) {}
  StationDir station;
  ModemSimProcess sim;
};

int Brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// The zarnpad window on the simulated modem, started and showing the 4 kHz view.
std::unique_ptr<TForm1> StartConsole(Fixture& f) {
  f.station.Write("ZARN.ini", "3\r\nn0call\r\n");
  BoxAnswerer callBox;
  auto w = std::make_unique<TForm1>();
  w->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_GE(f.sim.WaitForLine(R"(cmd 14 LoadCallStart call="N0CALL")", kWaitMs), 0);
  const int viewLine = static_cast<int>(f.sim.Transcript().size());
  QTest::mouseClick(w->WideButton, Qt::LeftButton);
  EXPECT_GE(f.sim.WaitForLine("cmd 16 SpecWide", kWaitMs, viewLine), 0);
  return w;
}

BandWindow* OpenBand(TForm1& w) {
  auto* entry = w.findChild<QAction*>("BandWindowEntry");
  if (!entry) return nullptr;
  entry->trigger();
  auto* band = w.findChild<BandWindow*>();
  if (band) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(band));
  }
  return band;
}

TEST(BandWindowEndToEnd, WithoutAFeedTheModemsFramesKeepTheWaterfallMoving) {
  Fixture f;
  ASSERT_TRUE(f.sim.ok());
  auto w = StartConsole(f);
  BandWindow* band = OpenBand(*w);
  ASSERT_NE(band, nullptr);
  EXPECT_TRUE(band->note()->text().contains("needs the sound-card modem"));

  // Rows keep coming, and the picture changes with them.
  const Waterfall& wf = band->view()->waterfall();
  ASSERT_TRUE(e2e::WaitFor([&] { return wf.rows() >= 5; }, kWaitMs));
  const QImage first = wf.image().copy();
  const int rows = wf.rows();
  ASSERT_TRUE(e2e::WaitFor([&] { return wf.rows() >= rows + 10 && wf.image() != first; }, kWaitMs));

  // Each station of the simulated band shows as a bright trace at its
  // frequency: over the newest rows its column outshines the band's middle.
  const struct {
    const char* call;
    double hz;
  } stations[] = {{"Q1ABC", 720}, {"Q2XYZ", 1010}, {"Q3KLM", 1500}, {"Q4RST", 2210}};
  for (const auto& s : stations) {
    const int x = band->view()->WidgetXAt(s.hz);
    const int quiet = band->view()->WidgetXAt(3000);
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
          // The brightest of a few columns around the station, in a row of its over.
          for (int y = 0; y < std::min(wf.rows(), wf.image().height()); ++y) {
            int best = 0;
            for (int dx = -2; dx <= 2; ++dx) best = std::max(best, Brightness(wf.image().pixel(x + dx, y)));
            if (best > Brightness(wf.image().pixel(quiet, y)) + 150) return true;
          }
          return false;
        },
        kOverMs))
        << s.call;
  }

  w->Button1->click();
  ASSERT_TRUE(f.sim.Stop());
  EXPECT_TRUE(f.sim.Faults().isEmpty()) << f.sim.Faults().join('\n').toStdString();
}

TEST(BandWindowEndToEnd, AClickOnASignalInTheWaterfallTunesTheModem) {
  Fixture f;
  ASSERT_TRUE(f.sim.ok());
  // softmodem's band feed, served by the test: a strong signal at 1010 Hz.
  QLocalServer server;
  const QString path = QDir(f.station.path()).filePath("COM3.band");
  QLocalServer::removeServer(path);
  ASSERT_TRUE(server.listen(path));
  constexpr double kFirst = 101.5625, kBin = 1.953125;
  constexpr int kBins = 1946;
  constexpr double kSignalHz = 1010;
  QPointer<QLocalSocket> reader;
  QObject::connect(&server, &QLocalServer::newConnection, [&] {
    reader = server.nextPendingConnection();
    QByteArray out =
        R"({"type":"hello","version":1,"rate":8000,"waterfall":{"first_hz":101.5625,"bin_hz":1.953125,"bins":1946,"lines_per_second":16},"decoding":true})"
        "\n";
    QByteArray levels(kBins, char(25));
    const int bin = static_cast<int>(std::lround((kSignalHz - kFirst) / kBin));
    for (int b = bin - 8; b <= bin + 8; ++b) levels[b] = char(95 - 4 * std::abs(b - bin));
    for (int i = 0; i < 30; ++i) {
      out += QByteArray(R"({"type":"wf","t":)") + QByteArray::number(i / 16.0) + R"(,"data":")" +
             levels.toBase64() + "\"}\n";
    }
    reader->write(out);
  });

  auto w = StartConsole(f);
  BandWindow* band = OpenBand(*w);
  ASSERT_NE(band, nullptr);
  const Waterfall& wf = band->view()->waterfall();
  ASSERT_TRUE(e2e::WaitFor([&] { return band->feedActive() && wf.linesSeen() == 30; }, kWaitMs));

  // The middle of the brightest run of the newest row is the signal; click there.
  const QImage& picture = wf.image();
  int first = 0;
  for (int i = 1; i < picture.width(); ++i) {
    if (Brightness(picture.pixel(i, 0)) > Brightness(picture.pixel(first, 0))) first = i;
  }
  int last = first;
  while (last + 1 < picture.width() && picture.pixel(last + 1, 0) == picture.pixel(first, 0)) ++last;
  const int x = (first + last) / 2;
  const double hz = band->view()->HzAtWidgetX(x);
  ASSERT_NEAR(hz, kSignalHz, 2 * wf.scale().HzPerPixel());
  const int word = static_cast<int>(hz + 0.5);

  const int clickLine = static_cast<int>(f.sim.Transcript().size());
  QTest::mouseClick(band->view(), Qt::LeftButton, Qt::NoModifier, QPoint(x, band->view()->pictureTop() + 3));
  const QString setFreq = QString("cmd 3 SetFreq word=%1 -> carrier %1 Hz").arg(word);
  ASSERT_GE(f.sim.WaitForLine(setFreq, kWaitMs, clickLine), 0);

  // The modem's next reports move the status bar, the main window's cursor
  // and the waterfall's mark to the same carrier.
  ASSERT_TRUE(e2e::WaitFor(
      [&] { return w->StatusBar1->panelText(0).trimmed() == QString("%1.00").arg(word); }, kWaitMs));
  const Canvas& spectrum = w->Spektrum->canvas();
  const int cursor = static_cast<int>(word / 7.8125);
  ASSERT_TRUE(e2e::WaitFor(
      [&] {
        int red = 0;
        for (int y = 0; y < spectrum.height(); ++y)
          red += (spectrum.pixel(cursor, y) | 0xFF000000u) == qRgb(255, 0, 0);
        return red >= spectrum.height() / 2;
      },
      kWaitMs));
  EXPECT_EQ(band->view()->carrier(), word);

  w->Button1->click();
  ASSERT_TRUE(f.sim.Stop());
  const QString transcript = f.sim.Transcript().join('\n');
  EXPECT_EQ(transcript.count("SetFreq"), 1) << transcript.toStdString();
  EXPECT_TRUE(f.sim.Faults().isEmpty()) << f.sim.Faults().join('\n').toStdString();
}

}  // namespace
