#include "vision/lead_row_orientation.h"

#include "vision/body_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <utility>

#include "platform/imaging/image_processor.h"
#include "vision/body_outline.h"
#include "vision/vision_variant.h"
#include "vision/vp_form_data.h"

// The arithmetic here is compiled without multiply-add contraction (see CMakeLists.txt): the
// degenerate-fit checks and the results must not depend on the optimisation level.

namespace vision {
namespace {

namespace ip = platform::imaging;

constexpr int kMaxCentres = 1024;
constexpr int kMaxSideEntries = 512;
constexpr int kMaxPairs = 1024;
constexpr double kHalfPixel = 0.5;
constexpr double kBandMargin = 55.0;
constexpr double kFirstTolerance = 6.0;
constexpr double kFineTolerance = 3.0;
constexpr int kFinePasses = 3;
constexpr double kOlderFirstTolerance = 3.0;
constexpr double kOlderSecondTolerance = 5.0;
constexpr double kDegToRad = std::numbers::pi / 180.0;
// Below this fraction of the data's own scale a spread or a pivot counts as zero: rounding of
// sums of squares of pixel coordinates is far smaller, a real spread far larger.
constexpr double kRelativeZero = 1e-10;

LeadRowPlot plotRoutines;

// Internal sides: rows at the image top, bottom, left and right.
enum Side : int { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };
constexpr std::array<int32_t, 4> kMismatchCode = {kTopRowMismatch, kBottomRowMismatch,
                                                  kLeftRowMismatch, kRightRowMismatch};
// Pairs are built side by side in this order.
constexpr std::array<Side, 4> kPairOrder = {kTop, kRight, kBottom, kLeft};

// y = a1 x + b1 (top, bottom) and x = a2 y + b2 (left, right).
struct SideLine {
  double a1 = 0, b1 = 0, a2 = 0, b2 = 0;
};

// The image edge a side keeps when its line cannot be fitted.
SideLine edgeLine(Side side) {
  switch (side) {
    case kBottom:
      return {0, 480, 0, 480};
    case kRight:
      return {0, 0, 0, 640};
    default:
      return {};
  }
}

bool negligible(double value, double scale) {
  return std::abs(value) <= kRelativeZero * scale;
}

struct SideList {
  std::array<int32_t, kMaxSideEntries> index{};
  std::array<double, kMaxSideEntries> key{};
  int last = -1;
  int size() const { return last + 1; }
  void clear() { last = -1; }
  // A band can offer more centres than a list holds: the surplus is dropped.
  void add(int32_t i, double k) {
    if (last + 1 >= kMaxSideEntries) return;
    ++last;
    index[size_t(last)] = i;
    key[size_t(last)] = k;
  }
};

// Least-squares lines through the first `count` centres of a list. A set without spread along
// the regressor (one lead, or leads straight across it) gets the line through its mean parallel
// to that axis; an empty set the image edge.
SideLine fitLine(std::span<const PixelPoint> centres, const SideList& list, int count, Side side) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int k = 0; k < count; ++k) {
    const PixelPoint& p = centres[size_t(list.index[size_t(k)])];
    sx += p.x;
    sy += p.y;
    sxx += p.x * p.x;
    syy += p.y * p.y;
    sxy += p.x * p.y;
  }
  SideLine line = edgeLine(side);
  if (count == 0) return line;
  const double n = count;
  const double d1 = n * sxx - sx * sx;
  if (negligible(d1, n * sxx)) {
    line.a1 = 0;
    line.b1 = sy / n;
  } else {
    line.a1 = (n * sxy - sx * sy) / d1;
    line.b1 = (sxx * sy - sx * sxy) / d1;
  }
  const double d2 = n * syy - sy * sy;
  if (negligible(d2, n * syy)) {
    line.a2 = 0;
    line.b2 = sx / n;
  } else {
    line.a2 = (n * sxy - sx * sy) / d2;
    line.b2 = (syy * sx - sy * sxy) / d2;
  }
  return line;
}

struct LeadPair {
  PixelPoint model;     // ideal lead, pixels from the component centre
  PixelPoint measured;  // its blob centre
};

