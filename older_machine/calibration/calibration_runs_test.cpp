// The older calibration window's two automatic runs on the simulated machine: from a wrong
// "CAMOFF" they recover the machine's truth, and a result is applied once.

#include <gtest/gtest.h>

#include "older_machine/calibration/calibration_form.h"
#include "older_machine/calibration/calibration_test_machine.h"

namespace older_machine {
namespace {

using namespace older_machine::testing;

class Runs : public OlderCalibration {};

TEST_F(Runs, ByCameraRecoversTheOffsetTheCameraAndTheMark) {
  buildOlder();
  pickError(0.002);
  form->PageControl1Change(kByCameraPage);
  op.expect("Calibration Process Completed");
  form->btn_start_cameraClick();
  expectOperatorDone();
  ASSERT_TRUE(form->btn_save_enabled) << form->StatusBar5;
  EXPECT_TRUE(form->btn_start_camera_enabled);
  EXPECT_NE(form->StatusBar4[1].find("Dx = -0.0020"), std::string::npos) << form->StatusBar4[1];
  form->btn_saveClick();
  const machine::Tsysdata camOff = setting("CAMOFF"), cam2 = setting("CAM2COORDS");
  EXPECT_NEAR(camOff.X, kTrueCamOff.x, 0.001);
  EXPECT_NEAR(camOff.Y, kTrueCamOff.y, 0.001);
  EXPECT_NEAR(cam2.X, kTrueCompCam.x, 0.001);
  EXPECT_NEAR(cam2.Y, kTrueCompCam.y, 0.001);
  EXPECT_NEAR(setting("FPFIDUCIAL").X, kMarkPixelX, 0.5);
  EXPECT_NEAR(setting("FPFIDUCIAL").Y, kMarkPixelY, 0.5);
  // A second "Save", or the laser page's, does not subtract the correction again.
  form->btn_saveClick();
  form->btn_save_laserClick();
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, camOff.X);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").Y, camOff.Y);
  // The target went back where it lay.
  ASSERT_FALSE(model->releases().empty());
  EXPECT_NEAR(model->releases().back().partCentre.x, -2.0 + kTargetMisplace.x, 0.002);
}

TEST_F(Runs, ByCameraSavedAutomaticallyIsNotSavedAgain) {
  buildOlder();
  form->chk_save_data = true;
  op.expect("Calibration Process Completed");
  form->btn_start_cameraClick();
  const machine::Tsysdata camOff = setting("CAMOFF");
  EXPECT_NEAR(camOff.X, kTrueCamOff.x, 0.001);
  form->btn_saveClick();
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, camOff.X);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").Y, camOff.Y);
  expectOperatorDone();
}

TEST_F(Runs, ByLaserRecoversTheOffset) {
  buildOlder({}, true);
  pickError(0.002);
  form->PageControl1Change(kByLaserPage);
  op.expect("Calibration completed");
  form->btn_start_laserClick();
  expectOperatorDone();
  ASSERT_TRUE(form->btn_save_laser_enabled) << form->StatusBar1();
  form->btn_save_laserClick();
  const machine::Tsysdata camOff = setting("CAMOFF");
  EXPECT_NEAR(camOff.X, kTrueCamOff.x, 0.001);
  EXPECT_NEAR(camOff.Y, kTrueCamOff.y, 0.001);
  form->btn_save_laserClick();
  form->btn_saveClick();
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, camOff.X);
  // The target went down at the place point with the run's target values.
  EXPECT_DOUBLE_EQ(form->cal.targetX, kPlacePoint.x);
}

// Each way a run ends early: its message, nothing stored, "Start" enabled again.
struct EarlyEnd {
  const char* name;
  const char* message;
  bool laser = false;
};

