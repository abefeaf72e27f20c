#include "sim/scene_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using sim::Frame;
using sim::Point;

// Centroid of the frame weighted by each pixel's excess over the background.
Point weightedCentroid(const Frame& f, double background) {
  double sw = 0, sx = 0, sy = 0;
  for (int j = 0; j < sim::kFrameHeight; ++j)
    for (int i = 0; i < sim::kFrameWidth; ++i) {
      const double w = f[size_t(j) * sim::kFrameWidth + size_t(i)] - background;
      sw += w;
      sx += w * i;
      sy += w * j;
    }
  return {sx / sw, sy / sw};
}

TEST(EllipseCoverage, SumsToTheExactArea) {
  struct Case {
    double cx, cy, rx, ry;
  } cases[] = {{100, 100, 10, 10},
               {100.5, 99.5, 10, 10},
               {200.37, 150.81, 7.3, 7.3},
               {300.2, 200.7, 12, 5.5},
               {50, 50, 0.3, 0.3}};
  for (const Case& c : cases) {
    double area = 0;
    for (int j = 0; j < 300; ++j)
      for (int i = 0; i < 400; ++i) area += sim::ellipseCoverage(c.cx, c.cy, c.rx, c.ry, i, j);
    EXPECT_NEAR(area, std::numbers::pi * c.rx * c.ry, 1e-9) << c.cx << "," << c.cy;
  }
  EXPECT_DOUBLE_EQ(sim::ellipseCoverage(100, 100, 10, 10, 100, 100), 1.0);
  EXPECT_DOUBLE_EQ(sim::ellipseCoverage(100, 100, 10, 10, 120, 100), 0.0);
}

TEST(FiducialView, MarkCentroidLandsOnTheSubPixelCentre) {
  sim::SceneSnapshot scene;
  const Point mark{3.0, 2.0};
  scene.marks.push_back({sim::MarkKind::boardFiducial, mark, 0.04, 220});
  struct Case {
    Point head;
    double ppiX, ppiY;
  } cases[] = {
      {{3.0, 2.0}, 1000, 1000},        // centred: (320, 239.5)
      {{3.0005, 1.9995}, 1000, 1000},  // half pixels
      {{2.9123, 2.0377}, 1000, 1000},  // arbitrary sub-pixel offsets
      {{3.1, 1.95}, 987.6, 1003.2},    // unequal scales: an ellipse
      {{3.2799, 2.2051}, 1000, 1000},  // near the image corner, still whole
  };
  const sim::FiducialCameraOptics base{{0.25, -0.125}, 1000, 1000, 0};
  for (const Case& c : cases) {
    sim::FiducialCameraOptics optics = base;
    optics.pixPerInchX = c.ppiX;
    optics.pixPerInchY = c.ppiY;
    const Point head{c.head.x + optics.camOff.x, c.head.y + optics.camOff.y};
    Frame f;
    sim::renderFiducialView(scene, optics, head, 0, f);
    const double ex = mark.x + optics.camOff.x - head.x, ey = mark.y + optics.camOff.y - head.y;
    const Point expected{320 + ex * c.ppiX, 239.5 - ey * c.ppiY};
    const Point got = weightedCentroid(f, scene.look.tableBrightness);
    EXPECT_NEAR(got.x, expected.x, 0.01) << c.head.x << "," << c.head.y;
    EXPECT_NEAR(got.y, expected.y, 0.01) << c.head.x << "," << c.head.y;
    const Point mapped = sim::fiducialPixel(optics, head, mark);
    EXPECT_NEAR(mapped.x, expected.x, 1e-9);
    EXPECT_NEAR(mapped.y, expected.y, 1e-9);
  }
}

