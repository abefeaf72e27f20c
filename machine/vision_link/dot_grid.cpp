#include "machine/vision_link/dot_grid.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace machine::camera {

namespace {

struct Dot {
  double x, y;
  int64_t key;
};

// Nearest integer, halves to the even neighbour (the default rounding mode), kept in a range
// where the conversion is defined whatever the input.
int64_t roundEven(double v) {
  return int64_t(std::nearbyint(std::clamp(v, -1e12, 1e12)));
}

// Sums of one cell's four corners for the least-squares planes u' and v' over (x, y).
struct CellSums {
  long double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
  long double sj = 0, si = 0, syj = 0, syi = 0, sxj = 0, sxi = 0;
};

CellSums cellSums(const DotGrid& grid, int u, int v) {
  CellSums s;
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 1; ++j) {
      const Point& p = grid.at(u + j, v + i);
      const long double x = p.x, y = p.y;
      s.n += 1;
      s.sx += x;
      s.sy += y;
      s.sxy += x * y;
      s.sxx += x * x;
      s.syy += y * y;
      s.sj += j;
      s.sxj += x * j;
      s.syj += y * j;
      s.si += i;
      s.sxi += x * i;
      s.syi += y * i;
    }
  return s;
}

long double det3(long double a, long double b, long double c, long double d, long double e,
                 long double f, long double g, long double h, long double k) {
  return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
}

// The plane t = a0 + a1 x + a2 y through the four corners for t = j and t = i, by the normal
// equations and Cramer's rule.
CellFit solveCellFit(const CellSums& s) {
  const long double m[3][3] = {{s.n, s.sx, s.sy}, {s.sx, s.sxx, s.sxy}, {s.sy, s.sxy, s.syy}};
  const long double det =
      det3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
  CellFit fit;
  if (det == 0 || !std::isfinite(double(det))) return fit;
  auto solve = [&](long double r0, long double r1, long double r2, long double& a0, long double& a1,
                   long double& a2) {
    a0 = det3(r0, m[0][1], m[0][2], r1, m[1][1], m[1][2], r2, m[2][1], m[2][2]) / det;
    a1 = det3(m[0][0], r0, m[0][2], m[1][0], r1, m[1][2], m[2][0], r2, m[2][2]) / det;
    a2 = det3(m[0][0], m[0][1], r0, m[1][0], m[1][1], r1, m[2][0], m[2][1], r2) / det;
  };
  solve(s.sj, s.sxj, s.syj, fit.a0u, fit.a1u, fit.a2u);
  solve(s.si, s.sxi, s.syi, fit.a0v, fit.a1v, fit.a2v);
  fit.valid = true;
  return fit;
}

struct Line {
  bool vertical = false;
  double m = 0, c = 0;
};

Line lineThrough(Point p, Point q) {
  if (p.x == q.x) return {true, 0, 0};
  return {false, (p.y - q.y) / (p.x - q.x), (p.x * q.y - q.x * p.y) / (p.x - q.x)};
}

bool gridInBounds(int rows, int cols) {
  return rows >= 2 && cols >= 2 && rows <= kMaxGridRows && cols <= kMaxGridCols;
}

}  // namespace

const char* dotGridStatusText(DotGridStatus status) {
  switch (status) {
    case DotGridStatus::ok:
      return "dot grid built";
    case DotGridStatus::tooFewDots:
      return "fewer than two dots found";
    case DotGridStatus::tooManyDots:
      return "more than 1200 dots found";
    case DotGridStatus::tooManyColumns:
      return "a row holds more than 40 dots";
    case DotGridStatus::tooManyRows:
      return "the dots make more than 30 rows";
    case DotGridStatus::incompleteRow:
      return "a row of the dot grid is missing dots";
  }
  return "unknown dot grid status";
}

