#include "machine/vision_link/dot_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace camera = machine::camera;

namespace {

using camera::DotGrid;
using camera::DotGridInfo;
using camera::DotGridStatus;
using camera::Point;

// Blob centres of a cols x rows lattice as the analysis reports them (y without the half
// pixel), in a scrambled blob order.
std::vector<Point> lattice(int cols, int rows, Point origin, double pitch, unsigned seed = 1) {
  std::vector<Point> blobs;
  for (int v = 0; v < rows; ++v)
    for (int u = 0; u < cols; ++u)
      blobs.push_back({origin.x + u * pitch, origin.y + v * pitch - 0.5});
  std::shuffle(blobs.begin(), blobs.end(), std::mt19937(seed));
  return blobs;
}

DotGrid junkGrid() {
  DotGrid g;
  for (auto& col : g.dots)
    for (auto& p : col) p = {7, 7};
  return g;
}

bool cleared(const DotGrid& g) {
  for (const auto& col : g.dots)
    for (const Point& p : col)
      if (p.x != 0 || p.y != 0) return false;
  return true;
}

TEST(BuildDotGrid, OrdersScrambledBlobsIntoRowsAndColumns) {
  // Rows tilted a few pixels, as a slightly turned plate gives.
  std::vector<Point> blobs;
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 7; ++u) blobs.push_back({100.3 + u * 30, 80.2 + v * 30 + u * 1.5 - 0.5});
  std::shuffle(blobs.begin(), blobs.end(), std::mt19937(3));
  DotGrid grid = junkGrid();
  DotGridInfo info;
  ASSERT_EQ(camera::buildDotGrid(blobs, grid, info), DotGridStatus::ok);
  EXPECT_EQ(info.rows, 5);
  EXPECT_EQ(info.cols, 7);
  EXPECT_NEAR(info.meanX, 100.3 + 90, 1e-9);
  EXPECT_NEAR(info.meanY, 80.2 + 60 + 4.5, 1e-9);
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 7; ++u) {
      EXPECT_DOUBLE_EQ(grid.at(u, v).x, 100.3 + u * 30);
      EXPECT_DOUBLE_EQ(grid.at(u, v).y, 80.2 + v * 30 + u * 1.5);
    }
  EXPECT_EQ(grid.at(7, 0).x, 0);  // outside the grid: cleared, not left from before
}

// A plate of cols x rows dots, `pitch` pixels apart, turned `degrees` in the image (y down)
// about `centre`: dot (u, v) as the grid must hold it.
Point plateDot(int cols, int rows, Point centre, Point pitch, double degrees, int u, int v) {
  const double t = degrees * std::numbers::pi / 180;
  const double gx = (u - (cols - 1) / 2.0) * pitch.x, gy = (v - (rows - 1) / 2.0) * pitch.y;
  return {centre.x + gx * std::cos(t) - gy * std::sin(t),
          centre.y + gx * std::sin(t) + gy * std::cos(t)};
}

// The same plate's blob centres as the analysis reports them, in a scrambled blob order.
std::vector<Point> turnedPlate(int cols, int rows, Point centre, Point pitch, double degrees,
                               unsigned seed = 5) {
  std::vector<Point> blobs;
  for (int v = 0; v < rows; ++v)
    for (int u = 0; u < cols; ++u) {
      const Point p = plateDot(cols, rows, centre, pitch, degrees, u, v);
      blobs.push_back({p.x, p.y - 0.5});
    }
  std::shuffle(blobs.begin(), blobs.end(), std::mt19937(seed));
  return blobs;
}