// The working set of one call; about 60 kB, so it lives on the stack like the rest.
struct Work {
  std::array<PixelPoint, kMaxCentres> centres;
  int n = 0;
  std::array<SideList, 4> lists;
  std::array<SideLine, 4> lines;
  std::array<int, 4> expected{};
  std::array<LeadPair, kMaxPairs> pairs;
  int pairCount = 0;
  std::array<int, 4> firstPair{};
  std::array<int, 4> lastPair{};
};

bool drawing(const TcompParm& comp) {
  return comp.debugFlag >= 1;
}

void plotPixel(double x, double y, PlotColour colour) {
  if (plotRoutines.pixel) plotRoutines.pixel(x, y, colour);
}

void refitLines(Work& w, bool allMembers) {
  const std::span<const PixelPoint> centres(w.centres.data(), size_t(w.n));
  for (int s = 0; s < 4; ++s) {
    const SideList& list = w.lists[size_t(s)];
    const int count = allMembers ? list.size() : std::min(w.expected[size_t(s)], list.size());
    w.lines[size_t(s)] = fitLine(centres, list, count, Side(s));
  }
}

void classifyInBands(Work& w, const TcompParm& local, bool draw) {
  const double width = local.layoutExtentX * local.pixPerInchX;
  const double height = local.layoutExtentY * local.pixPerInchY;
  const double mx = local.blobMeanX, my = local.blobMeanY;
  LeadBands b;
  b.xMin = mx - width / 2 - kBandMargin;
  b.xMax = mx + width / 2 + kBandMargin;
  b.yMin = my - height / 2 - kBandMargin;
  b.yMax = my + height / 2 + kBandMargin;
  b.x1 = mx - width / 4;
  b.x2 = mx + width / 4;
  b.y1 = my - height / 4;
  b.y2 = my + height / 4;
  if (draw && plotRoutines.bands) plotRoutines.bands(b, PlotColour::green);

  for (auto& list : w.lists) list.clear();
  for (int i = 0; i < w.n; ++i) {
    const double x = w.centres[size_t(i)].x, y = w.centres[size_t(i)].y;
    const bool midX = b.x1 < x && x < b.x2, midY = b.y1 < y && y < b.y2;
    if (midX && b.yMin < y && y < b.y1 && w.expected[kTop] >= 1)
      w.lists[kTop].add(i, 0);
    else if (midX && b.y2 < y && y < b.yMax && w.expected[kBottom] >= 1)
      w.lists[kBottom].add(i, 0);
    else if (midY && b.xMin < x && x < b.x1 && w.expected[kLeft] >= 1)
      w.lists[kLeft].add(i, 0);
    else if (midY && b.x2 < x && x < b.xMax && w.expected[kRight] >= 1)
      w.lists[kRight].add(i, 0);
  }
  refitLines(w, true);
}

void classifyAgainstLines(Work& w, double tol, bool draw) {
  const SideLine &top = w.lines[kTop], &bottom = w.lines[kBottom], &left = w.lines[kLeft],
                 &right = w.lines[kRight];
  for (auto& list : w.lists) list.clear();
  for (int i = 0; i < w.n; ++i) {
    const double x = w.centres[size_t(i)].x, y = w.centres[size_t(i)].y;
    const double yT = top.a1 * x + top.b1, yB = bottom.a1 * x + bottom.b1;
    const double xL = left.a2 * y + left.b2, xR = right.a2 * y + right.b2;
    const double yT2 = yT + tol, yB2 = yB - tol, xL2 = xL + tol, xR2 = xR - tol;
    if (draw) {
      plotPixel(x, y, PlotColour::purple);
      plotPixel(x, yT, PlotColour::fuchsia);
      plotPixel(x, yB, PlotColour::red);
      plotPixel(xL, y, PlotColour::white);
      plotPixel(xR, y, PlotColour::white);
    }
    const bool between = xL2 < x && x < xR2, within = yT2 < y && y < yB2;
    if (between && y < yT2) {
      w.lists[kTop].add(i, y - yT);
      if (draw) plotPixel(x, y, PlotColour::yellow);
    } else if (between && y > yB2) {
      w.lists[kBottom].add(i, yB - y);
      if (draw) plotPixel(x, y, PlotColour::yellow);
    } else if (x < xL2 && within) {
      w.lists[kLeft].add(i, x - xL);
      if (draw) plotPixel(x, y, PlotColour::white);
    } else if (x > xR2 && within) {
      w.lists[kRight].add(i, xR - x);
      if (draw) plotPixel(x, y, PlotColour::white);
    }
  }
  // Farthest outside the body first, so that the refit takes the true lead tips.
  for (auto& list : w.lists)
    sortDoublesWithTags(std::span<double>(list.key), std::span<int32_t>(list.index), 0, list.last);
  refitLines(w, false);
}

