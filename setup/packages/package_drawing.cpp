/*
 * Draws a package into two raster images: the body with its leads around it, and a small lead
 * profile picked by the first letter of the lead type. The table overload of drawPackage only
 * gathers values and hands them to the other one, which clears both images and draws the body
 * before the leads. That order matters, because drawPackageBody leaves the frame and bevel in
 * members that drawLeadRow then reads. Sizes are handled in hundredths of an inch, and a zoom that
 * shrinks as bodies grow turns them into pixels.
 */
#include "setup/packages/package_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dataset/field.h"
#include "platform/dataset/table.h"

namespace setup {

namespace {

// Sizes far outside any real package (a mistyped length) still give a bounded picture.
constexpr int kLargestHundredths = 100000;

// Zero, negative, infinite and NaN sizes all become 0, while a large finite one is cut to the
// limit: 0.30 gives 30 and 1e9 gives 100000.
int clampHundredths(double inches) {
  const double h = inches * 100;
  if (!std::isfinite(h) || h <= 0) return 0;
  return nearestInt(std::min(h, double(kLargestHundredths)));
}

// A block with a bevel of width m: the upper-left bevel, the grey face, the lower-right bevel.
// Light above and dark below reads as raised; the other way round as sunken.
void drawBevelledBlock(Canvas& c, int L, int T, int W, int H, int m, Rgb upperLeft,
                       Rgb lowerRight) {
  // Each bevel is an L-shaped band along two edges. The two bands meet on the diagonals at the
  // lower-left and upper-right corners, and the face fills what is left inside the width m.
  c.brushColour = upperLeft;
  c.polygon({{L, T}, {L, T + H}, {L + m, T + H - m}, {L + m, T + m}, {L + W - m, T + m},
             {L + W, T}});
  c.brushColour = colours::kGrey;
  c.fillRect(L + m, T + m, L + W - m, T + H - m);
  c.brushColour = lowerRight;
  c.polygon({{L, T + H}, {L + m, T + H - m}, {L + W - m, T + H - m}, {L + W - m, T + m},
             {L + W, T}, {L + W, T + H}});
}

}  // namespace

// NaN and infinity give 0. Other values are clamped before the cast, since converting a double
// outside the range of int is undefined. 2.5 becomes 2 and 3.5 becomes 4.
int nearestInt(double v) {
  if (!std::isfinite(v)) return 0;
  constexpr double kLimit = double(std::numeric_limits<int>::max());
  v = std::clamp(v, -kLimit, kLimit);
  return int(std::nearbyint(v));  // the default rounding mode: halves to even
}

// The first matching tier wins and one dimension is enough to match it, so 50 x 30 gives 2.0. The
// interval bounds are exclusive: 60 x 60 matches no tier and gives 1.0.
double packageZoom(int a, int b) {
  auto between = [](int v, int lo, int hi) { return lo < v && v < hi; };
  if (a < 20 || b < 20) return 2.5;
  if (between(a, 20, 60) || between(b, 20, 60)) return 2.0;
  if (between(a, 60, 90) || between(b, 60, 90)) return 1.5;
  if (between(a, 90, 120) || between(b, 90, 120)) return 1.25;
  return 1.0;
}

PackagePreview::PackagePreview() = default;

void PackagePreview::drawPackage(const PackageOutline& package,
                                 const std::vector<LeadRowCount>& leads) {
  clearPreviewImage(image1_);
  clearPreviewImage(image2_);
  drawPackageBody(clampHundredths(package.length), clampHundredths(package.width),
                  package.bodyType);
  // Without a lead type the method ends here, and leadCounter keeps the value of the previous
  // drawing.
  if (package.leadType.empty()) return;
  drawLeadProfile(package.leadType[0]);
  // Reset once per package, not per row, so that numbering continues from one side to the next.
  leadCounter = 0;
  for (size_t i = 0; i < leads.size(); ++i) {
    const int n = leads[i].realNumber;
    // The side is the row's position, not its stored ROW. A row without leads still uses up its
    // side: counts 0 and 4 put four leads on the right, numbered from 1.
    if (n > 0) drawLeadRow(int(i) + 1, n, leads[i].dummyNumbers);
  }
}

void PackagePreview::drawPackage(platform::dataset::Table& packages,
                                 platform::dataset::Table& leads) {
  PackageOutline outline;
  outline.length = packages.fieldByName("PKG_LENGTH").asFloat();
  outline.width = packages.fieldByName("PKG_WIDTH").asFloat();
  outline.bodyType = int(packages.fieldByName("BODY_TYPE").asInteger());
  outline.leadType = packages.fieldByName("LEAD_TYPE").asString();
  std::vector<LeadRowCount> rows;
  // The lead rows are read only when they will be drawn; otherwise the cursor stays where it is.
  if (!outline.leadType.empty() && leads.active()) {
    for (leads.first(); !leads.eof(); leads.next()) {
      rows.push_back({int(leads.fieldByName("REAL_NBR").asInteger()),
                      leads.fieldByName("DUMMY_NBR").asString()});
    }
    if (!leads.isEmpty()) leads.last();
  }
  drawPackage(outline, rows);
}

void PackagePreview::drawPackageBody(int a, int b, int bodyType) {
  const double zoom = packageZoom(a, b);
  // Avoids dividing by zero below; 0 and 1 fall in the same zoom tier.
  if (a == 0) a = 1;
  double r = double(b) / double(a);
  double scale = 0;
  // The longer dimension sets the scale and the ratio, kept at 1 or less, gives the other. For 10
  // x 40 the zoom is 2.5, so the height is 100, the width 25 and the scale 250 pixels per inch.
  if (r > 1) {
    r = 1 / r;
    const double c = double(b) / 120 * zoom;
    bodyHeight = nearestInt(120 * c);
    bodyWidth = nearestInt(120 * r * c);
    scale = double(bodyHeight) / b * 100;
  } else {
    const double c = double(a) / 120 * zoom;
    bodyWidth = nearestInt(120 * c);
    bodyHeight = nearestInt(120 * r * c);
    scale = double(bodyWidth) / a * 100;
  }
  // Centres the body: 50 x 30 at zoom 2 is 100 x 60 pixels, placed at 129, 88. A body larger than
  // the image gets a negative origin.
  bodyLeft = (kImageWidth - bodyWidth) / 2;
  bodyTop = (kImageHeight - bodyHeight) / 2;
  dotScale = scale;

  Canvas& c = canvas1_;
  c.brushColour = colours::kWhite;
  // These are references to the members, so a case that changes them also moves the frame the
  // leads are drawn around.
  int& L = bodyLeft;
  int& T = bodyTop;
  int& W = bodyWidth;
  int& H = bodyHeight;
  switch (bodyType) {
    case 1: {
      c.penColour = colours::kBlack;
      c.rectangle(L, T, L + W, T + H);
      // The left edge moves first because it needs the full width: 129 and 100 become 149 and 60.
      // Leads then line up with the blue band, not the outline.
      L = L + nearestInt(0.2 * W);
      W = nearestInt(0.6 * W);
      c.brushColour = colours::kBlue;
      c.fillRect(L, T, L + W, T + H);
      c.penColour = colours::kYellow;
      break;
    }
    case 2: {
      c.penColour = colours::kBlack;
      c.rectangle(L, T, L + W, T + H);
      for (int k = 1; k <= 3; ++k) {
        const int x = nearestInt(L + k * W / 12.0);
        c.moveTo(x, T);
        c.lineTo(x, T + H);
      }
      c.penWidth = 4;
      c.moveTo(L, nearestInt(T + 0.1 * H));
      c.lineTo(L, nearestInt(T + 0.8 * H));
      // The pen belongs to a canvas that outlives this call, so a width left at 4 would thicken
      // later lines.
      c.penWidth = 1;
      break;
    }
    case 3: {
      const int m = nearestInt(0.125 * H);
      bodyBevel = m;
      c.penColour = colours::kBlack;
      drawBevelledBlock(c, L, T, W, H, m, colours::kSilver, colours::kBlack);  // raised
      break;
    }
    case 4: {
      // For a height of 60, m is 8 and e is 12. Each corner gets a four-sided shape that reaches
      // past the inner rectangle's corner, so the two join.
      const int m = nearestInt(0.125 * H);
      const int e = nearestInt(1.5 * m);
      bodyBevel = m;
      c.brushColour = colours::kBlack;
      c.polygon({{L + m, T + e}, {L, T + m}, {L + m, T}, {L + e, T + m}});
      c.polygon({{L + W - m, T + e}, {L + W, T + m}, {L + W - m, T}, {L + W - e, T + m}});
      c.polygon({{L + m, T + H - e}, {L, T + H - m}, {L + m, T + H}, {L + e, T + H - m}});
      c.polygon(
          {{L + W - m, T + H - e}, {L + W, T + H - m}, {L + W - m, T + H}, {L + W - e, T + H - m}});
      c.fillRect(L + m, T + m, L + W - m, T + H - m);
      // Done after drawing, which needs the outer rectangle. The frame shrinks to the inner block,
      // here from 100 x 60 to 84 x 44.
      L += m;
      T += m;
      W -= 2 * m;
      H -= 2 * m;
      break;
    }
    case 5: {
      const int n = nearestInt(0.25 * H);
      c.penWidth = 2;
      c.penColour = colours::kBlack;
      // The end ellipses are centred on the left and right edges, so they reach n pixels beyond
      // the frame, which itself stays unchanged.
      c.ellipse(L - n, T, L + n, T + H);
      c.moveTo(L, T);
      c.lineTo(L + W, T);
      c.moveTo(L, T + H);
      c.lineTo(L + W, T + H);
      c.arc(L + W - n, T, L + W + n, T + H, L + W, T + H, L + W, T);
      c.penWidth = 1;
      c.penColour = colours::kBlue;
      for (int k = 1; k <= 3; ++k) {
        const int x = nearestInt(L + k * W / 12.0);
        c.arc(nearestInt(L + k * W / 12.0 - n), T, nearestInt(L + k * W / 12.0 + n), T + H, x,
              T + H, x, T);
      }
      break;
    }
    case 6: {
      const int m = nearestInt(0.125 * H);
      bodyBevel = m;
      c.penColour = colours::kBlack;
      drawBevelledBlock(c, L, T, W, H, m, colours::kBlack, colours::kSilver);  // sunken
      // The frame moves in by half the bevel on each side: with m 8, 129, 88, 100 x 60 becomes
      // 133, 92, 92 x 52.
      L = nearestInt(L + 0.5 * m);
      T = nearestInt(T + 0.5 * m);
      W -= m;
      H -= m;
      break;
    }
    case 7: {
      c.brushColour = colours::kGrey;
      c.fillRect(L, T, L + W, T + H);
      c.penColour = colours::kSilver;
      c.brushColour = colours::kSilver;
      // Tab depth and half the tab width both come from the body width, so the four tabs keep one
      // shape even on an oblong body.
      const int t = nearestInt(0.1 * W);
      const int x0 = nearestInt(L + W / 2.0 - t), x1 = nearestInt(L + W / 2.0 + t);
      const int y0 = nearestInt(T + H / 2.0 - t), y1 = nearestInt(T + H / 2.0 + t);
      c.rectangle(x0, T, x1, T + t);
      c.rectangle(x0, T + H - t, x1, T + H);
      c.rectangle(L, y0, L + t, y1);
      c.rectangle(L + W - t, y0, L + W, y1);
      c.ellipse(L + t, T + t, L + W - t, T + H - t);
      break;
    }
    default:
      // An unknown picture: the outline in hundredths as pixels, with whatever pen is left.
      c.rectangle(0, 0, a, b);
      break;
  }
}

void PackagePreview::drawLeadRow(int side, int n, const std::string& dummyNumbers) {
  if (n <= 0) return;
  Canvas& c = canvas1_;
  c.penColour = colours::kGreen;
  c.brushColour = colours::kYellow;
  const int L = bodyLeft, T = bodyTop, W = bodyWidth, H = bodyHeight, m = bodyBevel;
  const int S = (side == 1 || side == 3) ? W : H;
  if (S <= 0) return;  // no side to spread leads over
  // More leads than the side has pixels draw as a solid band: bound the count.
  n = std::min(n, 4 * S + 4);
  // Leads and gaps are equally wide, with half a gap at each end. Eight leads over 100 pixels give
  // p 6.25, starting at 3.125, 15.625 and so on.
  const double p = double(S) / (2.0 * n);
  double q = p / 2;
  for (;;) {
    // Counted before the dummy check, so a gap uses up its number too.
    ++leadCounter;
    // The number is searched for as plain text: "3 5" leaves out leads 3 and 5, while "12" also
    // leaves out 1 and 2.
    if (dummyNumbers.find(std::to_string(leadCounter)) == std::string::npos) {
      switch (side) {
        case 1:
          c.rectangle(nearestInt(L + q), T - m, nearestInt(L + q + p), T);
          break;
        case 2:
          c.rectangle(L + W + m, nearestInt(T + q), L + W, nearestInt(T + q + p));
          break;
        case 3:
          c.rectangle(nearestInt(L + q), T + H + m, nearestInt(L + q + p), T + H);
          break;
        case 4:
          c.rectangle(L - m, nearestInt(T + q), L, nearestInt(T + q + p));
          break;
        default:
          // A row beyond the fourth draws nothing but still advances the counter.
          break;
      }
    }
    q += 2 * p;
    // In the example above the limit is 94: the eighth lead starts at 90.625, and the next start,
    // 103.125, ends the loop. The left side also accepts a start equal to the limit.
    const int limit = nearestInt(S - p);
    const bool more = side == 4 ? limit >= q : limit > q;
    if (!more) break;
  }
}

// Known letters are painted over whatever is there, so the caller clears the image first; an
// unknown letter leaves it blank.
void PackagePreview::drawLeadProfile(char letter) {
  Canvas& c = canvas2_;
  switch (letter) {
    case 'G':
    case 'J':
    case 'F':
    case 'I':
      c.brushColour = colours::kBlue;
      c.fillRect(5, 0, 25, 35);
      c.penColour = colours::kGreen;
      c.penWidth = 3;
      if (letter == 'G') c.polyline({{5, 16}, {33, 16}, {33, 37}, {45, 37}});
      if (letter == 'J') {
        c.polyline({{5, 16}, {25, 16}});
        // The arc ends at 25, 16, where the straight piece stops, so the two form one line.
        c.arc(23, 16, 35, 40, 23, 35, 25, 16);
      }
      if (letter == 'F') c.polyline({{5, 16}, {40, 16}});
      if (letter == 'I') c.polyline({{23, 16}, {28, 16}, {28, 40}});
      c.penWidth = 1;
      break;
    case 'S':
      c.brushColour = colours::kBlue;
      c.fillRect(5, 0, 25, 35);
      c.brushColour = colours::kWhite;
      // Cuts a white notch into the right edge of the blue block, leaving 3 pixels above and below
      // it.
      c.fillRect(20, 3, 25, 32);
      break;
    default:
      clearPreviewImage(image2_);
      break;
  }
}

}  // namespace setup
