// The fiducial camera's pixel calibration from dot rows and the component camera's dot grid on
// the simulated machine: true scales, rotation and lens distortion fixed when it is built.

#include "setup/camera_calibration/dot_calibration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "machine/run/vision_link.h"
#include "platform/imaging/image_processor.h"
#include "setup/camera_calibration/calibration_test_machine.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"
#include "vision/vp_interface.h"

namespace setup {

namespace camera = machine::camera;

namespace {

using namespace setup::testing;

// The calibration dot on the table, and the fiducial camera's truth of these tests.
constexpr sim::Point kDot{2.5, -1.5};
constexpr sim::Point kFidTruePpi{512.0, 507.0};
constexpr double kFidRotation = 0.4;

class DotCalibration : public AutoCalibration {
 protected:
  void buildDots(const Truth& truth) {
    build(truth);
    sim.scene().addMark({sim::MarkKind::other, kDot, 0.05, 220, sim::MarkShape::round});
    // The component camera's reference mark would be one more blob beside the dot plate.
    sim.scene().clearComponentMarks();
    dots = std::make_unique<DotRowCalibration>(getCalInterFace(), op, inst.installation().home());
  }
  // The fiducial camera centred on the dot, taught as the rows' centre.
  void teachDot() {
    motion().Move_XY(6000, kDot.x + kTrueCamOff.x, kDot.y + kTrueCamOff.y, 1.0);
    dots->setTargetPositionClick();
  }
  std::string file(const std::string& name) {
    std::ifstream in(inst.installation().home() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::unique_ptr<DotRowCalibration> dots;
};

TEST_F(DotCalibration, RecoversScaleRotationAndDistortion) {
  Truth truth;
  truth.fidPixPerInch = kFidTruePpi;
  truth.fidRotation = kFidRotation;
  truth.fidDistortion = 0.05;  // about 0.7 pixel at the rows' ends
  buildDots(truth);
  teachDot();
  dots->calibrateFiducialClick(*procedures);
  ASSERT_TRUE(dots->completed);
  ASSERT_EQ(dots->dotTable.size(), 31u);
  // Every dot's head offset comes back from its pixel through the cubic rows.
  for (const DotSample& d : dots->dotTable) {
    EXPECT_NEAR(dots->pixToInchX(d.x), d.headX, 0.0002) << d.x;
    EXPECT_NEAR(dots->inchToPixX(d.headX), d.x, 0.2) << d.headX;
  }
  EXPECT_NEAR(dots->dotTable.front().headX, 0.225, 0.001);
  EXPECT_NEAR(dots->dotTable.back().headX, -0.225, 0.001);

  dots->saveResultsClick(tables);
  const machine::Tsysdata pix = setting("CAMPIX");
  EXPECT_NEAR(pix.X, kFidTruePpi.x, kFidTruePpi.x * 0.001);
  EXPECT_NEAR(pix.Y, kFidTruePpi.y, kFidTruePpi.y * 0.001);
  EXPECT_NEAR(setting("CAMCORDS").T, -kFidRotation, 0.02);
  const camera::TcamCal& fid = machine::cameraCalibration().fidCamCal;
  EXPECT_NEAR(fid.pixPerInchX, pix.X, 1e-6);
  EXPECT_NEAR(vision::getVpInterface()->fidPixPerInchY, pix.Y, 1e-6);
  EXPECT_NEAR(fid.pixToInchY.B, dots->pixToInchY.B, 1e-12);
  {
    auto rows = platform::dbase::openDbaseTable("SYSTEM", "cameraParm.dbf", "ID", "");
    ASSERT_TRUE(rows->findKey(std::string("iFIDUCIALX")));
    EXPECT_NEAR(rows->getDouble("B"), dots->inchToPixX.B, std::fabs(dots->inchToPixX.B) * 1e-6);
  }

  // The Y row: 31 lines, the first dot 0.175 inch up, the X row's first 0.225 inch right.
  const std::string y = file("DotsY.txt");
  EXPECT_EQ(std::count(y.begin(), y.end(), '\n'), 31);
  EXPECT_EQ(std::count(y.begin(), y.end(), '\r'), 31);
  double value = 0, pos = 0, px = 0, py = 0;
  ASSERT_EQ(std::sscanf(y.c_str(), "%lf %lf %lf %lf", &value, &pos, &px, &py), 4);
  EXPECT_NEAR(pos, 0.175, 0.001);
  EXPECT_DOUBLE_EQ(value, py);
  const std::string x = file("DotsX.txt");
  ASSERT_EQ(std::sscanf(x.c_str(), "%lf %lf %lf %lf", &value, &pos, &px, &py), 4);
  EXPECT_NEAR(pos, 0.225, 0.001);
  EXPECT_DOUBLE_EQ(value, px);
  EXPECT_NEAR(px, -0.225 * kFidTruePpi.x, 2);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

// Every record of a table as the distribution's Python dBase reader sees it.
std::string readWithPython(const std::filesystem::path& table) {
  const std::string command =
      "/usr/bin/python3 -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1], "
      "load=True):\n  print(dict(r))\" '" +
      table.string() + "' 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST_F(DotCalibration, NothingIsSavedWithoutACompleteCalibration) {
  buildDots({});
  const auto sysset = inst.installation().systemFolder() / "SYSSET.DBF";
  const auto params = inst.installation().systemFolder() / "cameraParm.DBF";
  ASSERT_TRUE(std::filesystem::exists(sysset));
  ASSERT_TRUE(std::filesystem::exists(params));
  if (std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-dbfread not installed";
  const std::string settingsBefore = readWithPython(sysset);
  const std::string paramsBefore = readWithPython(params);
  ASSERT_NE(settingsBefore.find("CAMPIX"), std::string::npos);
  op.expect("There are no calibration results to save");
  dots->saveResultsClick(tables);

  // A row with its dot out of view cannot be saved either.
  motion().Move_XY(6000, kDot.x + kTrueCamOff.x + 0.5, kDot.y + kTrueCamOff.y, 1.0);
  dots->setTargetPositionClick();
  op.expect("Calibration dot not found: the results cannot be saved");
  dots->calibrateFiducialClick(*procedures);
  EXPECT_FALSE(dots->completed);
  op.expect("There are no calibration results to save");
  dots->saveResultsClick(tables);
  EXPECT_EQ(readWithPython(sysset), settingsBefore);
  EXPECT_EQ(readWithPython(params), paramsBefore);
  EXPECT_DOUBLE_EQ(machine::cameraCalibration().fidCamCal.pixPerInchX, kFidPixPerInch);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

// The dot plate over the component camera, analysed with the "CALGRID" row; the camera turned
// on its mount either way, by more than a row's ends climb past the next row in the image.
struct ComponentCase {
  double ppi;
  double distortion;
  double rotation = 0;
};

class ComponentDots : public DotCalibration, public ::testing::WithParamInterface<ComponentCase> {};

TEST_P(ComponentDots, TheDotGridGivesTheScaleAndASquareGrid) {
  Truth truth;
  truth.compPixPerInch = GetParam().ppi;
  truth.compDistortion = GetParam().distortion;
  truth.compRotation = GetParam().rotation;
  buildDots(truth);
  sim.scene().setPart(sim::makeDotPlate(5, 4, 0.1, 0.03));
  motion().Move_XY(6000, kTrueCompCam.x, kTrueCompCam.y, 1.0);
  procedures->presetRow("CALGRID");
  vision::LiveVideo(machine::kComponentCamera);
  ASSERT_EQ(vision::getPicture(), 21);  // 20 dots
  ASSERT_TRUE(dots->calibrateComponentClick(tables));

  const machine::CameraCalibration& cal = machine::cameraCalibration();
  ASSERT_TRUE(cal.lens.active());
  const camera::DotGridInfo& info = cal.lens.dotGridInfo();
  EXPECT_EQ(info.cols, 5);
  EXPECT_EQ(info.rows, 4);
  if (GetParam().distortion == 0) {
    // Along the image's axes the turned plate's pitch is shorter by the turn's cosine.
    const double along = GetParam().ppi * std::cos(GetParam().rotation * M_PI / 180);
    EXPECT_NEAR(cal.compCamCal.pixPerInchX, along, GetParam().ppi * 0.001);
    EXPECT_NEAR(cal.compCamCal.pixPerInchY, along, GetParam().ppi * 0.001);
  }
  EXPECT_NEAR(vision::getVpInterface()->compPixPerInchX, cal.compCamCal.pixPerInchX, 1e-9);
  // Every dot corrected lies on a square grid of the mean pitch.
  const camera::Point pitch = cal.lens.gridPitch();
  const camera::Point origin = cal.lens.correctPixel(cal.lens.dotGrid().at(0, 0));
  for (int v = 0; v < info.rows; ++v) {
    for (int u = 0; u < info.cols; ++u) {
      const camera::Point c = cal.lens.correctPixel(cal.lens.dotGrid().at(u, v));
      EXPECT_NEAR(c.x, origin.x + u * pitch.x, 0.5) << u << "," << v;
      EXPECT_NEAR(c.y, origin.y + v * pitch.y, 0.5) << u << "," << v;
    }
  }
  // The grid is in FPCAM.DBF for the next start.
  camera::DotGrid grid;
  camera::DotGridInfo stored;
  machine::readFpCam(grid, stored);
  EXPECT_EQ(stored.cols, 5);
  EXPECT_EQ(stored.rows, 4);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

INSTANTIATE_TEST_SUITE_P(Lenses, ComponentDots,
                         ::testing::Values(ComponentCase{1012, 0}, ComponentCase{1000, 0.02},
                                           ComponentCase{1012, 0, -3},
                                           ComponentCase{1000, 0.02, -1.7},
                                           ComponentCase{1000, 0.02, 1.7},
                                           ComponentCase{988, 0, 3}));

// The reference mark measured through one correction, then a new dot grid: "FPFIDUCIAL" is
// where a measurement through the new correction puts the mark, as if it were measured again,
// from no grid to a first one and from one grid to the next, on a camera turned on its mount.
TEST_F(DotCalibration, ANewDotGridCarriesTheReferenceMark) {
  Truth truth;
  truth.compRotation = 1.0;
  truth.compDistortion = 0.02;
  buildDots(truth);
  motion().Move_XY(6000, kTrueCompCam.x, kTrueCompCam.y, 1.0);
  vision::LiveVideo(machine::kComponentCamera);
  const auto markSeen = [&] {
    sim.scene().addComponentMark(sim::fineReferenceMark(kFp1Offset, 0.04));
    procedures->measureFpFiducial();
    sim.scene().clearComponentMarks();
    const machine::Tsysdata fp = setting("FPFIDUCIAL");
    return camera::Point{fp.X, fp.Y};
  };
  for (const double plateTurn : {0.0, -0.4}) {
    SCOPED_TRACE(plateTurn);
    const camera::Point before = markSeen();
    sim::PartOnNozzle plate = sim::makeDotPlate(5, 4, 0.1, 0.03);
    plate.angle = plateTurn;
    sim.scene().setPart(plate);
    procedures->presetRow("CALGRID");
    vision::LiveVideo(machine::kComponentCamera);
    ASSERT_EQ(vision::getPicture(), 21);
    ASSERT_TRUE(dots->calibrateComponentClick(tables));
    sim.scene().clearPart();
    const machine::Tsysdata carried = setting("FPFIDUCIAL");
    const camera::Point measured = markSeen();
    // The new correction moves the mark's pixel by pixels, the carried value follows it.
    EXPECT_GT(std::hypot(measured.x - before.x, measured.y - before.y), 1.0);
    EXPECT_NEAR(carried.X, measured.x, 0.05);
    EXPECT_NEAR(carried.Y, measured.y, 0.05);
  }
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(DotCalibration, AnIncompleteDotGridChangesNothing) {
  buildDots({});
  // A stray spot between the plate's rows makes a row of one dot.
  sim::PartOnNozzle plate = sim::makeDotPlate(5, 4, 0.1, 0.03);
  plate.shapes.push_back({sim::PartShape::Kind::disc, {0.05, 0.1}, 0.02, 0, 0, 230});
  sim.scene().setPart(plate);
  motion().Move_XY(6000, kTrueCompCam.x, kTrueCompCam.y, 1.0);
  procedures->presetRow("CALGRID");
  vision::LiveVideo(machine::kComponentCamera);
  ASSERT_EQ(vision::getPicture(), 22);
  camera::DotGrid before;
  camera::DotGridInfo beforeInfo;
  machine::readFpCam(before, beforeInfo);
  const double scale = machine::cameraCalibration().compCamCal.pixPerInchX;
  op.expect(dotGridRefusedText(dotGridStatusText(camera::DotGridStatus::incompleteRow)));
  EXPECT_FALSE(dots->calibrateComponentClick(tables));
  camera::DotGrid after;
  camera::DotGridInfo afterInfo;
  machine::readFpCam(after, afterInfo);
  EXPECT_EQ(afterInfo.rows, beforeInfo.rows);
  EXPECT_EQ(afterInfo.cols, beforeInfo.cols);
  EXPECT_EQ(machine::cameraCalibration().compCamCal.pixPerInchX, scale);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

// Non-square pixels, with a turn or a lens, and rows whose steps come close to a whole number
// of pixels (509 px/in in Y: 5.94 pixels a step): each scale within 0.05 %.
struct ScaleCase {
  sim::Point ppi;
  double rotation;
  double distortion;
};

class DotRowScales : public DotCalibration, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(DotRowScales, EachScaleWithinFiveHundredthsOfAPercent) {
  Truth truth;
  truth.fidPixPerInch = GetParam().ppi;
  truth.fidRotation = GetParam().rotation;
  truth.fidDistortion = GetParam().distortion;
  buildDots(truth);
  teachDot();
  dots->calibrateFiducialClick(*procedures);
  ASSERT_TRUE(dots->completed);
  dots->saveResultsClick(tables);
  const machine::Tsysdata pix = setting("CAMPIX");
  EXPECT_NEAR(pix.X, truth.fidPixPerInch.x, truth.fidPixPerInch.x * 0.0005);
  EXPECT_NEAR(pix.Y, truth.fidPixPerInch.y, truth.fidPixPerInch.y * 0.0005);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

INSTANTIATE_TEST_SUITE_P(Cameras, DotRowScales,
                         ::testing::Values(ScaleCase{{487.5, 509}, 0, 0},
                                           ScaleCase{{509, 487.5}, 0.5, 0},
                                           ScaleCase{{487.5, 509}, -0.3, 0.05}));

}  // namespace
}  // namespace setup
