#include "band_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "band_board_spectrum.h"
#include "band_channels.h"
#include "band_waterfall_view.h"
#include "image_view.h"
#include "operator_console.h"

namespace {

struct SpanChoice {
  const char* caption;
  double hz;  // 0: the whole band
};
constexpr SpanChoice kSpans[] = {{"500 Hz", 500}, {"1 kHz", 1000}, {"2 kHz", 2000}, {"Whole band", 0}};

struct PaletteChoice {
  const char* caption;
  WaterfallPalette palette;
};
constexpr PaletteChoice kPalettes[] = {{"Classic", WaterfallPalette::Classic},
                                       {"Grey", WaterfallPalette::Grey},
                                       {"Heat", WaterfallPalette::Heat},
                                       {"Green", WaterfallPalette::Green}};

struct SpeedChoice {
  const char* caption;
  int linesPerRow;
};
constexpr SpeedChoice kSpeeds[] = {{"Fast", 1}, {"Normal", 2}, {"Slow", 4}};

QSlider* MakeSlider(QWidget* parent, const QString& name, int value) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(0, 100);
  slider->setPageStep(10);
  slider->setValue(value);
  slider->setAccessibleName(name);
  return slider;
}

QString HzText(double hz) { return QStringLiteral("%1 Hz").arg(std::lround(hz)); }

}  // namespace

BandWindow::BandWindow(OperatorConsole& console, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window), console_(console), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("BandWindow"));
  setWindowTitle(tr("%1 Band").arg(console.profile().programName));
  setAccessibleName(windowTitle());
  BuildControls();
  WireFeed();
  connect(&console_, &OperatorConsole::spectrumDrawn, this, &BandWindow::SpectrumDrawn);
  connect(&console_, &OperatorConsole::statusShown, this, &BandWindow::StatusShown);
  clock_.start();
  summaryTimer_.setSingleShot(true);
  connect(&summaryTimer_, &QTimer::timeout, this, &BandWindow::Summarise);
  StatusShown();
  ShowNote();
}

BandWindow::~BandWindow() { feed_.Stop(); }

