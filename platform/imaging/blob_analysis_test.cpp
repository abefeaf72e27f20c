/*
 * Checks the blob analysis on shapes whose area, centre, box and numbering can be worked out by
 * hand. A test paints a synthetic frame, passes it to the fixture's analyse, which binarises at
 * grey 128, and then reads blobs() and runsOf(). GoogleTest builds a new fixture for each test, so
 * a result carries over only within one test. Some tests run a second analysis on the same object,
 * which has to replace the first result or follow a failed one.
 */
#include "platform/imaging/blob_analysis.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/imaging/synthetic_frames.h"

namespace platform::imaging {
namespace {

using synthetic::blankFrame;
using synthetic::drawDisc;
using synthetic::drawRect;
using synthetic::Frame;

constexpr PixelBox kWholeFrame{0, 0, kFrameWidth - 1, kFrameHeight - 1};

std::array<uint8_t, 256> atOrAbove(int threshold) {
  std::array<uint8_t, 256> t{};
  for (int g = threshold; g < 256; ++g) t[std::size_t(g)] = 1;
  return t;
}

class BlobAnalysisTest : public ::testing::Test {
 protected:
  void analyse(const Frame& f, PixelBox window = kWholeFrame, uint32_t minArea = 0) {
    analysis.analyse(std::span<const uint8_t, kFramePixels>(f.data(), kFramePixels), atOrAbove(128),
                     window, minArea);
  }
  BlobAnalysis analysis;
};

struct DiscCase {
  double cx, cy, radius;
};

TEST_F(BlobAnalysisTest, DiscOnWholeOrHalfPixelHasThatExactCentreAndItsArea) {
  const DiscCase cases[] = {{100, 100, 5},        {200.5, 150, 7.3},  {300, 250.5, 10},
                            {400.5, 350.5, 12.6}, {320, 239.5, 20.2}, {0.5, 0.5, 0.8}};
  for (const DiscCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy << " r " << c.radius);
    Frame f = blankFrame();
    const uint32_t area = drawDisc(f, c.cx, c.cy, c.radius, 255);
    analyse(f);
    ASSERT_EQ(analysis.blobs().size(), 1u);
    const Blob& b = analysis.blobs()[0];
    EXPECT_EQ(b.area, area);
    EXPECT_EQ(b.xc, c.cx);
    EXPECT_EQ(b.yc, c.cy);
  }
}

TEST_F(BlobAnalysisTest, BoundingBoxAndRunsOfAShape) {
  Frame f = blankFrame();
  // A ring: rows 10 and 12 solid, row 11 two end pixels.
  drawRect(f, 20, 10, 24, 10, 200);
  drawRect(f, 20, 11, 20, 11, 200);
  drawRect(f, 24, 11, 24, 11, 200);
  drawRect(f, 20, 12, 24, 12, 200);
  analyse(f);
  ASSERT_EQ(analysis.blobs().size(), 1u);
  const Blob& b = analysis.blobs()[0];
  // 5 + 1 + 1 + 5 pixels: the hole counts in the 5 x 3 box but not in the area.
  EXPECT_EQ(b.area, 12u);
  EXPECT_EQ(b.box.left, 20);
  EXPECT_EQ(b.box.top, 10);
  EXPECT_EQ(b.box.right, 24);
  EXPECT_EQ(b.box.bottom, 12);
  EXPECT_EQ(b.width(), 5);
  EXPECT_EQ(b.height(), 3);
  const auto runs = analysis.runsOf(b);
  const imaging::Run expected[] = {{20, 10, 5}, {20, 11, 1}, {24, 11, 1}, {20, 12, 5}};
  ASSERT_EQ(runs.size(), std::size(expected));
  for (std::size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].x, expected[k].x);
    EXPECT_EQ(runs[k].y, expected[k].y);
    EXPECT_EQ(runs[k].length, expected[k].length);
  }
}

