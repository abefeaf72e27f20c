/*
 * Checks the fixture's geometry and its replacement of an earlier board's marks with one
 * placement, a quarter turn about (1, 1) plus a small shift.
 */
#include "sim/board_fixture.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(BoardFixture, MarksLieWhereTheTurnedAndShiftedBoardPutsThem) {
  BoardFixture board({{0.1, -0.05}, 90, {1, 1}});
  // The point lies (1, 0) from the pivot; the turn makes that (0, 1), giving (1 + 0.1, 1 + 1 -
  // 0.05).
  EXPECT_NEAR(board.where({2, 1}).x, 1.1, 1e-12);
  EXPECT_NEAR(board.where({2, 1}).y, 1.95, 1e-12);
  EXPECT_DOUBLE_EQ(board.angle(10), 100);

  Scene scene;
  scene.addMark({MarkKind::systemFiducial, {9, 9}});
  scene.addMark({MarkKind::boardFiducial, {5, 5}});  // an old board's: replaced
  board.addGlobalFiducial({2, 1});
  board.addRejectMark({1, 1});
  board.placeOn(scene);
  const auto marks = scene.snapshot().marks;
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].kind, MarkKind::systemFiducial);
  EXPECT_EQ(marks[1].kind, MarkKind::boardFiducial);
  EXPECT_NEAR(marks[1].position.x, 1.1, 1e-12);
  EXPECT_EQ(marks[2].kind, MarkKind::rejectMark);
  EXPECT_NEAR(marks[2].position.x, 1.1, 1e-12);
  // This mark sits on the pivot, so only the offset moves it.
  EXPECT_NEAR(marks[2].position.y, 0.95, 1e-12);
}

}  // namespace
}  // namespace sim
