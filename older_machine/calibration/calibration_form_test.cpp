// The older calibration window's pages, step by step, on the simulated machine.

#include "older_machine/calibration/calibration_form.h"

#include <gtest/gtest.h>

#include <cmath>

#include "older_machine/calibration/calibration_test_machine.h"
#include "vision/vp_interface.h"

namespace older_machine {
namespace {

using namespace older_machine::testing;

class Pages : public OlderCalibration {
 protected:
  // Fine-pitch page: retrieve, pick, move to the camera, find its centre.
  void findFinePitchCamera() {
    form->PageControl1Change(kFinePitchPage);
    form->BitBtn1Click();
    form->BitBtn8Click();
    ASSERT_EQ(model->picks(), 1);
    form->BitBtn16Click();
    form->BitBtn17Click();
  }
};

TEST_F(Pages, FinePitchPageFindsTheComponentCameraAndItsScale) {
  buildOlder();
  pickError(0.002);
  findFinePitchCamera();
  EXPECT_EQ(form->fpStored[0], "8.0000");
  EXPECT_EQ(form->fpStored[1], "-3.0000");
  EXPECT_NEAR(form->cal.fpCamX, kTrueCompCam.x, 0.001);
  EXPECT_NEAR(form->cal.fpCamY, kTrueCompCam.y, 0.001);
  EXPECT_NEAR(form->cal.fpPpiX, kCompPixPerInch, kCompPixPerInch * 0.005);
  EXPECT_NEAR(form->cal.fpPpiY, kCompPixPerInch, kCompPixPerInch * 0.005);
  EXPECT_NEAR(t(), 315, 0.01);
  EXPECT_EQ(form->fpDifference[0], [&] {
    char s[32];
    std::snprintf(s, sizeof s, "%.4f", 8.0 - form->cal.fpCamX);
    return std::string(s);
  }());
  form->BitBtn4Click();
  EXPECT_NEAR(setting("CAM2COORDS").X, kTrueCompCam.x, 0.001);
  EXPECT_NEAR(setting("CAM2COORDS").Y, kTrueCompCam.y, 0.001);
  EXPECT_NEAR(setting("CAM2PIX").X, kCompPixPerInch, kCompPixPerInch * 0.005);
  expectOperatorDone();
}

// A target put down away from its holder (the laser run leaves it at its place point) is not
// on the nozzle for the fine-pitch page: the box asks the operator to lay it on its pick point.
// The simulated machine has no operator's hand: there the box's OK lays it back, and the page
// picks and measures it as before.
TEST_F(Pages, ATargetLeftAtItsPlacePointIsLaidBackByTheBoxOnTheSimulatedMachine) {
  buildOlder();
  setFeederRow(3, -1.5, 0.5);  // far enough from the holder that it does not go back in
  findFinePitchCamera();
  form->PageControl1Change(kFiducialPage);
  form->BitBtn11Click();
  ASSERT_TRUE(form->cal.targetPlaced);
  ASSERT_EQ(model->looseParts().size(), 1u);
  form->PageControl1Change(kFinePitchPage);
  form->BitBtn1Click();
  form->BitBtn8Click();  // nothing at the pick point
  form->BitBtn16Click();
  op.expectPrefix(kNoTargetOnNozzle);
  form->BitBtn17Click();
  EXPECT_NE(op.transcript().back().find("On the simulated machine OK lays it there."),
            std::string::npos)
      << op.transcript().back();
  EXPECT_TRUE(model->looseParts().empty());
  const int picks = model->picks();
  form->BitBtn1Click();
  form->BitBtn8Click();
  EXPECT_EQ(model->picks(), picks + 1);
  form->BitBtn16Click();
  form->BitBtn17Click();
  EXPECT_TRUE(form->cal.fpMeasured);
  EXPECT_NEAR(form->cal.fpCamX, kTrueCompCam.x, 0.001);
  expectOperatorDone();
}

// On square pixels and on pixels taller than wide: each axis gets its own scale.
class FiducialPage : public Pages, public ::testing::WithParamInterface<sim::Point> {};

TEST_P(FiducialPage, FindsTheCameraOffsetAndScaleFromThePlacedTarget) {
  const sim::Point scale = GetParam();
  Truth truth;
  truth.fidPixPerInch = scale;
  buildOlder(truth);
  findFinePitchCamera();
  form->PageControl1Change(kFiducialPage);
  EXPECT_EQ(form->fidStored[0], "1.5000");
  EXPECT_EQ(form->targetDiameterText, "0.2500");
  form->BitBtn11Click();
  ASSERT_TRUE(form->cal.targetPlaced);
  // The target went down at the place point, its offset on the nozzle taken out.
  ASSERT_FALSE(model->releases().empty());
  EXPECT_NEAR(model->releases().back().partCentre.x, kPlacePoint.x, 0.001);
  EXPECT_NEAR(model->releases().back().partCentre.y, kPlacePoint.y, 0.001);
  form->BitBtn3Click();
  form->BitBtn2Click();
  EXPECT_NEAR(form->cal.calcOffX, kTrueCamOff.x, 0.001);
  EXPECT_NEAR(form->cal.calcOffY, kTrueCamOff.y, 0.001);
  EXPECT_NEAR(form->cal.fidPpiX, scale.x, 0.5);
  EXPECT_NEAR(form->cal.fidPpiY, scale.y, 0.5);
  form->BitBtn14Click();
  EXPECT_NEAR(setting("CAMOFF").X, kTrueCamOff.x, 0.001);
  EXPECT_NEAR(setting("CAMOFF").Y, kTrueCamOff.y, 0.001);
  EXPECT_NEAR(setting("CAMPIX").X, scale.x, 0.5);
  EXPECT_NEAR(setting("CAMPIX").Y, scale.y, 0.5);
  expectOperatorDone();
}

INSTANTIATE_TEST_SUITE_P(Pages, FiducialPage,
                         ::testing::Values(sim::Point{kFidPixPerInch, kFidPixPerInch},
                                           sim::Point{487.5, 509}),
                         [](const auto& info) {
                           return info.param.x == info.param.y ? std::string("SquarePixels")
                                                               : std::string("NonSquarePixels");
                         });

TEST_F(Pages, ReferenceMarkPageRegistersTheMarksPixel) {
  buildOlder();
  form->PageControl1Change(kFinePitchPage);
  form->PageControl2Change(kReferenceMarkPage);
  form->BitBtn21Click();
  EXPECT_NEAR(setting("FPFIDUCIAL").X, kMarkPixelX, 0.5);
  EXPECT_NEAR(setting("FPFIDUCIAL").Y, kMarkPixelY, 0.5);
  // With the mark gone nothing is stored.
  sim.scene().clearComponentMarks();
  machine::saveXY("FPFIDUCIAL", {1, 2}, tables.settings());
  op.expect("No Referance Mark Found");
  form->BitBtn21Click();
  EXPECT_DOUBLE_EQ(setting("FPFIDUCIAL").X, 1);
  expectOperatorDone();
}

TEST_F(Pages, SysFiducialIsStoredAsTheMarksPositionWithTheStoredScale) {
  buildOlder();
  setSetting("CAMOFF", kTrueCamOff.x, kTrueCamOff.y);
  const sim::Point mark{10.0, 10.5};
  sim.scene().addMark({sim::MarkKind::systemFiducial, mark, 0.04});
  // The vision code's own scale is wrong: the window measures with "CAMPIX".
  vision::getVpInterface()->fidPixPerInchX = 250;
  form->PageControl1Change(kSysFiducialPage);
  motion().Move_XY(6000, mark.x + kTrueCamOff.x + 0.01, mark.y + kTrueCamOff.y - 0.02, 1);
  form->BitBtn6Click();
  EXPECT_NEAR(setting("SYSFIDUCIAL").X, mark.x, 0.001);
  EXPECT_NEAR(setting("SYSFIDUCIAL").Y, mark.y, 0.001);
  // "Move To Coordinate" puts the camera over it again.
  motion().Move_XY(6000, 0, 0, 1);
  form->BitBtn15Click();
  EXPECT_NEAR(head()[0], mark.x + kTrueCamOff.x, 0.001);
  EXPECT_NEAR(head()[1], mark.y + kTrueCamOff.y, 0.001);
  expectOperatorDone();
}

TEST_F(Pages, CalibrationCoordinatesSaveWithoutAndMoveWithTheCameraOffset) {
  buildOlder();
  form->PageControl1Change(kCoordinatesPage);
  form->calibrationPoint = 1;
  form->RadioGroup6Click();
  motion().Move_XY(6000, 1.0, 2.0, 1);
  form->BitBtn9Click();
  auto f = platform::dbase::openDbaseTable("SYSTEM", "FEEDER2.DBF", "IDFEED", "");
  ASSERT_TRUE(f->findKey(3.0));
  EXPECT_NEAR(f->getDouble("PP_X"), 1.0 - 1.5, 1e-9);
  EXPECT_NEAR(f->getDouble("PP_Y"), 2.0 - 0.5, 1e-9);
  form->centerOnCamera = false;
  form->BitBtn10Click();
  EXPECT_NEAR(head()[0], -0.5, 0.001);
  form->centerOnCamera = true;
  form->BitBtn10Click();
  EXPECT_NEAR(head()[0], 1.0, 0.001);
  EXPECT_NEAR(head()[1], 2.0, 0.001);
  expectOperatorDone();
}

// The measurements end with a message and change nothing when they have nothing to go on.
struct Refusal {
  const char* name;
  const char* message;  // the box's text, or how it starts
};

class Refusals : public Pages, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ChangeNothing) {
  buildOlder();
  const std::string name = GetParam().name;
  const machine::Tsysdata camOff = setting("CAMOFF"), cam2 = setting("CAM2COORDS"),
                          camPix = setting("CAMPIX"), cam2Pix = setting("CAM2PIX");
  // The fine-pitch page measures whatever the nozzle shows it, then is asked to save.
  auto measureFinePitch = [&](bool pick) {
    form->PageControl1Change(kFinePitchPage);
    form->BitBtn1Click();
    if (pick) form->BitBtn8Click();
    form->BitBtn16Click();
    op.expectPrefix(GetParam().message);
    form->BitBtn17Click();
    EXPECT_FALSE(form->cal.fpMeasured);
    op.expect(kNothingMeasured);
    form->BitBtn4Click();
  };
  if (name == "fine pitch without target") {
    measureFinePitch(false);
  } else if (name == "fine pitch after a pick that found nothing") {
    // The target lies a good inch from its pick point: the nozzle comes up bare.
    model->misplaceParts(target, {0.0, 1.2});
    measureFinePitch(true);
    EXPECT_EQ(model->picks(), 0);
  } else if (name == "fine pitch on a wrong target diameter") {
    // Measured once as it should be; then with half the true diameter the scale comes out twice
    // the camera's, and the earlier measurement is not saved in its stead.
    findFinePitchCamera();
    ASSERT_TRUE(form->cal.fpMeasured);
    auto packages = platform::dbase::openDbaseTable("SYSTEM", "CMPLIB.DBF", "CMPTYPE", "");
    ASSERT_TRUE(packages->findKey(std::string("CALTARGET")));
    packages->edit();
    packages->setDouble("PKG_LENGTH", kLargeDiameter / 2);
    packages->post();
    form->PageControl1Change(kFinePitchPage);
    op.expectPrefix(GetParam().message);
    form->BitBtn17Click();
    EXPECT_FALSE(form->cal.fpMeasured);
    op.expect(kNothingMeasured);
    form->BitBtn4Click();
    EXPECT_EQ(model->picks(), 1);
  } else if (name == "fiducial on another mark") {
    // Put down and then taken away: the camera finds only a small mark beside the place point.
    findFinePitchCamera();
    form->PageControl1Change(kFiducialPage);
    form->BitBtn11Click();
    ASSERT_TRUE(form->cal.targetPlaced);
    sim.scene().removeMarks(sim::MarkKind::calibrationTarget);
    sim.scene().addMark({sim::MarkKind::other, {kPlacePoint.x + 0.03, kPlacePoint.y}, 0.1});
    form->BitBtn3Click();
    op.expectPrefix(GetParam().message);
    form->BitBtn2Click();
    EXPECT_FALSE(form->cal.fidMeasured);
    op.expect(kNothingMeasured);
    form->BitBtn14Click();
  } else if (name == "unresolved radius") {
    auto f = platform::dbase::openDbaseTable("SYSTEM", "FEEDER2.DBF", "IDFEED", "");
    ASSERT_TRUE(f->findKey(2.0));
    f->edit();
    f->setString("SKU_NBR", "NO SUCH PART");
    f->post();
    form->PageControl1Change(kFinePitchPage);
    EXPECT_EQ(form->cal.largeRadius, -1);
    op.expectPrefix(GetParam().message);
    form->BitBtn17Click();
  } else if (name == "fiducial placing with nothing on the nozzle") {
    form->PageControl1Change(kFiducialPage);
    op.expectPrefix(GetParam().message);
    form->BitBtn11Click();
    EXPECT_FALSE(form->cal.targetPlaced);
    EXPECT_TRUE(model->releases().empty());
    op.expect(kPlaceTargetFirst);
    form->BitBtn2Click();
  } else if (name == "fiducial without a placed target") {
    form->PageControl1Change(kFiducialPage);
    op.expectPrefix(GetParam().message);
    form->BitBtn2Click();
    op.expect(kNothingMeasured);
    form->BitBtn14Click();
  } else if (name == "zero scale") {
    setSetting("CAMPIX", 0, 0);
    form->PageControl1Change(kSysFiducialPage);
    op.expectPrefix(GetParam().message);
    form->BitBtn6Click();
  }
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, camOff.X);
  EXPECT_DOUBLE_EQ(setting("CAM2COORDS").X, cam2.X);
  if (name != "zero scale") EXPECT_DOUBLE_EQ(setting("CAMPIX").X, camPix.X);
  EXPECT_DOUBLE_EQ(setting("CAM2PIX").X, cam2Pix.X);
  EXPECT_DOUBLE_EQ(setting("CAM2PIX").Y, cam2Pix.Y);
  EXPECT_DOUBLE_EQ(setting("SYSFIDUCIAL").X, 11.0);
  expectOperatorDone();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Refusals,
    ::testing::Values(Refusal{"fine pitch without target", kNoTargetOnNozzle},
                      Refusal{"fine pitch after a pick that found nothing", kNoTargetOnNozzle},
                      Refusal{"fine pitch on a wrong target diameter", "The measured scale"},
                      Refusal{"fiducial on another mark", "The measured scale"},
                      Refusal{"fiducial placing with nothing on the nozzle", kNoTargetOnNozzle},
                      Refusal{"unresolved radius", kNoTargetDiameter},
                      Refusal{"fiducial without a placed target", kPlaceTargetFirst},
                      Refusal{"zero scale", "Camera Scale Not Found (CAMPIX)"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n)
        if (c == ' ') c = '_';
      return n;
    });

}  // namespace
}  // namespace older_machine
