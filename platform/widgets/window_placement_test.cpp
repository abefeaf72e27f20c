// Where helper windows go on a screen that has room beside the window they serve, and on one
// that has not.

#include "platform/widgets/window_placement.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QWidget>
#include <optional>
#include <random>
#include <vector>

namespace platform::widgets {
namespace {

QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
QRect onScreen(const QWidget& w) { return {w.mapToGlobal(QPoint(0, 0)), w.size()}; }

// The rule alone, in rectangles: a panel of 200 x 300 on screens and beside windows of every kind.
struct PlaceCase {
  const char* name;
  QRect screen;
  QRect served;
  std::vector<QRect> shown;  // inside `served`
  std::optional<QPoint> current;
};

// Whether the screen leaves a strip beside `w` that holds `size` whole.
bool freeSideFor(const QRect& screen, const QRect& w, QSize size) {
  return w.left() - screen.left() >= size.width() || screen.right() - w.right() >= size.width() ||
         w.top() - screen.top() >= size.height() || screen.bottom() - w.bottom() >= size.height();
}

qint64 covered(const QRect& a, const std::vector<QRect>& rs) {
  qint64 sum = 0;
  for (const QRect& r : rs) {
    const QRect c = a.intersected(r);
    if (!c.isEmpty()) sum += qint64(c.width()) * c.height();
  }
  return sum;
}

class ChoosePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ChoosePlace, OnTheScreenAndClearOfTheWindowWhereASideHasRoomElseOffWhatItShows) {
  const PlaceCase& c = GetParam();
  const QSize size(200, 300);
  PlacementRequest r{c.screen, size, c.current, {c.served}, c.shown, {}};
  const QRect placed(choosePlace(r), size);
  EXPECT_TRUE(c.screen.contains(placed)) << placed.x() << "," << placed.y();
  if (freeSideFor(c.screen, c.served, size)) {
    EXPECT_FALSE(placed.intersects(c.served)) << placed.x() << "," << placed.y();
  } else {
    // No side has room: over nothing it shows, where the window leaves such a place.
    EXPECT_EQ(covered(placed, c.shown), 0) << placed.x() << "," << placed.y();
  }
}

const QRect k1024(0, 0, 1024, 768), k1280(0, 0, 1280, 800);

INSTANTIATE_TEST_SUITE_P(
    Windows, ChoosePlace,
    ::testing::Values(
        PlaceCase{"RoomOnTheRight", k1024, {10, 40, 500, 500}, {}, QPoint(100, 100)},
        PlaceCase{"RoomOnTheLeftOnly", k1024, {300, 0, 724, 768}, {}, QPoint(400, 100)},
        PlaceCase{"RoomBelowOnly", k1280, {0, 0, 1280, 480}, {}, QPoint(0, 0)},
        // The feeder set-up: too wide for a side, a strip on the left narrower than the panel,
        // fields down its left edge, an empty stretch at its bottom right.
        PlaceCase{"FeederSetUpNoSide",
                  k1024,
                  {120, 20, 880, 740},
                  {{120, 20, 880, 24}, {124, 50, 300, 680}, {430, 50, 560, 300}},
                  QPoint(0, 0)},
        // The camera set-up: its picture on the left, its pages on the right, a row of buttons
        // along the bottom; free only below the pages.
        PlaceCase{"CameraSetUpNoSide",
                  k1024,
                  {0, 0, 1024, 768},
                  {{0, 0, 1024, 24}, {8, 30, 640, 480}, {660, 30, 356, 380}, {8, 720, 1000, 40}},
                  QPoint(300, 300)},
        // Standing where it is good, below the screen's bottom edge by a title bar: brought up.
        PlaceCase{"StandingOffTheBottom",
                  k1280,
                  {300, 100, 900, 600},
                  {{300, 100, 900, 24}},
                  QPoint(0, 515)}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST(WindowPlacement, AGoodPlaceIsKeptAndTheNextBestIsBesideTheWindow) {
  const QSize size(200, 300);
  const QRect served(100, 100, 400, 400);
  // Clear of the window where it stands: left there.
  EXPECT_EQ(choosePlace({k1024, size, QPoint(700, 50), {served}, {}, {}}), QPoint(700, 50));
  // Over it: moved beside it, touching it.
  const QRect placed(choosePlace({k1024, size, QPoint(150, 150), {served}, {}, {}}), size);
  EXPECT_FALSE(placed.intersects(served));
  EXPECT_TRUE(placed.adjusted(-1, -1, 1, 1).intersects(served));
  // Another helper where it would go: beside the window elsewhere.
  const QRect other = placed;
  const QRect next(choosePlace({k1024, size, QPoint(150, 150), {served}, {}, {other}}), size);
  EXPECT_FALSE(next.intersects(served));
  EXPECT_FALSE(next.intersects(other));
}

TEST(WindowPlacement, WhereNothingIsFreeTheLeastOfWhatTheWindowShows) {
  const QSize size(200, 300);
  // The window fills the screen and shows fields everywhere but a strip of 150 at the right: the
  // panel stands against the right edge, over as little of them as it can.
  const QRect served = k1024;
  const std::vector<QRect> shown{{0, 0, 874, 768}};
  const QRect placed(choosePlace({k1024, size, QPoint(0, 0), {served}, shown, {}}), size);
  EXPECT_TRUE(k1024.contains(placed));
  EXPECT_EQ(placed.right(), k1024.right());
  EXPECT_EQ(covered(placed, shown), qint64(50) * 300);
  // A helper larger than the screen still starts on it.
  const QPoint p = choosePlace({{0, 0, 100, 100}, size, QPoint(-50, 400), {}, {}, {}});
  EXPECT_EQ(p, QPoint(0, 0));
}

// Seeded windows anywhere on two small screens: never off the screen, never over the window
// where a side has room.
TEST(WindowPlacement, RandomWindowsOnSmallScreens) {
  std::mt19937 random(52);
  for (const QRect& screen : {k1024, k1280}) {
    for (int i = 0; i < 200; ++i) {
      std::uniform_int_distribution<int> w(100, screen.width()), h(100, screen.height());
      const QSize s(w(random), h(random));
      std::uniform_int_distribution<int> x(-50, screen.width() - s.width() + 50),
          y(0, screen.height() - s.height() + 30);
      const QRect served(QPoint(x(random), y(random)), s);
      const QSize size(200, 300);
      const QPoint current(x(random), y(random));
      const QRect placed(choosePlace({screen, size, current, {served}, {}, {}}), size);
      ASSERT_TRUE(screen.contains(placed)) << i;
      if (freeSideFor(screen, served.intersected(screen), size))
        ASSERT_FALSE(placed.intersects(served)) << i;
    }
  }
}

// The widgets' side: a window that fills the screen but for one empty corner of its own. The
// panel goes over that corner, clear of every field, button and group caption; the read-out
// after it, clear of the panel too.
TEST(WindowPlacement, TheHelperAndItsReadOutStayOffWhatTheWindowShows) {
  const QRect a = area();
  QWidget served, helper, readOut;
  served.setGeometry(a.adjusted(20, 40, -20, -20));
  served.show();
  const QRect inside(QPoint(0, 0), served.size());
  auto* fields = new QLineEdit(&served);
  fields->setGeometry(10, 10, inside.width() / 3, inside.height() - 20);
  auto* grid = new QPushButton("grid", &served);
  grid->setGeometry(inside.width() / 3 + 20, 10, inside.width() * 2 / 3 - 30, inside.height() / 3);
  auto* group = new QGroupBox("Center on:", &served);
  group->setGeometry(inside.width() / 3 + 20, inside.height() / 3 + 20, inside.width() * 2 / 3 - 30,
                     inside.height() * 2 / 3 - 30);
  auto* option = new QPushButton("Head", group);
  option->setGeometry(group->width() - 60, group->height() - 30, 50, 20);
  fields->show();
  grid->show();
  group->show();
  helper.resize(a.width() / 5, a.height() / 5);
  helper.move(served.geometry().topLeft());
  helper.show();
  readOut.resize(a.width() / 6, a.height() / 6);
  readOut.move(helper.pos());
  readOut.show();
  EXPECT_TRUE(placeHelper(helper, {&served}, {}, {&readOut}));
  EXPECT_TRUE(placeHelper(readOut, {&served}, {&helper}));
  for (const QWidget* w : {&helper, &readOut}) {
    const QRect placed = w->frameGeometry();
    EXPECT_TRUE(a.contains(placed));
    EXPECT_FALSE(placed.intersects(onScreen(*fields)));
    EXPECT_FALSE(placed.intersects(onScreen(*grid)));
    EXPECT_FALSE(placed.intersects(onScreen(*option)));
    EXPECT_FALSE(placed.intersects(QRect(group->mapToGlobal(QPoint(0, 0)),
                                         QSize(group->width(), group->fontMetrics().height()))));
  }
  EXPECT_FALSE(helper.frameGeometry().intersects(readOut.frameGeometry()));

  // Nothing left uncovered: still on the screen, and false.
  fields->setGeometry(inside);
  EXPECT_FALSE(placeHelper(helper, {&served}));
  EXPECT_TRUE(a.contains(helper.frameGeometry()));
}

// The place editor fills the screen: a table of a few rows over a band of buttons. The panel
// goes over the table's empty stretch under its last row, not over the buttons.
TEST(WindowPlacement, OverTheEmptyStretchOfATableRatherThanItsButtons) {
  const QRect a = area();
  QWidget served, helper;
  served.setGeometry(a.adjusted(0, 30, 0, 0));
  const QRect inside(QPoint(0, 0), served.size());
  auto* table = new QTableWidget(3, 4, &served);
  table->setGeometry(0, 0, inside.width(), inside.height() - 80);
  auto* buttons = new QPushButton("Exit", &served);
  buttons->setGeometry(0, inside.height() - 80, inside.width(), 80);
  served.show();
  helper.resize(a.width() / 5, a.height() / 5);
  helper.move(buttons->mapToGlobal(QPoint(0, 0)));
  helper.show();
  EXPECT_TRUE(placeHelper(helper, {&served}));
  EXPECT_TRUE(a.contains(helper.frameGeometry()));
  EXPECT_FALSE(helper.frameGeometry().intersects(onScreen(*buttons)));
  const QRect lastRow = table->visualRect(table->model()->index(2, 3));
  EXPECT_GT(helper.frameGeometry().top(), table->viewport()->mapToGlobal(lastRow.bottomLeft()).y());
}

TEST(WindowPlacement, AWindowGrownPastTheScreenComesBackOntoIt) {
  const QRect a = area();
  QWidget w;
  w.setGeometry(a.right() - 100, a.top() + 20, a.width() / 2, 100);
  w.show();
  keepOnScreen(w);
  EXPECT_TRUE(a.contains(w.frameGeometry()));
  w.resize(a.width() + 200, 100);
  keepOnScreen(w);
  EXPECT_TRUE(a.contains(w.frameGeometry()));
}

}  // namespace
}  // namespace platform::widgets
