// The Band window in both consoles: opened from the menu by its key beside
// an unchanged main window; a served test band shows its calls on the
// waterfall and in the list, the filter narrows the list, a row tunes the
// main receiver through SetFreq; without the feed the modem's spectrum
// frames draw the waterfall.
#include "band_window.h"

#include <QAccessible>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QPointer>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <algorithm>
#include <functional>

#include "band_board_spectrum.h"
#include "band_channels.h"
#include "band_waterfall_view.h"
#include "commands.h"
#include "console_fixture.h"
#include "kelpad_window.h"

namespace {

constexpr int kWaitMs = 10000;

struct Console {
  const char* name;
  const char* ini;
  std::function<std::unique_ptr<QMainWindow>()> make;
  std::function<OperatorConsole&(QMainWindow&)> console;
  bool refusesOnAir;
};

const Console kConsoles[] = {
    {"zarnpad", "ZARN.ini", [] { return std::make_unique<TForm1>(); },
     [](QMainWindow& w) -> OperatorConsole& { return static_cast<TForm1&>(w).console; }, true},
    {"kelpad", "kelpad.ini", [] { return std::make_unique<kelpad::TForm1>(); },
     [](QMainWindow& w) -> OperatorConsole& { return static_cast<kelpad::TForm1&>(w).console; }, false},
};

void PrintTo(const Console& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> StatusFrame(double carrierHz, std::uint8_t flags) {
  const int w = static_cast<int>(carrierHz * 4);
  return {0x00, modem::escStatus, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 0xFF),
          flags};
}

// A 4 kHz spectrum frame with a peak at pixel x (bin (x + 256) mod 512).
std::vector<std::uint8_t> SpectrumFrame(int peakX) {
  std::vector<std::uint8_t> frame{0x00, modem::escSpectrum};
  for (int b = 0; b < 512; ++b) frame.push_back(b == (peakX + 256) % 512 ? 90 : 15);
  return frame;
}

// A served test band: three channels, two calls, a waterfall with peaks at
// the channels' frequencies.
struct Station {
  int id;
  double hz;
  const char* mode;
  int k;
  const char* text;
  const char* call;
  const char* kind;
};
const Station kBand[] = {{3, 720.5, "BPSK31", 0, "cq cq de Q1ABC Q1ABC k", "Q1ABC", "cq"},
                         {5, 1187.25, "QPSK62", 7, "Q2XYZ de Q4RST ur 599", "Q4RST", "de"},
                         {9, 2210.0, "BPSK125", 0, "tnx fer qso 73", nullptr, nullptr}};

constexpr double kFirst = 101.5625;
constexpr double kBin = 1.953125;
constexpr int kBins = 1946;

QByteArray Line(const QString& json) { return json.toUtf8() + '\n'; }

QByteArray WfLine(double t) {
  QByteArray levels(kBins, char(25));
  for (const Station& s : kBand) levels[static_cast<int>(std::lround((s.hz - kFirst) / kBin))] = char(85);
  return Line(
      QString(R"({"type":"wf","t":%1,"data":"%2"})").arg(t).arg(QString::fromLatin1(levels.toBase64())));
}

QByteArray TestBand() {
  QByteArray out = Line(
      R"({"type":"hello","version":1,"rate":8000,"waterfall":{"first_hz":101.5625,"bin_hz":1.953125,"bins":1946,"lines_per_second":16},"decoding":true})");
  for (int i = 0; i < 20; ++i) out += WfLine(i / 16.0);
  for (const Station& s : kBand) {
    out += Line(QString(R"({"type":"open","id":%1,"t":1.0,"hz":%2,"mode":"%3","k":%4,"snr":6.5})")
                    .arg(s.id)
                    .arg(s.hz)
                    .arg(s.mode)
                    .arg(s.k));
    out += Line(QString(R"({"type":"text","id":%1,"t":1.2,"text":"%2\r\n"})").arg(s.id).arg(s.text));
    if (s.call) {
      out += Line(
          QString(
              R"({"type":"call","t":1.25,"call":"%1","kind":"%2","id":%3,"hz":%4,"mode":"%5","k":%6,"snr":6.5})")
              .arg(s.call, s.kind)
              .arg(s.id)
              .arg(s.hz)
              .arg(s.mode)
              .arg(s.k));
    }
  }
  for (int i = 20; i < 40; ++i) out += WfLine(i / 16.0);
  return out;
}

class BandWindowTest : public ::testing::TestWithParam<Console> {
 protected:
  void SetUp() override {
    station.Write(GetParam().ini, "3\r\nn0call\r\n");
    main = GetParam().make();
    main->show();
    ASSERT_EQ(answerer.texts(), QStringList{"N0CALL"});
    // The window's keys work while it is the active window.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
  }
  OperatorConsole& console() { return GetParam().console(*main); }
  void Receive(const std::vector<std::uint8_t>& bytes) {
    console().CommPortDriver1ReceiveData(bytes.data(), static_cast<int>(bytes.size()));
  }
  // Opens the window as the operator does, with its key on the main window.
  BandWindow* Open() {
    QTest::keyClick(main.get(), Qt::Key_F5);
    auto* band = main->findChild<BandWindow*>();
    if (band) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(band));
    }
    return band;
  }

  // softmodem's socket beside COM3, served before the window opens: a
  // reader that connects is sent `first`. The socket's path, empty if it
  // could not listen.
  QString Serve(const QByteArray& first) {
    const QString path = QDir(station.path()).filePath("COM3.band");
    QLocalServer::removeServer(path);
    if (!server.listen(path)) return {};
    QObject::connect(&server, &QLocalServer::newConnection, [this, first] {
      reader = server.nextPendingConnection();
      reader->write(first);
    });
    return path;
  }

  StationDir station;
  BoxAnswerer answerer;
  std::unique_ptr<QMainWindow> main;
  QLocalServer server;
  QPointer<QLocalSocket> reader;
};