// Rows follow the plate's own direction: turned either way, by more than a row's ends climb
// past the next row in the image, every dot comes out in its own row and column.
TEST(BuildDotGrid, RowsFollowThePlatesTurn) {
  struct Case {
    int cols, rows;
    Point pitch;
    double degrees;
  } cases[] = {
      // The component camera's plate: five dots a row, a hundred pixels apart.
      {5, 4, {100, 100}, -3},
      {5, 4, {100, 100}, -2},
      {5, 4, {100, 100}, -1.7},
      {5, 4, {100, 100}, 1.7},
      {5, 4, {100, 100}, 2},
      {5, 4, {100, 100}, 3},
      {5, 4, {102, 97}, 12},
      {5, 4, {97, 102}, -25},
      // A plate that fills the image, non-square pixels.
      {30, 22, {20, 20.8}, 3},
      {30, 22, {20.8, 20}, -3},
      // One row, one column.
      {8, 1, {40, 40}, 10},
      {1, 6, {40, 40}, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " at " << c.degrees);
    DotGrid grid = junkGrid();
    DotGridInfo info;
    ASSERT_EQ(camera::buildDotGrid(turnedPlate(c.cols, c.rows, {320, 240}, c.pitch, c.degrees),
                                   grid, info),
              DotGridStatus::ok);
    EXPECT_EQ(info.cols, c.cols);
    EXPECT_EQ(info.rows, c.rows);
    EXPECT_NEAR(info.meanX, 320, 1e-9);
    EXPECT_NEAR(info.meanY, 240, 1e-9);
    for (int v = 0; v < c.rows; ++v)
      for (int u = 0; u < c.cols; ++u) {
        const Point want = plateDot(c.cols, c.rows, {320, 240}, c.pitch, c.degrees, u, v);
        EXPECT_NEAR(grid.at(u, v).x, want.x, 1e-9) << u << "," << v;
        EXPECT_NEAR(grid.at(u, v).y, want.y, 1e-9) << u << "," << v;
      }
  }
}

// What the rows banded 12 pixels high made of a plate turned 2 degrees: each row's first dot in
// the row above, the columns out of order. The check refuses it, and whatever breaks a grid's
// order, spacing or cells.
TEST(CheckDotGrid, RefusesAGridOutOfOrderUnevenOrWithABadCell) {
  const int C = 5, R = 4;
  DotGridInfo info{R, C, 320, 240};
  DotGrid good;
  for (int v = 0; v < R; ++v)
    for (int u = 0; u < C; ++u) good.at(u, v) = plateDot(C, R, {320, 240}, {100, 100}, 2, u, v);
  ASSERT_EQ(camera::checkDotGrid(good, info), DotGridStatus::ok);

  DotGrid banded = good;  // row v begins with row v + 1's first dot
  for (int v = 0; v + 1 < R; ++v) {
    for (int u = 0; u + 1 < C; ++u) banded.at(u, v) = good.at(u + 1, v);
    banded.at(C - 1, v) = good.at(0, v + 1);
  }
  DotGrid swapped = good;  // two columns swapped
  for (int v = 0; v < R; ++v) std::swap(swapped.at(1, v), swapped.at(2, v));
  DotGrid shifted = good;  // one row half a dot along
  for (int u = 0; u < C; ++u) shifted.at(u, 2).x += 50;
  DotGrid squeezed = good;  // one dot halfway to its neighbour
  squeezed.at(2, 1).x += 45;
  DotGrid notFinite = good;
  notFinite.at(3, 3).y = std::numeric_limits<double>::quiet_NaN();
  // A fine grid far from the image's corner: the cell search starts ten cells and more off and
  // misses, so the correction would put points in the wrong cell.
  DotGridInfo farInfo{3, 20, 0, 0};
  DotGrid far;
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u < 20; ++u) far.at(u, v) = {300.0 + 15 * u, 200.0 + 15 * v};
  struct Case {
    const char* name;
    const DotGrid& grid;
    const DotGridInfo& info;
    DotGridStatus status;
  } cases[] = {
      {"banded", banded, info, DotGridStatus::outOfOrder},
      {"swapped", swapped, info, DotGridStatus::outOfOrder},
      {"shifted", shifted, info, DotGridStatus::unevenPitch},
      {"squeezed", squeezed, info, DotGridStatus::unevenPitch},
      {"not finite", notFinite, info, DotGridStatus::outOfOrder},
      {"far", far, farInfo, DotGridStatus::badCell},
  };
  for (const Case& c : cases) EXPECT_EQ(camera::checkDotGrid(c.grid, c.info), c.status) << c.name;
}

