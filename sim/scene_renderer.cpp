#include "sim/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace sim {

namespace {

constexpr double kCentreX = 320.0;
constexpr double kCentreY = 239.5;
constexpr double kDegToRad = std::numbers::pi / 180.0;
// How far from the image centre (pixels, undistorted) the lens's distortion reaches: twice the
// image's half diagonal, so that anything that can show in the frame is moved by it.
constexpr double kLensField = 800.0;

// View offset in inches (Y up) to image pixels.
struct ViewMapping {
  double ppiX, ppiY, cosR, sinR, rotationDeg;
  bool mirrorY = false;
  double distortion = 0;
  ViewMapping(double px, double py, double rotation)
      : ppiX(px),
        ppiY(py),
        cosR(std::cos(rotation * kDegToRad)),
        sinR(std::sin(rotation * kDegToRad)),
        rotationDeg(rotation) {}
  explicit ViewMapping(const FiducialCameraOptics& optics)
      : ViewMapping(optics.pixPerInchX, optics.pixPerInchY, optics.rotation) {
    distortion = optics.distortion;
  }
  explicit ViewMapping(const ComponentCameraOptics& optics)
      : ViewMapping(optics.pixPerInchX, optics.pixPerInchY, optics.rotation) {
    mirrorY = true;
    distortion = optics.distortion;
  }
  Point toPixel(Point e) const {
    const double rx = cosR * e.x - sinR * e.y;
    const double ry = sinR * e.x + cosR * e.y;
    double dx = rx * ppiX, dy = (mirrorY ? ry : -ry) * ppiY;
    if (distortion != 0) {
      // Beyond its field the lens sees nothing, and what lies there must not be folded back
      // into the picture: the stretch stops growing at the field's edge, which keeps the
      // mapping one-to-one (it would turn back 320 / sqrt(-3 distortion) pixels out).
      const double r2 = std::min(dx * dx + dy * dy, kLensField * kLensField);
      const double stretch = 1 + distortion * r2 / (kCentreX * kCentreX);
      dx *= stretch;
      dy *= stretch;
    }
    return {kCentreX + dx, kCentreY + dy};
  }
  // A turn of `deg` counter-clockwise in the machine as Canvas::paintRect takes it (Y up on
  // the screen): the mirrored view shows it the other way round.
  double screenTurn(double deg) const { return mirrorY ? -deg : deg; }
};

// Area of the disc of radius r centred on the origin that lies in {X <= x, Y <= y}.
double discCornerArea(double r, double x, double y) {
  if (y <= -r || x <= -r) return 0;
  const double r2 = r * r;
  // Antiderivative of sqrt(r^2 - t^2).
  auto S = [&](double t) {
    t = std::clamp(t, -r, r);
    return 0.5 * (t * std::sqrt(std::max(0.0, r2 - t * t)) +
                  r2 * std::asin(std::clamp(t / r, -1.0, 1.0)));
  };
  const double X = std::min(x, r);
  // Over [a, b]: the full chord 2s(t), or the chord cut at height y, y + s(t).
  auto fullChord = [&](double a, double b) { return b > a ? 2 * (S(b) - S(a)) : 0.0; };
  auto cutChord = [&](double a, double b) { return b > a ? y * (b - a) + S(b) - S(a) : 0.0; };
  if (y >= r) return fullChord(-r, X);
  const double w = std::sqrt(r2 - y * y);
  if (y >= 0)
    return fullChord(-r, std::min(X, -w)) + cutChord(-w, std::min(X, w)) + fullChord(w, X);
  return cutChord(-w, std::min(X, w));
}

double discRectArea(double r, double x0, double x1, double y0, double y1) {
  return discCornerArea(r, x1, y1) - discCornerArea(r, x0, y1) - discCornerArea(r, x1, y0) +
         discCornerArea(r, x0, y0);
}

// A float canvas, so that shapes painted over each other do not pile up rounding errors.
class Canvas {
 public:
  explicit Canvas(float background) : pixels_(kFramePixels, background) {}

  void paintEllipse(double cx, double cy, double rx, double ry, float value) {
    if (rx <= 0 || ry <= 0) return;
    forBox(
        cx - rx, cx + rx, cy - ry, cy + ry,
        [&](int i, int j) {
          // Nearest and farthest points of the pixel square, in units of the semi-axes.
          const double dx = std::abs(i - cx), dy = std::abs(j - cy);
          const double nx = std::max(0.0, dx - 0.5) / rx, ny = std::max(0.0, dy - 0.5) / ry;
          if (nx * nx + ny * ny >= 1) return 0.0;
          const double fx = (dx + 0.5) / rx, fy = (dy + 0.5) / ry;
          if (fx * fx + fy * fy <= 1) return 1.0;
          return ellipseCoverage(cx, cy, rx, ry, i, j);
        },
        value);
  }

