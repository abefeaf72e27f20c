/*
 * Runs the measuring functions on a simulated scene whose marks have known places, sizes and grey
 * levels, so the expected pixels and inches follow by arithmetic. A measuring test places marks,
 * moves the head, copies a row into curVision and then measures; the order matters because the
 * functions read curVision and not an argument. With the rig's usual optics 0.01 inch is 10
 * pixels, and a mark appears at its own position minus the head's. The last analysis, the
 * reference status and the image buffers outlive a call, and several tests check what one call
 * leaves for the next.
 */
#include "vision/measuring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/imaging/image_processor.h"
#include "vision/frame_grabber.h"
#include "vision/vision_test_rig.h"

namespace vision {
namespace {

using testing::Rig;
using testing::Row;

// Away from the origin and with x and y unlike, so a result that is only an offset, or has its
// axes exchanged, cannot pass for the mark's position.
const sim::Point kMark{4.0, 3.0};
const Row kG1{"G1", "Global 1", "G1.REF"};

// The rig with a bright round mark at kMark and the reference taught on it.
struct MarkRig : Rig {
  // The order counts: the mark must be in the scene and the head over it before teach makes the
  // reference from what the camera sees.
  MarkRig() {
    scene.addMark({sim::MarkKind::boardFiducial, kMark, 0.04, 220});
    head = kMark;
    teach(kG1);
  }
};

TEST(GetCenter, HeadAtAKnownOffsetGivesTheMarkPosition) {
  MarkRig rig;
  // The largest shift is 50 pixels; with the mark's radius of 20 it reaches 70 pixels from the
  // centre, inside the window's 100.
  for (const sim::Point off : {sim::Point{0, 0}, sim::Point{0.0123, -0.0071},
                               sim::Point{-0.05, 0.031}, sim::Point{0.0005, 0.0495}}) {
    SCOPED_TRACE(::testing::Message() << off.x << ", " << off.y);
    rig.head = {kMark.x + off.x, kMark.y + off.y};
    getVpInterface()->curVision = rig.row(kG1);
    // getCenter adds to what it is given, so starting from the head's position yields the mark's.
    // With the head 0.0123 too far right, the mark is seen 12.3 pixels left and -0.0123 is added.
    double x = rig.head.x;
    double y = rig.head.y;
    getCenter(x, y);
    EXPECT_NEAR(x, kMark.x, 0.0002);
    EXPECT_NEAR(y, kMark.y, 0.0002);
    // getCenter leaves the window to be redrawn; the flag stays set until showCur below.
    EXPECT_TRUE(cursorDirty());
  }
  showCur();
  EXPECT_FALSE(cursorDirty());
}

TEST(GetCenter, ScaleOfTheInterfaceRecordIsUsed) {
  MarkRig rig;
  rig.head = {kMark.x - 0.05, kMark.y + 0.02};  // mark 50 px right, 20 px down
  // The camera still draws 1000 pixels per inch; only the divisor changes. The 50 pixels therefore
  // become 50 / 500 = 0.1 inch, and the 20 pixels down become -20 / 2000 = -0.01.
  getVpInterface()->fidPixPerInchX = 500;       // the library's idea of the scale only
  getVpInterface()->fidPixPerInchY = 2000;
  double x = 0, y = 0;
  getCenter(x, y);
  EXPECT_NEAR(x, 50.0 / 500, 0.0004);
  EXPECT_NEAR(y, -20.0 / 2000, 0.0001);
}

// Every failure is a VisionError and leaves the caller's position alone.
TEST(GetCenter, FailuresRaiseAndLeaveThePositionUnchanged) {
  struct Case {
    const char* what;
    void (*arrange)(MarkRig&);
  };
  const Case cases[] = {
      {"mark missing", [](MarkRig& r) { r.scene.clearMarks(); }},
      {"mark outside the window",
       [](MarkRig& r) {
         // The mark appears 200 pixels left of the centre: still in the image, but beyond the
         // window's 100 pixels even with its radius of 20.
         r.head = {kMark.x + 0.2, kMark.y};
       }},
      {"window outside the image", [](MarkRig&) { getVpInterface()->curVision.xc = -1000; }},
      {"threshold above every pixel",
       [](MarkRig&) { getVpInterface()->curVision.threshold = 256; }},
      {"zero scale", [](MarkRig&) { getVpInterface()->fidPixPerInchX = 0; }},
      {"reference file missing", [](MarkRig&) { getVpInterface()->curVision.fileName = "G2.REF"; }},
      {"FNAME climbing out", [](MarkRig&) { getVpInterface()->curVision.fileName = "../G1.REF"; }},
      {"FNAME absolute", [](MarkRig&) { getVpInterface()->curVision.fileName = "/etc/passwd"; }},
      {"FNAME with a Windows folder",
       [](MarkRig&) { getVpInterface()->curVision.fileName = "sub\\G1.REF"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, so that a cleared scene or a spoilt scale does not reach the next
    // one. The row is set before arrange because several cases alter single fields of curVision.
    MarkRig rig;
    getVpInterface()->curVision = rig.row(kG1);
    c.arrange(rig);
    // Start values unlike zero and unlike the mark's position, so that a partial update or a reset
    // before the throw would show.
    double x = 1.25, y = -2.5;
    EXPECT_THROW(getCenter(x, y), VisionError);
    EXPECT_EQ(x, 1.25);
    EXPECT_EQ(y, -2.5);
  }
}

TEST(GetCenter, PolarityOfTheMeasuredRowIsApplied) {
  Rig rig;
  sim::SceneLook look;
  look.tableBrightness = 210;
  rig.scene.setLook(look);
  rig.scene.addMark({sim::MarkKind::boardFiducial, kMark, 0.04, 20});  // dark on bright
  rig.head = kMark;
  // Only the polarity differs from kG1; the file name is the same, so the reference taught here
  // replaces the one a normal row would use.
  Row inverted = kG1;
  inverted.polarity = 1;
  rig.teach(inverted);

  // A row of normal video goes live first and leaves its look-up table behind.
  getVpInterface()->curVision = rig.row(kG1);
  // Going live applies curVision's polarity to the grabber, which getCenter must then replace with
  // that of the inverted row.
  LiveVideo(0);

  rig.head = {kMark.x + 0.01, kMark.y - 0.02};
  getVpInterface()->curVision = rig.row(inverted);
  double x = rig.head.x, y = rig.head.y;
  getCenter(x, y);
  EXPECT_NEAR(x, kMark.x, 0.0002);
  EXPECT_NEAR(y, kMark.y, 0.0002);

  // The same scene measured as normal video sees the table, not the mark.
  getVpInterface()->curVision = rig.row(kG1);
  // The reference exists and loads, so the throw comes from the measurement and not from a missing
  // file.
  getVpInterface()->curVision.fileName = inverted.file;
  EXPECT_THROW(getCenter(x, y), VisionError);
}

TEST(GetPixelCenter, RawPixelsWithHalfAPixelOrNothing) {
  MarkRig rig;
  rig.head = {kMark.x - 0.030, kMark.y + 0.010};  // mark at x 350, y 249.5
  getVpInterface()->curVision = rig.row(kG1);
  TpixelCenter r;
  getPixelCenter(true, r);
  EXPECT_NEAR(r.pixX, 350.0, 0.2);
  // The blob's own y centre is 249.5; the half pixel added by the function makes it 250.
  EXPECT_NEAR(r.pixY, 250.0, 0.2);
  EXPECT_EQ(r.blob, 1);

  rig.scene.clearMarks();
  // Filled with other values first, to prove that a miss writes zeros and does not just leave the
  // record alone.
  r = {1, 2, 3};
  getPixelCenter(true, r);
  EXPECT_EQ(r.pixX, 0);
  EXPECT_EQ(r.pixY, 0);
  EXPECT_EQ(r.blob, 0);

  // There is no mark to match either, yet a reference that cannot be loaded raises instead of
  // giving zeros.
  getVpInterface()->curVision.fileName = "nothere.ref";
  EXPECT_THROW(getPixelCenter(false, r), VisionError);
}

TEST(GetTargetCenter, LargestBlobFirstOfEqualsAndNothingWithoutBlobs) {
  Rig rig;
  rig.head = {0, 0};
  rig.scene.addMark({sim::MarkKind::other, {-0.05, 0.05}, 0.03, 220});
  rig.scene.addMark({sim::MarkKind::other, {0.05, -0.05}, 0.03, 220});  // same size, lower down
  getVpInterface()->curVision = rig.row(kG1);
  // The two marks have equal areas, about 707 pixels each (radius 15); the one higher in the image
  // is found first and a later equal does not displace it.
  double x = 0, y = 0, area = 0;
  getTargetCenter(x, y, area);
  EXPECT_NEAR(x, -50, 0.2);
  EXPECT_NEAR(y, 50, 0.2);
  EXPECT_GT(area, 600);

  // A diameter of 50 pixels gives an area of about 1963, so this mark wins although it was added
  // last and lies below the first.
  rig.scene.addMark({sim::MarkKind::other, {0.05, 0.0}, 0.05, 220});
  getTargetCenter(x, y, area);
  EXPECT_NEAR(x, 50, 0.2);
  EXPECT_NEAR(y, 0, 0.2);

  rig.scene.clearMarks();
  getTargetCenter(x, y, area);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(area, 0);
}

// A target cut by the inspection window (200 x 200 pixels at 1000 pixels per inch) is no
// measurement: its centre would be pulled inwards and its area cut short.
TEST(GetTargetCenter, TargetTouchingTheWindowEdgeIsAFailedMeasurement) {
  struct Case {
    sim::Point at;
    double diameter;
    bool fails;
  };
  // The window reaches 100 pixels from the centre and the 0.15 target has a radius of 75. Shifted
  // by 20 it ends at 95 and is measured; shifted by 30 it would end at 105 and is cut. The 0.25
  // target, radius 125, is cut on all sides.
  for (const Case c : {Case{{0, 0}, 0.15, false}, Case{{0.02, -0.01}, 0.15, false},
                       Case{{0.03, 0}, 0.15, true}, Case{{0, -0.03}, 0.15, true},
                       Case{{0, 0}, 0.25, true}}) {
    SCOPED_TRACE(::testing::Message() << c.at.x << ", " << c.at.y << " d " << c.diameter);
    Rig rig;
    rig.head = {0, 0};
    rig.scene.addMark({sim::MarkKind::other, c.at, c.diameter, 220});
    getVpInterface()->curVision = rig.row(kG1);
    double x = 7, y = 7, area = 7;
    if (c.fails) {
      // Caught by hand because the text is checked too, not just the exception's type.
      try {
        getTargetCenter(x, y, area);
        ADD_FAILURE() << "measured";
      } catch (const VisionError& e) {
        EXPECT_STREQ(e.what(), kTargetOnWindowEdge);
      }
    } else {
      getTargetCenter(x, y, area);
      EXPECT_NEAR(x, c.at.x * 1000, 0.2);
      EXPECT_NEAR(y, c.at.y * 1000, 0.2);
      EXPECT_NEAR(area, 3.14159 * 75 * 75, 60);
    }
  }
}

// A round target seen through unequal scales: its spreads give each axis its radius in pixels
// (a disc of radius r has a spread of r^2 / 4 along any line) to a tenth of a percent, wherever
// its edge falls within a pixel; after a measurement that found nothing there is no spread.
TEST(GetTargetCenter, SpreadOfTheMeasuredTargetGivesEachAxisItsScale) {
  struct Case {
    double ppiX, ppiY;
  };
  for (const Case c : {Case{1000, 1000}, Case{487.5, 509}, Case{1040, 960}}) {
    SCOPED_TRACE(::testing::Message() << c.ppiX << " x " << c.ppiY);
    Rig rig;
    // Changes the simulated camera itself, not the scales in the interface record; the spread is
    // in pixels and needs no scale.
    rig.grabber.setFiducialOptics({{0, 0}, c.ppiX, c.ppiY, 0});
    rig.head = {0, 0};
    const double radius = 0.06;
    rig.scene.addMark({sim::MarkKind::other, {0.01, -0.02}, 2 * radius, 220});
    rig.scene.addMark({sim::MarkKind::other, {-0.07, 0.07}, 0.02, 220});  // a smaller blob
    getVpInterface()->curVision = rig.row(kG1);
    double x = 0, y = 0, area = 0;
    getTargetCenter(x, y, area);
    double xx = 0, yy = 0;
    ASSERT_TRUE(getTargetSpread(xx, yy));
    // The spread is r * r / 4, so twice its root is the radius in pixels, and dividing by the
    // radius in inches gives the scale. At 487.5 the radius is 29.25 pixels, the spread about
    // 213.9, and 29.25 / 0.06 = 487.5 again.
    EXPECT_NEAR(2 * std::sqrt(xx) / radius, c.ppiX, c.ppiX * 0.001);
    EXPECT_NEAR(2 * std::sqrt(yy) / radius, c.ppiY, c.ppiY * 0.001);
    rig.scene.clearMarks();
    // A measurement without blobs does not raise, but it must discard the earlier blob, or the
    // spread of a target no longer there would be returned.
    getTargetCenter(x, y, area);
    EXPECT_FALSE(getTargetSpread(xx, yy));
  }
}

TEST(MeasureFiducialCenter, MatchMissAndMissingReference) {
  MarkRig rig;
  rig.head = {kMark.x + 0.02, kMark.y};
  getVpInterface()->curVision = rig.row(kG1);
  PixelPoint pt;
  double area = 0;
  ASSERT_TRUE(measureFiducialCenter(pt, area));
  // The head is 20 pixels right of the mark, so the mark lies 20 pixels left of the image centre.
  EXPECT_NEAR(pt.x, -20, 0.2);
  EXPECT_NEAR(pt.y, 0, 0.2);
  EXPECT_GT(area, 1000);

  rig.scene.clearMarks();
  EXPECT_FALSE(measureFiducialCenter(pt, area));
  EXPECT_EQ(pt.x, 0);
  EXPECT_EQ(area, 0);

  getVpInterface()->curVision.fileName = "nothere.ref";
  EXPECT_THROW(measureFiducialCenter(pt, area), VisionError);
  EXPECT_NE(referenceLoadStatus(), 0);
  // Reports from the status the failed load above has kept.
  verifyFiducialMark("nothere.ref");
  ASSERT_FALSE(rig.messages.empty());
  EXPECT_EQ(rig.messages.back(), "Fiducial File nothere.ref is not found");

  // A failed analysis is reported, yet the reference is loaded: a present one gives false, a
  // missing one raises.
  rig.scene.addMark({sim::MarkKind::boardFiducial, kMark, 0.04, 220});
  getVpInterface()->curVision = rig.row(kG1);
  getVpInterface()->curVision.xc = 5000;
  const std::size_t before = rig.messages.size();
  EXPECT_FALSE(measureFiducialCenter(pt, area));
  EXPECT_EQ(rig.messages.size(), before + 1);
  // The status was not 0 after the missing file above, so 0 here proves that the reference was
  // loaded although the analysis had failed.
  EXPECT_EQ(referenceLoadStatus(), 0);
  getVpInterface()->curVision.fileName = "nothere.ref";
  EXPECT_THROW(measureFiducialCenter(pt, area), VisionError);
}

TEST(GetCenter, ARefusedReferenceNameIsAFailedLoad) {
  MarkRig rig;
  getVpInterface()->curVision = rig.row(kG1);
  double x = 0, y = 0;
  getCenter(x, y);
  ASSERT_EQ(referenceLoadStatus(), 0);
  // The earlier good load left status 0. A name refused before any file is opened must still
  // replace it, or verifyFiducialMark would work from the old success.
  getVpInterface()->curVision.fileName = "../G1.REF";
  EXPECT_THROW(getCenter(x, y), VisionError);
  EXPECT_NE(referenceLoadStatus(), 0);
}

TEST(Analyze2, FailedAnalysisReportsAndGivesMinusOne) {
  Rig rig;
  getVpInterface()->curVision = rig.row(kG1);
  getVpInterface()->curVision.xc = 5000;
  EXPECT_EQ(analyze(), -1);
  ASSERT_EQ(rig.messages.size(), 1u);
  EXPECT_EQ(rig.messages[0],
            "Image Processing Error\nEither the inspection window has not been set or\nthe "
            "threshold is set to low.");
  EXPECT_EQ(platform::imaging::getDmax(), 0);
}

TEST(Analyze2, WindowOfOddWidthCoversTheCentreAndTwoEachSide) {
  Rig rig;
  rig.scene.addMark({sim::MarkKind::other, {0, 0}, 0.1, 220});  // fills the window
  getVpInterface()->curVision = rig.row(kG1);
  getVpInterface()->curVision.xl = 5;
  getVpInterface()->curVision.yl = 5;
  // With no minimum area, the small blob of 25 pixels is not dropped.
  getVpInterface()->curVision.minArea = 0;
  ASSERT_EQ(analyze(), 0);
  // getDmax is the blob count plus one, so 2 means a single blob, numbered 1.
  ASSERT_EQ(platform::imaging::getDmax(), 2);
  EXPECT_EQ(platform::imaging::getArea(1), 25u);
  EXPECT_EQ(platform::imaging::getXc(1), 320.0);
  // Columns 318 to 322 and rows 238 to 242 are symmetrical about the centre. This is the raw y
  // centre, without the half pixel the measuring functions add.
  EXPECT_EQ(platform::imaging::getYc(1), 240.0);
}

TEST(PickBlobAtCursor, RunsUnderTheMouseThroughTheTransform) {
  MarkRig rig;
  rig.head = kMark;
  getVpInterface()->curVision = rig.row(kG1);
  ASSERT_EQ(analyze(), 0);
  DisplayTransform none;
  // A scale of zero cannot be turned back into an image pixel.
  EXPECT_EQ(pickBlobAtCursor(none, 320, 240), -1);  // before any zoom nothing is picked
  DisplayTransform oneToOne{1, 1, 0, 0};
  EXPECT_EQ(pickBlobAtCursor(oneToOne, 320, 239), 1);
  EXPECT_EQ(pickBlobAtCursor(oneToOne, 100, 100), -1);
}

TEST(ShowBlobsOnly, TheBlobsOfTheImageBufferShownFromTheDisplayBuffer) {
  MarkRig rig;
  rig.head = kMark;
  getVpInterface()->curVision = rig.row(kG1);
  ASSERT_EQ(analyze(), 0);
  const auto image = imagePixels();
  // Values run from 1 to 251 and are never 0, so a black pixel in the result can only be one that
  // was not copied. The period does not divide the row length, so a copy shifted by a row shows as
  // well. The blobs remain those of the analysis above.
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = uint8_t(k % 251 + 1);
  std::vector<uint8_t> shown;
  int width = 0, lines = 0;
  setImageDisplay([&](std::span<const uint8_t> p, int w, int l) {
    shown.assign(p.begin(), p.end());
    width = w;
    lines = l;
  });
  showBlobsOnly();
  std::vector<uint8_t> expected(kImagePixels);
  composeBlobsOnly(image, std::span<uint8_t, kImagePixels>(expected.data(), kImagePixels));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(lines, 480);
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), displayPixels().begin()));
  EXPECT_EQ(shown.front(), 0);                  // far from the mark: black
  EXPECT_EQ(shown[240 * 640 + 320], image[240 * 640 + 320]);  // on it: the image
  EXPECT_EQ(greyPalette()[0x80], 0xFF808080u);

