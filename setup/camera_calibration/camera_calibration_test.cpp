// The camera calibration on the simulated machine of a new installation, with the virtual clock
// and a scripted operator. The machine's true geometry is fixed when it is built; the settings
// start off by known amounts, and the calibration must find the truth again.

#include "setup/camera_calibration/camera_calibration.h"

#include <gtest/gtest.h>

#include "vision/vp_interface.h"

#include "setup/camera_calibration/calibration_test_machine.h"

namespace setup {
namespace {

using namespace setup::testing;

class AutoCalibrationTruth : public AutoCalibration, public ::testing::WithParamInterface<Truth> {};

TEST_P(AutoCalibrationTruth, FindsTheCameraOffsetAndTheComponentCamera) {
  build(GetParam());
  procedures->autoCalibrationClick();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());

  const machine::Tsysdata camOff = setting("CAMOFF");
  EXPECT_NEAR(camOff.X, kTrueCamOff.x, 0.0005);
  EXPECT_NEAR(camOff.Y, kTrueCamOff.y, 0.0005);
  EXPECT_NEAR(getCalInterFace().camOffX, -camOff.X, 1e-6);
  EXPECT_NEAR(getCalInterFace().camOffY, camOff.Y, 1e-6);
  const machine::Tsysdata comp = setting("CAM2COORDS");
  EXPECT_NEAR(comp.X, kTrueCompCam.x, 0.0005);
  EXPECT_NEAR(comp.Y, kTrueCompCam.y, 0.0005);
  // The library measures with the new position at once.
  EXPECT_NEAR(vision::getVpInterface()->compCamX, comp.X, 1e-6);
  EXPECT_NEAR(vision::getVpInterface()->compCamY, comp.Y, 1e-6);
  const machine::Tsysdata fp = setting("FPFIDUCIAL");
  EXPECT_NEAR(fp.X, kFp1PixelX, 0.2);
  EXPECT_NEAR(fp.Y, kFp1PixelY, 0.2);
  EXPECT_EQ(procedures->label2, "-0.0120");

  // The target lies again where it was picked, the nozzle empty and up.
  EXPECT_EQ(model->partsLeft(target), 1);
  EXPECT_FALSE(model->holdingPart());
  EXPECT_EQ(model->nozzleOnHead(), "03");
  EXPECT_NEAR(z(), 0.0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Machines, AutoCalibrationTruth,
                         ::testing::Values(Truth{}, Truth{0.002, {0.003, 0.0}}));

TEST_F(AutoCalibration, StoredCameraCoordinatesReachTheLibraryAtOnce) {
  build();
  motion().Move_XY(2000, 7.75, -3.25, 1.0);
  procedures->saveCameraCoordinatesClick();
  EXPECT_NEAR(setting("CAM2COORDS").X, 7.75, 1e-4);
  EXPECT_NEAR(vision::getVpInterface()->compCamX, 7.75, 1e-4);
  EXPECT_NEAR(vision::getVpInterface()->compCamY, -3.25, 1e-4);
  EXPECT_NEAR(machine::cameraCalibration().compCamCal.camY, -3.25, 1e-4);
}

TEST_F(AutoCalibration, AbortDuringCentringEndsWithTheHeadUp) {
  build();
  int pumps = 0;
  procedures->pumped = [&] {
    if (++pumps == 2) procedures->abortClick();
  };
  try {
    procedures->autoCalibrationClick();
    FAIL() << "not aborted";
  } catch (const machine::abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "Calibration Aborted.");
  }
  EXPECT_NEAR(z(), 0.0, 0.001);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, 1.5);
}

TEST_F(AutoCalibration, NoTargetInViewMeasuresNothing) {
  build();
  model->setParts(target, 0);
  EXPECT_THROW(procedures->autoCalibrationClick(), machine::abortAssemblyError);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, 1.5);
  EXPECT_DOUBLE_EQ(setting("CAM2COORDS").X, 8.0);
}

TEST_F(AutoCalibration, NothingPickedEndsWithTheHeadUpAndStoresNothing) {
  build();
  model->missPicks(target, 1);
  op.expect("No Part on nzzle");
  procedures->autoCalibrationClick();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  EXPECT_NEAR(z(), 0.0, 0.001);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, 1.5);
}

TEST_F(AutoCalibration, TheTargetsNozzleIsTheChangersTwoDigitId) {
  build();
  getTargetPart("2", getCalInterFace().targetPart, tables, pp);
  EXPECT_TRUE(getCalInterFace().targetPart.found);
  EXPECT_EQ(pp.requiredNozzle, "03");
  selectTargetNozzle(getCalInterFace());
  EXPECT_EQ(model->nozzleOnHead(), "03");
}

