#include "vision/body_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "platform/imaging/image_processor.h"

// Compiled without multiply-add contraction (see CMakeLists.txt), like the lead-row analysis.

namespace vision {
namespace {

namespace ip = platform::imaging;

constexpr uint8_t kOutside = 0;
constexpr uint8_t kOutline = 1;
constexpr uint8_t kInterior = 2;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kRelativeZero = 1e-12;

long roundHalfEven(double v) {
  return std::lrint(v);
}

bool inside(const TpixelRect& win, double xc, double yc) {
  const long x = roundHalfEven(xc), y = roundHalfEven(yc);
  return win.left < x && x < win.right && win.top < y && y < win.bottom;
}

// The outline map of one blob: a byte per pixel of the blob's bounding box and a one-pixel
// border around it, which stands for everything outside (the rest of the image, and beyond it).
class OutlineMap {
 public:
  OutlineMap(int left, int top, int right, int bottom)
      : left_(left - 1),
        top_(top - 1),
        width_(right - left + 3),
        cells_(size_t(width_) * size_t(bottom - top + 3), kOutside) {}
  uint8_t& at(int x, int y) {
    return cells_[size_t(y - top_) * size_t(width_) + size_t(x - left_)];
  }

 private:
  int left_, top_, width_;
  std::vector<uint8_t> cells_;
};

struct OutlinePoint {
  double x = 0, y = 0;
};

// Sums of one edge's least-squares line v = k0 + k1 u.
struct EdgeSums {
  double n = 0, u = 0, uu = 0, v = 0, uv = 0;
  void add(double pu, double pv) {
    n += 1;
    u += pu;
    uu += pu * pu;
    v += pv;
    uv += pu * pv;
  }
};

// Slope k1 of the line from its 2 x 2 normal equations, by Gauss-Jordan elimination with
// partial pivoting; a column without a usable pivot is left at 0.
double edgeSlope(const EdgeSums& s) {
  std::array<std::array<double, 3>, 2> m = {{{s.n, s.u, s.v}, {s.u, s.uu, s.uv}}};
  const double scale = std::max({std::abs(s.n), std::abs(s.u), std::abs(s.uu)});
  std::array<bool, 2> solved{};
  std::array<int, 2> rowOf{};
  int row = 0;
  for (int col = 0; col < 2 && row < 2; ++col) {
    int pivot = row;
    for (int r = row + 1; r < 2; ++r)
      if (std::abs(m[size_t(r)][size_t(col)]) > std::abs(m[size_t(pivot)][size_t(col)])) pivot = r;
    const double p = m[size_t(pivot)][size_t(col)];
    if (p == 0 || std::abs(p) <= kRelativeZero * scale) continue;
    std::swap(m[size_t(pivot)], m[size_t(row)]);
    for (double& e : m[size_t(row)]) e /= p;
    for (int r = 0; r < 2; ++r) {
      if (r == row) continue;
      const double f = m[size_t(r)][size_t(col)];
      for (int c = 0; c < 3; ++c) m[size_t(r)][size_t(c)] -= f * m[size_t(row)][size_t(c)];
    }
    solved[size_t(col)] = true;
    rowOf[size_t(col)] = row;
    ++row;
  }
  return solved[1] ? m[size_t(rowOf[1])][2] : 0.0;
}

}  // namespace

double blobOutlineAngle(int blob, double xc, double yc) {
  ip::RunTable runs;
  const int count = ip::get1(blob, runs);
  if (count <= 0) return 0;

  // Runs into the map: interior, with both ends of every run on the outline.
  int left = runs.x[0], right = left, top = runs.y[0], bottom = top;
  for (int k = 0; k < count; ++k) {
    if (runs.length[size_t(k)] == 0) continue;
    left = std::min<int>(left, runs.x[size_t(k)]);
    right = std::max<int>(right, runs.x[size_t(k)] + runs.length[size_t(k)] - 1);
    top = std::min<int>(top, runs.y[size_t(k)]);
    bottom = std::max<int>(bottom, runs.y[size_t(k)]);
  }
  OutlineMap map(left, top, right, bottom);
  for (int k = 0; k < count; ++k) {
    const int x0 = runs.x[size_t(k)], y = runs.y[size_t(k)], len = runs.length[size_t(k)];
    if (len == 0) continue;
    for (int x = x0; x < x0 + len; ++x) map.at(x, y) = kInterior;
  }
  for (int k = 0; k < count; ++k) {
    const int x0 = runs.x[size_t(k)], y = runs.y[size_t(k)], len = runs.length[size_t(k)];
    if (len == 0) continue;
    map.at(x0, y) = kOutline;
    map.at(x0 + len - 1, y) = kOutline;
  }
  // Every run pixel open to the row above or below is on the outline too.
  for (int k = 0; k < count; ++k) {
    const int x0 = runs.x[size_t(k)], y = runs.y[size_t(k)], len = runs.length[size_t(k)];
    for (int x = x0; x < x0 + len; ++x)
      if (map.at(x, y - 1) == kOutside || map.at(x, y + 1) == kOutside) map.at(x, y) = kOutline;
  }
  std::vector<OutlinePoint> points;
  for (int k = 0; k < count; ++k) {
    const int x0 = runs.x[size_t(k)], y = runs.y[size_t(k)], len = runs.length[size_t(k)];
    for (int x = x0; x < x0 + len; ++x)
      if (map.at(x, y) == kOutline) points.push_back({double(x), double(y)});
  }
  const int n = int(points.size());
  if (n == 0) return 0;

  // Round the centre by polar angle.
  std::vector<double> angle(size_t(n), 0.0);
  std::vector<int32_t> order(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    double a = std::atan2(points[size_t(i)].y - yc, points[size_t(i)].x - xc);
    if (a < 0) a += kTwoPi;
    if (a >= kTwoPi) a = 0;
    angle[size_t(i)] = a;
    order[size_t(i)] = i;
  }
  sortDoublesWithTags(std::span<double>(angle), std::span<int32_t>(order), 0, n - 1);
  auto point = [&](int k) { return points[size_t(order[size_t(k)])]; };

  // Corners: the farthest point of each quadrant, lower right, lower left, upper left, upper
  // right in image axes.
  std::array<int, 4> corner{};
  std::array<double, 4> farthest = {-1, -1, -1, -1};
  for (int k = 0; k < n; ++k) {
    const OutlinePoint p = point(k);
    const double dx = p.x - xc, dy = p.y - yc;
    int q = -1;
    if (dx > 0 && dy > 0)
      q = 0;
    else if (dx < 0 && dy > 0)
      q = 1;
    else if (dx < 0 && dy < 0)
      q = 2;
    else if (dx > 0 && dy < 0)
      q = 3;
    if (q < 0) continue;
    const double d2 = dx * dx + dy * dy;
    if (d2 > farthest[size_t(q)]) {
      farthest[size_t(q)] = d2;
      corner[size_t(q)] = k;
    }
  }

  // The four edges: lower and upper as y over x, left and right as x over y.
  auto rowEdge = [&](int from, int to) {
    EdgeSums s;
    for (int k = from; k < to; ++k) s.add(point(k).x, point(k).y);
    return s;
  };
  auto columnEdge = [&](int from, int to, EdgeSums s) {
    for (int k = from; k < to; ++k) s.add(point(k).y, point(k).x);
    return s;
  };
  const EdgeSums a = rowEdge(corner[0], corner[1]);
  const EdgeSums b = columnEdge(corner[1], corner[2], {});
  const EdgeSums c = rowEdge(corner[2], corner[3]);
  const EdgeSums d = columnEdge(0, corner[0], columnEdge(corner[3], n, {}));
  const double angleA = std::atan(edgeSlope(a)), angleB = std::atan(-edgeSlope(b));
  const double angleC = std::atan(edgeSlope(c)), angleD = std::atan(-edgeSlope(d));

  // Longer edges weigh more.
  const double total = a.n + b.n + c.n + d.n;
  if (total == 0) return 0;
  return (a.n * angleA + b.n * angleB + c.n * angleC + d.n * angleD) / total;
}

void ProcessComponent(const TpixelRect& win, TbodyResult& res) {
  int inWindow = 0;
  std::array<double, 2> xs{}, ys{};
  double firstAngle = 0;
  const int blobs = int(ip::getDmax()) - 1;
  for (int b = 1; b <= blobs; ++b) {
    const double xc = ip::getXc(b), yc = ip::getYc(b);
    if (!inside(win, xc, yc)) continue;
    const double angle = blobOutlineAngle(b, xc, yc);
    if (inWindow < 2) {
      xs[size_t(inWindow)] = xc;
      ys[size_t(inWindow)] = yc;
      if (inWindow == 0) firstAngle = angle;
    }
    ++inWindow;
  }
  res.blobCount = inWindow;
  if (inWindow == 1) {
    res.bodyX = xs[0];
    res.bodyY = ys[0];
    res.bodyAngle = firstAngle;
  } else if (inWindow == 2) {
    res.bodyX = (xs[0] + xs[1]) / 2;
    res.bodyY = (ys[0] + ys[1]) / 2;
    res.bodyAngle =
        xs[0] == xs[1] ? std::numbers::pi / 2 : std::atan((ys[0] - ys[1]) / (xs[0] - xs[1]));
  }
}

}  // namespace vision