TEST_P(BandWindowTest, OpensByItsKeyBesideAnUnchangedMainWindow) {
  const QSize mainSize = main->size();
  auto* entry = main->findChild<QAction*>("BandWindowEntry");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::Key_F5));
  // No other action of the main window answers the same key.
  for (QAction* a : main->findChildren<QAction*>()) {
    if (a != entry) {
      EXPECT_NE(a->shortcut(), entry->shortcut()) << a->text().toStdString();
    }
  }

  BandWindow* band = Open();
  ASSERT_NE(band, nullptr);
  EXPECT_TRUE(band->isWindow());
  EXPECT_EQ(main->size(), mainSize);
  EXPECT_NE(band->minimumSize(), band->maximumSize()) << "the Band window can be resized";
  for (QWidget* w : std::initializer_list<QWidget*>{band->view(), band->table(), band->filter(),
                                                    band->heard(), band->brightness(), band->contrast()}) {
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
  }
  // The key again brings the same window back.
  band->close();
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
  QTest::keyClick(main.get(), Qt::Key_F5);
  EXPECT_EQ(main->findChildren<BandWindow*>().size(), 1u);
  EXPECT_TRUE(band->isVisible());
}

TEST_P(BandWindowTest, ServedBandShowsCallsListsFiltersAndTunes) {
  const QString path = Serve(TestBand());
  ASSERT_FALSE(path.isEmpty());

  Receive(StatusFrame(1500, 0));
  BandWindow* band = Open();
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->FeedPath(), path);
  ASSERT_TRUE(WaitFor([&] { return band->view()->waterfall().linesSeen() == 40; }, kWaitMs));
  EXPECT_TRUE(band->feedActive());
  EXPECT_TRUE(band->note()->text().contains("every PSK signal decoded"))
      << band->note()->text().toStdString();

  // The calls written on the waterfall where and when they were heard.
  const Waterfall& wf = band->view()->waterfall();
  const auto labels = wf.Labels();
  ASSERT_EQ(labels.size(), 2u);
  for (const auto& label : labels) {
    EXPECT_NEAR(label.box.center().x(), wf.scale().XAt(label.hz), 1) << label.call.toStdString();
    EXPECT_EQ(label.box.top(), 20) << "on the newest row when heard, 20 rows ago";
  }
  EXPECT_EQ(labels[0].call, "Q4RST");
  EXPECT_EQ(labels[1].call, "Q1ABC");

  // The list: one row per channel, the calls among them; readable as text.
  QSortFilterProxyModel* rows = band->filtered();
  ASSERT_EQ(rows->rowCount(), 3);
  const auto cell = [&](int row, int column) { return rows->index(row, column).data().toString(); };
  EXPECT_EQ(cell(0, BandChannels::Frequency), "721 Hz");
  EXPECT_EQ(cell(0, BandChannels::Call), "CQ Q1ABC");
  EXPECT_EQ(cell(1, BandChannels::Mode), "QPSK62 K7");
  EXPECT_EQ(cell(1, BandChannels::Call), "Q4RST");
  EXPECT_EQ(cell(2, BandChannels::Text), "tnx fer qso 73 ");
  EXPECT_TRUE(band->heard()->text().contains("CQ Q1ABC")) << band->heard()->text().toStdString();

  // The waterfall's summary names the strongest signals and the calls.
  QStringList parts{"Q1ABC", "Q4RST"};
  for (const Station& s : kBand) {
    parts << QString("%1 Hz").arg(std::lround(kFirst + std::lround((s.hz - kFirst) / kBin) * kBin));
  }
  const auto summarised = [&] {
    const QString summary = band->view()->accessibleDescription();
    return std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return summary.contains(p); });
  };
  EXPECT_TRUE(WaitFor(summarised, kWaitMs)) << band->view()->accessibleDescription().toStdString();

  // The filter, by a call and by CQ.
  const struct {
    const char* text;
    QStringList frequencies;
  } filters[] = {{"q4rst", {"1187 Hz"}},
                 {"CQ", {"721 Hz"}},
                 {"Q2XYZ", {"1187 Hz"}},
                 {"nobody", {}},
                 {"", {"721 Hz", "1187 Hz", "2210 Hz"}}};
  for (const auto& f : filters) {
    band->filter()->setText(f.text);
    QStringList shown;
    for (int r = 0; r < rows->rowCount(); ++r) shown << cell(r, BandChannels::Frequency);
    EXPECT_EQ(shown, f.frequencies) << "filter " << f.text;
  }

  // A click on a row tunes there: the SetFreq word of the channel's hertz.
  modem::ModemLink& link = console().link;
  link.PendingCommand = 0;
  QTableView* table = band->table();
  const QRect second = table->visualRect(rows->index(1, BandChannels::Call));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  EXPECT_EQ(link.PendingCommand, modem::cmdSetFreq);
  EXPECT_EQ(link.FreqHi * 256 + link.FreqLo, 1187);

  // A closed channel leaves the list; a lost connection clears it and the
  // window goes back to the modem's frames.
  reader->write(Line(R"({"type":"close","id":5,"t":3})"));
  ASSERT_TRUE(WaitFor([&] { return rows->rowCount() == 2; }, kWaitMs));
  // Calls told again, as to a reader that came late: one on a channel that
  // has gone since brings no row back, one on an open channel fills its Call.
  reader->write(Line(
      R"({"type":"call","t":0.5,"call":"Q4RST","kind":"de","id":5,"hz":1187.25,"mode":"QPSK62","k":7,"snr":6.5})"));
  reader->write(Line(
      R"({"type":"call","t":0.5,"call":"Q7TNX","kind":"cq","id":9,"hz":2210,"mode":"BPSK125","snr":6.5})"));
  ASSERT_TRUE(WaitFor([&] { return cell(1, BandChannels::Call) == "CQ Q7TNX"; }, kWaitMs));
  EXPECT_EQ(rows->rowCount(), 2);
  server.close();  // softmodem has ended: nobody to come back to
  reader->disconnectFromServer();
  ASSERT_TRUE(WaitFor([&] { return !band->feedActive(); }, kWaitMs));
  EXPECT_EQ(rows->rowCount(), 0);
  EXPECT_TRUE(band->note()->text().contains("needs the sound-card modem"));
}