  // Without an analysis nothing is shown.
  platform::imaging::freestuff();
  shown.clear();
  showBlobsOnly();
  EXPECT_TRUE(shown.empty());
  // The display function refers to local variables and must be removed before they go out of
  // scope.
  setImageDisplay({});
}

TEST(DrawBlobRuns, EveryRunOfTheBlobInItsColour) {
  MarkRig rig;
  rig.head = kMark;
  getVpInterface()->curVision = rig.row(kG1);
  ASSERT_EQ(analyze(), 0);
  struct Line {
    int x0, y, x1;
    uint32_t colour;
  };
  std::vector<Line> drawn;
  setRunPen([&](int x0, int y, int x1, uint32_t colour) { drawn.push_back({x0, y, x1, colour}); });
  platform::imaging::RunTable runs;
  const int count = platform::imaging::get1(1, runs);
  // drawBlobRuns draws nothing for a blob with fewer than two runs.
  ASSERT_GE(count, 2);
  drawBlobRuns(1, 0xFF0000);
  ASSERT_EQ(drawn.size(), std::size_t(count));
  EXPECT_EQ(drawn[0].x0, runs.x[0]);
  EXPECT_EQ(drawn[0].y, runs.y[0]);
  // The line ends at start plus length, one past the run's last pixel.
  EXPECT_EQ(drawn[0].x1, runs.x[0] + runs.length[0]);
  EXPECT_EQ(drawn[0].colour, 0xFF0000u);
  drawn.clear();
  drawBlobRuns(99, 0xFF0000);  // no such blob: no runs
  EXPECT_TRUE(drawn.empty());
  setRunPen({});
}

TEST(ImageHeader, SetHeaderWithOneRecordExchangesIt) {
  ImageHeader a{};
  a.fill(7);
  ImageHeader b{};
  VPsetHeader(a, b);  // current := 7s
  ImageHeader c{};
  c.fill(9);
  // The same record is both source and destination: its 9s must be taken before the previous
  // header, the 7s, is written over it.
  VPsetHeader(c, c);
  EXPECT_EQ(c, a);
  ImageHeader now{};
  VPReadHeader(now);
  EXPECT_EQ(now[0], 9);
  EXPECT_EQ(now[715], 9);
}

}  // namespace
}  // namespace vision
