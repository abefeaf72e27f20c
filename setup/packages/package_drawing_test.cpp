// The package preview: body sizes and scale, the body pictures' lead frames, lead numbering
// with dummy gaps across the sides, the lead form icon, and pictures of absurd packages.

#include "setup/packages/package_drawing.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

using namespace colours;

struct BodyCase {
  double length, width;
  int left, top, w, h;
  double scale;
};

TEST(PackagePreview, BodySizeScaleAndPlace) {
  const BodyCase cases[] = {
      {0.50, 0.30, 129, 88, 100, 60, 200},  // zoom 2, r 0.6
      {0.10, 0.40, 166, 68, 25, 100, 250},  // wider than long, zoom 2.5
      // Length 0 counts as one hundredth; 120 x (1/30) x 0.625 = 2.5 rounds to the even 2.
      {0.00, 0.30, 178, 80, 2, 75, 250},
      // 0.60 x 0.60 sits on two tier boundaries and falls through to zoom 1.
      {0.60, 0.60, 149, 88, 60, 60, 100},
  };
  for (const BodyCase& c : cases) {
    PackagePreview preview;
    preview.drawPackage({c.length, c.width, 3, ""}, {});
    EXPECT_EQ(preview.bodyLeft, c.left) << c.length << " x " << c.width;
    EXPECT_EQ(preview.bodyTop, c.top) << c.length << " x " << c.width;
    EXPECT_EQ(preview.bodyWidth, c.w) << c.length << " x " << c.width;
    EXPECT_EQ(preview.bodyHeight, c.h) << c.length << " x " << c.width;
    EXPECT_DOUBLE_EQ(preview.dotScale, c.scale) << c.length << " x " << c.width;
  }
}

TEST(PackagePreview, RaisedBlockPicture) {
  PackagePreview preview;
  preview.drawPackage({0.50, 0.30, 3, ""}, {});
  const RasterImage& im = preview.image1();
  EXPECT_EQ(preview.bodyBevel, 8);
  // Left bevel silver, the face grey, the lower bevel black, outside white.
  EXPECT_EQ(im.pixel(129 + 3, 88 + 30), kSilver);
  EXPECT_EQ(im.pixel(129 + 50, 88 + 30), kGrey);
  EXPECT_EQ(im.pixel(129 + 50, 88 + 60 - 3), kBlack);
  EXPECT_EQ(im.pixel(129 - 2, 88 + 30), kWhite);
  EXPECT_EQ(im.pixel(128, 87), kWhite);
}

// Where each picture leaves the body rectangle that the leads are drawn around.
TEST(PackagePreview, BodyPicturesLeaveTheirLeadFrame) {
  struct Frame {
    int type, left, top, w, h;
  };
  // 0.50 x 0.30: L 129, T 88, W 100, H 60, m 8.
  const Frame frames[] = {
      {1, 129 + 20, 88, 60, 60},      {2, 129, 88, 100, 60}, {3, 129, 88, 100, 60},
      {4, 129 + 8, 88 + 8, 84, 44},   {5, 129, 88, 100, 60}, {6, 133, 92, 92, 52},
      {7, 129, 88, 100, 60},          {0, 129, 88, 100, 60},
  };
  for (const Frame& f : frames) {
    PackagePreview preview;
    preview.drawPackage({0.50, 0.30, f.type, ""}, {});
    EXPECT_EQ(preview.bodyLeft, f.left) << "type " << f.type;
    EXPECT_EQ(preview.bodyTop, f.top) << "type " << f.type;
    EXPECT_EQ(preview.bodyWidth, f.w) << "type " << f.type;
    EXPECT_EQ(preview.bodyHeight, f.h) << "type " << f.type;
  }
  PackagePreview band;
  band.drawPackage({0.50, 0.30, 1, ""}, {});
  EXPECT_EQ(band.image1().pixel(129 + 50, 88 + 30), kBlue);   // the band
  EXPECT_EQ(band.image1().pixel(129 + 10, 88 + 30), kWhite);  // the body outside it
  EXPECT_EQ(band.image1().pixel(129, 88 + 30), kBlack);       // the outline
  PackagePreview tabs;
  tabs.drawPackage({0.50, 0.30, 4, ""}, {});
  EXPECT_EQ(tabs.image1().pixel(129 + 50, 88 + 30), kBlack);
  PackagePreview unknown;
  unknown.drawPackage({0.50, 0.30, 9, ""}, {});
  EXPECT_EQ(unknown.image1().pixel(0, 10), kBlack);  // rectangle (0, 0)-(50, 30) in pixels
  EXPECT_EQ(unknown.image1().pixel(49, 10), kBlack);
  EXPECT_EQ(unknown.image1().pixel(50, 10), kWhite);
}

// Top-side lead k (from 1) of n over a body of width W: its middle pixel just above the body.
bool topLeadDrawn(const PackagePreview& p, int k, int n) {
  const double pitch = double(p.bodyWidth) / (2.0 * n);
  const double q = pitch / 2 + (k - 1) * 2 * pitch;
  const int x = nearestInt(p.bodyLeft + q + pitch / 2);
  return p.image1().pixel(x, p.bodyTop - p.bodyBevel / 2) == kYellow;
}
bool rightLeadDrawn(const PackagePreview& p, int k, int n) {
  const double pitch = double(p.bodyHeight) / (2.0 * n);
  const double q = pitch / 2 + (k - 1) * 2 * pitch;
  const int y = nearestInt(p.bodyTop + q + pitch / 2);
  return p.image1().pixel(p.bodyLeft + p.bodyWidth + p.bodyBevel / 2, y) == kYellow;
}