// softmodem has been running ten minutes when the window opens: it is told
// the channels open now and the calls heard before, then the live lines.
TEST_P(BandWindowTest, OpenedLateItListsTheOpenChannelsAndLabelsTheCallsHeardBefore) {
  QByteArray out = Line(
      R"({"type":"hello","version":1,"rate":8000,"waterfall":{"first_hz":101.5625,"bin_hz":1.953125,"bins":1946,"lines_per_second":16},"decoding":true})");
  out += Line(R"({"type":"main","hz":1500,"mode":"BPSK31"})");
  out += Line(R"({"type":"open","id":3,"t":600,"hz":720.5,"mode":"BPSK31","snr":6.5})");
  out += Line(R"({"type":"open","id":9,"t":600,"hz":2210,"mode":"BPSK125","snr":3})");
  out += Line(R"({"type":"open","id":12,"t":600,"hz":1251.5,"mode":"QPSK31","k":5,"snr":4})");
  out += Line(
      R"({"type":"call","t":100.5,"call":"Q1ABC","kind":"cq","id":3,"hz":720.5,"mode":"BPSK31","snr":6.5})");
  // Its channel has closed since, but the station is back in its mode at its frequency.
  out += Line(
      R"({"type":"call","t":200,"call":"Q6JKL","kind":"cq","id":2,"hz":1250,"mode":"QPSK31","k":5,"snr":4})");
  // Its channel has closed since: nothing left at its frequency to label.
  out += Line(
      R"({"type":"call","t":300,"call":"Q8MNO","kind":"de","id":4,"hz":1790,"mode":"BPSK62","snr":6})");
  out += Line(
      R"({"type":"call","t":590,"call":"Q7TNX","kind":"de","id":9,"hz":2210,"mode":"BPSK125","snr":3})");
  for (int i = 0; i < 20; ++i) out += WfLine(600 + i / 16.0);
  ASSERT_FALSE(Serve(out).isEmpty());

  BandWindow* band = Open();
  ASSERT_NE(band, nullptr);
  ASSERT_TRUE(WaitFor([&] { return band->view()->waterfall().linesSeen() == 20; }, kWaitMs));

  QSortFilterProxyModel* rows = band->filtered();
  ASSERT_EQ(rows->rowCount(), 3);
  const auto cell = [&](int row, int column) { return rows->index(row, column).data().toString(); };
  EXPECT_EQ(cell(0, BandChannels::Frequency), "721 Hz");
  EXPECT_EQ(cell(0, BandChannels::Call), "CQ Q1ABC");
  EXPECT_EQ(cell(1, BandChannels::Frequency), "1252 Hz");
  EXPECT_EQ(cell(1, BandChannels::Call), "") << "heard on another channel";
  EXPECT_EQ(cell(2, BandChannels::Frequency), "2210 Hz");
  EXPECT_EQ(cell(2, BandChannels::Call), "Q7TNX");

  // Written at the picture's first row, now 19 rows down, where their stations are.
  const Waterfall& wf = band->view()->waterfall();
  const auto labels = wf.Labels();
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].call, "Q7TNX");
  EXPECT_EQ(labels[1].call, "Q6JKL");
  EXPECT_EQ(labels[2].call, "Q1ABC");
  for (const auto& label : labels) {
    EXPECT_EQ(label.box.top(), 19) << label.call.toStdString();
    EXPECT_NEAR(label.box.center().x(), wf.scale().XAt(label.hz), 1) << label.call.toStdString();
  }
  // Every call is among those heard, newest first.
  EXPECT_TRUE(band->heard()->text().contains("Q7TNX 2210 Hz BPSK125, Q8MNO 1790 Hz BPSK62, CQ Q6JKL"))
      << band->heard()->text().toStdString();
}

