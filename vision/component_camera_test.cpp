// The two component analyses on parts the simulated component camera shows at known offsets and
// angles on the nozzle: the pixel centre and the image angle must give back the part's offset
// and turn with the machine's signs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/imaging/image_processor.h"
#include "sim/scene.h"
#include "vision/body_outline.h"
#include "vision/lead_row_orientation.h"
#include "vision/measuring.h"
#include "vision/vision_test_rig.h"

namespace vision {
namespace {

constexpr double kPixPerInch = 1000;
constexpr sim::Point kCamera{8.0, -3.0};
constexpr double kDegToRad = std::numbers::pi / 180;

// The nozzle over the component camera, 1,000 pixels per inch, the whole image analysed.
struct ComponentRig : testing::Rig {
  double nozzleAngle = 0;
  ComponentRig() {
    grabber.setComponentOptics({kCamera, kPixPerInch, kPixPerInch, 0});
    grabber.selectCamera(sim::FrameGrabber::kComponentCamera);
    grabber.setNozzleAngle([this] { return nozzleAngle; });
    head = kCamera;
    Tvision& v = getVpInterface()->curVision;
    v.threshold = 128;
    v.xc = 320;
    v.yc = 240;
    v.xl = 640;
    v.yl = 480;
    v.minArea = 20;
  }
  // The part on the nozzle, seen and analysed.
  void show(sim::PartOnNozzle part, sim::Point offset, double degrees) {
    part.offset = offset;
    part.angle = degrees;
    scene.setPart(part);
    ASSERT_EQ(analyze(), 0);
  }
};

// The difference of two angles in radians, folded into half a turn of symmetry `period`.
double angleError(double got, double want, double periodDegrees) {
  const double period = periodDegrees * kDegToRad;
  return std::remainder(got - want, period);
}

// Rows of lead-table sides 1 to 4 (image top, right, bottom, left at angle 0).
sim::PartOnNozzle leadedPart(double length, double width, std::array<int, 4> counts, double pitch,
                             double leadLength, double leadWidth) {
  std::vector<sim::LeadRow> rows;
  for (int row = 1; row <= 4; ++row)
    if (counts[size_t(row - 1)] > 0)
      rows.push_back(
          {sim::leadSideOfRow(row), counts[size_t(row - 1)], pitch, leadLength, leadWidth});
  return sim::makeLeadedPart(length, width, rows);
}

TcompParm component(double length, double width, std::array<int32_t, 4> counts, double nomAngle) {
  TcompParm c;
  c.nomAngle = nomAngle;
  c.pixPerInchX = kPixPerInch;
  c.pixPerInchY = kPixPerInch;
  c.pkgLength = length;
  c.pkgWidth = width;
  c.leads.leadCount = counts;
  return c;
}

struct Placement {
  double degrees;
  sim::Point offset;
};

void expectCentre(double x, double y, sim::Point offset, double yOrigin) {
  EXPECT_NEAR(x, 320 + offset.x * kPixPerInch, 0.1);
  EXPECT_NEAR(y, yOrigin + offset.y * kPixPerInch, 0.1);
}

// Offsets: parts lying square to the pixel grid sit a whole number of pixels off, turned parts
// anywhere; see SquarePartOffBetweenPixels for why.

// The nominal angle chooses which lead rows the image shows where; the part itself lies on the
// nozzle as that layout has it, within a few degrees (a part turned half-way between two
// layouts puts two rows into one band and cannot be measured this way).
TEST(ComponentCamera, QuadFlatPackOfFourTimesTen) {
  ComponentRig rig;
  const sim::PartOnNozzle qfp = leadedPart(0.28, 0.28, {10, 10, 10, 10}, 0.02, 0.03, 0.01);
  struct Case {
    double nominal;
    double turn;  // on the nozzle, degrees
    sim::Point offset;
  };
  for (const Case k : {Case{0, 0, {0, 0}}, Case{1, 1, {0.01337, -0.00712}},
                       Case{5, 5, {-0.02104, 0.01163}}, Case{45, 0.4, {0.005, 0.009}},
                       Case{46, 90.6, {-0.008, 0.004}}, Case{90, 90, {0.017, 0.002}},
                       Case{180, 180, {-0.004, -0.019}}, Case{180, 183, {0.00618, 0.01053}}}) {
    SCOPED_TRACE(::testing::Message() << k.nominal << " / " << k.turn << " degrees");
    rig.show(qfp, k.offset, k.turn);
    TcompParm c = component(0.28, 0.28, {10, 10, 10, 10}, k.nominal);
    EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
    expectCentre(c.resX, c.resY, k.offset, 240);
    EXPECT_NEAR(angleError(c.resAngle, k.turn * kDegToRad, 90), 0, 0.05 * kDegToRad);
  }
}

TEST(ComponentCamera, SmallOutlineOfTwoRows) {
  ComponentRig rig;
  const sim::PartOnNozzle soic = leadedPart(0.2, 0.15, {8, 0, 8, 0}, 0.05, 0.04, 0.017);
  for (const Placement p : {Placement{0, {0.011, 0.007}}, Placement{3, {-0.02036, 0.01311}},
                            Placement{-7, {0.00049, -0.01072}}, Placement{180, {0.009, 0.004}}}) {
    SCOPED_TRACE(::testing::Message() << p.degrees << " degrees");
    rig.show(soic, p.offset, p.degrees);
    TcompParm c = component(0.2, 0.15, {8, 0, 8, 0}, p.degrees);
    EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
    expectCentre(c.resX, c.resY, p.offset, 240);
    EXPECT_NEAR(angleError(c.resAngle, p.degrees * kDegToRad, 180), 0, 0.05 * kDegToRad);
  }
}

TEST(ComponentCamera, ThreeLeadTransistorOutline) {
  ComponentRig rig;
  // One lead on side 1, two on side 3.
  const sim::PartOnNozzle sot = leadedPart(0.16, 0.06, {1, 0, 2, 0}, 0.07, 0.02, 0.016);
  for (const sim::Point offset : {sim::Point{0, 0}, sim::Point{0.012, -0.009}}) {
    SCOPED_TRACE(::testing::Message() << offset.x << ", " << offset.y);
    rig.show(sot, offset, 0);
    TcompParm c = component(0.16, 0.06, {1, 0, 2, 0}, 0);
    EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
    EXPECT_NEAR(c.resX, 320 + offset.x * kPixPerInch, 0.1);
    EXPECT_NEAR(c.resY, 240 + offset.y * kPixPerInch, 0.1);
    EXPECT_NEAR(c.resAngle, 0, 0.05 * kDegToRad);
  }
}

TEST(ComponentCamera, TwoTerminalChip) {
  ComponentRig rig;
  const sim::PartOnNozzle chip = sim::makeTwoTerminalPart(0.12, 0.06, 0.03);
  for (const Placement p : {Placement{0, {0.01, -0.02}}, Placement{4, {-0.01352, 0.00671}},
                            Placement{-11, {0.00214, 0.01788}}, Placement{90, {0.001, -0.002}}}) {
    SCOPED_TRACE(::testing::Message() << p.degrees << " degrees");
    rig.show(chip, p.offset, p.degrees);
    TbodyResult r;
    ProcessComponent({0, 0, 639, 479}, r);
    ASSERT_EQ(r.blobCount, 2);
    expectCentre(r.bodyX, r.bodyY, p.offset, 239.5);  // no half pixel added here
    EXPECT_NEAR(angleError(r.bodyAngle, p.degrees * kDegToRad, 180), 0, 0.05 * kDegToRad);
  }
}

TEST(ComponentCamera, TurnedBody) {
  ComponentRig rig;
  const sim::PartOnNozzle body = sim::makeLeadedPart(0.2, 0.1, {}, 230);
  for (const Placement p : {Placement{0, {0.004, -0.006}}, Placement{5, {0.01019, 0.02094}},
                            Placement{-8, {-0.01577, 0.00033}}}) {
    SCOPED_TRACE(::testing::Message() << p.degrees << " degrees");
    rig.show(body, p.offset, p.degrees);
    TbodyResult r;
    ProcessComponent({0, 0, 639, 479}, r);
    ASSERT_EQ(r.blobCount, 1);
    expectCentre(r.bodyX, r.bodyY, p.offset, 239.5);
    EXPECT_NEAR(r.bodyAngle, p.degrees * kDegToRad, 0.05 * kDegToRad);
  }
}

// The run's turn of a measurement into a nozzle correction: the offset from the image centre
// over the scale, with the reference mark "FP1" in the same frame taken as the origin.
TEST(ComponentCamera, OffsetRoundTripThroughTheReferenceMark) {
  ComponentRig rig;
  rig.scene.addComponentMark(sim::fineReferenceMark({-0.18, 0.15}, 0.03));
  const sim::PartOnNozzle qfp = leadedPart(0.2, 0.2, {6, 6, 6, 6}, 0.025, 0.03, 0.012);
  const sim::Point offset{0.0123, -0.0087};
  rig.show(qfp, offset, 2);
  TcompParm c = component(0.2, 0.2, {6, 6, 6, 6}, 2);
  ASSERT_EQ(componentOrentation2(c), kLeadRowsOk);
  EXPECT_NEAR((c.resX - 320) / kPixPerInch, offset.x, 0.0001);
  EXPECT_NEAR((c.resY - 240) / kPixPerInch, offset.y, 0.0001);
  EXPECT_NEAR(c.resAngle, 2 * kDegToRad, 0.05 * kDegToRad);
  // The mark is a blob of its own, seen where the mirrored view puts it.
  bool seen = false;
  for (int b = 1; b < platform::imaging::getDmax(); ++b)
    if (std::abs(platform::imaging::getXc(b) - (320 - 180)) < 0.1 &&
        std::abs(platform::imaging::getYc(b) - (239.5 + 150)) < 0.1)
      seen = true;
  EXPECT_TRUE(seen);
}

TEST(ComponentCamera, NoiseAndDistortionKeepTheFitClose) {
  ComponentRig rig;
  sim::SceneLook look;
  look.noiseSigma = 6;
  rig.scene.setLook(look);
  sim::ComponentCameraOptics optics{kCamera, kPixPerInch, kPixPerInch, 0};
  optics.distortion = 0.002;
  rig.grabber.setComponentOptics(optics);
  const sim::PartOnNozzle qfp = leadedPart(0.28, 0.28, {10, 10, 10, 10}, 0.02, 0.03, 0.01);
  rig.show(qfp, {0.01017, 0.00533}, 3);
  TcompParm c = component(0.28, 0.28, {10, 10, 10, 10}, 3);
  EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
  const sim::Point expected =
      sim::componentPixel(optics, {kCamera.x + 0.01017, kCamera.y + 0.00533});
  EXPECT_NEAR(c.resX, expected.x, 0.3);
  EXPECT_NEAR(c.resY, expected.y + 0.5, 0.3);
  EXPECT_NEAR(c.resAngle, 3 * kDegToRad, 0.2 * kDegToRad);
}

// A window that cuts the lead tips gives no centre: the cut tips would pull it towards the
// window's middle. Fewer blobs than leads is a failure code too.
TEST(ComponentCamera, LeadsCutByTheWindowOrMissingGiveNoResult) {
  ComponentRig rig;
  const sim::PartOnNozzle soic = leadedPart(0.193, 0.154, {0, 4, 0, 4}, 0.05, 0.041, 0.017);
  TcompParm c = component(0.193, 0.154, {0, 4, 0, 4}, 0);
  // The whole part inside the window.
  rig.show(soic, {0.01, 0.004}, 1.5);
  ASSERT_EQ(componentOrentation2(c), kLeadRowsOk);
  expectCentre(c.resX, c.resY, {0.01, 0.004}, 240);
  // A window 220 pixels wide: the lead tips (137 pixels either side) are cut.
  Tvision& v = getVpInterface()->curVision;
  v.xl = 220;
  rig.show(soic, {0.01, 0.004}, 1.5);
  EXPECT_EQ(componentOrentation2(c), kLeadsNotWhole);
  EXPECT_EQ(c.resX, 0);
  EXPECT_EQ(c.resY, 0);
  // The image's own edge cuts as well.
  v.xl = 640;
  rig.show(soic, {0.19, 0.0}, 0);
  EXPECT_EQ(componentOrentation2(c), kLeadsNotWhole);
  // A package with more leads than the image shows blobs: both rows short, a failure code.
  rig.show(soic, {0.0, 0.0}, 0);
  TcompParm more = component(0.193, 0.154, {0, 6, 0, 6}, 0);
  EXPECT_EQ(componentOrentation2(more), kLeftRowMismatch + kRightRowMismatch);
}

// The analysis sees thresholded pixels: every edge of a part lying square to the grid snaps to
// the same pixel phase, so between two whole pixels its centre is off by up to half a pixel.
// Turned a degree or more, the edges cross the grid at every phase and the error averages out.
TEST(ComponentCamera, SquarePartOffBetweenPixels) {
  ComponentRig rig;
  const sim::PartOnNozzle qfp = leadedPart(0.28, 0.28, {10, 10, 10, 10}, 0.02, 0.03, 0.01);
  const sim::Point offset{0.00437, -0.00771};
  for (const double turn : {0.0, 1.5}) {
    SCOPED_TRACE(turn);
    rig.show(qfp, offset, turn);
    TcompParm c = component(0.28, 0.28, {10, 10, 10, 10}, 0);
    ASSERT_EQ(componentOrentation2(c), kLeadRowsOk);
    const double tolerance = turn == 0 ? 0.5 : 0.1;
    EXPECT_NEAR(c.resX, 320 + offset.x * kPixPerInch, tolerance);
    EXPECT_NEAR(c.resY, 240 + offset.y * kPixPerInch, tolerance);
  }
}

// Two terminals beside a dark body, the part nearly square to the image: the turn comes from the
// terminals' centres to within 0.05 degrees, which a terminal's pixels along the body, weighed
// over the background instead of the body, would spoil by a tenth of a degree and more.
TEST(TwoTerminals, ASmallTurnIsMeasuredWithinFiveHundredthsOfADegree) {
  ComponentRig rig;
  for (const double degrees : {0.0, 0.3, -0.4, 0.6, 1.1, 90.4, 89.6, 179.7})
    for (const sim::Point offset : {sim::Point{0, 0}, sim::Point{0.0013, -0.0021}}) {
      SCOPED_TRACE(::testing::Message() << degrees << " degrees, " << offset.x << " in off");
      rig.show(sim::makeTwoTerminalPart(0.106, 0.063, 0.106 * 0.2), offset, degrees);
      TbodyResult r;
      ProcessComponent({0, 0, 640, 480}, r);
      ASSERT_EQ(r.blobCount, 2);
      EXPECT_LT(std::fabs(angleError(r.bodyAngle, degrees * kDegToRad, 180)), 0.05 * kDegToRad);
    }
}

}  // namespace
}  // namespace vision