TEST(FiducialView, MarksOutOfViewLeaveTheTableAndEdgesAreClipped) {
  sim::SceneSnapshot scene;
  scene.marks.push_back({sim::MarkKind::rejectMark, {5.0, 5.0}, 0.05, 200});
  scene.marks.push_back({sim::MarkKind::decoy, {0.0, 0.0}, 0.05, 200, sim::MarkShape::square});
  const sim::FiducialCameraOptics optics{{0, 0}, 1000, 1000, 0};
  Frame f;
  sim::renderFiducialView(scene, optics, {-10, -10}, 0, f);
  for (uint8_t p : f) ASSERT_EQ(p, scene.look.tableBrightness);

  // A square half out of the left edge: drawn up to the edge, nothing wraps round.
  sim::renderFiducialView(scene, optics, {0.32, 0}, 0, f);
  EXPECT_EQ(f[240 * 640 + 0], 200);
  EXPECT_EQ(f[240 * 640 + 30], scene.look.tableBrightness);
  EXPECT_EQ(f[240 * 640 + 639], scene.look.tableBrightness);
}

// The nearly round pads are drawn with the round mark's area, centred where they lie, whatever
// their turn; a shadow and a gradient darken the picture where they say.
TEST(FiducialView, PadsOfAMarksAreaAndUnevenLight) {
  const sim::FiducialCameraOptics optics{{0, 0}, 1000, 1000, 0};
  auto brightness = [](const Frame& f, uint8_t table) {
    double sum = 0;
    for (uint8_t p : f) sum += p - table;
    return sum;
  };
  sim::SceneSnapshot scene;
  scene.marks.push_back({sim::MarkKind::decoy, {0.01, -0.02}, 0.04, 200});
  Frame f;
  sim::renderFiducialView(scene, optics, {0, 0}, 0, f);
  const double round = brightness(f, scene.look.tableBrightness);
  for (const sim::MarkShape shape :
       {sim::MarkShape::octagon, sim::MarkShape::hexagon, sim::MarkShape::roundedSquare}) {
    for (const double angle : {0.0, 13.0}) {
      scene.marks[0].shape = shape;
      scene.marks[0].angle = angle;
      sim::renderFiducialView(scene, optics, {0, 0}, 0, f);
      EXPECT_NEAR(brightness(f, scene.look.tableBrightness), round, round * 0.005);
      const Point c = weightedCentroid(f, scene.look.tableBrightness);
      EXPECT_NEAR(c.x, 330, 0.01);
      EXPECT_NEAR(c.y, 259.5, 0.01);
    }
  }
  sim::SceneSnapshot dim;
  dim.look.lightFalloff = 0.1;
  dim.look.shadowDepth = 0.5;
  dim.look.shadowX = 400;
  sim::renderFiducialView(dim, optics, {0, 0}, 0, f);
  EXPECT_EQ(f[240 * 640 + 320], 40);
  EXPECT_EQ(f[240 * 640 + 120], 48);  // 200 pixels left: 20 % more light
  EXPECT_EQ(f[240 * 640 + 420], 18);  // 100 pixels right and in the shadow: 0.9 x 0.5
}

// A lens that draws in towards its edge (negative distortion) must not fold what lies far away
// back into the picture: a part in its pocket 15.85 in off, or a mark just where the distortion
// would have turned back onto the centre, is not seen; the mapping keeps growing outwards.
TEST(FiducialView, FarObjectsAreNotFoldedIntoThePicture) {
  sim::FiducialCameraOptics optics{{0, 0}, 1000, 1000, 0};
  optics.distortion = -0.002;
  // Without a field the stretch 1 - 0.002 (d / 320)^2 is 0 at 7.155 in: drawn on the centre.
  for (const double far : {7.155, 15.85, 20.0}) {
    SCOPED_TRACE(far);
    sim::SceneSnapshot scene;
    scene.marks.push_back({sim::MarkKind::decoy, {far, 0.0}, 0.1, 200});
    scene.tableShapes.push_back({{0.0, -far}, 0.2, 0.15, 0, 200});
    Frame f;
    sim::renderFiducialView(scene, optics, {0, 0}, 0, f);
    for (uint8_t p : f) ASSERT_EQ(p, scene.look.tableBrightness);
  }
  double last = 0;
  for (double d = 0.05; d < 25; d += 0.05) {
    const double r = sim::fiducialPixel(optics, {0, 0}, {d, 0}).x - 320;
    ASSERT_GT(r, last) << d;
    last = r;
  }
}