TEST_P(BandWindowTest, BoardFramesDrawTheWaterfallAndItsClickTunes) {
  Receive(StatusFrame(1500, 0));
  BandWindow* band = Open();
  ASSERT_NE(band, nullptr);
  EXPECT_TRUE(band->note()->text().contains("needs the sound-card modem"))
      << band->note()->text().toStdString();
  EXPECT_EQ(band->view()->carrier(), 1500);

  // The 4 kHz view's frames, a peak at pixel 128 (1000 Hz in zarnpad's scale).
  console().widgets().WideButton->setChecked(true);
  for (int i = 0; i < 5; ++i) Receive(SpectrumFrame(128));
  const Waterfall& wf = band->view()->waterfall();
  ASSERT_EQ(wf.rows(), 5);
  const double peakHz = 128 * BoardLayout(true, !GetParam().refusesOnAir, 0, 1).binHz;
  const int x = band->view()->WidgetXAt(peakHz);
  const QImage& image = wf.image();
  for (int y = 0; y < 5; ++y) {
    const QRgb peak = image.pixel(x, y);
    const QRgb beside = image.pixel(x + 20, y);
    EXPECT_GT(qRed(peak) + qGreen(peak) + qBlue(peak), qRed(beside) + qGreen(beside) + qBlue(beside) + 200)
        << y;
  }

  // A click there pends SetFreq with that frequency; the console that
  // refuses a spectrum click on air refuses this one too.
  modem::ModemLink& link = console().link;
  const QPoint at(x, band->view()->pictureTop() + 2);
  for (const bool onAir : {false, true}) {
    Receive(StatusFrame(1500, onAir ? 0x80 : 0));
    link.PendingCommand = 0;
    link.FreqHi = link.FreqLo = 0;
    QTest::mouseClick(band->view(), Qt::LeftButton, Qt::NoModifier, at);
    const bool refused = onAir && GetParam().refusesOnAir;
    EXPECT_EQ(link.PendingCommand, refused ? 0 : modem::cmdSetFreq) << "on air " << onAir;
    if (!refused) {
      EXPECT_NEAR(link.FreqHi * 256 + link.FreqLo, peakHz, band->view()->waterfall().scale().HzPerPixel());
    }
  }

  // The new carrier reported moves the marks, with the mode's width.
  Receive(StatusFrame(1000.25, 0));
  EXPECT_EQ(band->view()->carrier(), 1000.25);
}

INSTANTIATE_TEST_SUITE_P(Consoles, BandWindowTest, ::testing::ValuesIn(kConsoles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
