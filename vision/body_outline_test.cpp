/*
 * Checks ProcessComponent and blobOutlineAngle on frames drawn in memory, so the expected centre
 * and angle follow from the drawing itself. Each test draws bright shapes on a dark ground, has
 * analyseFrame turn them into blobs, then calls the functions under test, which read the last
 * analysis and not the frame. That analysis is global state, so analyseFrame must run after the
 * drawing is complete and before anything is measured.
 */
#include "vision/body_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/imaging/image_processor.h"
#include "platform/imaging/synthetic_frames.h"

namespace vision {
namespace {

namespace ip = platform::imaging;
namespace syn = platform::imaging::synthetic;

void analyseFrame(const syn::Frame& frame) {
  // A fresh processor drops what the test before left behind; it has to come first, or it would
  // discard the frame and thresholds set below.
  ip::imageProcessor() = ip::ImageProcessor();
  ip::loadFrame(frame);
  for (int g = 0; g < 256; ++g) ip::setThreshold(g >= 128 ? 1 : 0, int16_t(g));
  ip::setX1(0);
  ip::setX2(639);
  ip::setY1(0);
  ip::setY2(479);
  // ASSERT_EQ needs a void function, and a failure leaves only this helper: the calling test runs
  // on.
  ASSERT_EQ(ip::processImage(0), 0);
}

// Every pixel whose centre lies in the rectangle of half sizes (hl, hw) around (cx, cy), turned
// by `angle` radians in image axes (x right, y down).
void drawTurnedRect(syn::Frame& f, double cx, double cy, double hl, double hw, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The offset is turned back by the angle into the rectangle's own axes, where plain
      // comparisons with the half sizes decide.
      const double dx = x - cx, dy = y - cy;
      if (std::abs(c * dx + s * dy) <= hl && std::abs(-s * dx + c * dy) <= hw)
        syn::setPixel(f, x, y, 230);
    }
}

constexpr TpixelRect kWholeImage{0, 0, 639, 479};

// Distinct non-zero start values, so that a field left alone can be told from one written as 0.
TbodyResult untouched() {
  return {7, 8, 9, 0};
}

TEST(ProcessComponent, UprightBodyGivesItsCentreAndNoRotation) {
  syn::Frame f = syn::blankFrame(10);
  syn::drawRect(f, 250, 200, 390, 269, 230);  // centre (320, 234.5)
  analyseFrame(f);
  TbodyResult r = untouched();
  ProcessComponent(kWholeImage, r);
  EXPECT_EQ(r.blobCount, 1);
  EXPECT_DOUBLE_EQ(r.bodyX, 320);
  EXPECT_DOUBLE_EQ(r.bodyY, 234.5);  // as the analysis reports it, no half pixel added
  EXPECT_NEAR(r.bodyAngle, 0, 1e-12);
}

TEST(ProcessComponent, TurnedBodyGivesItsAngleInImageAxes) {
  for (const double degrees : {5.0, -5.0, 12.0, -20.0}) {
    SCOPED_TRACE(degrees);
    syn::Frame f = syn::blankFrame(10);
    const double a = degrees * std::numbers::pi / 180;
    drawTurnedRect(f, 300.3, 250.6, 90, 45, a);
    analyseFrame(f);
    TbodyResult r = untouched();
    ProcessComponent(kWholeImage, r);
    EXPECT_EQ(r.blobCount, 1);
    // 0.004 radians is about 0.23 degrees: the drawn edges are pixel steps, so the traced angle is
    // not exact.
    EXPECT_NEAR(r.bodyAngle, a, 0.004);
    EXPECT_NEAR(r.bodyX, 300.3, 0.3);
    EXPECT_NEAR(r.bodyY, 250.6, 0.3);
  }
}

TEST(ProcessComponent, TwoTerminalsGiveMidPointAndDirection) {
  struct Case {
    int x1, y1, x2, y2;
    double angle;
  };
  // The angles follow from the centres: 20 down over 200 across gives atan(0.1), 100 up over 200
  // across gives atan(-0.5), negative because y grows downwards.
  const Case cases[] = {
      {100, 200, 300, 220, std::atan(0.1)},
      {300, 100, 300, 300, std::numbers::pi / 2},  // straight down the image
      {100, 300, 300, 200, std::atan(-0.5)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x1);
    syn::Frame f = syn::blankFrame(10);
    syn::drawRect(f, k.x1 - 10, k.y1 - 6, k.x1 + 10, k.y1 + 6, 230);
    syn::drawRect(f, k.x2 - 10, k.y2 - 6, k.x2 + 10, k.y2 + 6, 230);
    analyseFrame(f);
    TbodyResult r = untouched();
    ProcessComponent(kWholeImage, r);
    EXPECT_EQ(r.blobCount, 2);
    EXPECT_DOUBLE_EQ(r.bodyX, (k.x1 + k.x2) / 2.0);
    EXPECT_DOUBLE_EQ(r.bodyY, (k.y1 + k.y2) / 2.0);
    EXPECT_NEAR(r.bodyAngle, k.angle, 1e-12);
  }
}

TEST(ProcessComponent, BlobsOutsideTheWindowAreNotCounted) {
  syn::Frame f = syn::blankFrame(10);
  syn::drawRect(f, 90, 190, 110, 210, 230);   // centre (100, 200)
  syn::drawRect(f, 290, 190, 310, 210, 230);  // centre (300, 200)
  syn::drawRect(f, 190, 390, 210, 410, 230);  // centre (200, 400)
  analyseFrame(f);
  struct Case {
    const char* what;
    TpixelRect win;
    int count;
  };
  // The borders are exclusive: the blob at x = 100 drops out when the left border is 100, the one
  // at y = 400 when the bottom border is 400.
  const Case cases[] = {
      {"all three inside: only counted", {0, 0, 639, 479}, 3},
      {"a centre on the left border is outside", {100, 0, 639, 479}, 2},
      {"a centre on the bottom border is outside", {0, 0, 639, 400}, 2},
      {"one left", {250, 150, 350, 250}, 1},
      {"none", {0, 0, 50, 50}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TbodyResult r = untouched();
    ProcessComponent(k.win, r);
    EXPECT_EQ(r.blobCount, k.count);
    if (k.count == 0 || k.count > 2) {
      EXPECT_EQ(r.bodyX, 7);
      EXPECT_EQ(r.bodyY, 8);
      EXPECT_EQ(r.bodyAngle, 9);
    }
  }
}

// Centres rounding to .5 go to the even neighbour: 100.5 rounds to 100, on the border.
TEST(ProcessComponent, CentreRoundingHalfToEvenDecidesTheBorder) {
  syn::Frame f = syn::blankFrame(10);
  syn::drawRect(f, 90, 190, 111, 210, 230);  // centre x 100.5
  analyseFrame(f);
  TbodyResult r = untouched();
  ProcessComponent({100, 0, 639, 479}, r);
  EXPECT_EQ(r.blobCount, 0);
  ProcessComponent({99, 0, 639, 479}, r);
  EXPECT_EQ(r.blobCount, 1);
}

TEST(ProcessComponent, TinyBlobsGiveAFiniteAngle) {
  syn::Frame f = syn::blankFrame(10);
  // A single pixel and a column one pixel wide: outlines with hardly any edge length to weight by,
  // where a division by zero would show as NaN or infinity.
  syn::setPixel(f, 100, 100, 230);
  syn::drawRect(f, 300, 300, 300, 310, 230);
  analyseFrame(f);
  for (int blob = 1; blob <= 2; ++blob) {
    const double a = blobOutlineAngle(blob, ip::getXc(blob), ip::getYc(blob));
    EXPECT_TRUE(std::isfinite(a));
  }
  EXPECT_EQ(blobOutlineAngle(5, 0, 0), 0);
}

}  // namespace
}  // namespace vision