TEST(BuildDotGrid, RefusesWhatIsNoCompleteGridWithinBounds) {
  std::vector<Point> missing = lattice(6, 4, {50, 50}, 25);
  missing.erase(missing.begin() + 5);
  std::vector<Point> tooMany = lattice(40, 30, {10, 20}, 15);
  tooMany.push_back({700, 600});
  // A row whose first dot is missing and that has one more past the others' ends.
  std::vector<Point> shiftedRow = lattice(6, 4, {50, 50}, 25);
  std::erase_if(shiftedRow, [](const Point& p) { return p.x == 50 && p.y == 99.5; });
  shiftedRow.push_back({50 + 6 * 25, 99.5});
  // A stray spot halfway between two rows and two columns.
  std::vector<Point> stray = lattice(6, 4, {50, 50}, 25);
  stray.push_back({112.5, 86});
  struct Case {
    const char* name;
    std::vector<Point> blobs;
    DotGridStatus status;
  } cases[] = {
      {"no blob", {}, DotGridStatus::tooFewDots},
      {"one blob", {{100, 100}}, DotGridStatus::tooFewDots},
      {"missing dot", missing, DotGridStatus::incompleteRow},
      {"shifted row", shiftedRow, DotGridStatus::outOfOrder},
      {"stray spot", stray, DotGridStatus::incompleteRow},
      {"41 columns", lattice(41, 2, {5, 50}, 15), DotGridStatus::tooManyColumns},
      {"31 rows", lattice(2, 31, {50, 20}, 15), DotGridStatus::tooManyRows},
      {"1201 blobs", tooMany, DotGridStatus::tooManyDots},
  };
  for (const Case& c : cases) {
    DotGrid grid = junkGrid();
    DotGridInfo info{9, 9, 1, 1};
    EXPECT_EQ(camera::buildDotGrid(c.blobs, grid, info), c.status) << c.name;
    EXPECT_EQ(info.rows, 0) << c.name;
    EXPECT_EQ(info.cols, 0) << c.name;
    EXPECT_TRUE(cleared(grid)) << c.name;
  }
}

TEST(BuildDotGrid, FillsTheWholeGridAndAcceptsDotsAtTheTopEdge) {
  DotGrid grid;
  DotGridInfo info;
  ASSERT_EQ(camera::buildDotGrid(lattice(40, 30, {10, 20}, 15), grid, info), DotGridStatus::ok);
  EXPECT_EQ(info.cols, 40);
  EXPECT_EQ(info.rows, 30);
  EXPECT_DOUBLE_EQ(grid.at(39, 29).x, 10 + 39 * 15);

  // The first row within 12 px of the image top still makes row 0.
  ASSERT_EQ(camera::buildDotGrid(lattice(3, 3, {40, 3}, 20), grid, info), DotGridStatus::ok);
  EXPECT_EQ(info.rows, 3);
  EXPECT_DOUBLE_EQ(grid.at(2, 0).y, 3);
}

TEST(DotGridEdges, OneRowOrOneColumnGivesNoPitchNoFitsAndNoDivision) {
  for (auto [cols, rows] : {std::pair{8, 1}, std::pair{1, 6}}) {
    DotGrid grid;
    DotGridInfo info;
    ASSERT_EQ(camera::buildDotGrid(lattice(cols, rows, {100, 100}, 20), grid, info),
              DotGridStatus::ok);
    EXPECT_EQ(info.cols, cols);
    EXPECT_EQ(info.rows, rows);
    EXPECT_FALSE(camera::dotPitch(grid, info));
    camera::CellFits fits;
    fits.at(0, 0).valid = true;
    camera::buildCellFits(grid, rows, cols, fits);
    EXPECT_FALSE(fits.at(0, 0).valid);
    const camera::CellSearch s = camera::findCell(grid, {150, 110}, rows, cols);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.u, 0);
    EXPECT_EQ(s.v, 0);
  }
}

TEST(DotPitch, MeasuresAlongTheMiddleRowAndColumn) {
  DotGrid grid;
  DotGridInfo info;
  ASSERT_EQ(camera::buildDotGrid(lattice(9, 7, {60, 40}, 21.5), grid, info), DotGridStatus::ok);
  const auto pitch = camera::dotPitch(grid, info);
  ASSERT_TRUE(pitch);
  EXPECT_DOUBLE_EQ(pitch->x, 21.5);
  EXPECT_DOUBLE_EQ(pitch->y, 21.5);
}

