// Where helper windows go on a screen that has room beside the window they serve, and on one
// that has not.

#include "platform/widgets/window_placement.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace platform::widgets {
namespace {

QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
QRect onScreen(const QWidget& w) { return {w.mapToGlobal(QPoint(0, 0)), w.size()}; }

TEST(WindowPlacement, BesideWhereThereIsRoomElseAtTheEdgeThatHidesLeast) {
  const QRect a = area();
  QWidget served, helper;
  auto* buttons = new QPushButton("Test Mode Analyze", &served);
  // Room on the right of a small window at the left.
  served.setGeometry(a.left() + 10, a.top() + 40, a.width() / 4, a.height() / 2);
  buttons->setGeometry(served.width() - 60, 10, 50, 20);
  helper.setGeometry(served.geometry().center().x(), served.geometry().center().y(), a.width() / 4,
                     a.height() / 4);
  served.show();
  helper.show();
  EXPECT_TRUE(placeBeside(helper, served, buttons));
  EXPECT_FALSE(helper.frameGeometry().intersects(served.frameGeometry()));

  // A wide window leaves no room on any side: the helper goes against the screen's left edge,
  // over the far side of the window, and never over its buttons on the right.
  served.setGeometry(a.left() + a.width() / 8, a.top() + a.height() / 8, a.width() * 3 / 4,
                     a.height() * 3 / 4);
  buttons->setGeometry(served.width() - 60, 10, 50, 20);
  helper.move(buttons->mapToGlobal(QPoint(0, 0)));
  EXPECT_TRUE(placeBeside(helper, served, buttons));
  EXPECT_FALSE(helper.frameGeometry().intersects(onScreen(*buttons)));
  EXPECT_EQ(helper.frameGeometry().left(), a.left());
  EXPECT_TRUE(a.contains(helper.frameGeometry()));

  // Without a part to keep in view it stays where it is.
  const QPoint before = helper.pos();
  EXPECT_FALSE(placeBeside(helper, served));
  EXPECT_EQ(helper.pos(), before);
}

// A window that fills the screen but for one empty corner of its own: the helper goes over that
// corner, clear of every field and button and of the window it must also keep off.
TEST(WindowPlacement, OverNothingTheWindowShowsWhereNoSideHasRoom) {
  const QRect a = area();
  QWidget served, helper, readOut;
  served.setGeometry(a.adjusted(20, 40, -20, -20));
  served.show();
  // Fields down the left, a grid along the top right; the bottom right is empty.
  const QRect inside(QPoint(0, 0), served.size());
  auto* fields = new QLineEdit(&served);
  fields->setGeometry(10, 10, inside.width() / 3, inside.height() - 20);
  auto* grid = new QPushButton("grid", &served);
  grid->setGeometry(inside.width() / 3 + 20, 10, inside.width() * 2 / 3 - 30, inside.height() / 3);
  // The empty corner is a group's: its caption along the top is no place to be either.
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
  readOut.move(a.right() - readOut.width(), a.bottom() - readOut.height());
  readOut.show();
  EXPECT_FALSE(placeBeside(helper, served));
  ASSERT_TRUE(placeOffContents(helper, served, {&readOut}));
  const QRect placed = helper.frameGeometry();
  EXPECT_TRUE(a.contains(placed));
  EXPECT_FALSE(placed.intersects(onScreen(*fields)));
  EXPECT_FALSE(placed.intersects(onScreen(*grid)));
  EXPECT_FALSE(placed.intersects(readOut.frameGeometry()));
  EXPECT_FALSE(placed.intersects(onScreen(*option)));
  EXPECT_FALSE(placed.intersects(QRect(group->mapToGlobal(QPoint(0, 0)),
                                       QSize(group->width(), group->fontMetrics().height()))));

  // Nothing left uncovered: the least of the contents, and false.
  fields->setGeometry(inside);
  EXPECT_FALSE(placeOffContents(helper, served));
  EXPECT_TRUE(a.contains(helper.frameGeometry()));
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