// Pairs of one side; gives the side's mismatch code (0 when its count is right).
int32_t pairSide(Work& w, Side side, const TcompParm& comp) {
  const SideList& list = w.lists[size_t(side)];
  const int c = list.last;
  std::array<double, kMaxSideEntries> along{};
  std::array<int32_t, kMaxSideEntries> members{};
  const bool horizontal = side == kTop || side == kBottom;
  for (int k = 0; k <= c; ++k) {
    const int32_t i = list.index[size_t(k)];
    members[size_t(k)] = i;
    along[size_t(k)] = horizontal ? w.centres[size_t(i)].x : w.centres[size_t(i)].y;
  }
  sortDoublesWithTags(std::span<double>(along), std::span<int32_t>(members), 0, c);

  double pitch = 0;
  if (c > 0) {
    double sumDx = 0, sumDy = 0;
    for (int k = 1; k <= c; ++k) {
      const PixelPoint& a = w.centres[size_t(members[size_t(k - 1)])];
      const PixelPoint& b = w.centres[size_t(members[size_t(k)])];
      sumDx += std::abs(b.x - a.x);
      sumDy += std::abs(b.y - a.y);
    }
    const double mdx = sumDx / c, mdy = sumDy / c;
    pitch = std::sqrt(mdx * mdx + mdy * mdy);
  }
  const double h = (w.lines[kBottom].b1 - w.lines[kTop].b1) / 2;
  const double halfW = (w.lines[kRight].b2 - w.lines[kLeft].b2) / 2;

  w.firstPair[size_t(side)] = w.pairCount;
  for (int k = 0; k <= c && w.pairCount < kMaxPairs; ++k) {
    const double t = -c * pitch / 2 + k * pitch;
    PixelPoint model;
    switch (side) {
      case kTop:
        model = {t, -h};
        break;
      case kBottom:
        model = {t, h};
        break;
      case kLeft:
        model = {-halfW, t};
        break;
      case kRight:
        model = {halfW, t};
        break;
    }
    const PixelPoint measured = w.centres[size_t(members[size_t(k)])];
    w.pairs[size_t(w.pairCount++)] = {model, measured};
    if (drawing(comp)) {
      if (plotRoutines.circle)
        plotRoutines.circle(measured.x - 1, measured.y - 1, measured.x + 1, measured.y + 1,
                            PlotColour::red);
      if (TFvpChartData* chart = FvpChart()) {
        char label[64];
        std::snprintf(label, sizeof label, "X: %3.4f  Y: %3.4f", measured.x, measured.y);
        chart->series1.push_back({measured.x, measured.y, label});
      }
    }
  }
  w.lastPair[size_t(side)] = w.pairCount - 1;
  return c + 1 == w.expected[size_t(side)] ? 0 : kMismatchCode[size_t(side)];
}

struct Fit {
  double x = 0, y = 0, angle = 0;
};

