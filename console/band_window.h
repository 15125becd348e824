#pragma once
// The Band window, beside either console's main window: the whole band as a
// waterfall with the calls heard written on it, and the channels softmodem
// decodes in a list. Tuning from it goes through the console's own SetFreq
// command, as a click on the main spectrum does, so the main window's
// cursor, the modem and the waterfall follow one carrier. Without softmodem's
// band feed the waterfall is drawn from the modem's spectrum frames.
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "band_feed.h"

class BandChannels;
class BandWaterfallView;
class OperatorConsole;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QSlider;
class QSortFilterProxyModel;
class QTableView;

class BandWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSummaryMs = 1000;  // the waterfall's summary changes at most this often
  static constexpr int kRecentCalls = 6;
  static constexpr double kSameStationHz = 10;  // its wander from one over to the next

  // A window of its own, owned by the main window it stands beside.
  BandWindow(OperatorConsole& console, QWidget* mainWindow);
  ~BandWindow() override;

  // Tunes the main receiver to hz through the console's SetFreq command;
  // refused, as the spectrum click is, where the console refuses it on air.
  bool Tune(double hz);

  // The socket of the band feed beside the console's link.
  QString FeedPath() const;
  bool feedActive() const { return feed_.greeted(); }

  BandWaterfallView* view() const { return view_; }
  BandChannels* channels() const { return channels_; }
  QSortFilterProxyModel* filtered() const { return filtered_; }
  QTableView* table() const { return table_; }
  QLineEdit* filter() const { return filter_; }
  QLabel* note() const { return note_; }
  QLabel* heard() const { return heard_; }
  QComboBox* span() const { return span_; }
  QComboBox* palette() const { return palette_; }
  QComboBox* speed() const { return speed_; }
  QSlider* brightness() const { return brightness_; }
  QSlider* contrast() const { return contrast_; }
  QScrollBar* pan() const { return pan_; }
  BandFeed& feed() { return feed_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildControls();
  void WireFeed();
  void SpectrumDrawn();
  void StatusShown();
  void FeedGreeted(const BandHello& hello);
  void FeedLine(double t, const QByteArray& levels);
  void FeedConnected(bool connected);
  void CallHeard(const BandCall& call);
  void LineShown();
  void SummaryDue();
  void Summarise();
  void ShowNote();
  void SpanChosen();
  void UpdatePan();
  void PlaceBesideMainWindow();
  void TuneRow(const QModelIndex& index);

  OperatorConsole& console_;
  QWidget* mainWindow_;
  BandFeed feed_;
  BandWaterfallView* view_ = nullptr;
  BandChannels* channels_ = nullptr;
  QSortFilterProxyModel* filtered_ = nullptr;
  QTableView* table_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel* heard_ = nullptr;
  QLabel* pointer_ = nullptr;
  QComboBox* palette_ = nullptr;
  QComboBox* speed_ = nullptr;
  QComboBox* span_ = nullptr;
  QSlider* brightness_ = nullptr;
  QSlider* contrast_ = nullptr;
  QScrollBar* pan_ = nullptr;

  QElapsedTimer clock_;    // times the board's lines
  QElapsedTimer summary_;  // since the waterfall's summary was last made
  QTimer summaryTimer_;
  std::vector<BandCall> recent_;
  int lostLines_ = 0;
  bool placed_ = false;
  bool boardNarrow_ = false;
};

// The console's menu entry that opens the Band window (F5), added to menu;
// the window is made when first asked for.
QAction* AddBandWindowEntry(QMenu* menu, OperatorConsole& console, QWidget* mainWindow);