  // Rectangle of half sizes hl (along its own X) and hw, turned phi degrees counter-clockwise
  // in the Y-up sense. Edge pixels are supersampled.
  void paintRect(double cx, double cy, double hl, double hw, double phiDeg, float value) {
    if (hl <= 0 || hw <= 0) return;
    const double c = std::cos(phiDeg * kDegToRad), s = std::sin(phiDeg * kDegToRad);
    const double ex = std::abs(c) * hl + std::abs(s) * hw, ey = std::abs(s) * hl + std::abs(c) * hw;
    auto inside = [&](double x, double y, double margin) {
      const double dx = x - cx, dy = cy - y;  // Y up
      const double lx = c * dx + s * dy, ly = -s * dx + c * dy;
      return std::abs(lx) <= hl + margin && std::abs(ly) <= hw + margin;
    };
    constexpr double kHalfDiagonal = 0.70711;
    constexpr int kSub = 8;
    forBox(
        cx - ex, cx + ex, cy - ey, cy + ey,
        [&](int i, int j) {
          if (!inside(i, j, kHalfDiagonal)) return 0.0;
          if (inside(i, j, -kHalfDiagonal)) return 1.0;
          int hits = 0;
          for (int a = 0; a < kSub; ++a)
            for (int b = 0; b < kSub; ++b)
              hits += inside(i - 0.5 + (a + 0.5) / kSub, j - 0.5 + (b + 0.5) / kSub, 0);
          return double(hits) / (kSub * kSub);
        },
        value);
  }

  // Any shape, given by whether a point (pixel coordinates) lies in it, within the box; every
  // pixel of the box is supersampled.
  template <typename Inside>
  void paintShape(double left, double right, double top, double bottom, Inside inside,
                  float value) {
    constexpr int kSub = 8;
    forBox(
        left, right, top, bottom,
        [&](int i, int j) {
          int hits = 0;
          for (int a = 0; a < kSub; ++a)
            for (int b = 0; b < kSub; ++b)
              hits += inside(i - 0.5 + (a + 0.5) / kSub, j - 0.5 + (b + 0.5) / kSub);
          return double(hits) / (kSub * kSub);
        },
        value);
  }

  void toFrame(Frame& out, const SceneLook& look, uint64_t seed) const {
    const double noiseSigma = look.noiseSigma;
    out.resize(kFramePixels);
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, noiseSigma > 0 ? noiseSigma : 1.0);
    const bool uneven = look.lightFalloff != 0 || look.shadowDepth != 0;
    const double shadowC = std::cos(look.shadowAngle * kDegToRad);
    const double shadowS = std::sin(look.shadowAngle * kDegToRad);
    for (int k = 0; k < kFramePixels; ++k) {
      double v = pixels_[size_t(k)];
      if (uneven) {
        const double x = k % kFrameWidth - kCentreX, y = k / kFrameWidth - kCentreY;
        v *= 1 - look.lightFalloff * x / 100;
        if ((x + kCentreX - look.shadowX) * shadowC - y * shadowS > 0) v *= 1 - look.shadowDepth;
      }
      if (noiseSigma > 0) v += noise(random);
      out[size_t(k)] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  }

 private:
  template <typename Coverage>
  void forBox(double left, double right, double top, double bottom, Coverage coverage,
              float value) {
    const int i0 = std::max(0, int(std::floor(left - 0.5)));
    const int i1 = std::min(kFrameWidth - 1, int(std::ceil(right + 0.5)));
    const int j0 = std::max(0, int(std::floor(top - 0.5)));
    const int j1 = std::min(kFrameHeight - 1, int(std::ceil(bottom + 0.5)));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const double cov = coverage(i, j);
        if (cov <= 0) continue;
        float& p = pixels_[size_t(j) * kFrameWidth + size_t(i)];
        p += float((value - p) * cov);
      }
  }

  std::vector<float> pixels_;
};

// Whether a shape of the given pixel extent around `centre` can touch the image at all.
bool inView(Point centre, double extentX, double extentY) {
  return centre.x + extentX >= -1 && centre.x - extentX <= kFrameWidth &&
         centre.y + extentY >= -1 && centre.y - extentY <= kFrameHeight;
}