TEST_F(AutoCalibration, CameraOffsetConversions) {
  build();
  double x = 1, y = 2;
  EXPECT_EQ(cameraToHead(x, y, op), 0);
  EXPECT_DOUBLE_EQ(x, 2.5);
  EXPECT_DOUBLE_EQ(y, 2.5);
  EXPECT_EQ(headToCamera(x, y, op), 0);
  EXPECT_DOUBLE_EQ(x, 1);
  EXPECT_DOUBLE_EQ(y, 2);
  ASSERT_TRUE(tables.settings().findKey(std::string("CAMOFF")));
  tables.settings().deleteRecord();
  op.expect("Camera Offset Not Found in SYSSET.DBF of SYSTEM");
  EXPECT_EQ(cameraToHead(x, y, op), 1);
  EXPECT_DOUBLE_EQ(x, 1);
  EXPECT_TRUE(op.satisfied());
  EXPECT_EQ(calTargetName(0), "CALB");
  EXPECT_EQ(calTargetName(1), "CALA");
  EXPECT_EQ(calTargetName(7), "CALA");
  EXPECT_DOUBLE_EQ(nozzleHeightDiff("07"), 0.0);
}

// The operator centres the fiducial camera on the lying target and saves it in "Camera" mode:
// the target must then be picked where it lies, with an offset that has a Y.
TEST_F(AutoCalibration, ATargetSavedThroughTheCameraIsPickedWhereItLies) {
  build();
  machine::saveXY("CAMOFF", {kTrueCamOff.x, kTrueCamOff.y}, tables.settings());
  initCalInterFace(*context, *cycle);
  const sim::Point lying{-2.0 + kTargetMisplace.x, kTargetMisplace.y};
  motion().moveZTo(-0.61);
  motion().Move_XY(6000, lying.x + kTrueCamOff.x, lying.y + kTrueCamOff.y, 5);
  procedures->saveXYClick(0, true);
  double x = 0, y = 0;
  loadTargetRow(2, x, y, tables);
  EXPECT_NEAR(x, lying.x, 0.0005);
  EXPECT_NEAR(y, lying.y, 0.0005);

  EXPECT_EQ(procedures->pickUpTargetClick(), 0);
  EXPECT_TRUE(model->holdingPart());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());

  // "Move To" in "Camera" mode brings the camera back over it, from a low head.
  procedures->replaceTargetClick();
  motion().moveZTo(-1.0);
  procedures->moveToClick(0, true);
  std::array<double, 2> at{};
  motion().readXY(at);
  EXPECT_NEAR(at[0], lying.x + kTrueCamOff.x, 0.0005);
  EXPECT_NEAR(at[1], lying.y + kTrueCamOff.y, 0.0005);
  EXPECT_NEAR(z(), -0.61, 0.001);
}

// Row 4 is saved where the camera looks; "Head" puts the nozzle over that point instead.
TEST_F(AutoCalibration, TargetLocationMovesTheNozzleOverWhatTheCameraSaw) {
  build();
  motion().moveZTo(-0.61);
  motion().Move_XY(6000, -1.0, 2.0, 5);
  procedures->saveTargetLocationXYClick();
  procedures->moveToTargetLocationClick(true);
  std::array<double, 2> at{};
  motion().readXY(at);
  EXPECT_NEAR(at[0], -1.0 - 1.5, 0.0005);
  EXPECT_NEAR(at[1], 2.0 - 0.5, 0.0005);
  procedures->moveToTargetLocationClick(false);
  motion().readXY(at);
  EXPECT_NEAR(at[0], -1.0, 0.0005);
  EXPECT_NEAR(at[1], 2.0, 0.0005);
}

TEST_F(AutoCalibration, AReferenceMarkNotFoundStoresNothing) {
  build();
  sim.scene().clearComponentMarks();
  context->ioCard().setCamera(1);
  const machine::Tsysdata before = setting("FPFIDUCIAL");
  procedures->measureFpFiducial();
  EXPECT_DOUBLE_EQ(setting("FPFIDUCIAL").X, before.X);
  EXPECT_DOUBLE_EQ(setting("FPFIDUCIAL").Y, before.Y);
  sim.scene().addComponentMark(sim::fineReferenceMark(kFp1Offset, 0.04));
  procedures->measureFpFiducial();
  EXPECT_NEAR(setting("FPFIDUCIAL").X, kFp1PixelX, 0.2);
  EXPECT_NEAR(setting("FPFIDUCIAL").Y, kFp1PixelY, 0.2);
}

}  // namespace
}  // namespace setup
