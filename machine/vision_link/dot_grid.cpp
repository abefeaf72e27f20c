#include "machine/vision_link/dot_grid.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace machine::camera {

namespace {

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

// A step between neighbouring dots may differ from the mean step of its direction by this
// part of that step's length.
constexpr double kPitchTolerance = 0.2;

// The plate's lattice as the dots show it: the direction of its rows (radians, within 45
// degrees of the image's x axis, y down) and the spacing of nearest neighbours (the median).
struct PlateLattice {
  double direction = 0;
  double spacing = 0;
};

PlateLattice plateLattice(const std::vector<Point>& dots) {
  // Each dot's step to its nearest neighbour runs along a row or a column of the plate. Taken
  // four times round, both directions and both senses of a step count alike, so the mean of
  // those quadrupled angles is four times the rows' direction.
  double sumCos = 0, sumSin = 0;
  std::vector<double> nearest;
  nearest.reserve(dots.size());
  for (size_t i = 0; i < dots.size(); ++i) {
    double best = std::numeric_limits<double>::infinity();
    Point step;
    for (size_t j = 0; j < dots.size(); ++j) {
      if (j == i) continue;
      const double dx = dots[j].x - dots[i].x, dy = dots[j].y - dots[i].y;
      const double d2 = dx * dx + dy * dy;
      if (d2 < best) {
        best = d2;
        step = {dx, dy};
      }
    }
    const double angle = std::atan2(step.y, step.x);
    sumCos += std::cos(4 * angle);
    sumSin += std::sin(4 * angle);
    nearest.push_back(std::sqrt(best));
  }
  std::nth_element(nearest.begin(), nearest.begin() + std::ptrdiff_t(nearest.size() / 2),
                   nearest.end());
  PlateLattice lattice;
  lattice.spacing = nearest[nearest.size() / 2];
  if (sumCos != 0 || sumSin != 0) lattice.direction = std::atan2(sumSin, sumCos) / 4;
  return lattice;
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
    case DotGridStatus::outOfOrder:
      return "the dots do not make rows and columns in order";
    case DotGridStatus::unevenPitch:
      return "the dots of the grid are not evenly spaced";
    case DotGridStatus::badCell:
      return "a cell of the dot grid gives no lens correction";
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

  std::vector<Point> dots;
  dots.reserve(blobCentres.size());
  double sumX = 0, sumY = 0;
  for (const Point& b : blobCentres) {
    dots.push_back({b.x, b.y + 0.5});
    sumX += b.x;
    sumY += b.y + 0.5;
  }

  // Rows along the plate's own direction: a plate that is turned in the image (a camera turned
  // on its mount, a plate held turned) has rows that climb or fall across the image, and rows
  // banded by image y would mix the ends of neighbouring rows.
  const PlateLattice lattice = plateLattice(dots);
  const double c = std::cos(lattice.direction), s = std::sin(lattice.direction);
  auto along = [&](const Point& p) { return c * p.x + s * p.y; };
  auto across = [&](const Point& p) { return -s * p.x + c * p.y; };
  std::sort(dots.begin(), dots.end(),
            [&](const Point& a, const Point& b) { return across(a) < across(b); });
  // A row ends where the next dot lies more than half a spacing farther across.
  std::vector<std::vector<Point>> rows(1);
  for (size_t k = 0; k < dots.size(); ++k) {
    if (k > 0 && across(dots[k]) - across(dots[k - 1]) > lattice.spacing / 2) rows.emplace_back();
    rows.back().push_back(dots[k]);
  }
  if (rows.size() > size_t(kMaxGridRows)) return refuse(DotGridStatus::tooManyRows);
  size_t cols = 0;
  for (std::vector<Point>& row : rows) {
    if (row.size() > size_t(kMaxGridCols)) return refuse(DotGridStatus::tooManyColumns);
    std::sort(row.begin(), row.end(),
              [&](const Point& a, const Point& b) { return along(a) < along(b); });
    cols = std::max(cols, row.size());
  }
  for (const std::vector<Point>& row : rows)
    if (row.size() != cols) return refuse(DotGridStatus::incompleteRow);
  for (size_t v = 0; v < rows.size(); ++v)
    for (size_t u = 0; u < cols; ++u) grid.at(int(u), int(v)) = rows[v][u];
  info.rows = int(rows.size());
  info.cols = int(cols);
  info.meanX = sumX / double(dots.size());
  info.meanY = sumY / double(dots.size());
  const DotGridStatus checked = checkDotGrid(grid, info);
  if (checked != DotGridStatus::ok) return refuse(checked);
  return DotGridStatus::ok;
}

DotGridStatus checkDotGrid(const DotGrid& grid, const DotGridInfo& info) {
  const int R = info.rows, C = info.cols;
  if (R < 1 || C < 1 || R > kMaxGridRows || C > kMaxGridCols) return DotGridStatus::tooFewDots;
  for (int v = 0; v < R; ++v)
    for (int u = 0; u < C; ++u)
      if (!std::isfinite(grid.at(u, v).x) || !std::isfinite(grid.at(u, v).y))
        return DotGridStatus::outOfOrder;
  // Order: each row runs left to right and each column top to bottom, every step nearer that
  // way than across it. The lens correction and its cell search take the grid so.
  std::vector<Point> rowSteps, columnSteps;
  for (int v = 0; v < R; ++v)
    for (int u = 0; u < C; ++u) {
      const Point p = grid.at(u, v);
      if (u + 1 < C) {
        const Point d{grid.at(u + 1, v).x - p.x, grid.at(u + 1, v).y - p.y};
        if (!(d.x > std::fabs(d.y))) return DotGridStatus::outOfOrder;
        rowSteps.push_back(d);
      }
      if (v + 1 < R) {
        const Point d{grid.at(u, v + 1).x - p.x, grid.at(u, v + 1).y - p.y};
        if (!(d.y > std::fabs(d.x))) return DotGridStatus::outOfOrder;
        columnSteps.push_back(d);
      }
    }
  // Pitch: every step within a fifth of the mean step of its direction. A row shifted by a
  // dot, a stray spot taken for a dot or a dot missing between two others fails here.
  for (const std::vector<Point>* steps : {&rowSteps, &columnSteps}) {
    if (steps->empty()) continue;
    Point mean;
    for (const Point& d : *steps) mean.x += d.x, mean.y += d.y;
    mean.x /= double(steps->size());
    mean.y /= double(steps->size());
    const double length = std::hypot(mean.x, mean.y);
    for (const Point& d : *steps)
      if (!(std::hypot(d.x - mean.x, d.y - mean.y) <= kPitchTolerance * length))
        return DotGridStatus::unevenPitch;
  }
  // Every cell: a quadrilateral turning the grid's way at each corner, with a fit, in which
  // the cell search places the cell's own centre.
  if (R < 2 || C < 2) return DotGridStatus::ok;
  CellFits fits;
  buildCellFits(grid, R, C, fits);
  auto cross = [](Point o, Point a, Point b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  for (int v = 0; v + 1 < R; ++v)
    for (int u = 0; u + 1 < C; ++u) {
      const Point a = grid.at(u, v), b = grid.at(u + 1, v), cc = grid.at(u + 1, v + 1),
                  d = grid.at(u, v + 1);
      if (!(cross(a, b, d) > 0 && cross(b, cc, a) > 0 && cross(cc, d, b) > 0 &&
            cross(d, a, cc) > 0))
        return DotGridStatus::badCell;
      if (!fits.at(u, v).valid) return DotGridStatus::badCell;
      const Point centre{(a.x + b.x + cc.x + d.x) / 4, (a.y + b.y + cc.y + d.y) / 4};
      const CellSearch found = findCell(grid, centre, R, C);
      if (!found.found || found.u != u || found.v != v) return DotGridStatus::badCell;
    }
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