// Whether a point of an octagon, hexagon or rounded square, in the mark's own frame (inches
// from its centre), lies in it; each has the area of the round mark of its `diameter`.
bool insidePad(const Mark& mark, double x, double y) {
  const double roundArea = std::numbers::pi * mark.diameter * mark.diameter / 4;
  if (mark.shape == MarkShape::roundedSquare) {
    constexpr double kCorner = 0.75;  // the corners' radius, of the half side
    const double half = std::sqrt(roundArea / (4 - (4 - std::numbers::pi) * kCorner * kCorner));
    const double ax = std::abs(x), ay = std::abs(y), straight = half * (1 - kCorner);
    if (ax > half || ay > half) return false;
    if (ax <= straight || ay <= straight) return true;
    return std::hypot(ax - straight, ay - straight) <= half * kCorner;
  }
  const int sides = mark.shape == MarkShape::octagon ? 8 : 6;
  const double apothem = std::sqrt(roundArea / (sides * std::tan(std::numbers::pi / sides)));
  for (int k = 0; k < sides; ++k) {
    const double a = 2 * std::numbers::pi * k / sides;
    if (x * std::cos(a) + y * std::sin(a) > apothem) return false;
  }
  return true;
}

void paintMark(Canvas& canvas, const ViewMapping& view, Point e, const Mark& mark) {
  const Point p = view.toPixel(e);
  const double rx = mark.diameter / 2 * view.ppiX, ry = mark.diameter / 2 * view.ppiY;
  // A square's extent grows to its half diagonal when turned.
  if (!inView(p, rx * 1.5, ry * 1.5)) return;
  switch (mark.shape) {
    case MarkShape::round:
      canvas.paintEllipse(p.x, p.y, rx, ry, mark.brightness);
      break;
    case MarkShape::square:
      canvas.paintRect(p.x, p.y, rx, ry, view.screenTurn(view.rotationDeg), mark.brightness);
      break;
    default: {
      // From the image back to the mark's own frame: undo the scales, the view's mirror and
      // turn, and the mark's own turn (the lens's stretch is the same all over so small a mark).
      const double turn = (view.rotationDeg + mark.angle) * kDegToRad;
      const double c = std::cos(turn), s = std::sin(turn);
      auto inside = [&](double i, double j) {
        const double vx = (i - p.x) / view.ppiX;
        const double vy = (view.mirrorY ? j - p.y : p.y - j) / view.ppiY;
        return insidePad(mark, c * vx + s * vy, -s * vx + c * vy);
      };
      canvas.paintShape(p.x - rx * 1.3, p.x + rx * 1.3, p.y - ry * 1.3, p.y + ry * 1.3, inside,
                        mark.brightness);
      break;
    }
  }
}

// The nozzle's tip turns about the T axis, which stands at `nozzleView`.
void paintNozzleTip(Canvas& canvas, const ViewMapping& view, const NozzleTip& tip,
                    Point nozzleView, double nozzleAngle) {
  const double c = std::cos(nozzleAngle * kDegToRad), s = std::sin(nozzleAngle * kDegToRad);
  const Point p = view.toPixel({nozzleView.x + c * tip.runout.x - s * tip.runout.y,
                                nozzleView.y + s * tip.runout.x + c * tip.runout.y});
  const double rx = tip.diameter / 2 * view.ppiX, ry = tip.diameter / 2 * view.ppiY;
  if (inView(p, rx, ry)) canvas.paintEllipse(p.x, p.y, rx, ry, tip.brightness);
}

// The component camera's reference mark lies beside the nozzle in the parts' plane: a part
// held over it hides it, so it is painted first.
void paintComponentMarks(Canvas& canvas, const ViewMapping& view, const SceneSnapshot& scene) {
  for (const Mark& mark : scene.componentMarks) paintMark(canvas, view, mark.position, mark);
}

uint64_t noiseSeed(const SceneLook& look, uint64_t frameNumber) {
  return (uint64_t(look.noiseSeed) << 32) ^ (frameNumber * 0x9E3779B97F4A7C15ull);
}

}  // namespace

double ellipseCoverage(double cx, double cy, double rx, double ry, int px, int py) {
  // Stretch Y so the ellipse becomes a circle of radius rx; areas stretch by the same factor.
  const double k = rx / ry;
  const double x0 = px - 0.5 - cx, x1 = px + 0.5 - cx;
  const double y0 = (py - 0.5 - cy) * k, y1 = (py + 0.5 - cy) * k;
  return std::clamp(discRectArea(rx, x0, x1, y0, y1) / k, 0.0, 1.0);
}

Point fiducialPixel(const FiducialCameraOptics& optics, Point head, Point machine) {
  const ViewMapping view(optics);
  return view.toPixel({machine.x + optics.camOff.x - head.x, machine.y + optics.camOff.y - head.y});
}

Point componentPixel(const ComponentCameraOptics& optics, Point machine) {
  const ViewMapping view(optics);
  return view.toPixel({machine.x - optics.position.x, machine.y - optics.position.y});
}