TEST(FiducialView, TableShapesAreTurnedRectanglesUnderTheMarks) {
  // A dark pocket holding a bright part, both turned 30 degrees, with a mark beside them.
  sim::SceneSnapshot scene;
  const Point pocket{4.0, -2.0};
  scene.tableShapes.push_back({pocket, 0.2, 0.1, 30, 10});
  scene.tableShapes.push_back({pocket, 0.12, 0.04, 30, 200});
  const sim::FiducialCameraOptics optics{{0.5, 0.25}, 1000, 1000, 0};
  const Point head{pocket.x + optics.camOff.x, pocket.y + optics.camOff.y};
  Frame f;
  sim::renderFiducialView(scene, optics, head, 0, f);
  auto at = [&](double along, double across) {
    // Inches along and across the shapes' own axes from their centre, to the pixel there.
    const double a = 30 * std::numbers::pi / 180;
    const double x = std::cos(a) * along - std::sin(a) * across;
    const double y = std::sin(a) * along + std::cos(a) * across;
    const int i = int(std::lround(320 + x * 1000)), j = int(std::lround(239.5 - y * 1000));
    return f[size_t(j) * sim::kFrameWidth + size_t(i)];
  };
  EXPECT_EQ(at(0, 0), 200);         // the part
  EXPECT_EQ(at(0.05, 0), 200);      // along its length
  EXPECT_EQ(at(0, 0.035), 10);      // across it, past its width: the pocket
  EXPECT_EQ(at(0.08, 0), 10);       // past its length, still in the pocket
  EXPECT_EQ(at(0.12, 0), scene.look.tableBrightness);  // past the pocket
  EXPECT_EQ(at(0, 0.07), scene.look.tableBrightness);

  // The part's centroid is the pocket's centre.
  sim::SceneSnapshot part;
  part.tableShapes.push_back(scene.tableShapes[1]);
  sim::renderFiducialView(part, optics, head, 0, f);
  const Point c = weightedCentroid(f, part.look.tableBrightness);
  EXPECT_NEAR(c.x, 320, 0.01);
  EXPECT_NEAR(c.y, 239.5, 0.01);
}