DotGridStatus buildDotGrid(std::span<const Point> blobCentres, DotGrid& grid, DotGridInfo& info) {
  info = {};
  grid.clear();
  if (blobCentres.size() < 2) return DotGridStatus::tooFewDots;
  if (blobCentres.size() > size_t(kMaxDots)) return DotGridStatus::tooManyDots;
  auto refuse = [&](DotGridStatus status) {
    info = {};
    grid.clear();
    return status;
  };

  std::vector<Dot> dots;
  dots.reserve(blobCentres.size());
  double sumX = 0, sumY = 0;
  for (const Point& b : blobCentres) {
    dots.push_back({b.x, b.y + 0.5, 0});
    sumX += b.x;
    sumY += b.y + 0.5;
  }

  // Row keys. The first dot opens row 1 wherever it lies, so a dot near the top of the image
  // cannot fall before the first row.
  std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.y < b.y; });
  double rowStart = dots.front().y;
  int64_t row = 1;
  for (Dot& d : dots) {
    if (d.y - rowStart > kRowBand) {
      ++row;
      rowStart = d.y;
    }
    d.key = roundEven(d.x) + row * 10000;
  }
  if (row > kMaxGridRows) return refuse(DotGridStatus::tooManyRows);

  // Rows in order, inside a row by x.
  std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.key < b.key; });
  std::array<int, kMaxGridRows> rowLength{};
  rowStart = -std::numeric_limits<double>::infinity();
  int gridRow = 0, column = 0, lastColumn = -1;
  for (const Dot& d : dots) {
    if (d.y - rowStart > kRowBand) {
      column = 0;
      ++gridRow;
      rowStart = d.y;
    }
    if (gridRow > kMaxGridRows) return refuse(DotGridStatus::tooManyRows);
    if (column >= kMaxGridCols) return refuse(DotGridStatus::tooManyColumns);
    grid.at(column, gridRow - 1) = {d.x, d.y};
    lastColumn = std::max(lastColumn, column);
    ++rowLength[size_t(gridRow - 1)];
    ++column;
  }
  info.rows = gridRow;
  info.cols = lastColumn + 1;
  info.meanX = sumX / double(dots.size());
  info.meanY = sumY / double(dots.size());
  for (int v = 0; v < info.rows; ++v)
    if (rowLength[size_t(v)] != info.cols) return refuse(DotGridStatus::incompleteRow);
  return DotGridStatus::ok;
}

std::optional<Point> dotPitch(const DotGrid& grid, const DotGridInfo& info) {
  const int R = info.rows, C = info.cols;
  if (!gridInBounds(R, C)) return std::nullopt;
  const Point pitch{(grid.at(C - 1, R / 2).x - grid.at(0, R / 2).x) / (C - 1),
                    (grid.at(C / 2, R - 1).y - grid.at(C / 2, 0).y) / (R - 1)};
  if (!(std::isfinite(pitch.x) && std::isfinite(pitch.y) && pitch.x > 0 && pitch.y > 0))
    return std::nullopt;
  return pitch;
}

void buildCellFits(const DotGrid& grid, int rows, int cols, CellFits& fits) {
  fits.clear();
  if (!gridInBounds(rows, cols)) return;
  for (int v = 0; v <= rows - 2; ++v)
    for (int u = 0; u <= cols - 2; ++u) fits.at(u, v) = solveCellFit(cellSums(grid, u, v));
}

int cellSideCode(Point pt, Point a, Point b, Point c, Point d) {
  int code = 0;
  auto f = [&](const Line& l) { return l.m * pt.x - pt.y + l.c; };
  if (f(lineThrough(a, b)) < 0) code |= 1;
  const Line right = lineThrough(b, c);
  if (right.vertical ? pt.x <= b.x : (right.m > 0 ? f(right) < 0 : f(right) > 0)) code |= 2;
  if (f(lineThrough(c, d)) > 0) code |= 4;
  const Line left = lineThrough(d, a);
  if (left.vertical ? pt.x >= a.x : (left.m > 0 ? f(left) > 0 : f(left) < 0)) code |= 8;
  return code;
}

CellSearch findCell(const DotGrid& grid, Point pt, int rows, int cols) {
  CellSearch result;
  const int R = rows, C = cols;
  if (!gridInBounds(R, C)) return result;

  // Direct estimate from the corner-to-corner pitch; a zero pitch gives cell 0.
  const double px = (grid.at(C - 1, R - 1).x - grid.at(0, 0).x) / (C - 1);
  const double py = (grid.at(C - 1, R - 1).y - grid.at(0, 0).y) / (R - 1);
  auto estimate = [](double p, double pitch) -> int64_t {
    const double q = p / pitch;
    return pitch != 0 && std::isfinite(q) ? roundEven(q) - 1 : 0;
  };
  auto clampTo = [](int64_t value, int high) {
    return int(std::max<int64_t>(0, std::min<int64_t>(value, high)));
  };
  int u = clampTo(estimate(pt.x, px), C - 2);
  int v = clampTo(estimate(pt.y, py), R - 2);
  result.u = result.guessU = u;
  result.v = result.guessV = v;

  bool failed = false;
  for (int tests = 1; !result.found && !failed && u < C && v < R && tests <= 10; ++tests) {
    u = clampTo(u, C - 2);
    v = clampTo(v, R - 2);
    const int code = cellSideCode(pt, grid.at(u, v), grid.at(u + 1, v), grid.at(u + 1, v + 1),
                                  grid.at(u, v + 1));
    switch (code) {
      case 15:
        result.found = true;
        result.u = u;
        result.v = v;
        result.steps = tests;
        break;
      case 3:
        --u, ++v;
        break;
      case 6:
        --u, --v;
        break;
      case 7:
        --u;
        break;
      case 9:
        ++u, ++v;
        break;
      case 11:
        ++v;
        break;
      case 12:
        ++u, --v;
        break;
      case 13:
        ++u;
        break;
      case 14:
        --v;
        break;
      default:
        failed = true;
        break;
    }
  }
  return result;
}

}  // namespace machine::camera