void BandWindow::BuildControls() {
  palette_ = new QComboBox(this);
  for (const PaletteChoice& p : kPalettes) palette_->addItem(tr(p.caption));
  speed_ = new QComboBox(this);
  for (const SpeedChoice& s : kSpeeds) speed_->addItem(tr(s.caption));
  span_ = new QComboBox(this);
  for (const SpanChoice& s : kSpans) span_->addItem(tr(s.caption));
  span_->setCurrentIndex(static_cast<int>(std::size(kSpans)) - 1);
  brightness_ = MakeSlider(this, tr("Brightness"), 50);
  contrast_ = MakeSlider(this, tr("Contrast"), 50);
  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(tr("a call, CQ, a mode"));
  filter_->setClearButtonEnabled(true);
  filter_->setAccessibleName(tr("Filter the channels"));

  auto* controls = new QHBoxLayout;
  const auto addLabelled = [this, controls](const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(control);
    controls->addWidget(label);
    controls->addWidget(control);
  };
  addLabelled(tr("&Palette"), palette_);
  addLabelled(tr("Spee&d"), speed_);
  addLabelled(tr("&Brightness"), brightness_);
  addLabelled(tr("Co&ntrast"), contrast_);
  addLabelled(tr("&Span"), span_);
  addLabelled(tr("&Filter"), filter_);
  controls->setStretchFactor(filter_, 1);

  view_ = new BandWaterfallView(this);
  pan_ = new QScrollBar(Qt::Horizontal, this);
  pan_->setAccessibleName(tr("Move the span along the band"));
  pointer_ = new QLabel(this);
  pointer_->setAccessibleName(tr("Frequency under the pointer"));
  heard_ = new QLabel(this);
  heard_->setTextFormat(Qt::PlainText);
  heard_->setAccessibleName(tr("Calls heard"));
  // A longer line is cut at the window's edge rather than moving the picture.
  heard_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pointer_->setMinimumWidth(pointer_->fontMetrics().horizontalAdvance(QStringLiteral("00000 Hz  ")));

  channels_ = new BandChannels(this);
  filtered_ = new QSortFilterProxyModel(this);
  filtered_->setSourceModel(channels_);
  filtered_->setFilterKeyColumn(-1);
  filtered_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  filtered_->setSortRole(Qt::UserRole);
  table_ = new QTableView(this);
  table_->setModel(filtered_);
  table_->setAccessibleName(tr("Channels"));
  table_->setAccessibleDescription(
      tr("Frequency, mode, SNR, call and the latest text of each channel; "
         "Enter tunes the main receiver to it"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTextElideMode(Qt::ElideLeft);  // the newest text stays in sight
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSortingEnabled(true);
  table_->sortByColumn(BandChannels::Frequency, Qt::AscendingOrder);

  note_ = new QLabel(this);
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::PlainText);
  note_->setAccessibleName(tr("Band feed"));

  auto* top = new QWidget(this);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->addWidget(view_, 1);
  topLayout->addWidget(pan_);
  auto* readouts = new QHBoxLayout;
  readouts->addWidget(pointer_);
  readouts->addWidget(heard_, 1);
  topLayout->addLayout(readouts);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(top);
  splitter->addWidget(table_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setChildrenCollapsible(false);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addWidget(splitter, 1);
  layout->addWidget(note_);

  connect(palette_, &QComboBox::currentIndexChanged, this, [this](int i) {
    view_->waterfall().SetPalette(kPalettes[i].palette);
    view_->PictureChanged();
  });
  connect(speed_, &QComboBox::currentIndexChanged, this,
          [this](int i) { view_->waterfall().SetSpeed(kSpeeds[i].linesPerRow); });
  connect(brightness_, &QSlider::valueChanged, this, [this](int v) {
    view_->waterfall().SetBrightness(v);
    view_->PictureChanged();
  });
  connect(contrast_, &QSlider::valueChanged, this, [this](int v) {
    view_->waterfall().SetContrast(v);
    view_->PictureChanged();
  });
  connect(span_, &QComboBox::currentIndexChanged, this, &BandWindow::SpanChosen);
  connect(pan_, &QScrollBar::valueChanged, this, [this](int hz) { view_->SetCentre(hz); });
  connect(filter_, &QLineEdit::textChanged, filtered_, &QSortFilterProxyModel::setFilterFixedString);
  connect(view_, &BandWaterfallView::tuneRequested, this, &BandWindow::Tune);
  connect(view_, &BandWaterfallView::pointerAt, this, [this](double hz) { pointer_->setText(HzText(hz)); });
  connect(table_, &QTableView::clicked, this, &BandWindow::TuneRow);
  connect(table_, &QTableView::activated, this, &BandWindow::TuneRow);
  UpdatePan();
}

void BandWindow::WireFeed() {
  connect(&feed_, &BandFeed::connectedChanged, this, &BandWindow::FeedConnected);
  connect(&feed_, &BandFeed::helloReceived, this, &BandWindow::FeedGreeted);
  connect(&feed_, &BandFeed::waterfallLine, this, &BandWindow::FeedLine);
  connect(&feed_, &BandFeed::channelOpened, channels_, &BandChannels::Open);
  connect(&feed_, &BandFeed::channelUpdated, channels_, &BandChannels::Update);
  connect(&feed_, &BandFeed::channelText, channels_,
          [this](int id, double, const QString& text) { channels_->AddText(id, text); });
  connect(&feed_, &BandFeed::channelClosed, channels_, [this](int id, double) { channels_->Close(id); });
  connect(&feed_, &BandFeed::callHeard, this, &BandWindow::CallHeard);
  connect(&feed_, &BandFeed::linesLost, this, [this](int lines) {
    lostLines_ += lines;
    ShowNote();
  });
}

QString BandWindow::FeedPath() const {
  return QDir::current().filePath(QStringLiteral("COM%1.band").arg(console_.CommPortDriver1.comPort()));
}

void BandWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!placed_) {
    placed_ = true;
    PlaceBesideMainWindow();
  }
  feed_.Start([this] { return FeedPath(); });
}

void BandWindow::hideEvent(QHideEvent* event) {
  // A closed window costs nothing: no socket, no drawing. A minimised one
  // (hidden by the window system) keeps its channels and calls.
  if (!event->spontaneous()) feed_.Stop();
  QWidget::hideEvent(event);
}

