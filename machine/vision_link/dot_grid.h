#pragma once
// The component camera's dot-grid calibration: the blob centres of one image of a plate of
// dots 0.1 inch apart become an ordered grid; every cell of four neighbouring dots gets a local
// affine map from pixels to grid coordinates; any pixel can be placed in its cell. The lens
// correction is built on these pieces. Pixels of the 640 x 480 image, y growing downwards.
//
// The grid is bounded: 40 columns by 30 rows, at most 1,200 blobs. A blob list that does not
// make a complete grid within those bounds is refused as a whole (rows = 0, grid cleared)
// rather than stored truncated or with holes, because a calibration built on it would be
// silently wrong.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace machine::camera {

struct Point {
  double x = 0;
  double y = 0;
};

inline constexpr int kMaxGridCols = 40;
inline constexpr int kMaxGridRows = 30;
inline constexpr int kMaxDots = 1200;

struct DotGridInfo {
  int rows = 0;
  int cols = 0;
  double meanX = 0;  // mean of all dot centres
  double meanY = 0;
};

// Dot (u, v) is column u (counted from the left) of row v (counted from the top).
struct DotGrid {
  std::array<std::array<Point, kMaxGridRows>, kMaxGridCols> dots{};
  Point& at(int u, int v) { return dots[size_t(u)][size_t(v)]; }
  const Point& at(int u, int v) const { return dots[size_t(u)][size_t(v)]; }
  void clear() { dots = {}; }
};

// Local grid coordinates of a pixel (x, y) near cell (u, v):
//   u' = a0u + a1u x + a2u y,  v' = a0v + a1v x + a2v y,
// each running 0 to 1 across the cell. Extended precision, as the fit needs it.
struct CellFit {
  long double a0u = 0, a0v = 0, a1u = 0, a1v = 0, a2u = 0, a2v = 0;
  bool valid = false;  // false: the four corners define no plane (collinear)
};

class CellFits {
 public:
  CellFits() : cells_(size_t(kMaxGridCols) * kMaxGridRows) {}
  CellFit& at(int u, int v) { return cells_[size_t(u) * kMaxGridRows + size_t(v)]; }
  const CellFit& at(int u, int v) const { return cells_[size_t(u) * kMaxGridRows + size_t(v)]; }
  void clear() { std::fill(cells_.begin(), cells_.end(), CellFit{}); }

 private:
  std::vector<CellFit> cells_;
};

enum class DotGridStatus {
  ok,
  tooFewDots,      // fewer than two blobs
  tooManyDots,     // more than kMaxDots blobs
  tooManyColumns,  // a row of more than kMaxGridCols dots
  tooManyRows,     // more than kMaxGridRows rows
  incompleteRow,   // a row with fewer dots than the longest row: a dot is missing
  outOfOrder,      // a row that does not run left to right, or a column top to bottom
  unevenPitch,     // a step between neighbours far from the others of its direction
  badCell,         // a cell that is no proper quadrilateral, or that the cell search misses
};

const char* dotGridStatusText(DotGridStatus status);

// Builds the grid from the blob centres of the last analysis, as the analysis reports them
// (`_getXc`, `_getYc` of blobs 1 .. n, in blob order): each y gets the image-analysis
// half-pixel (+0.5) here. The rows follow the plate's own direction, fitted from the steps
// between neighbouring dots, so a plate turned in the image (within 45 degrees, less a
// margin for its rows to stay apart) gives its rows whole and in order; dots are ordered
// along their row. The grid is then checked (checkDotGrid) and refused whole when it fails.
DotGridStatus buildDotGrid(std::span<const Point> blobCentres, DotGrid& grid, DotGridInfo& info);

// What a grid must be before the lens correction is built on it or it is stored: rows running
// left to right and columns top to bottom, every step between neighbours within a fifth of the
// mean step of its direction, and every cell a quadrilateral that turns the grid's way at each
// corner, has a fit, and holds its own centre for the cell search.
DotGridStatus checkDotGrid(const DotGrid& grid, const DotGridInfo& info);

// Mean dot spacing in pixels: X along the middle row, Y along the middle column. None for a
// grid of fewer than two rows or columns, or when a spacing comes out zero or not finite.
std::optional<Point> dotPitch(const DotGrid& grid, const DotGridInfo& info);

// Fits every cell of a grid of rows x cols dots. Every other cell, and every cell of a grid
// with fewer than two rows or columns, is left cleared (not valid).
void buildCellFits(const DotGrid& grid, int rows, int cols, CellFits& fits);

struct CellSearch {
  int v = 0, u = 0;  // the cell found, or the initial guess
  int steps = 0;     // tests made when found, 0 otherwise
  int guessV = 0, guessU = 0;
  bool found = false;
};

// The cell whose four dots surround pt, searched from a direct estimate in at most 10 tests.
// A point that no test places inside a cell is given the initial guess.
CellSearch findCell(const DotGrid& grid, Point pt, int rows, int cols);

// Which sides of the quadrilateral a (top left), b (top right), c (bottom right), d (bottom
// left) the point lies inside of: 1 below the top edge, 2 left of the right edge, 4 above the
// bottom edge, 8 right of the left edge; 15 inside.
int cellSideCode(Point pt, Point a, Point b, Point c, Point d);

}  // namespace machine::camera