TEST(FiducialView, NoiseIsRepeatableAndChangesFromFrameToFrame) {
  sim::SceneSnapshot scene;
  scene.look.noiseSigma = 4;
  const sim::FiducialCameraOptics optics;
  Frame a, b, c;
  sim::renderFiducialView(scene, optics, {}, 7, a);
  sim::renderFiducialView(scene, optics, {}, 7, b);
  sim::renderFiducialView(scene, optics, {}, 8, c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(ComponentView, PartTurnsWithTheNozzleAboutItsCentre) {
  sim::SceneSnapshot scene;
  sim::PartOnNozzle part;
  part.offset = {0.02, 0.01};
  part.shapes.push_back({sim::PartShape::Kind::disc, {0, 0}, 0.05, 0, 0, 230});
  scene.part = part;
  const sim::ComponentCameraOptics optics{{10.0, 4.0}, 500, 500, 0};
  const Point nozzle{10.01, 4.02};
  Frame f;
  sim::renderComponentView(scene, optics, nozzle, 90, 0, f);
  // Turned 90 degrees the offset (0.02, 0.01) becomes (-0.01, 0.02).
  const Point expected = sim::componentPixel(optics, {nozzle.x - 0.01, nozzle.y + 0.02});
  const Point got = weightedCentroid(f, scene.look.componentBackground);
  EXPECT_NEAR(got.x, expected.x, 0.01);
  EXPECT_NEAR(got.y, expected.y, 0.01);
  // Seen from below: machine Y runs down the image.
  EXPECT_NEAR(expected.x, 320 + 0.0 * 500, 1e-9);
  EXPECT_NEAR(expected.y, 239.5 + 0.04 * 500, 1e-9);
}

TEST(ComponentView, LeadedPartShowsBodyAndLeadRows) {
  sim::SceneSnapshot scene;
  scene.part = sim::makeLeadedPart(
      0.2, 0.1,
      {{sim::LeadSide::top, 4, 0.04, 0.03, 0.012}, {sim::LeadSide::bottom, 4, 0.04, 0.03, 0.012}});
  ASSERT_EQ(scene.part->shapes.size(), 9u);
  const sim::ComponentCameraOptics optics{{0, 0}, 500, 500, 0};
  Frame f;
  sim::renderComponentView(scene, optics, {0, 0}, 0, 0, f);
  auto at = [&](Point inches) {
    const Point p = sim::componentPixel(optics, inches);
    return f[size_t(std::lround(p.y)) * 640 + size_t(std::lround(p.x))];
  };
  EXPECT_EQ(at({0, 0}), 60);                                  // body
  EXPECT_EQ(at({0.02, 0.05 + 0.015}), 230);                   // a lead of the top row
  EXPECT_EQ(at({-0.06, -0.05 - 0.015}), 230);                 // a lead of the bottom row
  EXPECT_EQ(at({0, 0.065}), scene.look.componentBackground);  // between two leads
  EXPECT_EQ(at({0.13, 0}), scene.look.componentBackground);   // beside the body
}

// Two discs on the part's X axis, the part offset and turned on the nozzle: both come out with
// the machine's signs in image axes, so the vision's y-down angle is the machine's
// counter-clockwise angle and its pixel offset the part's offset.
TEST(ComponentView, MirroredViewKeepsTheMachineSignsOfOffsetAndTurn) {
  const sim::ComponentCameraOptics optics{{5.0, 1.0}, 1000, 1000, 0};
  for (const double turn : {0.0, 30.0, -75.0}) {
    SCOPED_TRACE(turn);
    for (const double x : {-0.05, 0.05}) {
      sim::SceneSnapshot scene;
      sim::PartOnNozzle part;
      part.offset = {0.012, -0.021};
      part.angle = turn;
      part.shapes.push_back({sim::PartShape::Kind::disc, {x, 0}, 0.02, 0, 0, 230});
      scene.part = part;
      Frame f;
      sim::renderComponentView(scene, optics, optics.position, 0, 0, f);
      const Point got = weightedCentroid(f, scene.look.componentBackground);
      const double a = turn * std::numbers::pi / 180;
      const double ex = 0.012 + x * std::cos(a), ey = -0.021 + x * std::sin(a);
      EXPECT_NEAR(got.x, 320 + ex * 1000, 0.01);
      EXPECT_NEAR(got.y, 239.5 + ey * 1000, 0.01);
    }
  }
}

TEST(ComponentView, RadialDistortionMovesMarksOutward) {
  sim::SceneSnapshot scene;
  scene.componentMarks.push_back(sim::fineReferenceMark({0.2, -0.1}, 0.02));
  sim::ComponentCameraOptics optics{{0, 0}, 1000, 1000, 0};
  optics.distortion = 0.01;
  Frame f;
  sim::renderComponentView(scene, optics, {0, 0}, 0, 0, f);
  const Point got = weightedCentroid(f, scene.look.componentBackground);
  const double dx = 200, dy = -100, stretch = 1 + 0.01 * (dx * dx + dy * dy) / (320.0 * 320.0);
  EXPECT_NEAR(got.x, 320 + dx * stretch, 0.02);
  EXPECT_NEAR(got.y, 239.5 + dy * stretch, 0.02);
  const Point mapped = sim::componentPixel(optics, {0.2, -0.1});
  EXPECT_NEAR(mapped.x, 320 + dx * stretch, 1e-9);
  EXPECT_NEAR(mapped.y, 239.5 + dy * stretch, 1e-9);
}

TEST(ComponentView, MarkPutAtTheOffsetOfAPixelIsSeenThere) {
  struct Case {
    double rotation, distortion;
    Point pixel;
  };
  for (const Case c : {Case{0, 0, {320, 439.5}}, Case{1.5, 0, {80.25, 60.5}},
                       Case{-0.7, 0.012, {590, 420}}}) {
    SCOPED_TRACE(c.rotation);
    sim::ComponentCameraOptics optics{{8.0, -3.0}, 1000, 980, c.rotation};
    optics.distortion = c.distortion;
    // The vision code reports a centre's y half a pixel down.
    const Point offset = sim::componentOffsetOfPixel(optics, {c.pixel.x, c.pixel.y + 0.5}, true);
    const Point back = sim::componentPixel(optics, {8.0 + offset.x, -3.0 + offset.y});
    EXPECT_NEAR(back.x, c.pixel.x, 1e-6);
    EXPECT_NEAR(back.y, c.pixel.y, 1e-6);
    sim::SceneSnapshot scene;
    scene.componentMarks.push_back(sim::fineReferenceMark(offset, 0.03));
    Frame f;
    sim::renderComponentView(scene, optics, {8.0, -3.0}, 0, 0, f);
    const Point got = weightedCentroid(f, scene.look.componentBackground);
    EXPECT_NEAR(got.x, c.pixel.x, 0.05);
    EXPECT_NEAR(got.y, c.pixel.y, 0.05);
  }
}

TEST(ComponentView, TwoTerminalChipAndReferenceMarkShareTheFrame) {
  sim::SceneSnapshot scene;
  scene.part = sim::makeTwoTerminalPart(0.12, 0.06, 0.03);
  scene.componentMarks.push_back(sim::fineReferenceMark({-0.15, 0.15}));
  const sim::ComponentCameraOptics optics{{0, 0}, 1000, 1000, 0};
  Frame f;
  sim::renderComponentView(scene, optics, {0, 0}, 0, 0, f);
  auto at = [&](Point inches) {
    const Point p = sim::componentPixel(optics, inches);
    return f[size_t(std::lround(p.y)) * 640 + size_t(std::lround(p.x))];
  };
  EXPECT_EQ(at({-0.045, 0}), 230);  // terminals
  EXPECT_EQ(at({0.045, 0.02}), 230);
  EXPECT_EQ(at({0, 0}), 60);  // body between them
  EXPECT_EQ(at({-0.15, 0.15}), 230);
  EXPECT_LT(sim::componentPixel(optics, {-0.15, 0.15}).x, 320);
  EXPECT_GT(sim::componentPixel(optics, {-0.15, 0.15}).y, 240);
}

TEST(LeadSideOfRow, RowsAreSidesAsTheComponentCameraShowsThem) {
  EXPECT_EQ(sim::leadSideOfRow(1), sim::LeadSide::bottom);
  EXPECT_EQ(sim::leadSideOfRow(2), sim::LeadSide::right);
  EXPECT_EQ(sim::leadSideOfRow(3), sim::LeadSide::top);
  EXPECT_EQ(sim::leadSideOfRow(4), sim::LeadSide::left);
  // Row 1 of a part at angle 0 shows at the image top.
  sim::SceneSnapshot scene;
  scene.part = sim::makeLeadedPart(0.1, 0.1, {{sim::leadSideOfRow(1), 1, 0.02, 0.03, 0.01}});
  const sim::ComponentCameraOptics optics{{0, 0}, 1000, 1000, 0};
  Frame f;
  sim::renderComponentView(scene, optics, {0, 0}, 0, 0, f);
  EXPECT_EQ(f[size_t(239 - 65) * 640 + 320], 230);
  EXPECT_EQ(f[size_t(240 + 65) * 640 + 320], scene.look.componentBackground);
}

}  // namespace

// A fixed mark put where a pixel says is seen at that pixel, through the distortion when the
// pixel is raw, and at its undistorted place when the pixel is lens-corrected.
TEST(ComponentView, MarkAtAPixelIsSeenThere) {
  sim::ComponentCameraOptics optics{{8, -3}, 1000, 1000, 0};
  optics.distortion = 0.01;
  for (bool raw : {true, false}) {
    sim::SceneSnapshot scene;
    const Point offset = sim::componentOffsetOfPixel(optics, {330, 440}, raw);
    scene.componentMarks.push_back(sim::fineReferenceMark(offset, 0.02));
    Frame f;
    sim::renderComponentView(scene, optics, optics.position, 0, 0, f);
    const Point got = weightedCentroid(f, scene.look.componentBackground);
    if (raw) {
      EXPECT_NEAR(got.x, 330, 0.05);
      EXPECT_NEAR(got.y + 0.5, 440, 0.05);
    } else {
      EXPECT_NEAR(offset.x, 0.010, 1e-9);
      EXPECT_NEAR(offset.y, 0.2, 1e-9);
    }
  }
}