class EarlyEnds : public Runs, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(EarlyEnds, StoreNothing) {
  const EarlyEnd& c = GetParam();
  buildOlder({}, c.laser);
  const std::string name = c.name;
  if (name == "no target") {
    model->setParts(target, 0);
  } else if (name == "no camera offset" || name == "laser without camera offset") {
    // The target's nozzle is on the head and the operator has put the fiducial camera over the
    // target.
    pp.requiredNozzle = "03";
    cycle->selectNozzle();
    form->chk_move_to_target = false;
    form->chk_move = false;
    motion().Move_XY(6000, -2.0 + kTargetMisplace.x + kTrueCamOff.x,
                     kTargetMisplace.y + kTrueCamOff.y, 1);
    auto s = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(s->findKey(std::string("CAMOFF")));
    s->edit();
    s->setString("ID", "CAMOFF-OLD");
    s->post();
  } else if (name == "pick fails") {
    // The target lies beyond the pick depth.
    auto f = platform::dbase::openDbaseTable("SYSTEM", "FEEDER2.DBF", "IDFEED", "");
    ASSERT_TRUE(f->findKey(2.0));
    f->edit();
    f->setDouble("PP_Z", -0.9);
    f->post();
  } else if (name == "manual nozzle refused") {
    form->chk_nozzle = true;
    form->chk_picknoz_laser = true;
  }
  op.expect(c.message,
            name == "manual nozzle refused" ? platform::hw::Answer::No : platform::hw::Answer::Ok);
  const int picks = model->picks();
  const double finePitchBefore = setting("FPFIDUCIAL").X;
  if (c.laser)
    form->btn_start_laserClick();
  else
    form->btn_start_cameraClick();
  expectOperatorDone();
  EXPECT_FALSE(form->btn_save_enabled);
  EXPECT_FALSE(form->btn_save_laser_enabled);
  EXPECT_TRUE(form->btn_start_camera_enabled);
  EXPECT_TRUE(form->btn_start_laser_enabled);
  if (name == "manual nozzle refused") EXPECT_EQ(model->picks(), picks);
  EXPECT_DOUBLE_EQ(setting("CAM2COORDS").X, 8.0);
  EXPECT_DOUBLE_EQ(setting("FPFIDUCIAL").X, finePitchBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EarlyEnds,
    ::testing::Values(EarlyEnd{"no target", kNoTargetFound},
                      EarlyEnd{"no camera offset", kCameraOffsetNotFound},
                      EarlyEnd{"laser without camera offset", kCameraOffsetNotFound, true},
                      EarlyEnd{"pick fails", "Pick Target Error."},
                      EarlyEnd{
                          "manual nozzle refused",
                          "Please Put the nozzle on the head, Press Yes when done, No to abort"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n)
        if (c == ' ') c = '_';
      return n;
    });

// The operator puts the nozzle on and takes it off: only a completed run asks for it back.
TEST_F(Runs, ManualNozzleIsAskedBackAfterACompletedRun) {
  // This run measures the target in a 200-pixel window: its large face must fit it, or the
  // measurement fails instead of completing.
  buildOlder({}, false, 0.16);
  form->chk_nozzle = true;
  op.expect("Please Put the nozzle on the head, Press Yes when done, No to abort",
            platform::hw::Answer::Yes);
  // The nozzle the target needs is put on by hand.
  pp.requiredNozzle = "03";
  cycle->selectNozzle();
  op.expect("Calibration Process Completed");
  op.expect("Please remove the nozzle from the head, then click Yes", platform::hw::Answer::No);
  op.expect("Please remove the nozzle from the head, then click Yes", platform::hw::Answer::Yes);
  form->btn_start_cameraClick();
  expectOperatorDone();
}

// The target search wants 5000 pixels: a target face of 4999 is not found.
TEST_F(Runs, TargetSearchNeedsFiveThousandPixels) {
  buildOlder();
  form->PageControl1Change(kByCameraPage);
  // About 4990 pixels at 500 pixels per inch.
  model->setParts(target, 0);
  sim.scene().addMark({sim::MarkKind::other,
                       {-2.0 + kTargetMisplace.x, kTargetMisplace.y},
                       2 * std::sqrt(4990 / 3.14159265) / kFidPixPerInch});
  op.expect(kNoTargetFound);
  form->btn_start_cameraClick();
  expectOperatorDone();
  EXPECT_FALSE(form->btn_save_enabled);
}

}  // namespace
}  // namespace older_machine
