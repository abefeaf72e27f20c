/*
 * Runs an image processor over drawn frames and checks the blobs, return codes and reference
 * matches it reports. Data takes one path: a frame is loaded, old results are dropped, the
 * threshold table, minimum area and window are set, and processImage produces numbered blobs that
 * the getters read. The reference tests go further: fputref writes one blob's shape to a file,
 * fgetref loads it, and verify looks for it among the blobs of the latest analysis. A loaded
 * reference outlives later analyses, so a test can teach on one frame and search others.
 */
#include "platform/imaging/image_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/imaging/synthetic_frames.h"

namespace platform::imaging {
namespace {

using synthetic::blankFrame;
using synthetic::drawDisc;
using synthetic::drawRect;
using synthetic::Frame;

// GoogleTest builds a new fixture object for each test, so each one starts with an unused
// processor: no window, no results and no reference carried over.
class ImageProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("imaging_proc_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before TearDown may have left under the same name; an old
    // reference file could otherwise make a load succeed.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The sequence the vision library uses: table, area, window, analysis.
  void analyse(const Frame& f, int threshold = 128, int minArea = 0, int xc = 320, int yc = 240,
               int xl = 640, int yl = 480) {
    ip->loadFrame(f);
    ip->freestuff();
    // Writes all 256 entries, so a second analyse() in the same test keeps nothing of the earlier
    // threshold. The threshold itself counts as foreground.
    for (int g = 0; g < 256; ++g) ip->setThreshold(g >= threshold ? 1 : 0, int16_t(g));
    ip->setAcmp(minArea);
    // Halves are whole numbers and both limits are inclusive: xl = 5 around 320 gives 318..322,
    // while an even xl covers one column more, 300 around 170 giving 20..320. The defaults give
    // 0..640, one past the last column, and the analysis must accept that.
    ip->setX1(int16_t(xc - xl / 2));
    ip->setX2(int16_t(xc + xl / 2));
    ip->setY1(int16_t(yc - yl / 2));
    ip->setY2(int16_t(yc + yl / 2));
    // A failed ASSERT returns from this helper only; the calling test carries on with whatever
    // results there are.
    ASSERT_EQ(ip->processImage(0), 0);
  }

  std::unique_ptr<ImageProcessor> ip = std::make_unique<ImageProcessor>();
  std::filesystem::path dir;
};

TEST_F(ImageProcessorTest, FrameMemoryTakesOnlyWholeFramesAndGivesThemBack) {
  Frame f = blankFrame(7);
  f[12345] = 99;
  ip->loadFrame(f);
  EXPECT_TRUE(std::equal(f.begin(), f.end(), ip->frame().begin()));
  // One pixel short must be refused before anything is copied; the next line checks that the
  // earlier frame is still there.
  EXPECT_THROW(ip->loadFrame(std::span(f).first(kFramePixels - 1)), std::invalid_argument);
  EXPECT_EQ(ip->frame()[12345], 99);
}

TEST_F(ImageProcessorTest, ResultsDescribeTheBlobsAndOutOfRangeNumbersGiveZero) {
  EXPECT_EQ(ip->getDmax(), 0);  // nothing analysed yet
  Frame f = blankFrame();
  drawDisc(f, 100.5, 50, 6, 255);
  drawRect(f, 300, 200, 309, 203, 255);
  analyse(f);
  // After an analysis getDmax is one more than the number of blobs, so valid numbers run from 1 to
  // getDmax() - 1. Two blobs give 3, an analysis without blobs gives 1, and 0 means no analysis.
  EXPECT_EQ(ip->getDmax(), 3);
  EXPECT_EQ(ip->getXc(1), 100.5);
  EXPECT_EQ(ip->getYc(1), 50.0);
  // Rectangle corners are inclusive: columns 300..309 by rows 200..203 make 10 * 4 = 40 pixels,
  // centred on (300 + 309) / 2 = 304.5.
  EXPECT_EQ(ip->getArea(2), 40u);
  EXPECT_EQ(ip->getXc(2), 304.5);
  EXPECT_EQ(ip->getYc(2), 201.5);
  EXPECT_EQ(ip->getMaxX(2), 10);
  EXPECT_EQ(ip->getMaxY(2), 4);
  // 3 is getDmax() itself, the first number past the last blob; 40000 does not fit in 16 signed
  // bits, so it must not wrap into a valid number.
  for (int bad : {0, -1, 3, 40000}) {
    EXPECT_EQ(ip->getArea(bad), 0u);
    EXPECT_EQ(ip->getXc(bad), 0.0);
    EXPECT_EQ(ip->getYc(bad), 0.0);
    EXPECT_EQ(ip->getMaxX(bad), 0);
    EXPECT_EQ(ip->getMaxY(bad), 0);
    RunTable t;
    // get1 returns a count, so 0 means nothing was copied, whereas Show1 and mark1 return a status
    // in which 1 is the refusal.
    EXPECT_EQ(ip->get1(bad, t), 0);
    EXPECT_EQ(ip->Show1(bad, 128), 1);
    EXPECT_EQ(ip->mark1(bad), 1);
  }
  ip->freestuff();
  EXPECT_EQ(ip->getDmax(), 0);
  EXPECT_EQ(ip->getArea(1), 0u);

  analyse(blankFrame());
  EXPECT_EQ(ip->getDmax(), 1);  // analysed, no blob
}

TEST_F(ImageProcessorTest, WindowEdgesAreInclusive) {
  // xl = 5 around xc = 320 covers columns 318..322.
  Frame f = blankFrame();
  drawRect(f, 300, 240, 340, 240, 255);
  analyse(f, 128, 0, 320, 240, 5, 5);
  ASSERT_EQ(ip->getDmax(), 2);
  EXPECT_EQ(ip->getArea(1), 5u);
  EXPECT_EQ(ip->getXc(1), 320.0);
}

TEST_F(ImageProcessorTest, AnUnsetWindowFailsTheAnalysisAndLeavesNoResult) {
  Frame f = blankFrame(255);
  ip->loadFrame(f);
  for (int g = 0; g < 256; ++g) ip->setThreshold(1, int16_t(g));
  EXPECT_THROW(ip->processImage(0), ImagingError);
  EXPECT_EQ(ip->getDmax(), 0);
  analyse(f);
  // Puts the right limit left of X1, which is still 0 from analyse(). The failure must also drop
  // the good result of the analysis before it.
  ip->setX2(-5);
  EXPECT_THROW(ip->processImage(0), ImagingError);
  EXPECT_EQ(ip->getDmax(), 0);
}

TEST_F(ImageProcessorTest, ThresholdTableAndInputTableDecideForeground) {
  Frame f = blankFrame(128);
  drawDisc(f, 100, 100, 5, 230);  // bright mark
  drawDisc(f, 400, 300, 8, 20);   // dark mark
  std::array<uint16_t, 256> inverted{};
  std::array<uint16_t, 256> boosted{};
  for (int g = 0; g < 256; ++g) {
    inverted[std::size_t(g)] = uint16_t(255 - g);
    boosted[std::size_t(g)] = uint16_t(g * 4);  // above 255 counts as 255
  }
  struct Case {
    const char* what;
    const std::array<uint16_t, 256>* table;
    int threshold;
    int blobs;
    double xc;
  };
  // Inverted, the dark mark 20 becomes 235 and passes 200, while background 128 becomes 127 and
  // the bright mark 25. Boosted, 128 and 230 both saturate at 255 and only the dark mark, at 80,
  // stays out. The last two cases therefore give one blob covering nearly the whole frame, centred
  // close to 319.5.
  const Case cases[] = {
      {"linear, bright over 200", nullptr, 200, 1, 100},
      {"inverted, dark over 200", &inverted, 200, 1, 400},
      {"boosted: background 128 saturates", &boosted, 255, 1, 319.5},
      {"linear, threshold at background", nullptr, 128, 1, 319.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the linear table back, without which the last case would still run with the boosted
    // one.
    ip->QC_INIT();
    if (c.table) {
      ASSERT_EQ(ip->QC_LOAD_ILUT(0, *c.table), 0);
    }
    analyse(f, c.threshold);
    ASSERT_EQ(ip->getDmax(), c.blobs + 1);
    EXPECT_NEAR(ip->getXc(1), c.xc, 0.5);
  }
  // The input table applies at analysis time; frame memory keeps the pixels as handed over.
  EXPECT_EQ(ip->frame()[100 * kFrameWidth + 100], 230);
  // Only table 0 exists; grey levels outside 0..255 are refused.
  EXPECT_EQ(ip->QC_LOAD_ILUT(1, inverted), 1);
  EXPECT_EQ(ip->setThreshold(1, 256), 1);
  EXPECT_EQ(ip->setThreshold(1, -1), 1);
}

TEST_F(ImageProcessorTest, InitRestoresTheLinearInputTable) {
  Frame f = blankFrame();
  drawRect(f, 10, 10, 19, 19, 255);
  std::array<uint16_t, 256> inverted{};
  for (int g = 0; g < 256; ++g) inverted[std::size_t(g)] = uint16_t(255 - g);
  ip->QC_LOAD_ILUT(0, inverted);
  ip->QC_INIT();
  // Were the inverted table still loaded, the black background would become the blob instead of
  // the 100-pixel square.
  analyse(f);
  ASSERT_EQ(ip->getDmax(), 2);
  EXPECT_EQ(ip->getArea(1), 100u);
}

TEST_F(ImageProcessorTest, MinimumAreaComesFromSetAcmp) {
  Frame f = blankFrame();
  drawRect(f, 10, 10, 12, 12, 255);  // 9
  drawRect(f, 50, 10, 53, 13, 255);  // 16
  analyse(f, 128, 10);
  // The 9-pixel square is dropped before numbering, so the 16-pixel one becomes blob 1. A negative
  // minimum, as below, drops nothing.
  ASSERT_EQ(ip->getDmax(), 2);
  EXPECT_EQ(ip->getArea(1), 16u);
  analyse(f, 128, -3);
  EXPECT_EQ(ip->getDmax(), 3);
}

TEST_F(ImageProcessorTest, RunTableIsCappedAtItsSize) {
  // A comb: a bar on row 20 with a tooth in every other column below it, rows 21..30.
  Frame f = blankFrame();
  drawRect(f, 0, 20, 639, 20, 255);
  // Makes 320 teeth of 10 rows. Each tooth pixel is a run of its own, and the bar joins them all
  // into one blob of 1 + 320 * 10 = 3201 runs.
  for (int x = 0; x < kFrameWidth; x += 2) drawRect(f, x, 21, x, 30, 255);
  drawRect(f, 100, 100, 102, 101, 255);
  analyse(f);
  ASSERT_EQ(ip->getDmax(), 3);
  ASSERT_EQ(ip->runsOf(1).size(), 1u + 320 * 10);
  auto table = std::make_unique<RunTable>();
  // The return value is the number of runs copied, not the number the blob has; runsOf still gives
  // them all.
  ASSERT_EQ(ip->get1(1, *table), kRunTableSize);
  const auto runs = ip->runsOf(1);
  for (std::size_t k : {std::size_t(0), std::size_t(1), kRunTableSize - 1}) {
    EXPECT_EQ(table->x[k], runs[k].x);
    EXPECT_EQ(table->y[k], runs[k].y);
    EXPECT_EQ(table->length[k], runs[k].length);
  }
  EXPECT_EQ(table->length[0], 640);
  // Reuses the table that the comb filled: only the first two entries now belong to this blob.
  ASSERT_EQ(ip->get1(2, *table), 2);
  EXPECT_EQ(table->x[1], 100);
  EXPECT_EQ(table->y[1], 101);
  EXPECT_EQ(table->length[1], 3);
}

TEST_F(ImageProcessorTest, GrabberAndMonitorCallsAreRecorded) {
  EXPECT_TRUE(ip->live());
  ip->RR_INIT();
  ip->RR_freeze();
  ip->QC_VERIFY(1);
  EXPECT_FALSE(ip->live());
  ip->QC_LIVE_VIDEO();
  EXPECT_TRUE(ip->live());
  ip->OverLay(1, 320, 240, 100, 50);
  EXPECT_TRUE(ip->monitor().overlayDrawn);
  EXPECT_EQ(ip->monitor().overlayWidth, 100);
  Frame f = blankFrame();
  drawRect(f, 10, 10, 12, 12, 255);
  analyse(f);
  EXPECT_EQ(ip->Show1(1, 128), 0);
  EXPECT_EQ(ip->mark1(1), 0);
  EXPECT_EQ(ip->monitor().shadedBlob, 1);
  EXPECT_EQ(ip->monitor().shade, 128);
  EXPECT_EQ(ip->monitor().markedBlob, 1);
}

TEST_F(ImageProcessorTest, ReferenceTaughtFromABlobFindsTheSameMarkElsewhere) {
  Frame teach = blankFrame();
  drawDisc(teach, 200, 200, 12, 255);
  analyse(teach);
  const auto path = dir / "G1";
  ASSERT_EQ(ip->fputref(1, path), 0);
  ASSERT_EQ(ip->fgetref(path), 0);
  // The blobs of the teaching frame are still current, so the mark matches itself with no
  // differing pixel. verify returns a blob number, or 0 for no match.
  EXPECT_EQ(ip->verify(0), 1);

  // Decoys come first in blob order: a smaller disc, and a square of about the same area.
  Frame scene = blankFrame();
  drawDisc(scene, 60, 40, 8, 255);
  drawRect(scene, 400, 50, 420, 70, 255);
  drawDisc(scene, 330, 300, 12, 255);    // the mark, whole pixels away
  drawDisc(scene, 500, 400.5, 12, 255);  // the mark half a pixel off
  analyse(scene);
  ASSERT_EQ(ip->getDmax(), 5);
  EXPECT_EQ(ip->verify(0), 3);   // exact match only
  // From the window centre (320, 240), blob 3 is about 61 pixels away and blob 4 about 241.
  EXPECT_EQ(ip->verify(60), 3);  // both discs within the limit: the nearer one to the centre
  EXPECT_EQ(ip->verify(-1), 0);

  Frame onlyOff = blankFrame();
  drawRect(onlyOff, 400, 50, 420, 70, 255);
  drawDisc(onlyOff, 500, 400.5, 12, 255);
  analyse(onlyOff);
  EXPECT_EQ(ip->verify(0), 0);
  EXPECT_EQ(ip->verify(60), 2);    // half a pixel off costs some outline pixels
  // The square has 21 * 21 = 441 pixels and the mark about 452, so even with no overlap they could
  // not differ by 1000. Only the comparison of shape can turn the square down.
  EXPECT_EQ(ip->verify(1000), 2);  // the square loses even when it is within the limit
}

// A reference taught on a round mark of radius 10 (314 pixels), against one shape in the
// window: only a round mark of about its size is taken, whatever the limit; of several, the one
// nearest the window's centre.
TEST_F(ImageProcessorTest, OnlyTheMarksOutlineMatchesAndTheNearestMatchWins) {
  Frame teach = blankFrame();
  drawDisc(teach, 200, 200, 10, 255);
  analyse(teach);
  const auto path = dir / "G1";
  ASSERT_EQ(ip->fputref(1, path), 0);
  ASSERT_EQ(ip->fgetref(path), 0);
  struct Case {
    const char* what;
    std::function<void(Frame&)> draw;
    bool found;
  };
  // The pads have nearly the mark's 314 pixels: 18 * 18 = 324, 25 * 13 = 325 and 53 * 6 = 318.
  // Area alone cannot tell them apart. The ring keeps the full outer edge, so there the hole has
  // to decide.
  const Case cases[] = {
      {"the mark off a whole pixel", [](Frame& f) { drawDisc(f, 331.5, 228, 10, 255); }, true},
      {"a mark 6% larger", [](Frame& f) { drawDisc(f, 331, 228, 10.6, 255); }, true},
      {"a mark 6% smaller", [](Frame& f) { drawDisc(f, 331, 228, 9.4, 255); }, true},
      {"a square pad of its area", [](Frame& f) { drawRect(f, 322, 219, 339, 236, 255); }, false},
      {"a 2:1 pad of its area", [](Frame& f) { drawRect(f, 318, 222, 342, 234, 255); }, false},
      {"a bar of its area", [](Frame& f) { drawRect(f, 300, 225, 352, 230, 255); }, false},
      {"a ring of its diameter",
       [](Frame& f) {
         drawDisc(f, 331, 228, 10, 255);
         drawDisc(f, 331, 228, 4.5, 0);
       },
       false},
      {"the mark with a sixteenth cut off",
       [](Frame& f) {
         drawDisc(f, 331, 228, 10, 255);
         drawRect(f, 339, 210, 345, 245, 0);
       },
       false},
      {"the mark with an eighth cut off",
       [](Frame& f) {
         drawDisc(f, 331, 228, 10, 255);
         drawRect(f, 338, 210, 345, 245, 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f = blankFrame();
    c.draw(f);
    analyse(f);
    // Each drawing must stay one blob, so that a 0 from verify means the shape was refused and not
    // that the mark fell into pieces.
    ASSERT_EQ(ip->getDmax(), 2);
    EXPECT_EQ(ip->verify(1000), c.found ? 1 : 0);
  }

  // Three marks: an exact one far out, one a little larger nearer the window's centre, and the
  // nearest, a pad, which is no mark.
  Frame three = blankFrame();
  drawDisc(three, 150, 100, 10, 255);
  drawDisc(three, 260, 200, 10.5, 255);
  drawRect(three, 322, 231, 339, 248, 255);
  analyse(three);
  ASSERT_EQ(ip->getDmax(), 4);
  // Distances from (320, 240) are about 220 for blob 1, 72 for blob 2 and 11 for the pad. The pad
  // is refused, so blob 2 wins although blob 1 is the exact copy.
  EXPECT_EQ(ip->verify(1000), 2);
  // A window put elsewhere expects the mark at its own centre.
  analyse(three, 128, 0, 170, 110, 300, 200);
  // This window covers columns 20..320 and rows 10..210, which leaves the pad out. Blob 1 is now
  // about 22 pixels from the centre (170, 110) and blob 2 about 127.
  EXPECT_EQ(ip->verify(1000), 1);

  // A small mark, a few pixels across, at any fraction of a pixel.
  Frame small = blankFrame();
  drawDisc(small, 200, 200, 5.5, 255);
  analyse(small);
  ASSERT_EQ(ip->fputref(1, path), 0);
  ASSERT_EQ(ip->fgetref(path), 0);
  // Shifting the centre changes which pixels a small disc covers, so the same mark comes out in
  // different pixel shapes; all nine offsets must still match.
  for (const double dx : {0.0, 0.25, 0.5})
    for (const double dy : {0.0, 0.3, 0.5}) {
      Frame f = blankFrame();
      drawDisc(f, 320 + dx, 240 + dy, 5.5, 255);
      analyse(f);
      EXPECT_EQ(ip->verify(1000), 1) << dx << ", " << dy;
    }
}

TEST_F(ImageProcessorTest, AFailedReferenceLoadLeavesNoReference) {
  Frame f = blankFrame();
  drawDisc(f, 200, 200, 5, 255);
  analyse(f);
  const auto path = dir / "R1";
  ip->fputref(1, path);
  ASSERT_EQ(ip->fgetref(path), 0);
  EXPECT_TRUE(ip->hasReference());
  // A failed load also discards the reference loaded before it, so a caller that ignores the
  // status finds nothing rather than the previous mark.
  EXPECT_EQ(ip->fgetref(dir / "missing"), uint16_t(ReferenceStatus::cannotRead));
  EXPECT_FALSE(ip->hasReference());
  EXPECT_EQ(ip->verify(1000), 0);

  // The header stays intact, but the file no longer has the length its run count calls for, hence
  // damaged and not notAReference.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
  EXPECT_EQ(ip->fgetref(path), uint16_t(ReferenceStatus::damaged));
  EXPECT_FALSE(ip->hasReference());
}

TEST_F(ImageProcessorTest, MakingAReferenceOfNoBlobOrToNowhereThrows) {
  Frame f = blankFrame();
  drawDisc(f, 200, 200, 5, 255);
  analyse(f);
  EXPECT_THROW(ip->fputref(2, dir / "x"), ImagingError);
  EXPECT_THROW(ip->fputref(0, dir / "x"), ImagingError);
  // The missing directory is not created on the way; the write fails and is reported by the
  // exception.
  EXPECT_THROW(ip->fputref(1, dir / "none" / "x"), ImagingError);
  ip->freestuff();
  // Number 1 was valid until freestuff dropped the blobs.
  EXPECT_THROW(ip->fputref(1, dir / "x"), ImagingError);
}

TEST_F(ImageProcessorTest, FreeFunctionsShareOneProcessWideState) {
  EXPECT_EQ(&imageProcessor(), &imageProcessor());
  Frame f = blankFrame();
  drawRect(f, 10, 10, 13, 13, 255);
  // The shared processor lives as long as the process, unlike the fixture's own, so this test sets
  // the table, thresholds, area and all four limits itself. It ends with memoryFree, which drops
  // the results.
  QC_INIT();
  loadFrame(f);
  freestuff();
  for (int g = 0; g < 256; ++g) setThreshold(g >= 128, int16_t(g));
  setAcmp(1);
  setX1(0);
  setX2(639);
  setY1(0);
  setY2(479);
  ASSERT_EQ(processImage(0), 0);
  EXPECT_EQ(getDmax(), 2);
  EXPECT_EQ(imageProcessor().getArea(1), 16u);
  EXPECT_EQ(getXc(1), 11.5);
  memoryFree();
  EXPECT_EQ(getDmax(), 0);
}

TEST(Ordinals, MapTheOlderProgramsNumbersToFunctions) {
  // Stops the test here if the entry is missing, since the next lines dereference the pointer.
  // Numbers without a function, such as 0 and 27, give a null pointer that callers have to check.
  ASSERT_NE(findOrdinal(65), nullptr);
  EXPECT_EQ(findOrdinal(65)->libraryName, "_QC_INIT");
  EXPECT_EQ(findOrdinal(65)->function, "QC_INIT");
  EXPECT_EQ(findOrdinal(10)->function, "get1");
  EXPECT_EQ(findOrdinal(42)->function, "prepareSearch");
  EXPECT_EQ(findOrdinal(0), nullptr);
  EXPECT_EQ(findOrdinal(27), nullptr);
}

}  // namespace
}  // namespace platform::imaging
