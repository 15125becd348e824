#include "image_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <functional>

#include "canvas_support.h"
#include "wait_for.h"

using namespace canvas_test;

namespace {

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class ImageViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseTintedBase(); }

  void SetUp() override {
    QObject::connect(&view, &ImageView::mouseDown, [this](Qt::MouseButton b, int x, int y) {
      events << QString("down %1 %2,%3").arg(int(b)).arg(x).arg(y);
    });
    QObject::connect(&view, &ImageView::mouseMove,
                     [this](int x, int y) { events << QString("move %1,%2").arg(x).arg(y); });
    QObject::connect(&view, &ImageView::mouseUp, [this](Qt::MouseButton b, int x, int y) {
      events << QString("up %1 %2,%3").arg(int(b)).arg(x).arg(y);
    });
    QObject::connect(&view, &ImageView::doubleClicked, [this] { events << "double"; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    events.clear();
  }

  ImageView view{630, 147};
  QStringList events;
};

TEST_F(ImageViewTest, ShowsTheCanvasAtItsFixedSize) {
  EXPECT_EQ(view.size(), QSize(630, 147));
  EXPECT_EQ(view.minimumSize(), view.maximumSize());
  Canvas& c = view.canvas();
  c.setPenColor(Qt::red);
  c.MoveTo(0, 0);
  c.LineTo(629, 146);
  c.TextOut(10, 127, "-205Hz");
  const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(FirstDifference(shown, c.image()), "");
}

TEST_F(ImageViewTest, ChangedSchedulesARepaint) {
  PaintCounter counter;
  view.installEventFilter(&counter);
  // Paints already pending from the first exposure go first.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  counter.paints = 0;
  view.canvas().Changed();
  EXPECT_TRUE(WaitFor([&] { return counter.paints > 0; }));
  view.removeEventFilter(&counter);
}

TEST_F(ImageViewTest, MovesArriveWithoutAButton) {
  QTest::mouseMove(&view, QPoint(10, 20));
  QTest::mouseMove(&view, QPoint(11, 22));
  EXPECT_TRUE(WaitFor([&] { return events.contains("move 11,22"); })) << events.join("; ").toStdString();
}

TEST_F(ImageViewTest, HeldButtonKeepsTheMouseOutsideTheImage) {
  QTest::mousePress(&view, Qt::RightButton, {}, QPoint(100, 50));
  QTest::mouseMove(&view, QPoint(700, -20));
  QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(700, -20));
  EXPECT_EQ(events.first(), "down 2 100,50");
  EXPECT_TRUE(events.contains("move 700,-20")) << events.join("; ").toStdString();
  EXPECT_EQ(events.last(), "up 2 700,-20");
}

TEST_F(ImageViewTest, DoubleClickArrivesAsPressReleaseDoubleClickPressRelease) {
  // Through the window, so that Qt itself turns the second press into the double click.
  QTest::mouseDClick(view.windowHandle(), Qt::LeftButton, {}, QPoint(128, 40));
  events.removeAll("move 128,40");
  EXPECT_EQ(events.join("; ").toStdString(),
            "down 1 128,40; up 1 128,40; double; down 1 128,40; up 1 128,40");
}

}  // namespace