TEST_F(BlobAnalysisTest, BlobsAreNumberedByTheirFirstRunInRasterOrder) {
  Frame f = blankFrame();
  // A "U" whose right arm starts above its left arm; the arms only join at the bottom.
  drawRect(f, 300, 10, 305, 100, 255);   // right arm from row 10
  drawRect(f, 200, 30, 205, 100, 255);   // left arm from row 30
  drawRect(f, 200, 101, 305, 105, 255);  // bottom joining them
  drawRect(f, 10, 20, 12, 22, 255);      // small square, first row 20
  drawRect(f, 500, 10, 510, 12, 255);    // same first row as the U, further right
  drawRect(f, 250, 40, 260, 50, 255);    // between the arms, first row 40
  // The left arm starts as a component of its own in row 30; the bottom run joins both arms under
  // the smaller run index, which is the right arm's, so the U keeps number 1.
  analyse(f);
  ASSERT_EQ(analysis.blobs().size(), 4u);
  EXPECT_EQ(analysis.blobs()[0].box.left, 200);  // the U (first run at 300, 10)
  EXPECT_EQ(analysis.blobs()[0].box.top, 10);
  EXPECT_EQ(analysis.blobs()[1].box.left, 500);
  EXPECT_EQ(analysis.blobs()[2].box.left, 10);
  EXPECT_EQ(analysis.blobs()[3].box.left, 250);
  EXPECT_EQ(analysis.blobs()[0].area, 6u * 91 + 6u * 71 + 106u * 5);
}

TEST_F(BlobAnalysisTest, DiagonalNeighboursJoinButAGapSeparates) {
  Frame f = blankFrame();
  synthetic::setPixel(f, 50, 50, 255);
  synthetic::setPixel(f, 51, 51, 255);  // diagonal: same blob
  synthetic::setPixel(f, 49, 52, 255);  // diagonal of nothing lit: (50, 51) is dark
  synthetic::setPixel(f, 53, 51, 255);  // two columns right of (51, 51): separate
  // Runs of neighbouring rows touch when each starts no later than one column past the other's
  // end: 51 <= 50 + 1 joins the first two pixels, while 51 <= 49 + 1 fails for (49, 52).
  analyse(f);
  ASSERT_EQ(analysis.blobs().size(), 3u);
  EXPECT_EQ(analysis.blobs()[0].area, 2u);
  EXPECT_EQ(analysis.blobs()[1].area, 1u);  // (53, 51) starts in row 51, before (49, 52)
  EXPECT_EQ(analysis.blobs()[1].box.left, 53);
  EXPECT_EQ(analysis.blobs()[2].box.left, 49);
}

TEST_F(BlobAnalysisTest, TheWindowClipsBlobsAndTheFrame) {
  Frame f = blankFrame();
  drawDisc(f, 100, 100, 10, 255);
  drawRect(f, 400, 400, 409, 409, 255);  // outside the window below
  // The window's right edge cuts the disc at x = 100: its columns 90..100 stay.
  uint32_t expected = 0;
  for (int y = 90; y <= 110; ++y)
    for (int x = 90; x <= 100; ++x) expected += f[std::size_t(y) * kFrameWidth + x] >= 128;
  analyse(f, PixelBox{-50, -50, 100, 300});
  ASSERT_EQ(analysis.blobs().size(), 1u);
  EXPECT_EQ(analysis.blobs()[0].area, expected);
  EXPECT_EQ(analysis.blobs()[0].box.right, 100);
  // A vertical cut leaves the disc symmetric about row 100, so yc stays exact while xc moves left.
  EXPECT_EQ(analysis.blobs()[0].yc, 100.0);

  // A window reaching past the frame is clipped to it.
  analyse(f, PixelBox{300, 300, 2000, 2000});
  ASSERT_EQ(analysis.blobs().size(), 1u);
  EXPECT_EQ(analysis.blobs()[0].area, 100u);
}

