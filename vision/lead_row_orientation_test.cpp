#include "vision/lead_row_orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/imaging/image_processor.h"
#include "platform/imaging/synthetic_frames.h"
#include "vision/vision_variant.h"

namespace vision {
namespace {

namespace ip = platform::imaging;
namespace syn = platform::imaging::synthetic;

// The layer analysed on a frame, as analyze2 leaves it: every grey level from 128 up is a blob.
void analyseFrame(const syn::Frame& frame) {
  ip::imageProcessor() = ip::ImageProcessor();
  ip::loadFrame(frame);
  for (int g = 0; g < 256; ++g) ip::setThreshold(g >= 128 ? 1 : 0, int16_t(g));
  ip::setX1(0);
  ip::setX2(639);
  ip::setY1(0);
  ip::setY2(479);
  ASSERT_EQ(ip::processImage(0), 0);
}

// Lead tips as 5 x 5 squares centred on whole pixels, so the analysis reports their centres
// exactly: a 200 x 200 pixel body around (cx, cy) with rows 110 pixels out from its centre.
struct LeadFrame {
  int cx = 320, cy = 240;
  syn::Frame frame = syn::blankFrame(10);
  void lead(int x, int y) { syn::drawRect(frame, x - 2, y - 2, x + 2, y + 2, 230); }
  // `count` leads at a 20-pixel pitch along the side, leaving out the ones listed.
  void row(int side, int count, std::vector<int> missing = {}) {
    for (int k = 0; k < count; ++k) {
      if (std::find(missing.begin(), missing.end(), k) != missing.end()) continue;
      const int along = (2 * k - (count - 1)) * 10;
      switch (side) {
        case 1:
          lead(cx + along, cy - 110);
          break;
        case 2:
          lead(cx + 110, cy + along);
          break;
        case 3:
          lead(cx + along, cy + 110);
          break;
        case 4:
          lead(cx - 110, cy + along);
          break;
      }
    }
  }
};

// 500 pixels per inch: the 200-pixel body is 0.4 in.
TcompParm component(std::array<int32_t, 4> counts, double nomAngle = 0, double length = 0.4,
                    double width = 0.4) {
  TcompParm c;
  c.nomAngle = nomAngle;
  c.pixPerInchX = 500;
  c.pixPerInchY = 500;
  c.pkgLength = length;
  c.pkgWidth = width;
  c.leads.leadCount = counts;
  c.leads.leadPitch = {40, 40, 40, 40};
  return c;
}

class LeadRows : public ::testing::Test {
 protected:
  void TearDown() override {
    getLensCorrect()->correct = nullptr;
    setLeadRowPlot({});
    ip::imageProcessor() = ip::ImageProcessor();
  }
};

TEST_F(LeadRows, FourRowsOfTenGiveCentreAndNoRotation) {
  LeadFrame f;
  f.cx = 301;
  f.cy = 257;
  for (int side = 1; side <= 4; ++side) f.row(side, 10);
  analyseFrame(f.frame);
  TcompParm c = component({10, 10, 10, 10});
  const TcompParm before = c;
  EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
  EXPECT_NEAR(c.resX, 301, 1e-9);
  EXPECT_NEAR(c.resY, 257.5, 1e-9);  // blob rows are measured half a pixel lower
  EXPECT_NEAR(c.resAngle, 0, 1e-12);
  // Only the three results of the caller's record are written.
  EXPECT_EQ(c.layoutExtentX, before.layoutExtentX);
  EXPECT_EQ(c.blobMeanX, before.blobMeanX);
  EXPECT_EQ(c.layoutLeads.leadCount, before.layoutLeads.leadCount);
}

TEST_F(LeadRows, MissingLeadsAreReportedBySideAndTheFitIsStillWritten) {
  struct Case {
    const char* what;
    std::map<int, std::vector<int>> missing;  // side -> leads left out
    double nomAngle;
    int32_t code;
  };
  const Case cases[] = {
      {"one lead off side 2", {{2, {3}}}, 0, -8},
      {"one lead off sides 1 and 3", {{1, {0}}, {3, {9}}}, 0, -3},
      {"side 4 short by two", {{4, {4, 5}}}, 0, -4},
      // The code names image sides: in the turned layout the short right row is side 3's.
      {"short right row, turned layout", {{2, {3}}}, 90, -8},
      {"short top row, turned layout", {{1, {3}}}, 90, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LeadFrame f;
    for (int side = 1; side <= 4; ++side)
      f.row(side, 10, k.missing.contains(side) ? k.missing.at(side) : std::vector<int>{});
    analyseFrame(f.frame);
    TcompParm c = component({10, 10, 10, 10}, k.nomAngle);
    EXPECT_EQ(componentOrentation2(c), k.code);
    // A gap in a row stretches that row's model pitch: a best fit, not an exact one.
    EXPECT_NEAR(c.resX, 320, 5);
    EXPECT_NEAR(c.resY, 240.5, 5);
    EXPECT_NEAR(c.resAngle, 0, 0.1);
  }
}

TEST_F(LeadRows, NoPairGivesMinusTwentyAndZeroResults) {
  struct Case {
    const char* what;
    bool leads;
    std::array<int32_t, 4> counts;
  };
  const Case cases[] = {
      {"no blob at all", false, {10, 10, 10, 10}},
      {"blobs, but no side expects leads", true, {0, 0, 0, 0}},
      // Leads at the top and bottom, expected left and right only.
      {"no blob on any side with leads", true, {0, 10, 0, 10}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LeadFrame f;
    if (k.leads) {
      f.row(1, 10);
      f.row(3, 10);
    }
    analyseFrame(f.frame);
    TcompParm c = component(k.counts);
    c.resX = 11;
    c.resY = 12;
    c.resAngle = 13;
    EXPECT_EQ(componentOrentation2(c), kNoLeadPairs);
    EXPECT_EQ(c.resX, 0);
    EXPECT_EQ(c.resY, 0);
    EXPECT_EQ(c.resAngle, 0);
  }
}

// Leads on sides 1 and 3 only: beyond 45 degrees those sides are looked for at the left and
// right, where there are none.
TEST_F(LeadRows, NominalAngleChoosesTheLayout) {
  LeadFrame f;
  f.row(1, 10);
  f.row(3, 10);
  analyseFrame(f.frame);
  for (const auto& [angle, code] : std::vector<std::pair<double, int32_t>>{{0, kLeadRowsOk},
                                                                           {45, kLeadRowsOk},
                                                                           {-45, kLeadRowsOk},
                                                                           {46, kNoLeadPairs},
                                                                           {90, kNoLeadPairs},
                                                                           {180, kLeadRowsOk},
                                                                           {270, kNoLeadPairs}}) {
    SCOPED_TRACE(angle);
    TcompParm c = component({10, 0, 10, 0}, angle, 0.4, 0.3);
    EXPECT_EQ(componentOrentation2(c), code);
  }
}

TEST_F(LeadRows, TwoRowsOnlyFitTheCentre) {
  LeadFrame f;
  f.cx = 333;
  f.cy = 221;
  f.row(1, 8);
  f.row(3, 8);
  analyseFrame(f.frame);
  TcompParm c = component({8, 0, 8, 0}, 0, 0.4, 0.3);
  EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
  EXPECT_NEAR(c.resX, 333, 1e-9);
  EXPECT_NEAR(c.resY, 221.5, 1e-9);
  EXPECT_NEAR(c.resAngle, 0, 1e-12);
}

// One lead on a side: its line runs through it, so it is kept (a three-lead transistor outline).
TEST_F(LeadRows, SideWithASingleLeadIsKept) {
  LeadFrame f;
  f.row(1, 1);
  f.row(3, 2);
  analyseFrame(f.frame);
  TcompParm c = component({1, 0, 2, 0}, 0, 0.2, 0.4);
  EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
  EXPECT_NEAR(c.resX, 320, 1e-9);
  EXPECT_NEAR(c.resY, 240.5, 1e-9);
  EXPECT_NEAR(c.resAngle, 0, 1e-12);
}

// A single lead in all fixes no rotation: a failure, not a made-up angle.
TEST_F(LeadRows, SingleLeadInAllGivesNoFit) {
  LeadFrame f;
  f.row(1, 1);
  analyseFrame(f.frame);
  TcompParm c = component({1, 0, 0, 0}, 0, 0.2, 0.2);
  EXPECT_EQ(componentOrentation2(c), kNoLeadPairs);
  EXPECT_EQ(c.resX, 0);
  EXPECT_FALSE(std::isnan(c.resAngle));
}

TEST_F(LeadRows, CentresAreTakenThroughTheLensCorrection) {
  LeadFrame f;
  for (int side = 1; side <= 4; ++side) f.row(side, 10);
  analyseFrame(f.frame);
  getLensCorrect()->correct = [](const PixelPoint& in, PixelPoint& out) {
    out = {in.x + 7.25, in.y - 3.5};
  };
  TcompParm c = component({10, 10, 10, 10});
  EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
  EXPECT_NEAR(c.resX, 327.25, 1e-9);
  EXPECT_NEAR(c.resY, 237.0, 1e-9);
}

// Far more blobs in one band than a side can hold: counted as a mismatch, nothing overrun.
TEST_F(LeadRows, CrowdedBandsAreBounded) {
  syn::Frame frame = syn::blankFrame(10);
  // 520 single-pixel blobs above the body, 504 below: 1,024 centres in all.
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 65; ++col) {
      syn::setPixel(frame, 230 + 2 * col, 100 + 2 * row, 230);
      if (col < 63) syn::setPixel(frame, 230 + 2 * col, 367 + 2 * row, 230);
    }
  analyseFrame(frame);
  ASSERT_EQ(ip::getDmax(), 1025);
  TcompParm c = component({10, 0, 10, 0}, 0, 0.8, 0.4);
  EXPECT_EQ(componentOrentation2(c), kTopRowMismatch + kBottomRowMismatch);
  EXPECT_TRUE(std::isfinite(c.resX));
  EXPECT_TRUE(std::isfinite(c.resAngle));
}

TEST_F(LeadRows, DebugFlagDrawsThroughThePlotRoutines) {
  LeadFrame f;
  for (int side = 1; side <= 4; ++side) f.row(side, 10);
  analyseFrame(f.frame);
  int bands = 0, circles = 0;
  std::map<PlotColour, int> pixels;
  setLeadRowPlot({[&](const LeadBands& b, PlotColour colour) {
                    ++bands;
                    EXPECT_EQ(colour, PlotColour::green);
                    EXPECT_NEAR(b.x1, 320 - 50, 1e-9);
                    EXPECT_NEAR(b.yMax, 240.5 + 100 + 55, 1e-9);
                  },
                  [&](double, double, PlotColour colour) { ++pixels[colour]; },
                  [&](double l, double t, double r, double b, PlotColour colour) {
                    ++circles;
                    EXPECT_EQ(colour, PlotColour::red);
                    EXPECT_DOUBLE_EQ(r - l, 2);
                    EXPECT_DOUBLE_EQ(b - t, 2);
                  }});
  TcompParm c = component({10, 10, 10, 10});
  c.debugFlag = 3;
  EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
  EXPECT_EQ(bands, 1);
  EXPECT_EQ(circles, 40);
  EXPECT_EQ(pixels[PlotColour::purple], 40);  // the last pass only
  EXPECT_EQ(pixels[PlotColour::yellow], 20);

  bands = circles = 0;
  c.debugFlag = 0;
  componentOrentation2(c);
  EXPECT_EQ(bands + circles, 0);
}

// The older variant, restored whatever the test does.
class OlderLeadRows : public LeadRows {
 protected:
  void SetUp() override { setVisionVariant(VisionVariant::older()); }
  void TearDown() override {
    setVisionVariant(saved_);
    LeadRows::TearDown();
  }

 private:
  VisionVariant saved_ = visionVariant();
};

// One top lead set back towards the body: the newer passes end at 3 pixels, the older at 5.
TEST_F(LeadRows, ALeadSetBackIsKeptByTheLooserOlderPass) {
  struct Case {
    int setBack;
    bool older;
    int32_t code;
  };
  const Case cases[] = {
      {2, false, kLeadRowsOk},    {2, true, kLeadRowsOk},      {4, false, kTopRowMismatch},
      {4, true, kLeadRowsOk},     {7, false, kTopRowMismatch}, {7, true, kTopRowMismatch},
  };
  const VisionVariant saved = visionVariant();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "set back " << k.setBack << " older " << k.older);
    setVisionVariant(k.older ? VisionVariant::older() : VisionVariant{});
    LeadFrame f;
    f.row(1, 10, {4});
    f.lead(f.cx - 10, f.cy - 110 + k.setBack);
    for (int side = 2; side <= 4; ++side) f.row(side, 10);
    analyseFrame(f.frame);
    TcompParm c = component({10, 10, 10, 10});
    EXPECT_EQ(componentOrentation2(c), k.code);
  }
  setVisionVariant(saved);
}

TEST_F(OlderLeadRows, DebugFlagDrawsTheLastPassAndTheFittedPattern) {
  LeadFrame f;
  f.cx = 301;
  f.cy = 257;
  for (int side = 1; side <= 4; ++side) f.row(side, 10);
  analyseFrame(f.frame);
  std::map<PlotColour, int> pixels;
  std::vector<std::pair<double, double>> green;
  int bands = 0;
  setLeadRowPlot({[&](const LeadBands&, PlotColour) { ++bands; },
                  [&](double x, double y, PlotColour colour) {
                    ++pixels[colour];
                    if (colour == PlotColour::green) green.emplace_back(x, y);
                  },
                  {}});
  TcompParm c = component({10, 10, 10, 10});
  c.debugFlag = 1;
  EXPECT_EQ(componentOrentation2(c), kLeadRowsOk);
  EXPECT_EQ(bands, 1);
  EXPECT_EQ(pixels[PlotColour::purple], 40);  // one drawn pass
  // The fitted pattern lies on the measured lead tips.
  ASSERT_EQ(green.size(), 40u);
  for (const auto& [x, y] : green) {
    const double dx = std::abs(x - 301), dy = std::abs(y - 257.5);
    EXPECT_TRUE((std::abs(dx - 110) < 1e-6 && dy <= 90 + 1e-6) ||
                (std::abs(dy - 110) < 1e-6 && dx <= 90 + 1e-6))
        << x << "," << y;
  }

  pixels.clear();
  c.debugFlag = 0;
  componentOrentation2(c);
  EXPECT_TRUE(pixels.empty());
}

}  // namespace
}  // namespace vision