// Rotation and centre carrying the model onto the measured leads; false when the pairs fix no
// rotation (every pair's two model points coincide).
bool fitPairs(const Work& w, Fit& fit) {
  const int n = w.pairCount;
  const int half = int(std::lrint(n / 2.0));  // halves to even
  double sumTx = 0, sumTy = 0, sumC = 0, sumS = 0;
  for (int i = 0; i < n; ++i) {
    const LeadPair& p1 = w.pairs[size_t(i)];
    const LeadPair& p2 = w.pairs[size_t((i + half) % n)];
    const double dPx = p2.model.x - p1.model.x, dPy = p2.model.y - p1.model.y;
    const double dQx = p2.measured.x - p1.measured.x, dQy = p2.measured.y - p1.measured.y;
    const double d2 = dPx * dPx + dPy * dPy;
    const double scale = p1.model.x * p1.model.x + p1.model.y * p1.model.y +
                         p2.model.x * p2.model.x + p2.model.y * p2.model.y;
    if (d2 == 0 || negligible(d2, scale)) {
      // No rotation of its own: it places its model point by translation only and leaves the
      // rotation to the others.
      sumTx += p1.measured.x - p1.model.x;
      sumTy += p1.measured.y - p1.model.y;
      continue;
    }
    const double sc = (dPx * dQx + dPy * dQy) / d2;
    const double ss = (dPx * dQy - dPy * dQx) / d2;
    sumC += sc;
    sumS += ss;
    sumTx += p1.measured.x - (sc * p1.model.x - ss * p1.model.y);
    sumTy += p1.measured.y - (ss * p1.model.x + sc * p1.model.y);
  }
  const double cMean = sumC / n, sMean = sumS / n;
  const double r = std::hypot(cMean, sMean);
  if (!(r > 0) || !std::isfinite(r)) return false;
  const double theta = std::asin(std::clamp(sMean / r, -1.0, 1.0));
  double tx = sumTx / n, ty = sumTy / n;

  // The centre again with the angle fixed: rows across the image set x, rows down it set y.
  const double c = std::cos(theta), s = std::sin(theta);
  auto meanResidual = [&](Side a, Side b, bool alongX) {
    double sum = 0;
    int count = 0;
    for (Side side : {a, b}) {
      if (w.expected[size_t(side)] < 1) continue;
      for (int k = w.firstPair[size_t(side)]; k <= w.lastPair[size_t(side)]; ++k) {
        const LeadPair& p = w.pairs[size_t(k)];
        const double predicted =
            alongX ? p.model.x * c - p.model.y * s + tx : p.model.x * s + p.model.y * c + ty;
        sum += predicted - (alongX ? p.measured.x : p.measured.y);
        ++count;
      }
    }
    return std::pair{sum, count};
  };
  const auto [sumX, countX] = meanResidual(kTop, kBottom, true);
  const auto [sumY, countY] = meanResidual(kRight, kLeft, false);
  if (countX > 0) tx -= sumX / countX;
  if (countY > 0) ty -= sumY / countY;
  if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(theta)) return false;
  fit = {tx, ty, theta};
  return true;
}

// Whether a lead of a side touches the analysis window's edge (the window as the analysis
// clipped it to the image): such a blob is only part of its lead.
bool leadCutByWindow(const Work& w) {
  const ip::ImageProcessor& processor = ip::imageProcessor();
  const ip::PixelBox& set = processor.window();
  const int left = std::max(0, set.left), top = std::max(0, set.top);
  const int right = std::min(ip::kFrameWidth - 1, set.right);
  const int bottom = std::min(ip::kFrameHeight - 1, set.bottom);
  for (int s = 0; s < 4; ++s) {
    if (w.expected[size_t(s)] < 1) continue;
    const SideList& list = w.lists[size_t(s)];
    for (int k = 0; k <= list.last; ++k) {
      const ip::Blob* blob = processor.blob(list.index[size_t(k)] + 1);
      if (!blob) continue;
      if (blob->box.left <= left || blob->box.top <= top || blob->box.right >= right ||
          blob->box.bottom >= bottom)
        return true;
    }
  }
  return false;
}

// Every model lead carried by the fit onto the image, to compare with the measured tips.
void drawFittedPattern(const Work& w, const Fit& fit) {
  const double c = std::cos(fit.angle), s = std::sin(fit.angle);
  for (int k = 0; k < w.pairCount; ++k) {
    const PixelPoint& m = w.pairs[size_t(k)].model;
    plotPixel(m.x * c - m.y * s + fit.x, m.x * s + m.y * c + fit.y, PlotColour::green);
  }
}

}  // namespace

