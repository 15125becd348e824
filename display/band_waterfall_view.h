#pragma once
// The waterfall on screen: a frequency ruler with the main carrier and the
// mode's bandwidth marked above the picture, the picture below. The layers
// are drawn when what they show changes; paintEvent only copies them. A
// click tunes: the view tells the frequency under the pointer.
#include <QImage>
#include <QWidget>

#include "waterfall.h"

class BandWaterfallView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRulerHeight = 20;

  explicit BandWaterfallView(QWidget* parent = nullptr);

  Waterfall& waterfall() { return waterfall_; }
  const Waterfall& waterfall() const { return waterfall_; }

  // The band the lines cover, and the span shown of it around a centre.
  // SetBand tells whether the band moved.
  bool SetBand(double lowHz, double highHz);
  void SetSpan(double spanHz);
  void SetCentre(double hz);
  double bandLow() const { return bandLow_; }
  double bandHigh() const { return bandHigh_; }
  double span() const { return waterfall_.scale().spanHz; }
  double centre() const { return centre_; }

  // The main receiver's carrier and its mode's width.
  void SetCarrier(double hz, double bandwidthHz);
  double carrier() const { return carrier_; }

  // A line arrived: the picture moved.
  void LineAdded() { update(); }
  // Labels or history were drawn anew.
  void PictureChanged() { update(); }

  // Widget x to hertz and back, for the mouse and for tests.
  double HzAtWidgetX(int x) const { return waterfall_.scale().HzAt(x); }
  int WidgetXAt(double hz) const { return waterfall_.scale().XAt(hz); }
  // Where the picture starts in the widget.
  int pictureTop() const { return kRulerHeight; }

  QSize sizeHint() const override { return {800, 360}; }
  QSize minimumSizeHint() const override { return {240, 120}; }

 signals:
  void tuneRequested(double hz);
  void pointerAt(double hz);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void ApplyScale();
  void DrawRuler();
  void DrawMarks();

  Waterfall waterfall_{800, 340};
  QImage ruler_;
  QImage marks_;  // the carrier and bandwidth over the picture, transparent elsewhere
  int marksX_ = 0;
  double bandLow_ = 0;
  double bandHigh_ = 4000;
  double centre_ = 2000;
  double carrier_ = -1;
  double bandwidth_ = 31.25;
};