void BandWindow::PlaceBesideMainWindow() {
  if (!mainWindow_) return;
  const QRect main = mainWindow_->frameGeometry();
  const QScreen* screen = mainWindow_->screen();
  const QRect room = screen ? screen->availableGeometry() : QRect();
  QSize size = sizeHint().expandedTo(QSize(760, 560));
  if (room.isValid()) size = size.boundedTo(room.size());
  resize(size);
  const int right = main.right() + 8;
  const int left = main.left() - 8 - size.width();
  if (!room.isValid() || right + size.width() <= room.right()) {
    move(right, main.top());
  } else if (left >= room.left()) {
    move(left, main.top());
  }
}

bool BandWindow::Tune(double hz) {
  const ReceiveState& rx = console_.rx;
  if (console_.profile().pointer.refuseOnAir && rx.OnAir) {
    QApplication::beep();
    return false;
  }
  // The modem's word is the carrier in whole hertz, as the spectrum click sends it.
  console_.link.PendSetFreq(Trunc(hz + 0.5));
  console_.spectrum->SpecReset = true;
  return true;
}

void BandWindow::TuneRow(const QModelIndex& index) {
  if (!index.isValid()) return;
  Tune(channels_->HzOfRow(filtered_->mapToSource(index).row()));
}

void BandWindow::SpectrumDrawn() {
  if (!isVisible() || feed_.greeted()) return;
  const SpectrumDisplay& spectrum = *console_.spectrum;
  const bool singleScale = console_.profile().pointer.singleModeFormulas;
  const BoardSpectrumLayout layout =
      BoardLayout(spectrum.SpecWide, singleScale, console_.rx.CarrierFreq, console_.rx.ModeFactor);
  if (spectrum.SpecWide == boardNarrow_) {
    // Another view of the modem's: the old rows cover another band.
    boardNarrow_ = !spectrum.SpecWide;
    view_->waterfall().Clear();
  }
  std::array<std::uint8_t, SpectrumDisplay::kBins> line;
  // The frame just drawn is the one the display now keeps as the old column.
  BoardLine(spectrum.SpectrumBuf[spectrum.OldColumn].data(), line.data());
  if (view_->SetBand(layout.firstHz - layout.binHz / 2, layout.firstHz + (line.size() - 0.5) * layout.binHz))
    UpdatePan();
  view_->waterfall().AddLine(line.data(), static_cast<int>(line.size()), layout.firstHz, layout.binHz,
                             clock_.elapsed() / 1000.0);
  LineShown();
}

void BandWindow::StatusShown() {
  if (console_.rx.CarrierFreq <= 0) return;  // no status frame yet
  view_->SetCarrier(console_.rx.CarrierFreq, ModeBandwidthHz(console_.rx.ModeFactor));
}

void BandWindow::FeedConnected(bool connected) {
  if (!connected) {
    // Back to the modem's frames until softmodem serves the band again.
    view_->waterfall().Clear();
    channels_->Clear();
    recent_.clear();
    heard_->clear();
  }
  ShowNote();
}

void BandWindow::FeedGreeted(const BandHello& hello) {
  view_->waterfall().Clear();
  channels_->Clear();
  recent_.clear();
  heard_->clear();
  lostLines_ = 0;
  view_->SetBand(hello.firstHz - hello.binHz / 2, hello.firstHz + (hello.bins - 0.5) * hello.binHz);
  UpdatePan();
  ShowNote();
}

void BandWindow::FeedLine(double t, const QByteArray& levels) {
  const BandHello& h = feed_.hello();
  view_->waterfall().AddLine(reinterpret_cast<const std::uint8_t*>(levels.constData()),
                             static_cast<int>(levels.size()), h.firstHz, h.binHz, t);
  LineShown();
}

void BandWindow::CallHeard(const BandCall& call) {
  const bool listed = channels_->Heard(call);
  // A call from before the picture began is written at its start where its
  // station still is: on its channel, or on one in its mode at its
  // frequency (its next over). Where nothing is now, it is only among those heard.
  if (listed || view_->waterfall().Covers(call.t) ||
      channels_->Listed(call.hz, call.mode, call.k, kSameStationHz)) {
    view_->waterfall().AddCall(call.call, call.hz, call.t);
    view_->PictureChanged();
  }
  std::erase_if(recent_, [&](const BandCall& c) { return c.call == call.call; });
  recent_.insert(recent_.begin(), call);
  if (static_cast<int>(recent_.size()) > kRecentCalls) recent_.pop_back();
  QStringList parts;
  for (const BandCall& c : recent_) {
    parts << QStringLiteral("%1%2 %3 %4")
                 .arg(c.kind == QLatin1String("cq") ? "CQ " : "", c.call, HzText(c.hz),
                      BandChannels::ModeText(c.mode, c.k));
  }
  heard_->setText(tr("Heard: ") + parts.join(QStringLiteral(", ")));
  SummaryDue();
}