TEST(CellSideCode, TellsWhichNeighbourHoldsThePoint) {
  const Point a{0, 0}, b{10, 0}, c{10, 10}, d{0, 10};      // y down
  const Point sa{0, 0}, sb{10, 1}, sc{11, 11}, sd{1, 10};  // a slanted cell
  struct Case {
    Point pt;
    int code;
  } cases[] = {{{5, 5}, 15},  {{-1, 5}, 7},  {{11, 5}, 13},  {{5, -1}, 14}, {{5, 11}, 11},
               {{-1, -1}, 6}, {{-1, 11}, 3}, {{11, -1}, 12}, {{11, 11}, 9}};
  for (const Case& k : cases) {
    EXPECT_EQ(camera::cellSideCode(k.pt, a, b, c, d), k.code) << k.pt.x << "," << k.pt.y;
    EXPECT_EQ(camera::cellSideCode(k.pt, sa, sb, sc, sd), k.code) << k.pt.x << "," << k.pt.y;
  }
}

TEST(CellFits, PerfectGridMapsEachCornerToItsGridCoordinates) {
  DotGrid grid;
  DotGridInfo info;
  ASSERT_EQ(camera::buildDotGrid(lattice(5, 4, {101.7, 77.3}, 24), grid, info), DotGridStatus::ok);
  camera::CellFits fits;
  camera::buildCellFits(grid, info.rows, info.cols, fits);
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u < 4; ++u) {
      const camera::CellFit& f = fits.at(u, v);
      ASSERT_TRUE(f.valid);
      for (int i = 0; i <= 1; ++i)
        for (int j = 0; j <= 1; ++j) {
          const Point p = grid.at(u + j, v + i);
          EXPECT_NEAR(double(f.a0u + f.a1u * p.x + f.a2u * p.y), j, 1e-12);
          EXPECT_NEAR(double(f.a0v + f.a1v * p.x + f.a2v * p.y), i, 1e-12);
        }
    }
  EXPECT_FALSE(fits.at(4, 0).valid);  // beyond the last column: no cell

  // Four corners on one line define no plane: the cell is left without a fit.
  DotGrid flat;
  flat.at(0, 0) = {0, 0};
  flat.at(1, 0) = {1, 1};
  flat.at(0, 1) = {2, 2};
  flat.at(1, 1) = {3, 3};
  camera::buildCellFits(flat, 2, 2, fits);
  EXPECT_FALSE(fits.at(0, 0).valid);
}

TEST(FindCell, PlacesPointsInTheSurroundingCellAndClampsOutsiders) {
  // A grid turned by 1 degree and offset by some pitches, so that the direct estimate is a
  // few cells off and the search has to walk.
  std::vector<Point> blobs;
  const double t = 1 * std::numbers::pi / 180;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 10; ++u)
      blobs.push_back({130 + u * 40 * std::cos(t) - v * 40 * std::sin(t),
                       60 + u * 40 * std::sin(t) + v * 40 * std::cos(t) - 0.5});
  DotGrid grid;
  DotGridInfo info;
  ASSERT_EQ(camera::buildDotGrid(blobs, grid, info), DotGridStatus::ok);
  for (int v = 0; v < 7; ++v)
    for (int u = 0; u < 9; ++u) {
      // The centre of the cell's four dots.
      const Point p{(grid.at(u, v).x + grid.at(u + 1, v + 1).x) / 2,
                    (grid.at(u, v).y + grid.at(u + 1, v + 1).y) / 2};
      const camera::CellSearch s = camera::findCell(grid, p, info.rows, info.cols);
      EXPECT_TRUE(s.found) << u << "," << v;
      EXPECT_EQ(s.u, u);
      EXPECT_EQ(s.v, v);
      EXPECT_GE(s.steps, 1);
    }
  const Point leftOfGrid{grid.at(0, 3).x - 15, grid.at(0, 3).y + 20};
  camera::CellSearch s = camera::findCell(grid, leftOfGrid, info.rows, info.cols);
  EXPECT_FALSE(s.found);  // walks to column 0, keeps failing the left edge
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(s.u, s.guessU);
  EXPECT_EQ(s.v, s.guessV);
  const Point rightOfGrid{grid.at(9, 3).x + 15, grid.at(9, 3).y + 20};
  s = camera::findCell(grid, rightOfGrid, info.rows, info.cols);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.u, 8);
}

}  // namespace
