#include "up_down.h"

#include <QBoxLayout>
#include <QToolButton>
#include <algorithm>

UpDown::UpDown(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
  next_ = new QToolButton(this);
  previous_ = new QToolButton(this);
  const bool vertical = orientation == Qt::Vertical;
  next_->setArrowType(vertical ? Qt::UpArrow : Qt::RightArrow);
  previous_->setArrowType(vertical ? Qt::DownArrow : Qt::LeftArrow);
  next_->setAccessibleName(vertical ? QStringLiteral("Up") : QStringLiteral("Right"));
  previous_->setAccessibleName(vertical ? QStringLiteral("Down") : QStringLiteral("Left"));
  for (QToolButton* button : {next_, previous_}) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

  auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Up above down; left before right.
  layout->addWidget(vertical ? next_ : previous_);
  layout->addWidget(vertical ? previous_ : next_);

  connect(next_, &QToolButton::clicked, this, &UpDown::clickNext);
  connect(previous_, &QToolButton::clicked, this, &UpDown::clickPrevious);
}

void UpDown::setRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  position_ = std::clamp(position_, min_, max_);
}

void UpDown::setIncrement(int step) { step_ = step; }

void UpDown::setPosition(int position) { position_ = std::clamp(position, min_, max_); }

void UpDown::clickNext() { step(step_, true); }

void UpDown::clickPrevious() { step(-step_, false); }

void UpDown::step(int delta, bool next) {
  // Wide enough that no range and step can overflow.
  const long long wanted = static_cast<long long>(position_) + delta;
  const int moved = static_cast<int>(std::clamp<long long>(wanted, min_, max_));
  if (moved == position_) return;
  position_ = moved;
  emit clicked(next);
}