TEST_F(BlobAnalysisTest, AnEmptyWindowIsAnError) {
  const Frame f = blankFrame(255);
  // The first two are inverted as given. The others become empty only by clipping: left 640
  // exceeds the clipped right edge 639, and top -20 becomes 0, past bottom -1.
  for (PixelBox w : {PixelBox{10, 10, 9, 20}, PixelBox{10, 10, 20, 9}, PixelBox{640, 0, 700, 10},
                     PixelBox{0, -20, 10, -1}}) {
    EXPECT_THROW(analyse(f, w), ImagingError);
    EXPECT_TRUE(analysis.blobs().empty());
  }
  analyse(f, PixelBox{5, 7, 5, 7});  // one pixel is a window
  ASSERT_EQ(analysis.blobs().size(), 1u);
  EXPECT_EQ(analysis.blobs()[0].xc, 5.0);
  EXPECT_EQ(analysis.blobs()[0].yc, 7.0);
}

TEST_F(BlobAnalysisTest, MinimumAreaDropsSmallBlobsBeforeNumbering) {
  Frame f = blankFrame();
  drawRect(f, 10, 10, 11, 11, 255);  // 4
  drawRect(f, 20, 10, 22, 12, 255);  // 9
  drawRect(f, 30, 11, 31, 11, 255);  // 2
  drawRect(f, 40, 12, 44, 16, 255);  // 25
  // The limit is inclusive: the blob of exactly 9 pixels stays.
  analyse(f, kWholeFrame, 9);
  ASSERT_EQ(analysis.blobs().size(), 2u);
  EXPECT_EQ(analysis.blobs()[0].area, 9u);
  EXPECT_EQ(analysis.blobs()[1].area, 25u);
  // firstRun counts kept runs only: the 9-pixel blob takes entries 0..2, so this blob's runs begin
  // at 3.
  EXPECT_EQ(analysis.runsOf(analysis.blobs()[1]).front().x, 40);
}

TEST_F(BlobAnalysisTest, ThousandsOfBlobsComeOutInRasterOrder) {
  Frame f = blankFrame();
  for (int row = 0; row < 60; ++row)
    for (int col = 0; col < 80; ++col) drawRect(f, col * 8, row * 8, col * 8 + 2, row * 8 + 2, 255);
  analyse(f);
  ASSERT_EQ(analysis.blobs().size(), 4800u);
  // Index 1234 is row 15, column 34, so its centre is (273, 121); 79 and 80 straddle the change of
  // row.
  for (int k : {0, 1, 79, 80, 1234, 4799}) {
    const Blob& b = analysis.blobs()[std::size_t(k)];
    EXPECT_EQ(b.area, 9u);
    EXPECT_EQ(b.xc, (k % 80) * 8 + 1.0);
    EXPECT_EQ(b.yc, (k / 80) * 8 + 1.0);
  }
}

// 320 x 240 single pixels, two apart and so not touching, make 76,800 blobs against a limit of
// 32,767. The area filter runs before the limit is tested, so a minimum of 2 avoids the error.
TEST_F(BlobAnalysisTest, MoreBlobsThanCanBeNumberedIsAnError) {
  Frame f = blankFrame();
  for (int y = 0; y < kFrameHeight; y += 2)
    for (int x = 0; x < kFrameWidth; x += 2) synthetic::setPixel(f, x, y, 255);
  EXPECT_THROW(analyse(f), ImagingError);
  EXPECT_TRUE(analysis.blobs().empty());
  analyse(f, kWholeFrame, 2);  // with single pixels filtered out nothing is left to number
  EXPECT_TRUE(analysis.blobs().empty());
}

TEST_F(BlobAnalysisTest, AWhiteFrameIsOneBlob) {
  analyse(blankFrame(255));
  ASSERT_EQ(analysis.blobs().size(), 1u);
  EXPECT_EQ(analysis.blobs()[0].area, kFramePixels);
  EXPECT_EQ(analysis.blobs()[0].xc, 319.5);
  EXPECT_EQ(analysis.blobs()[0].yc, 239.5);
  // Each run fills all ten 64-bit words of its row, so it ends only at the extra zero word kept
  // after them.
  EXPECT_EQ(analysis.runsOf(analysis.blobs()[0]).size(), std::size_t(kFrameHeight));
}

}  // namespace
}  // namespace platform::imaging
