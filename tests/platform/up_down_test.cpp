#include "up_down.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct StepCase {
  int min, max, step, start;
  bool next;
  int expected;     // position after the press
  bool reported;    // clicked emitted
};

class UpDownSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(UpDownSteps, PressMovesWithinRangeAndReportsOnlyChanges) {
  const StepCase c = GetParam();
  UpDown upDown(Qt::Vertical);
  upDown.setRange(c.min, c.max);
  upDown.setIncrement(c.step);
  upDown.setPosition(c.start);
  QSignalSpy spy(&upDown, &UpDown::clicked);

  c.next ? upDown.clickNext() : upDown.clickPrevious();

  EXPECT_EQ(upDown.position(), c.expected);
  ASSERT_EQ(spy.count(), c.reported ? 1 : 0);
  if (c.reported) {
    EXPECT_EQ(spy.at(0).at(0).toBool(), c.next);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpDownSteps,
    ::testing::Values(StepCase{0, 80, 20, 60, true, 80, true},      // up to the top
                      StepCase{0, 80, 20, 80, true, 80, false},     // at the top: nothing
                      StepCase{0, 80, 20, 0, false, 0, false},      // at the bottom: nothing
                      StepCase{0, 80, 20, 70, true, 80, true},      // overshoot stops at the end, no wrap
                      StepCase{0, 80, 20, 10, false, 0, true},      // and at the other end
                      StepCase{-100, 100, 1, 0, false, -1, true},   // horizontal tuning range
                      StepCase{0, 255, 1, 255, true, 255, false}));

TEST(UpDown, PositionIsAlreadySetWhenClickedIsReported) {
  UpDown upDown(Qt::Vertical);
  upDown.setRange(0, 255);
  upDown.setPosition(15);
  int seen = -1;
  QObject::connect(&upDown, &UpDown::clicked, [&] { seen = upDown.position(); });
  QTest::mouseClick(upDown.nextButton(), Qt::LeftButton);
  EXPECT_EQ(seen, 16);
  QTest::mouseClick(upDown.previousButton(), Qt::LeftButton);
  EXPECT_EQ(seen, 15);
}

TEST(UpDown, PositionFromCodeIsClampedAndReportsNothing) {
  UpDown upDown(Qt::Vertical);
  upDown.setRange(0, 80);
  QSignalSpy spy(&upDown, &UpDown::clicked);
  upDown.setPosition(80);
  EXPECT_EQ(upDown.position(), 80);
  upDown.setPosition(500);
  EXPECT_EQ(upDown.position(), 80);
  upDown.setPosition(-3);
  EXPECT_EQ(upDown.position(), 0);
  upDown.setPosition(200);
  upDown.setRange(0, 50);  // a narrower range pulls the position in
  EXPECT_EQ(upDown.position(), 50);
  EXPECT_EQ(spy.count(), 0);
}

TEST(UpDown, ArrowsAreStackedOrSideBySideAndNamed) {
  struct Case {
    Qt::Orientation orientation;
    const char* nextName;
    const char* previousName;
  };
  for (const Case c : {Case{Qt::Vertical, "Up", "Down"}, Case{Qt::Horizontal, "Right", "Left"}}) {
    UpDown upDown(c.orientation);
    upDown.resize(c.orientation == Qt::Vertical ? QSize(21, 35) : QSize(66, 25));
    upDown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&upDown));
    const QRect next = upDown.nextButton()->geometry();
    const QRect previous = upDown.previousButton()->geometry();
    if (c.orientation == Qt::Vertical) {
      EXPECT_LE(next.bottom(), previous.top());
      EXPECT_EQ(upDown.nextButton()->arrowType(), Qt::UpArrow);
    } else {
      EXPECT_LE(previous.right(), next.left());
      EXPECT_EQ(upDown.nextButton()->arrowType(), Qt::RightArrow);
    }
    // Both arrows share the whole control.
    EXPECT_EQ(next.united(previous), upDown.rect());

    QAccessibleInterface* nextAcc = QAccessible::queryAccessibleInterface(upDown.nextButton());
    QAccessibleInterface* previousAcc = QAccessible::queryAccessibleInterface(upDown.previousButton());
    ASSERT_NE(nextAcc, nullptr);
    ASSERT_NE(previousAcc, nullptr);
    EXPECT_EQ(nextAcc->text(QAccessible::Name), QString::fromLatin1(c.nextName));
    EXPECT_EQ(previousAcc->text(QAccessible::Name), QString::fromLatin1(c.previousName));
  }
}

}  // namespace
