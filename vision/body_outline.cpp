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

// Pixels left out next to each corner of an outline.
constexpr double kCornerTrim = 3;
// How far a grey profile reaches into the body and out of it, pixels.
constexpr int kProfileIn = 2;
constexpr int kProfileOut = 3;

// The grey levels inside the body and just outside it, as the frame holds them.
struct EdgeLevels {
  double inside = 0, outside = 0;
  bool valid = false;
};

int greyAt(int x, int y) {
  if (x < 0 || y < 0 || x >= ip::kFrameWidth || y >= ip::kFrameHeight) return -1;
  return ip::imageProcessor().frame()[size_t(y) * ip::kFrameWidth + size_t(x)];
}

double median(std::vector<int>& v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Where the body's edge crosses the column x (rows) or the row y of the outline pixel (x, y),
// s pointing out of the body: the body's share of each pixel along the profile, summed from
// two pixels inside, is the edge's distance from where the profile starts. Exact for a straight
// edge whose pixels show the share of the body they cover. NaN when the profile leaves the
// image.
double edgeCrossing(const EdgeLevels& l, int x, int y, bool rows, int s) {
  const int start = (rows ? y : x) - kProfileIn * s;
  double covered = 0;
  for (int k = 0; k <= kProfileIn + kProfileOut; ++k) {
    const int at = start + k * s;
    const int g = rows ? greyAt(x, at) : greyAt(at, y);
    if (g < 0) return std::nan("");
    covered += (g - l.outside) / (l.inside - l.outside);
  }
  return start - 0.5 * s + covered * s;
}

// The body's level from its interior pixels, the background's from the pixels a few steps
// out from each outline pixel; both medians, so that noise and a stray pixel move neither.
// Not valid when the two cannot be told apart (a body too small to have an interior).
EdgeLevels edgeLevels(OutlineMap& map, const std::vector<OutlinePoint>& points, int left, int top,
                      int right, int bottom) {
  std::vector<int> in, out;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (map.at(x, y) == kInterior) in.push_back(greyAt(x, y));
  for (const OutlinePoint& p : points) {
    const int x = int(p.x), y = int(p.y);
    const std::array<std::array<int, 2>, 4> steps = {{{0, 1}, {0, -1}, {1, 0}, {-1, 0}}};
    for (const auto& [sx, sy] : steps) {
      if (map.at(x + sx, y + sy) != kOutside) continue;
      const int g = greyAt(x + kProfileOut * sx, y + kProfileOut * sy);
      if (g >= 0) out.push_back(g);
    }
  }
  EdgeLevels l;
  if (in.empty() || out.empty()) return l;
  l.inside = median(in);
  l.outside = median(out);
  l.valid = std::abs(l.inside - l.outside) >= 8;
  return l;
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

  // The four edges, each without the few pixels next to its corners, where the outline turns
  // and the edge's grey profile runs into the next edge. Every point is moved to where the
  // body's edge crosses its pixel column (lower and upper edges) or row (left and right): the
  // pixel grid alone costs a small body tenths of a degree.
  const EdgeLevels levels = edgeLevels(map, points, left, top, right, bottom);
  auto nearCorner = [&](const OutlinePoint& p) {
    for (int q = 0; q < 4; ++q) {
      if (farthest[size_t(q)] < 0) continue;
      const OutlinePoint c = point(corner[size_t(q)]);
      if (std::hypot(p.x - c.x, p.y - c.y) < kCornerTrim) return true;
    }
    return false;
  };
  // `rows`: a lower (s = 1) or upper (s = -1) edge, fitted as y over x; else a right (s = 1)
  // or left (s = -1) edge, fitted as x over y.
  auto edge = [&](int from, int to, bool rows, int s, EdgeSums sums) {
    for (int k = from; k < to; ++k) {
      const OutlinePoint p = point(k);
      if (nearCorner(p)) continue;
      const int x = int(p.x), y = int(p.y);
      // One point per column or row: the one the body's edge passes.
      if ((rows ? map.at(x, y + s) : map.at(x + s, y)) != kOutside) continue;
      const double across = levels.valid ? edgeCrossing(levels, x, y, rows, s) : (rows ? p.y : p.x);
      if (std::isnan(across)) continue;
      if (rows)
        sums.add(p.x, across);
      else
        sums.add(p.y, across);
    }
    return sums;
  };
  const EdgeSums a = edge(corner[0], corner[1], true, 1, {});
  const EdgeSums b = edge(corner[1], corner[2], false, -1, {});
  const EdgeSums c = edge(corner[2], corner[3], true, -1, {});
  const EdgeSums d = edge(0, corner[0], false, 1, edge(corner[3], n, false, 1, {}));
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
      const PixelPoint centre = blobGreyCentre(b);
      xs[size_t(inWindow)] = centre.x;
      ys[size_t(inWindow)] = centre.y;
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

PixelPoint blobGreyCentre(int blob) {
  const ip::ImageProcessor& processor = ip::imageProcessor();
  const ip::Blob* b = processor.blob(blob);
  if (!b) return {};
  const PixelPoint binary{b->xc, b->yc};
  // The blob's own pixels, in a map of its box and a two-pixel surround.
  constexpr int kSurround = 2;
  const int left = b->box.left - kSurround, top = b->box.top - kSurround;
  const int width = b->width() + 2 * kSurround, height = b->height() + 2 * kSurround;
  std::vector<uint8_t> own(size_t(width) * size_t(height), 0);
  std::vector<int> in, out;
  for (const ip::Run& r : processor.runsOf(blob))
    for (int x = r.x; x < r.x + r.length; ++x) {
      own[size_t(r.y - top) * size_t(width) + size_t(x - left)] = 1;
      in.push_back(greyAt(x, r.y));
    }
  // The surround's level from the outer ring of the map.
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) {
      const bool ring = y == top || y == top + height - 1 || x == left || x == left + width - 1;
      const int g = greyAt(x, y);
      if (ring && g >= 0) out.push_back(g);
    }
  if (in.empty() || out.empty()) return binary;
  const double level = median(in), base = median(out);
  if (std::abs(level - base) < 8) return binary;
  double sw = 0, sx = 0, sy = 0;
  for (int y = top + 1; y < top + height - 1; ++y)
    for (int x = left + 1; x < left + width - 1; ++x) {
      const int g = greyAt(x, y);
      if (g < 0) continue;
      auto isOwn = [&](int px, int py) {
        return px >= left && py >= top && px < left + width && py < top + height &&
               own[size_t(py - top) * size_t(width) + size_t(px - left)] != 0;
      };
      double w = std::clamp((g - base) / (level - base), 0.0, 1.0);
      const bool own = isOwn(x, y);
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = isOwn(x + dx, y + dy) != own;
      // Beyond the blob's edge nothing of it shows.
      if (!own && !edge) continue;
      if (edge) {
        // An edge pixel, the blob's or beside it, holds its share over what lies beside the
        // blob there: the background, or a dark body beside a terminal, the level most of its
        // surround outside the blob shows. Taken over the background everywhere, a terminal's
        // pixels along the body would weigh more than their share, and more or less along the
        // edge as a small turn carries it across the pixels.
        std::vector<int> beside;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const int n = greyAt(x + dx, y + dy);
            if (n >= 0 && !isOwn(x + dx, y + dy)) beside.push_back(n);
          }
        const double local = beside.empty() ? base : median(beside);
        w = level > local ? std::clamp((g - local) / (level - local), 0.0, 1.0) : 0.0;
        // A bright pixel beside the blob that is not the blob's belongs to a neighbour.
        if (!own && w > 0.6) continue;
      }
      sw += w;
      sx += w * x;
      sy += w * y;
    }
  if (sw <= 0) return binary;
  return {sx / sw, sy / sw};
}