TEST(PackagePreview, DummyLeadsAreGapsFoundAsText) {
  struct Case {
    std::string dummies;
    std::vector<int> gaps;
  };
  const Case cases[] = {{"", {}}, {"3 5", {3, 5}}, {"12", {1, 2}}};
  for (const Case& c : cases) {
    PackagePreview preview;
    preview.drawPackage({0.50, 0.30, 3, "G"}, {{8, c.dummies}});
    EXPECT_EQ(preview.leadCounter, 8);
    for (int k = 1; k <= 8; ++k) {
      const bool gap = std::find(c.gaps.begin(), c.gaps.end(), k) != c.gaps.end();
      EXPECT_EQ(topLeadDrawn(preview, k, 8), !gap) << "'" << c.dummies << "' lead " << k;
    }
  }
}

TEST(PackagePreview, RowsTakeTheSidesInOrderAndNumberOn) {
  PackagePreview preview;
  preview.drawPackage({0.50, 0.30, 3, "G"}, {{8, ""}, {4, "10"}});
  EXPECT_EQ(preview.leadCounter, 12);
  EXPECT_TRUE(rightLeadDrawn(preview, 1, 4));   // lead 9
  EXPECT_FALSE(rightLeadDrawn(preview, 2, 4));  // lead 10, a dummy
  EXPECT_TRUE(rightLeadDrawn(preview, 3, 4));

  // A row of no leads keeps its side and its numbers: the next row is the right side, from 1.
  PackagePreview skipped;
  skipped.drawPackage({0.50, 0.30, 3, "G"}, {{0, ""}, {4, "2"}});
  EXPECT_EQ(skipped.leadCounter, 4);
  EXPECT_TRUE(rightLeadDrawn(skipped, 1, 4));
  EXPECT_FALSE(rightLeadDrawn(skipped, 2, 4));
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(topLeadDrawn(skipped, k, 4));
}

TEST(PackagePreview, NoLeadTypeDrawsTheBodyOnly) {
  PackagePreview preview;
  preview.leadCounter = 7;
  preview.drawPackage({0.50, 0.30, 3, ""}, {{8, ""}});
  EXPECT_EQ(preview.leadCounter, 7);
  EXPECT_EQ(preview.image2(), RasterImage(57, 57));
  EXPECT_FALSE(topLeadDrawn(preview, 1, 8));
}

TEST(PackagePreview, LeadFormIcons) {
  struct Icon {
    char letter;
    PixelPoint point;
    Rgb colour;
  };
  const Icon icons[] = {
      {'G', {10, 30}, kBlue},  {'G', {30, 16}, kGreen}, {'G', {33, 30}, kGreen},
      {'G', {44, 37}, kGreen}, {'F', {38, 16}, kGreen}, {'F', {33, 30}, kWhite},
      {'I', {28, 35}, kGreen}, {'J', {15, 16}, kGreen}, {'S', {22, 10}, kWhite},
      {'S', {10, 10}, kBlue},  {'S', {15, 16}, kBlue},
  };
  for (const Icon& i : icons) {
    PackagePreview preview;
    preview.drawPackage({0.50, 0.30, 3, std::string(1, i.letter)}, {});
    EXPECT_EQ(preview.image2().pixel(i.point.x, i.point.y), i.colour)
        << i.letter << " at " << i.point.x << ", " << i.point.y;
  }
  PackagePreview other;
  other.drawPackage({0.50, 0.30, 3, "X"}, {});
  EXPECT_EQ(other.image2(), RasterImage(57, 57));
}

TEST(PackagePreview, AbsurdSizesAndCountsGiveABoundedPicture) {
  const PackageOutline outlines[] = {
      {1e9, 0.30, 3, "G"}, {-2.0, 0.30, 3, "G"}, {0.50, -1.0, 5, "G"}, {1e300, 1e300, 7, "J"}};
  for (const PackageOutline& o : outlines) {
    PackagePreview preview;
    preview.drawPackage(o, {{2000000000, ""}, {5000000, "1"}, {-3, ""}, {7, ""}});
    EXPECT_GE(preview.leadCounter, 0);
  }
}

TEST(RasterCanvas, LinesAndRectanglesLeaveOutTheirFarEdge) {
  RasterImage im(10, 10);
  Canvas c(im);
  c.moveTo(1, 1);
  c.lineTo(5, 1);
  EXPECT_EQ(im.pixel(4, 1), kBlack);
  EXPECT_EQ(im.pixel(5, 1), kWhite);
  c.brushColour = kBlue;
  c.fillRect(2, 3, 4, 5);
  EXPECT_EQ(im.pixel(3, 4), kBlue);
  EXPECT_EQ(im.pixel(4, 4), kWhite);
  EXPECT_EQ(im.pixel(3, 5), kWhite);
  c.rectangle(5, 5, 9, 9);
  EXPECT_EQ(im.pixel(8, 8), kBlack);
  EXPECT_EQ(im.pixel(9, 8), kWhite);
  EXPECT_EQ(im.pixel(6, 6), kBlue);
}

}  // namespace
}  // namespace setup
