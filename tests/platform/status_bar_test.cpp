#include "status_bar.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

std::vector<StatusBar::Panel> ConsolePanels() {
  return {{70, "osz"}, {50, "Mod"}, {60, "ILV"}, {40, "KeyBufSize"}, {40, "RX"},
          {60, "bpass"}, {80, "cwid"}, {50, "com"}, {50, "software"}};
}

TEST(StatusBar, ShowsLayoutTextsUntilWritten) {
  StatusBar bar(ConsolePanels());
  ASSERT_EQ(bar.panelCount(), 9);
  EXPECT_EQ(bar.panelText(0), "osz");
  EXPECT_EQ(bar.panelText(8), "software");
  EXPECT_FALSE(bar.isSizeGripEnabled());

  bar.setPanelText(3, "12");
  EXPECT_EQ(bar.panelText(3), "12");
  EXPECT_EQ(bar.panelText(2), "ILV");
}

TEST(StatusBar, FixedWidthsAndTheLastPanelTakesTheRest) {
  QWidget window;
  auto* bar = new StatusBar(ConsolePanels(), &window);
  bar->setGeometry(0, 0, 871, 22);
  window.resize(871, 22);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const int widths[] = {70, 50, 60, 40, 40, 60, 80, 50};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bar->panel(i)->width(), widths[i]) << "panel " << i;
  QLabel* last = bar->panel(8);
  EXPECT_GT(last->width(), 300);
  // It reaches (nearly) the right edge of the bar: only frame margins remain.
  EXPECT_GT(last->geometry().right(), bar->width() - 20);
  // Panels run left to right in their order.
  for (int i = 1; i < 9; ++i) EXPECT_GT(bar->panel(i)->x(), bar->panel(i - 1)->x());
}

TEST(StatusBar, ScreenReadersReadTheTextAndThePanelsPurpose) {
  StatusBar bar(ConsolePanels());
  bar.setPanelText(8, "ZARN V1.0 <b>found</b>");
  bar.setPanelDescription(0, "Carrier frequency");

  QAccessibleInterface* ident = QAccessible::queryAccessibleInterface(bar.panel(8));
  ASSERT_NE(ident, nullptr);
  // Modem text is shown literally, never as markup.
  EXPECT_EQ(ident->text(QAccessible::Name), "ZARN V1.0 <b>found</b>");
  EXPECT_EQ(ident->text(QAccessible::Description), "Status panel 8");

  QAccessibleInterface* freq = QAccessible::queryAccessibleInterface(bar.panel(0));
  ASSERT_NE(freq, nullptr);
  EXPECT_EQ(freq->text(QAccessible::Name), "osz");
  EXPECT_EQ(freq->text(QAccessible::Description), "Carrier frequency");
}

}  // namespace
