/*
 * Checks the calibration arithmetic on rows and dot grids built in memory, so neither tables nor a
 * camera are needed. The fitting tests sample known polynomials and expect their coefficients
 * back. The loading tests start from a chosen scale and row set, then inspect both the updated
 * record and the rows to be written. The lens tests build a regular lattice, bend it where
 * distortion matters, load it and compare corrected pixels with positions known in advance.
 */
#include "machine/vision_link/lens_correction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera = machine::camera;

namespace {

using camera::CalCamera;
using camera::CalCoefRow;
using camera::CalLoadMode;
using camera::DotGrid;
using camera::DotGridInfo;
using camera::Point;
using camera::TcamCal;

// Takes columns before rows, whereas DotGridInfo is filled rows first; swapping them goes
// unnoticed on square grids.
DotGrid latticeGrid(int cols, int rows, Point origin, Point pitch, DotGridInfo& info) {
  DotGrid grid;
  for (int v = 0; v < rows; ++v)
    for (int u = 0; u < cols; ++u) grid.at(u, v) = {origin.x + u * pitch.x, origin.y + v * pitch.y};
  info = {rows, cols, 0, 0};
  return grid;
}

TEST(FitCubic, RecoversACubicFromThirtyOneSamples) {
  // Pixel-sized and inch-sized abscissae, as the two directions of a pixel calibration use.
  for (double step : {1.0, 0.015}) {
    camera::FitSums sums;
    for (int k = -15; k <= 15; ++k) {
      const double x = k * step;
      sums.add(x, 1 + 2 * x - 0.5 * x * x + 0.1 * x * x * x);
    }
    const camera::TcalCoef c = camera::fitCubic(sums);
    EXPECT_NEAR(c.A, 1, 1e-9) << step;
    EXPECT_NEAR(c.B, 2, 1e-9) << step;
    EXPECT_NEAR(c.C, -0.5, 1e-7) << step;
    EXPECT_NEAR(c.D, 0.1, 1e-6) << step;
    EXPECT_FALSE(c.found);
  }
}

TEST(FitCubic, DegenerateSumsGiveZeros) {
  camera::FitSums none;
  camera::FitSums oneAbscissa;
  // Five samples at x = 2 give n = 5, S1 = 10 and S2 = 20, so the line's divisor is 5 * 20 - 10 *
  // 10 = 0. These whole numbers are exact in floating point, so the test for zero is met exactly.
  for (int k = 0; k < 5; ++k) oneAbscissa.add(2.0, k);
  // The empty sums cover the other way to a zero determinant: no samples at all.
  for (const camera::FitSums& s : {none, oneAbscissa}) {
    const camera::TcalCoef cubic = camera::fitCubic(s), line = camera::fitLine(s);
    EXPECT_EQ(cubic.A, 0);
    EXPECT_EQ(cubic.B, 0);
    EXPECT_EQ(cubic.C, 0);
    EXPECT_EQ(cubic.D, 0);
    EXPECT_EQ(line.A, 0);
    EXPECT_EQ(line.B, 0);
  }
}

TEST(FitLine, FitsASlope) {
  camera::FitSums s;
  // The line is y = 234 + 0.02 x, sampled from 300 to 330, so A is extrapolated far outside the
  // samples.
  for (int k = 0; k < 31; ++k) s.add(300 + k, 240 + 0.02 * (300 + k) - 6);
  const camera::TcalCoef c = camera::fitLine(s);
  EXPECT_NEAR(c.A, 234, 1e-9);
  EXPECT_NEAR(c.B, 0.02, 1e-12);
}

// Runs both cameras with different X and Y scales, so that a swapped axis or a wrong sign shows
// up.
TEST(LoadCamCal, DefaultRowsFollowTheCameraScale) {
  struct Case {
    CalCamera camera;
    double signX;  // pixel-to-inch X of a pixel offset x is signX * x / ppi
  } cases[] = {{CalCamera::fiducial, -1}, {CalCamera::component, +1}};
  for (const Case& c : cases) {
    TcamCal cal;
    cal.pixPerInchX = 800;
    cal.pixPerInchY = 780;
    const camera::CamCalLoad load = camera::loadCamCal(c.camera, CalLoadMode::load, {}, cal);
    EXPECT_EQ(load.uncalibrated, "");
    const std::vector<CalCoefRow>& toWrite = load.toWrite;
    ASSERT_EQ(toWrite.size(), 4u);  // every row missing: appended with its defaults
    EXPECT_EQ(toWrite[0].id, camera::calCoefIds(c.camera)[0]);
    // Evaluates the loaded polynomial: 40 pixels at 800 per inch is 0.05 inch, negative for the
    // fiducial camera.
    EXPECT_DOUBLE_EQ(cal.pixToInchX(40), c.signX * 40 / 800);
    EXPECT_DOUBLE_EQ(cal.pixToInchY(40), -40 / 780.0);
    // The scale has made a round trip: it set the default inverse rows and was then read back from
    // them with the sign removed.
    EXPECT_DOUBLE_EQ(cal.pixPerInchX, 800);
    EXPECT_DOUBLE_EQ(cal.pixPerInchY, 780);
    // The coefficients are in place, but found stays false because the table had no such row.
    EXPECT_FALSE(cal.pixToInchX.found);
    // Index 2 is the inverse X row, whose B is the scale itself with the camera's sign.
    EXPECT_DOUBLE_EQ(toWrite[2].B, c.signX * 800);
  }
}

TEST(LoadCamCal, ReadsRowsAndTakesTheScaleFromTheInverseRows) {
  // The blank after the first ID stands for fixed-width padding and must not stop the match. The
  // values differ from row to row, so a mix-up between sets would be seen.
  const std::vector<CalCoefRow> rows = {{"FIDUCIALX ", 0.001, -0.0011, 1e-7, 2e-9},
                                        {"FIDUCIALY", 0, -0.00125, 0, 0},
                                        {"iFIDUCIALX", 0.5, -900, 3, 0.1},
                                        {"iFIDUCIALY", 0, -810, 0, 0}};
  TcamCal cal;
  // Deliberately unlike the stored rows: 900 and 810 must replace it.
  cal.pixPerInchX = cal.pixPerInchY = 1000;
  EXPECT_TRUE(
      camera::loadCamCal(CalCamera::fiducial, CalLoadMode::load, rows, cal).toWrite.empty());
  EXPECT_TRUE(cal.pixToInchX.found);
  EXPECT_DOUBLE_EQ(cal.pixToInchX.C, 1e-7);
  EXPECT_DOUBLE_EQ(cal.inchToPixX.A, 0.5);
  EXPECT_DOUBLE_EQ(cal.pixPerInchX, 900);
  EXPECT_DOUBLE_EQ(cal.pixPerInchY, 810);
  // Inches to pixels leaves A out.
  const Point p = camera::fidInchToPixel(cal, {0.1, -0.2});
  // B, C and D terms at x = 0.1: -900 * 0.1, 3 * 0.01 and 0.1 * 0.001. Including A would shift the
  // result by 0.5.
  EXPECT_DOUBLE_EQ(p.x, -90 + 3 * 0.01 + 0.1 * 0.001);
  EXPECT_DOUBLE_EQ(p.y, 162);

  // Resetting writes the defaults of the scale held at the call into every row.
  const std::vector<CalCoefRow> reset =
      camera::loadCamCal(CalCamera::fiducial, CalLoadMode::reset, rows, cal).toWrite;
  ASSERT_EQ(reset.size(), 4u);
  // Comes from the 900 that the first load stored in cal, not from the 1000 set at the start.
  EXPECT_DOUBLE_EQ(reset[2].B, -900);
  EXPECT_EQ(reset[2].A, 0);
  // A reset replaces the values, yet the row did exist in the table, so found remains true.
  EXPECT_TRUE(cal.inchToPixX.found);
  EXPECT_EQ(cal.inchToPixX.A, 0);
  EXPECT_DOUBLE_EQ(cal.pixPerInchX, 900);
}

TEST(LoadCamCal, EveryRowPresentNeedsNoScale) {
  // "CAMPIX" missing or 0: the stored rows alone calibrate the camera.
  const std::vector<CalCoefRow> rows = {{"FIDUCIALX", 0, -0.002, 0, 0},
                                        {"FIDUCIALY", 0, -0.002, 0, 0},
                                        {"iFIDUCIALX", 0, -500, 0, 0},
                                        {"iFIDUCIALY", 0, -400, 0, 0}};
  // The scale stays at its initial 0. No row is missing, so no default is asked for and the zero
  // does no harm.
  TcamCal cal;
  const camera::CamCalLoad load =
      camera::loadCamCal(CalCamera::fiducial, CalLoadMode::load, rows, cal);
  EXPECT_EQ(load.uncalibrated, "");
  EXPECT_TRUE(load.toWrite.empty());
  // Exact comparison holds because the scale is just the stored B with its sign changed.
  EXPECT_EQ(cal.pixPerInchX, 500);
  EXPECT_EQ(cal.pixPerInchY, 400);
  EXPECT_TRUE(cal.inchToPixY.found);
}

TEST(LoadCamCal, ZeroScaleWhereADefaultIsNeededLeavesTheCameraUncalibrated) {
  struct Case {
    const char* what;
    std::vector<CalCoefRow> rows;
    double ppi;  // "CAM2PIX" as read
  };
  // The first two cases lack rows and have no scale to derive them from. The third has every row
  // and a scale of 500, but a stored row beats a default, so its B of 0 decides.
  const Case cases[] = {
      {"no rows and no scale", {}, 0},
      {"an inverse row missing and no scale",
       {{"COMPONENTX", 0, 0.001, 0, 0}, {"iCOMPY", 0, -800, 0, 0}},
       0},
      {"a stored inverse B of 0",
       {{"COMPONENTX", 0, 0.001, 0, 0},
        {"COMPONENTY", 0, -0.001, 0, 0},
        {"iCOMPX", 0, 0, 0, 0},
        {"iCOMPY", 0, -800, 0, 0}},
       500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TcamCal cal;
    cal.pixPerInchX = cal.pixPerInchY = c.ppi;
    camera::CamCalLoad load;
    // Loading must report the problem through its result; only a reset may throw for a missing
    // scale.
    ASSERT_NO_THROW(load =
                        camera::loadCamCal(CalCamera::component, CalLoadMode::load, c.rows, cal));
    EXPECT_NE(load.uncalibrated, "");
    EXPECT_EQ(cal.pixPerInchX, 0);
    // Also holds where iCOMPY is present with a usable 800: one failed axis clears both.
    EXPECT_EQ(cal.pixPerInchY, 0);
    // A default computed from a zero scale would be infinite; neither the record nor the rows to
    // write may receive one.
    EXPECT_TRUE(std::isfinite(cal.pixToInchX.B));
    for (const CalCoefRow& r : load.toWrite) EXPECT_TRUE(std::isfinite(r.B)) << r.id;
    if (c.ppi == 0) {
      EXPECT_TRUE(load.toWrite.empty());  // no default to write
    }
  }
}

TEST(LoadCamCal, ResetWithoutAScaleIsAnErrorAndLeavesTheRecord) {
  const std::vector<CalCoefRow> rows = {{"iCOMPX", 0, 640, 0, 0}};
  TcamCal cal;
  // A recognisable earlier calibration. The throw has to come before cal is first written for
  // these values to survive.
  cal.inchToPixX = {0, 640, 0, 0, true};
  cal.pixPerInchX = 0;
  cal.pixPerInchY = 0;
  EXPECT_THROW(camera::loadCamCal(CalCamera::component, CalLoadMode::reset, rows, cal),
               camera::CalibrationError);
  EXPECT_EQ(cal.inchToPixX.B, 640);
  EXPECT_TRUE(cal.inchToPixX.found);
}

TEST(FpCam, GridRoundTripsThroughItsRows) {
  DotGridInfo info;
  // Origin and pitch are exactly representable in binary, so the coordinates can be compared for
  // equality below.
  const DotGrid grid = latticeGrid(3, 3, {100.25, 80.5}, {20, 21}, info);
  const std::vector<camera::FpCamRow> rows = camera::fpCamRowsFromGrid(grid, info);
  // One header and nine dots.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].id, -1);
  EXPECT_EQ(rows[0].x, 3);  // columns
  EXPECT_EQ(rows[0].y, 3);  // rows
  // The header occupies index 0, so a dot's index is its ID plus one.
  EXPECT_EQ(rows[4].id, 3);
  EXPECT_EQ(rows[4].x, 100.25);  // row 1 starts again at the left column
  // One row pitch below the first row: 80.5 + 21.
  EXPECT_EQ(rows[4].y, 101.5);

  DotGrid back;
  DotGridInfo backInfo;
  camera::gridFromFpCamRows(rows, back, backInfo);
  EXPECT_EQ(backInfo.rows, 3);
  EXPECT_EQ(backInfo.cols, 3);
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u < 3; ++u) {
      EXPECT_EQ(back.at(u, v).x, grid.at(u, v).x);
      EXPECT_EQ(back.at(u, v).y, grid.at(u, v).y);
    }
}

TEST(FpCam, EmptyOrDamagedTablesAreRefused) {
  DotGrid grid;
  DotGridInfo info;
  // An empty table is not an error; it marks the grid as absent.
  camera::gridFromFpCamRows({}, grid, info);
  EXPECT_EQ(info.rows, -1);

  // One column above the limit of 40.
  const std::vector<camera::FpCamRow> tooBig = {{-1, 41, 2}};
  // The header announces 2 x 2 dots, but only three follow.
  const std::vector<camera::FpCamRow> shortRows = {{-1, 2, 2}, {0, 1, 1}, {1, 2, 1}, {2, 1, 2}};
  // NaN fails every comparison, so this checks that the limits reject it instead of letting it
  // through to the rounding.
  const std::vector<camera::FpCamRow> nan = {{-1, std::nan(""), 2}};
  for (const auto& rows : {tooBig, shortRows, nan}) {
    // Set anew for each table, so that the 5 checked below proves the refused header never reached
    // info.
    info = {5, 5, 0, 0};
    EXPECT_THROW(camera::gridFromFpCamRows(rows, grid, info), camera::CalibrationError);
    EXPECT_EQ(info.rows, 5);
  }
}

// With even spacing, the corrected pixel is the grid coordinate times the pitch plus the offset.
// For the origin (40, 30), pixel x = 320 is grid coordinate 14, which gives 280, and the offset of
// 40 restores 320.
TEST(CorrectPixel, IsTheIdentityOnAPerfectGridWhereverItLies) {
  // Covers whole and fractional origins, and one whose first column lies left of the image.
  for (Point origin : {Point{40, 30}, Point{71.3, 52.9}, Point{-3.5, 12.25}}) {
    DotGridInfo info;
    const DotGrid grid = latticeGrid(30, 22, origin, {20, 20}, info);
    camera::LensCorrection lens;
    TcamCal comp;
    // A placeholder that load must overwrite with the scale taken from the grid.
    comp.pixPerInchX = comp.pixPerInchY = 123;
    ASSERT_TRUE(lens.load(grid, info, comp));
    EXPECT_DOUBLE_EQ(comp.pixPerInchX, 200);  // 20 px per 0.1 in
    EXPECT_DOUBLE_EQ(comp.pixPerInchY, 200);
    // Dots, cell interiors, points on the dot lines, the image centre and corners.
    for (Point p : {Point{320, 240}, grid.at(5, 5), Point{origin.x + 100, origin.y + 37.3},
                    Point{333.3, 251.7}, Point{0, 0}, Point{639, 479}, Point{600.1, 10.9}}) {
      const Point q = lens.correctPixel(p);
      EXPECT_NEAR(q.x, p.x, 1e-9) << p.x << "," << p.y;
      EXPECT_NEAR(q.y, p.y, 1e-9) << p.x << "," << p.y;
    }
  }
}

TEST(CorrectPixel, KeepsTheImageCentreOnADistortedGrid) {
  DotGridInfo info;
  // Before bending, dot (12, 9) falls exactly on the image centre: 80 + 12 * 20 = 320 and 60 + 9 *
  // 20 = 240.
  DotGrid grid = latticeGrid(25, 19, {80, 60}, {20, 20}, info);
  for (int v = 0; v < 19; ++v)
    for (int u = 0; u < 25; ++u) {  // barrel distortion about the image centre
      Point& p = grid.at(u, v);
      // Dot (1, 1) starts 220 and 160 pixels from the centre, so k = 1 - 1.5e-7 * 74000 = 0.9889,
      // which pulls it inwards by about 3 pixels.
      const double dx = p.x - 320, dy = p.y - 240, k = 1 - 1.5e-7 * (dx * dx + dy * dy);
      // The constant shift moves the centre dot off the image centre, so the centre stays in place
      // only if load computes a real offset.
      p = {320 + dx * k + 0.7, 240 + dy * k - 1.1};
    }
  camera::LensCorrection lens;
  TcamCal comp;
  ASSERT_TRUE(lens.load(grid, info, comp));
  const Point c = lens.correctPixel({320, 240});
  EXPECT_NEAR(c.x, 320, 1e-9);
  EXPECT_NEAR(c.y, 240, 1e-9);
  // A far dot, taken relative to the centre dot, comes back close to its place on an ideal
  // grid of the mean pitch; raw, it is off by the distortion.
  auto offIdeal = [&](Point far, Point centre) {
    // From dot (12, 9) to dot (1, 1) is 11 columns left and 8 rows up; adding those pitches back
    // leaves zero on an ideal grid.
    return std::hypot(far.x - centre.x + 11 * lens.gridPitch().x,
                      far.y - centre.y + 8 * lens.gridPitch().y);
  };
  const double raw = offIdeal(grid.at(1, 1), grid.at(12, 9));
  const double corrected =
      offIdeal(lens.correctPixel(grid.at(1, 1)), lens.correctPixel(grid.at(12, 9)));
  // Makes sure there is enough distortion for the next comparison to mean something.
  EXPECT_GT(raw, 1.0);
  EXPECT_LT(corrected, raw / 5);
}

TEST(CorrectPixel, WithoutAUsableGridChangesNothing) {
  struct Case {
    int cols, rows;
    Point pitch;
  } cases[] = {{0, 0, {20, 20}}, {8, 1, {20, 20}}, {1, 6, {20, 20}}, {4, 4, {0, 20}}};
  for (const Case& c : cases) {
    DotGridInfo info;
    const DotGrid grid = latticeGrid(c.cols, c.rows, {100, 100}, c.pitch, info);
    camera::LensCorrection lens;
    TcamCal comp;
    comp.pixPerInchX = comp.pixPerInchY = 321;
    EXPECT_FALSE(lens.load(grid, info, comp));
    // A refused grid must leave the camera's previous scale alone.
    EXPECT_EQ(comp.pixPerInchX, 321);
    const Point q = lens.correctPixel({123.4, 56.7});
    // Exact equality, since the input is handed back without arithmetic.
    EXPECT_EQ(q.x, 123.4);
    EXPECT_EQ(q.y, 56.7);
  }
}

// A grid turned 1.5 degrees, scaled unequally and distorted, as a camera turned on its mount
// sees the plate: every corrected pixel, inside the cells, on the dot lines and past the grid's
// edge, leads back to the pixel it came from; without a grid the pixel is its own.
TEST(UncorrectPixel, LeadsBackToTheRawPixel) {
  DotGridInfo info;
  // Used only to fill info; each dot position is overwritten in the loop below.
  DotGrid grid = latticeGrid(6, 5, {0, 0}, {1, 1}, info);
  const double turn = 1.5 * M_PI / 180;
  for (int v = 0; v < 5; ++v)
    for (int u = 0; u < 6; ++u) {
      // Measured from the middle of the 6 x 5 grid, at column 2.5 and row 2, with different
      // spacings along the two axes.
      const double gx = (u - 2.5) * 98.7, gy = (v - 2) * 101.9;
      // Grows with distance, so the outer cells are stretched more than the inner ones and the
      // slopes change from cell to cell.
      const double k = 1 + 4e-7 * (gx * gx + gy * gy);
      grid.at(u, v) = {320 + k * (gx * std::cos(turn) - gy * std::sin(turn)),
                       240 + k * (gx * std::sin(turn) + gy * std::cos(turn))};
    }
  camera::LensCorrection lens;
  TcamCal comp;
  ASSERT_TRUE(lens.load(grid, info, comp));
  // The first point lies on the line of dots of row 2, midway between two of them. The last two
  // lie outside the grid, where the correction has to extend beyond the measured dots.
  for (const Point raw : {Point{320, 240}, Point{320, 440}, Point{101.3, 57.9}, grid.at(3, 2),
                          Point{601.7, 33.3}, Point{20.5, 470.2}}) {
    const Point back = lens.uncorrectPixel(lens.correctPixel(raw));
    EXPECT_NEAR(back.x, raw.x, 1e-6) << raw.x << "," << raw.y;
    EXPECT_NEAR(back.y, raw.y, 1e-6) << raw.x << "," << raw.y;
  }
  // Never loaded, so it is inactive from construction.
  const camera::LensCorrection none;
  const Point same = none.uncorrectPixel({123.4, 56.7});
  EXPECT_EQ(same.x, 123.4);
  EXPECT_EQ(same.y, 56.7);
}

}  // namespace
