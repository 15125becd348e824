#include "tuning_scope.h"

#include <gtest/gtest.h>

#include "canvas_support.h"

using namespace canvas_test;

namespace {

class ScopeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseTintedBase(); }

  // What a needle from the centre to the given end point looks like alone.
  static QImage NeedleAlone(int size, QPoint end, const QImage& background) {
    Canvas c(size, size);
    if (!background.isNull()) {
      c.setPenColor(QColor(0, 0, 0));
      c.Ellipse(0, 0, size, size);
    }
    c.setPenColor(QColor(0, 0, 0));
    c.MoveTo(size / 2, size / 2);
    c.LineTo(end.x(), end.y());
    return c.image().copy();
  }
};

// End points worked out with the firmware's constants 6.28, 3.14 and 1/120.
TEST_F(ScopeTest, NeedlePointsWhereTheSampleSays) {
  struct Case {
    int size, sample;
    QPoint end;
  };
  const Case cases[] = {
      {66, 128, {0, 32}},  {66, 188, {66, 33}}, {66, 158, {33, 0}}, {66, 218, {33, 65}}, {66, 98, {32, 65}},
      {66, 0, {2, 46}},    {66, 255, {2, 21}},  {52, 128, {0, 25}}, {52, 188, {52, 26}}, {52, 158, {26, 0}},
      {52, 218, {26, 51}}, {52, 0, {2, 36}},    {52, 255, {1, 16}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.size << "x" << k.size << " sample " << k.sample);
    Canvas c(k.size, k.size);
    TuningScope scope(c);
    scope.DrawScopeSample(static_cast<std::uint8_t>(k.sample));
    EXPECT_EQ(FirstDifference(c.image(), NeedleAlone(k.size, k.end, {})), "");
    EXPECT_EQ(c.penColor().rgb(), kBlack);
  }
}

TEST_F(ScopeTest, AngleUsesTheRoundedConstants) {
  Canvas c(66, 66);
  TuningScope scope(c);
  scope.DrawScopeSample(128);
  EXPECT_DOUBLE_EQ(scope.ScopeAngle, -3.14);
  scope.DrawScopeSample(0);
  EXPECT_NEAR(scope.ScopeAngle, -9.8386667, 1e-6);
  scope.DrawScopeSample(255);
  EXPECT_NEAR(scope.ScopeAngle, 3.5063333, 1e-6);
}

TEST_F(ScopeTest, EachSampleReplacesTheNeedle) {
  Canvas c(66, 66);
  TuningScope scope(c);
  for (std::uint8_t b : {128, 200, 17, 158, 255, 6}) scope.DrawScopeSample(b);
  scope.DrawScopeSample(218);
  EXPECT_EQ(FirstDifference(c.image(), NeedleAlone(66, {33, 65}, {})), "");
}

TEST_F(ScopeTest, CircleWipesTheNeedleAndTheNextSampleDrawsAFreshOne) {
  Canvas c(66, 66);
  TuningScope scope(c);
  scope.DrawScopeCircle();
  scope.DrawScopeSample(188);
  scope.DrawScopeCircle();
  EXPECT_EQ(c.pixel(50, 33), kWhite);
  EXPECT_EQ(c.pixel(33, 0), kBlack);  // the frame, in the pen left black
  EXPECT_DOUBLE_EQ(scope.ScopeAngle, 60 * 6.28 * (1.0 / 120) - 3.14);
  scope.DrawScopeSample(158);
  // The erase of the stored needle only redraws over white.
  const QImage circle = NeedleAlone(66, {33, 0}, QImage(1, 1, QImage::Format_RGB32));
  QString diff;
  for (int y = 0; y < 66 && diff.isEmpty(); ++y)
    for (int x = 0; x < 66 && diff.isEmpty(); ++x) {
      const QRgb want = (y == 33 && x > 33) ? Erase() : circle.pixel(x, y);
      if (c.pixel(x, y) != want) diff = QString("%1,%2").arg(x).arg(y);
    }
  EXPECT_EQ(diff, "");
}

}  // namespace