void setLeadRowPlot(LeadRowPlot plot) {
  plotRoutines = std::move(plot);
}

const LeadRowPlot& leadRowPlot() {
  return plotRoutines;
}

int32_t componentOrentation2(TcompParm& comp) {
  comp.resX = 0;
  comp.resY = 0;
  comp.resAngle = 0;

  Work w;
  TcompParm local;
  local.pixPerInchX = comp.pixPerInchX;
  local.pixPerInchY = comp.pixPerInchY;

  // Lead tips, through the lens correction when one is installed.
  const int blobs = int(ip::getDmax()) - 1;
  w.n = std::clamp(blobs, 0, kMaxCentres);
  const TlensCorrect& lens = *getLensCorrect();
  double sumX = 0, sumY = 0;
  for (int k = 1; k <= w.n; ++k) {
    const PixelPoint grey = blobGreyCentre(k);
    PixelPoint p{grey.x, grey.y + kHalfPixel};
    if (lens.correct) {
      PixelPoint corrected;
      lens.correct(p, corrected);
      p = corrected;
    }
    w.centres[size_t(k - 1)] = p;
    sumX += p.x;
    sumY += p.y;
  }
  if (w.n == 0) return kNoLeadPairs;
  local.blobMeanX = sumX / w.n;
  local.blobMeanY = sumY / w.n;

  const bool draw = drawing(comp);
  if (draw)
    if (TFvpChartData* chart = FvpChart()) chart->series1.clear();

  // Which lead row shows at which image side.
  const bool rotated = std::sin(45.0 * kDegToRad) < std::abs(std::sin(comp.nomAngle * kDegToRad));
  // Sides 1 top, 2 right, 3 bottom, 4 left, as indices 0..3, for internal top, bottom, left,
  // right.
  const std::array<int, 4> sideOf =
      rotated ? std::array<int, 4>{1, 3, 0, 2} : std::array<int, 4>{0, 2, 3, 1};
  local.layoutExtentX = rotated ? comp.pkgWidth : comp.pkgLength;
  local.layoutExtentY = rotated ? comp.pkgLength : comp.pkgWidth;
  for (int s = 0; s < 4; ++s) {
    local.layoutLeads.leadCount[size_t(s)] = comp.leads.leadCount[size_t(sideOf[size_t(s)])];
    local.layoutLeads.leadPitch[size_t(s)] = comp.leads.leadPitch[size_t(sideOf[size_t(s)])];
    w.expected[size_t(s)] = local.layoutLeads.leadCount[size_t(s)];
  }

  // Bands, then passes against the fitted lines.
  classifyInBands(w, local, draw);
  if (visionVariant().twoReclassificationPasses) {
    classifyAgainstLines(w, kOlderFirstTolerance, false);
    classifyAgainstLines(w, kOlderSecondTolerance, draw);
  } else {
    classifyAgainstLines(w, kFirstTolerance, false);
    for (int pass = 1; pass <= kFinePasses; ++pass)
      classifyAgainstLines(w, kFineTolerance, draw && pass == kFinePasses);
  }

  // A part whose leads the window cuts has no centre to give: the fit would follow only part
  // of its offset. (Fewer blobs than leads leave a side short, which its code reports.)
  if (leadCutByWindow(w)) return kLeadsNotWhole;

  // Model pairs, side by side.
  int32_t code = kLeadRowsOk;
  for (Side side : kPairOrder)
    if (w.expected[size_t(side)] >= 1) code += pairSide(w, side, comp);
  if (w.pairCount == 0) return kNoLeadPairs;

  // The fit.
  Fit fit;
  if (!fitPairs(w, fit)) return kNoLeadPairs;
  comp.resX = fit.x;
  comp.resY = fit.y;
  comp.resAngle = fit.angle;
  if (draw && visionVariant().drawFittedPattern) drawFittedPattern(w, fit);
  return code;
}

}  // namespace vision
