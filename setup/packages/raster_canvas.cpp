/*
 * Canvas drawing writes single pixels through RasterImage::setPixel, which drops coordinates
 * outside the image, so shapes may hang over its borders. Outlines go through plot, which widens a
 * dot to the pen width, while fills set one brush pixel at a time. Lines start at at_ and lineTo
 * moves it on; rectangle, polyline and polygon borrow that point and put it back. ellipse and arc
 * share one scan that picks the pixels and marks the edge ones.
 */
#include "setup/packages/raster_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace setup {

// Negative sizes become 0 and give an empty image. The factors are widened to size_t before
// multiplying, so the product is not formed in int.
RasterImage::RasterImage(int width, int height, Rgb fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(size_t(width_) * size_t(height_), fill) {}

Rgb RasterImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return colours::kWhite;
  // Rows lie one after another: in an image 10 wide, (3, 2) is element 23.
  return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void RasterImage::setPixel(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[size_t(y) * size_t(width_) + size_t(x)] = colour;
}

void RasterImage::clear(Rgb colour) {
  std::fill(pixels_.begin(), pixels_.end(), colour);
}

void Canvas::plot(int x, int y) {
  // A wide pen is centred on the line: width 2 covers x-1..x, width 3 x-1..x+1.
  const int w = std::max(penWidth, 1);
  // Even widths lean to the upper left: w = 4 gives from = -2 and covers x-2..x+1.
  const int from = -(w / 2);
  for (int dy = 0; dy < w; ++dy)
    for (int dx = 0; dx < w; ++dx) image_.setPixel(x + from + dx, y + from + dy, penColour);
}

void Canvas::fillRect(int left, int top, int right, int bottom) {
  // After the swap the larger value is the excluded edge: left 5, right 2 fills x = 2..4.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image_.width());
  bottom = std::min(bottom, image_.height());
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image_.setPixel(x, y, brushColour);
}

void Canvas::rectangle(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // With an empty side, right - 1 or bottom - 1 would fall before the start and the outline would
  // be drawn outside the rectangle.
  if (right == left || bottom == top) return;
  if (!brushClear) fillRect(left, top, right, bottom);
  const PixelPoint saved = at_;
  // Each side leaves out its end, which the next side starts with, so the four lines join without
  // gaps.
  moveTo(left, top);
  lineTo(right - 1, top);
  lineTo(right - 1, bottom - 1);
  lineTo(left, bottom - 1);
  lineTo(left, top);
  at_ = saved;
}

void Canvas::lineTo(int x1, int y1) {
  // Bresenham from the current point, the end point left out.
  int x = at_.x, y = at_.y;
  const int dx = std::abs(x1 - x), sx = x < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y), sy = y < y1 ? 1 : -1;
  // dy is kept negative, so err balances both axes. From (0, 0) to (3, 1), dx = 3, dy = -1 and err
  // starts at 2; the dots are (0, 0), (1, 0) and (2, 1).
  int err = dx + dy;
  while (x != x1 || y != y1) {
    plot(x, y);
    // Taken before err changes, so both tests judge the same error and one pass can step
    // diagonally.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  at_ = {x1, y1};
}

void Canvas::polyline(const std::vector<PixelPoint>& points) {
  if (points.empty()) return;
  const PixelPoint saved = at_;
  moveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) lineTo(points[i].x, points[i].y);
  at_ = saved;
}

void Canvas::polygon(const std::vector<PixelPoint>& points) {
  if (points.size() < 2) return;
  if (!brushClear) {
    int top = points[0].y, bottom = points[0].y;
    for (const PixelPoint& p : points) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    std::vector<double> crossings;
    for (int y = std::max(top, 0); y < std::min(bottom, image_.height()); ++y) {
      // Rows are sampled at half-integer heights, which no integer corner can equal, so a corner
      // is not counted twice.
      const double cy = y + 0.5;
      crossings.clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const PixelPoint a = points[i], b = points[(i + 1) % points.size()];
        // Horizontal edges are skipped here too, which keeps b.y - a.y below from being zero.
        if ((a.y <= cy) == (b.y <= cy)) continue;
        crossings.push_back(a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y));
      }
      std::sort(crossings.begin(), crossings.end());
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
        // Pixels whose centre lies inside the span.
        const int from = int(std::ceil(crossings[i] - 0.5));
        // A span from 1.5 to 4.5 gives from = 1 and to = 4, so pixels 1, 2 and 3 are filled.
        const int to = int(std::ceil(crossings[i + 1] - 0.5));
        for (int x = from; x < to; ++x) image_.setPixel(x, y, brushColour);
      }
    }
  }
  std::vector<PixelPoint> closed = points;
  closed.push_back(points[0]);
  polyline(closed);
}

template <class Inside>
void Canvas::ellipsePixels(int left, int top, int right, int bottom, Inside&& visit) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  // A box without width or height has no pixels, and its radius would be a zero divisor.
  if (rx <= 0 || ry <= 0) return;
  auto inside = [&](int x, int y) {
    const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
    return u * u + v * v <= 1.0;
  };
  // Only the part inside the image is visited; a huge ellipse costs no more than the image.
  for (int y = std::max(top, 0); y < std::min(bottom, image_.height()); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image_.width()); ++x) {
      if (!inside(x, y)) continue;
      // Neighbours are tested against the formula, not the image, so an ellipse cut off by the
      // image border gets no false outline there.
      const bool edge =
          !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      visit(x, y, edge, x + 0.5 - cx, cy - (y + 0.5));
    }
}

void Canvas::ellipse(int left, int top, int right, int bottom) {
  ellipsePixels(left, top, right, bottom, [&](int x, int y, bool edge, double, double) {
    if (edge)
      plot(x, y);
    else if (!brushClear)
      image_.setPixel(x, y, brushColour);
  });
  // The outline over the fill: a wide pen's dots reach inwards.
  if (penWidth > 1)
    ellipsePixels(left, top, right, bottom, [&](int x, int y, bool edge, double, double) {
      if (edge) plot(x, y);
    });
}

void Canvas::arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  constexpr double kTurn = 2 * std::numbers::pi;
  auto angleOf = [&](double dx, double dy) {
    double a = std::atan2(dy, dx);
    // atan2 gives -pi..pi; this moves it to one turn counted from 0.
    return a < 0 ? a + kTurn : a;
  };
  // Angles with y up, so counter-clockwise on the screen is increasing.
  const double start = angleOf(x1 - cx, cy - y1);
  double sweep = angleOf(x2 - cx, cy - y2) - start;
  // From 270 to 90 degrees the difference is -180 and becomes 180. Equal rays give a full turn,
  // hence the whole outline.
  if (sweep <= 0) sweep += kTurn;
  ellipsePixels(left, top, right, bottom, [&](int x, int y, bool edge, double dx, double dy) {
    if (!edge) return;
    double a = angleOf(dx, dy) - start;
    if (a < 0) a += kTurn;
    if (a <= sweep) plot(x, y);
  });
}

}  // namespace setup