Point componentOffsetOfPixel(const ComponentCameraOptics& optics, Point pixel, bool raw) {
  ComponentCameraOptics o = optics;
  o.position = {0, 0};
  if (!raw) o.distortion = 0;
  const Point want{pixel.x, pixel.y - 0.5};
  // Newton's method on the forward mapping, its Jacobian taken numerically: the distortion has
  // no closed inverse, and the mapping is smooth and nearly linear over the image.
  Point g{0, 0};
  constexpr double h = 1e-4;
  for (int i = 0; i < 30; ++i) {
    const Point f = componentPixel(o, g);
    const double rx = want.x - f.x, ry = want.y - f.y;
    if (std::hypot(rx, ry) < 1e-9) break;
    const Point fx = componentPixel(o, {g.x + h, g.y}), fy = componentPixel(o, {g.x, g.y + h});
    const double a = (fx.x - f.x) / h, b = (fy.x - f.x) / h;
    const double c = (fx.y - f.y) / h, d = (fy.y - f.y) / h;
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) break;
    g.x += (d * rx - b * ry) / det;
    g.y += (a * ry - c * rx) / det;
  }
  return g;
}

void renderFiducialView(const SceneSnapshot& scene, const FiducialCameraOptics& optics, Point head,
                        uint64_t frameNumber, Frame& out) {
  Canvas canvas(scene.look.tableBrightness);
  const ViewMapping view(optics);
  for (const TableShape& shape : scene.tableShapes) {
    const Point p = view.toPixel({shape.centre.x + optics.camOff.x - head.x,
                                  shape.centre.y + optics.camOff.y - head.y});
    const double hl = shape.length / 2 * view.ppiX, hw = shape.width / 2 * view.ppiY;
    const double extent = std::hypot(hl, hw);
    if (inView(p, extent, extent))
      canvas.paintRect(p.x, p.y, hl, hw, view.screenTurn(shape.angle + view.rotationDeg),
                       shape.brightness);
  }
  for (const Mark& mark : scene.marks)
    paintMark(
        canvas, view,
        {mark.position.x + optics.camOff.x - head.x, mark.position.y + optics.camOff.y - head.y},
        mark);
  canvas.toFrame(out, scene.look, noiseSeed(scene.look, frameNumber));
}

void renderComponentView(const SceneSnapshot& scene, const ComponentCameraOptics& optics,
                         Point nozzle, double nozzleAngle, uint64_t frameNumber, Frame& out) {
  Canvas canvas(scene.look.componentBackground);
  const ViewMapping view(optics);
  const Point nozzleView{nozzle.x - optics.position.x, nozzle.y - optics.position.y};

  paintComponentMarks(canvas, view, scene);
  // The tip shows only bare: under a held part it lies behind the part, out of the plane the
  // camera's light is set for, and what of it passes the part's edge stays dark.
  if (scene.nozzleTip && !scene.part)
    paintNozzleTip(canvas, view, *scene.nozzleTip, nozzleView, nozzleAngle);
  if (scene.look.nozzleTipDiameter > 0) {
    const Point p = view.toPixel(nozzleView);
    canvas.paintEllipse(p.x, p.y, scene.look.nozzleTipDiameter / 2 * view.ppiX,
                        scene.look.nozzleTipDiameter / 2 * view.ppiY,
                        scene.look.nozzleTipBrightness);
  }
  if (scene.part) {
    const PartOnNozzle& part = *scene.part;
    const double turn = nozzleAngle + part.angle;
    const double cn = std::cos(nozzleAngle * kDegToRad), sn = std::sin(nozzleAngle * kDegToRad);
    const double cp = std::cos(part.angle * kDegToRad), sp = std::sin(part.angle * kDegToRad);
    // The part lies turned about its own origin, that origin offset on the nozzle; turning the
    // nozzle carries both round the nozzle centre.
    auto toView = [&](Point local) {
      const double x = part.offset.x + cp * local.x - sp * local.y;
      const double y = part.offset.y + sp * local.x + cp * local.y;
      return Point{nozzleView.x + cn * x - sn * y, nozzleView.y + sn * x + cn * y};
    };
    for (const PartShape& shape : part.shapes) {
      const Point p = view.toPixel(toView(shape.centre));
      if (shape.kind == PartShape::Kind::disc) {
        const double rx = shape.length / 2 * view.ppiX, ry = shape.length / 2 * view.ppiY;
        if (inView(p, rx, ry)) canvas.paintEllipse(p.x, p.y, rx, ry, shape.brightness);
      } else {
        const double hl = shape.length / 2 * view.ppiX, hw = shape.width / 2 * view.ppiY;
        const double extent = std::hypot(hl, hw);
        if (inView(p, extent, extent))
          canvas.paintRect(p.x, p.y, hl, hw, view.screenTurn(shape.angle + turn + view.rotationDeg),
                           shape.brightness);
      }
    }
  }
  canvas.toFrame(out, scene.look, noiseSeed(scene.look, frameNumber));
}

}  // namespace sim
