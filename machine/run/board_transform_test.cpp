#include "machine/run/board_transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine/data/fresh_installation_test.h"

namespace machine {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(LineAngle, VerticalLineCountsAsZero) {
  EXPECT_EQ(lineAngle(0, 5), 0.0);
  EXPECT_NEAR(lineAngle(1, 1), kPi / 4, 1e-12);
  // No quadrant correction: a line drawn right to left has the angle of its mirror.
  EXPECT_NEAR(lineAngle(-1, 1), -kPi / 4, 1e-12);
}

TEST(AlignAngles, BoardAndDesignAngles) {
  struct Case {
    TalignArray marks;
    double board, design;
  };
  const Case cases[] = {
      // Marks on a horizontal line; fiducials at 45 degrees.
      {{0, 0, 2, 0, 0, 0, 1, 1}, 0.0, kPi / 4},
      // Board turned 0.01 rad; fiducials turned with it.
      {{1, 1, 1 + std::cos(0.01), 1 + std::sin(0.01), 1, 1, 1 + 2 * std::cos(0.01),
        1 + 2 * std::sin(0.01)},
       0.01,
       0.0},
      // BA2X = BA1X: board angle 0; fiducial 2 straight above fiducial 1: a quarter turn.
      {{3, 0, 3, 2, 5, 5, 5, 9}, 0.0, kPi / 2},
      // Fiducial 2 to the left of fiducial 1: the line's direction, not its mirror.
      {{0, 0, 2, 0, 2, 2, 1, 3}, 0.0, 3 * kPi / 4},
  };
  for (const auto& c : cases) {
    TalignArray a = c.marks;
    computeAlignAngles(a);
    EXPECT_NEAR(a.boardAngle, c.board, 1e-12);
    EXPECT_NEAR(a.designAngle, c.design, 1e-12);
    EXPECT_NEAR(a.sinBoard, std::sin(-c.board), 1e-12);
    EXPECT_NEAR(a.cosBoard, std::cos(-c.board), 1e-12);
  }
}

TEST(PanelTransform, FormulasAndInverse) {
  // A panel turned 0.5 degrees clockwise against the design (fiducial line angle -0.5 deg).
  const double phi = -0.5 * kPi / 180;
  const PanelFiducials f{5.0, 4.0, 5.0 + 2 * std::cos(phi), 4.0 + 2 * std::sin(phi)};
  const PanelTransform t = panelTransformOf(f, 0.0);
  EXPECT_NEAR(t.angle, -phi, 1e-12);
  EXPECT_EQ(t.x0, 5.0);
  EXPECT_EQ(t.y0, 4.0);
  // The board's X axis runs along the panel's fiducial line.
  const Point onLine = toMachine(t, {2, 0});
  EXPECT_NEAR(onLine.x, f.X2, 1e-12);
  EXPECT_NEAR(onLine.y, f.Y2, 1e-12);
  // Written out: X = X1 + x cos + y sin, Y = Y1 - x sin + y cos.
  const Point m = toMachine(t, {0.7, 1.3});
  EXPECT_NEAR(m.x, 5.0 + 0.7 * std::cos(-phi) + 1.3 * std::sin(-phi), 1e-12);
  EXPECT_NEAR(m.y, 4.0 - 0.7 * std::sin(-phi) + 1.3 * std::cos(-phi), 1e-12);
  // Machine -> board -> machine returns the input.
  for (const Point p : {Point{5, 4}, Point{7.25, 3.5}, Point{-1, 12}}) {
    const Point back = toMachine(t, toBoard(t, p));
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
  }
}

TEST(PanelTransform, VerticalFiducialLineIsAQuarterTurn) {
  EXPECT_NEAR(panelTransformOf({1, 1, 1, 3}, 0.25).angle, 0.25 - kPi / 2, 1e-12);
  EXPECT_NEAR(panelTransformOf({1, 3, 1, 1}, 0.25).angle, 0.25 + kPi / 2, 1e-12);
}

TEST(PanelTransform, FiducialLineTippedPastVerticalBetweenTeachingAndTheRun) {
  // Taught with the fiducial line at 89.5 degrees; the board arrives turned 1 degree, so the
  // measured line stands at 90.5 degrees.
  const double deg = kPi / 180;
  auto at = [](double angle, double len) {
    return Point{2 + len * std::cos(angle), 3 + len * std::sin(angle)};
  };
  const Point gf2 = at(89.5 * deg, 4);
  TalignArray a{0, 0, 5, 0, 2, 3, gf2.x, gf2.y};
  computeAlignAngles(a);
  const Point b = translateToBoard(a, at(89.5 * deg + 0.3, 2));  // a placement beside the line
  const Point moved = at(90.5 * deg, 4);
  const PanelTransform t = panelTransformOf({2, 3, moved.x, moved.y}, a.designAngle);
  const Point m = toMachine(t, b);
  const Point truth = at(90.5 * deg + 0.3, 2);
  EXPECT_NEAR(m.x, truth.x, 1e-12);
  EXPECT_NEAR(m.y, truth.y, 1e-12);
}

TEST(PanelTransform, BoardAsTaughtMapsBackOntoTheTaughtPositions) {
  // Taught on a board turned 2 degrees: marks, fiducials and a placement in machine coordinates.
  const double b = 2 * kPi / 180;
  auto turned = [&](double x, double y) {
    return Point{3 + x * std::cos(b) - y * std::sin(b), 2 + x * std::sin(b) + y * std::cos(b)};
  };
  const Point ba1 = turned(0, -0.2), ba2 = turned(4, -0.2), gf1 = turned(0, 0), gf2 = turned(3, 2);
  TalignArray a{ba1.x, ba1.y, ba2.x, ba2.y, gf1.x, gf1.y, gf2.x, gf2.y};
  computeAlignAngles(a);
  // Translated: fiducial 1 becomes the origin, the mark line horizontal.
  const Point o = translateToBoard(a, gf1);
  EXPECT_NEAR(o.x, 0, 1e-12);
  EXPECT_NEAR(o.y, 0, 1e-12);
  EXPECT_NEAR(translateToBoard(a, ba1).y, translateToBoard(a, ba2).y, 1e-12);
  // The same board measured where it was taught.
  const PanelTransform t = panelTransformOf({gf1.x, gf1.y, gf2.x, gf2.y}, a.designAngle);
  for (const Point taught : {turned(1.2, 0.8), turned(2.5, 1.9), gf2}) {
    const Point m = toMachine(t, translateToBoard(a, taught));
    EXPECT_NEAR(m.x, taught.x, 1e-12);
    EXPECT_NEAR(m.y, taught.y, 1e-12);
  }
}

// The table-level transforms on the demonstration job: its alignment row, panels and offsets.
class AlignmentTablesTest : public ::testing::Test {
 protected:
  AlignmentTablesTest() { tables.open(); }
  testing::FreshInstallation inst;
  AlignmentTables tables;
  Tpp pp;
};

TEST_F(AlignmentTablesTest, CurrentPanelTransformAndInverse) {
  ASSERT_TRUE(tables.translated());
  EXPECT_EQ(tables.CoordArray(), 0);
  // Second panel of the demonstration board.
  ASSERT_TRUE(tables.Table2.findKey(platform::dataset::KeyValue(2.0)));
  double x = 0.4, y = 0.5;
  boardToMachine(tables, x, y, pp);
  const PanelTransform t = panelTransformOf(tables.currentPanel(), alignArray.designAngle);
  const Point m = toMachine(t, {0.4, 0.5});
  EXPECT_DOUBLE_EQ(x, m.x);
  EXPECT_DOUBLE_EQ(y, m.y);
  EXPECT_DOUBLE_EQ(pp.placeX, m.x);
  EXPECT_DOUBLE_EQ(pp.placeY, m.y);
  // The demonstration panels lie as taught: panel 2's origin is its global fiducial 1.
  EXPECT_NEAR(x, 7.8 + 0.4, 1e-9);
  EXPECT_NEAR(y, 5.1 + 0.5, 1e-9);
  machineToBoard(tables, x, y);
  EXPECT_NEAR(x, 0.4, 1e-9);
  EXPECT_NEAR(y, 0.5, 1e-9);
}

TEST_F(AlignmentTablesTest, OffsetStepFromThePanelsFirstImage) {
  // Two images on panel 1, the second 1.5 in to the right and 0.25 in up.
  ASSERT_TRUE(tables.Table2.findKey(platform::dataset::KeyValue(1.0)));
  for (const auto& [x1, y1] : {std::pair{2.0, 1.0}, {3.5, 1.25}}) {
    tables.Table5.insert();
    tables.Table5.fieldByName("KEY").setAsFloat(1);
    tables.Table5.fieldByName("X1").setAsFloat(x1);
    tables.Table5.fieldByName("Y1").setAsFloat(y1);
    tables.Table5.post();
  }
  tables.Table5.first();
  tables.Table5.next();
  double x = 0.4, y = 0.5;
  offsetBoardToMachine(tables, x, y, pp);
  EXPECT_NEAR(x, 5.2 + 0.4 + 1.5, 1e-9);
  EXPECT_NEAR(y, 5.1 + 0.5 + 0.25, 1e-9);
  EXPECT_EQ(tables.Table5.recordNumber(), 2u);  // the current image stays current
}

TEST_F(AlignmentTablesTest, UntranslatedJobLeavesMachinePointsAlone) {
  tables.Table1.edit();
  tables.Table1.fieldByName("TRANSLATED").setAsBoolean(false);
  tables.Table1.post();
  double x = 6.1, y = 5.7;
  machineToBoard(tables, x, y);
  EXPECT_EQ(x, 6.1);
  EXPECT_EQ(y, 5.7);
}

}  // namespace
}  // namespace machine
