#pragma once
// Two arrow buttons over a position with a range and a step. The click is
// reported only when the position changed (the new position already set);
// at either end a further press does nothing. Setting the position from code
// reports nothing.
#include <QWidget>

class QToolButton;

class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(Qt::Orientation orientation, QWidget* parent = nullptr);

  void setRange(int min, int max);
  void setIncrement(int step);
  void setPosition(int position);  // clamped; runs no action
  int position() const { return position_; }
  int minimum() const { return min_; }
  int maximum() const { return max_; }

  // The arrows, as a press of the operator would: up/right is "next".
  void clickNext();
  void clickPrevious();
  QToolButton* nextButton() const { return next_; }
  QToolButton* previousButton() const { return previous_; }

 signals:
  void clicked(bool next);

 private:
  void step(int delta, bool next);

  QToolButton* next_ = nullptr;
  QToolButton* previous_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int step_ = 1;
  int position_ = 0;
};