void BandWindow::LineShown() {
  view_->LineAdded();
  SummaryDue();
}

void BandWindow::SummaryDue() {
  // What a screen reader says for the picture changes at most once a second.
  if (summaryTimer_.isActive()) return;
  const qint64 since = summary_.isValid() ? summary_.elapsed() : kSummaryMs;
  summaryTimer_.start(static_cast<int>(std::max<qint64>(0, kSummaryMs - since)));
}

void BandWindow::Summarise() {
  if (!isVisible()) return;
  summary_.start();
  // The strongest signals of the newest row, and the calls heard.
  const Waterfall::RowView row = view_->waterfall().Newest();
  const int noise = NoiseLevel(row.levels, row.count);
  QStringList signalsText;
  for (const LinePeak& p : StrongestPeaks(row.levels, row.count, row.firstHz, row.binHz, 3, 40)) {
    signalsText << tr("%1 (%2 dB over the noise)").arg(HzText(p.hz)).arg(p.level - noise);
  }
  QStringList calls;
  for (const BandCall& c : recent_) calls << QStringLiteral("%1 at %2").arg(c.call, HzText(c.hz));
  QString summary = signalsText.isEmpty()
                        ? tr("No signals above the noise")
                        : tr("Strongest signals: ") + signalsText.join(QStringLiteral(", "));
  if (!calls.isEmpty()) summary += tr(". Calls: ") + calls.join(QStringLiteral(", "));
  if (view_->accessibleDescription() != summary) {
    view_->setAccessibleDescription(summary);
    QAccessibleEvent event(view_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void BandWindow::ShowNote() {
  QString text;
  if (feed_.greeted()) {
    text = feed_.hello().decoding
               ? tr("The band from softmodem: every PSK signal decoded.")
               : tr("softmodem decodes only the main receiver here: the channel list stays empty.");
    if (lostLines_ > 0) text += tr(" %1 lines were lost while this window fell behind.").arg(lostLines_);
  } else {
    text = tr("No band feed beside the link (%1): the waterfall shows the modem's spectrum frames "
              "(the 4 kHz view of the main window shows the whole band). "
              "Decoding every channel needs the sound-card modem, softmodem.")
               .arg(QDir::toNativeSeparators(QFileInfo(FeedPath()).fileName()));
  }
  if (note_->text() != text) note_->setText(text);
}

void BandWindow::SpanChosen() {
  const double hz = kSpans[span_->currentIndex()].hz;
  const double band = view_->bandHigh() - view_->bandLow();
  if (hz > 0 && console_.rx.CarrierFreq > 0) view_->SetCentre(console_.rx.CarrierFreq);
  view_->SetSpan(hz > 0 ? hz : band);
  UpdatePan();
}

void BandWindow::UpdatePan() {
  const double half = view_->span() / 2;
  const int lo = static_cast<int>(std::ceil(view_->bandLow() + half));
  const int hi = static_cast<int>(std::floor(view_->bandHigh() - half));
  const QSignalBlocker quiet(pan_);
  pan_->setEnabled(hi > lo);
  pan_->setRange(lo, std::max(lo, hi));
  pan_->setPageStep(static_cast<int>(view_->span()));
  pan_->setSingleStep(static_cast<int>(view_->span() / 10));
  pan_->setValue(static_cast<int>(view_->centre()));
}

QAction* AddBandWindowEntry(QMenu* menu, OperatorConsole& console, QWidget* mainWindow) {
  QAction* entry = menu->addAction(QObject::tr("&Band window"));
  entry->setObjectName(QStringLiteral("BandWindowEntry"));
  entry->setShortcut(Qt::Key_F5);
  entry->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(entry, &QAction::triggered, mainWindow, [&console, mainWindow] {
    auto* window = mainWindow->findChild<BandWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window) window = new BandWindow(console, mainWindow);
    window->show();
    window->raise();
    window->activateWindow();
  });
  return entry;
}