BodyShape bodyShape(const TpixelRect& win) {
  BodyShape shape;
  const ip::ImageProcessor& processor = ip::imageProcessor();
  const ip::PixelBox& set = processor.window();
  const int left = std::max(0, set.left), top = std::max(0, set.top);
  const int right = std::min(ip::kFrameWidth - 1, set.right);
  const int bottom = std::min(ip::kFrameHeight - 1, set.bottom);
  int inWindow = 0;
  int only = 0;
  const int blobs = int(ip::getDmax()) - 1;
  for (int b = 1; b <= blobs; ++b) {
    const ip::Blob* blob = processor.blob(b);
    if (!blob || !inside(win, blob->xc, blob->yc)) continue;
    ++inWindow;
    only = b;
    if (blob->box.left <= left || blob->box.top <= top || blob->box.right >= right ||
        blob->box.bottom >= bottom)
      shape.cut = true;
  }
  if (inWindow != 1) return shape;
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const ip::Run& r : processor.runsOf(only)) {
    const double len = r.length, x0 = r.x, y = r.y;
    const double sumX = len * x0 + len * (len - 1) / 2;
    const double sumXX = len * x0 * x0 + x0 * len * (len - 1) + (len - 1) * len * (2 * len - 1) / 6;
    n += len;
    sx += sumX;
    sy += len * y;
    sxx += sumXX;
    syy += len * y * y;
    sxy += y * sumX;
  }
  if (n == 0) return shape;
  const double mx = sx / n, my = sy / n;
  const double uxx = sxx / n - mx * mx, uyy = syy / n - my * my, uxy = sxy / n - mx * my;
  shape.axisAngle = 0.5 * std::atan2(2 * uxy, uxx - uyy);
  const double mean = (uxx + uyy) / 2, spread = std::hypot((uxx - uyy) / 2, uxy);
  const double shorter = mean - spread;
  shape.elongation = shorter > 0 ? std::sqrt((mean + spread) / shorter) : 1;
  return shape;
}

}  // namespace vision
