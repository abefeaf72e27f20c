// The camera calibration on the simulated machine of a new installation, with the virtual clock
// and a scripted operator. The machine's true geometry is fixed when it is built; the settings
// start off by known amounts, and the calibration must find the truth again.

#include "setup/camera_calibration/camera_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "machine/data/fresh_installation_test.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "sim/frame_grabber.h"
#include "sim/machine.h"
#include "sim/motion_board.h"
#include "sim/pick_model.h"
#include "sim/scene.h"
#include "sim/scene_renderer.h"
#include "sim/serial_device.h"

namespace setup {
namespace {

using machine::MachineContext;

// The truth of the simulated machine. The new installation says "CAMOFF" (1.5, 0.5) and
// "CAM2COORDS" (8.0, -3.0).
constexpr sim::Point kTrueCamOff{1.512, 0.4875};
constexpr sim::Point kTrueCompCam{8.0042, -2.9965};
// The installation's scales: "CAMPIX" 500 and "CAM2PIX" 1000.
constexpr double kFidPixPerInch = 500;
constexpr double kCompPixPerInch = 1000;
// Where the target really lies: beside its pick point (-2, 0) of FEEDER2.DBF row 2.
constexpr sim::Point kTargetMisplace{0.006, -0.004};
constexpr double kTargetZ = -1.25;
constexpr double kTargetDiameter = 0.25;
// The reference mark in the component camera's view, and its pixel (y + 0.5).
constexpr sim::Point kFp1Offset{0.01, 0.2};
constexpr double kFp1PixelX = 320 + 0.01 * kCompPixPerInch;
constexpr double kFp1PixelY = 240 + 0.2 * kCompPixPerInch;

struct Truth {
  double pickErrorX = 0;  // at the target's pick point X settles this far off
  sim::Point runout;
};

class AutoCalibration : public ::testing::Test {
 protected:
  void build(const Truth& truth = {}) {
    sim::FiducialCameraOptics fid{.camOff = kTrueCamOff,
                                  .pixPerInchX = kFidPixPerInch,
                                  .pixPerInchY = kFidPixPerInch,
                                  .rotation = 0};
    sim::ComponentCameraOptics comp{.position = kTrueCompCam,
                                    .pixPerInchX = kCompPixPerInch,
                                    .pixPerInchY = kCompPixPerInch,
                                    .rotation = 0,
                                    .distortion = 0};
    sim.complete(fid, comp);
    sim.scene().clearMarks();
    sim.scene().addComponentMark(sim::fineReferenceMark(kFp1Offset, 0.04));

    machine::MachineConfig online;
    online.machineOptions.hasLaser = false;
    online.machineOptions.noFinePitch = 0;
    context = std::make_unique<MachineContext>(inst.installation(), online,
                                               MachineContext::Seams{&op, &clock, nullptr, &sim});
    machine::IoCard& card = context->ioCard();
    card.initIoCard();
    card.setPower(true);
    for (int axis = 1; axis <= 4; ++axis) sim.motionBoard().placeAxis(axis, 0);
    motion().initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion().motorOnHolding(axis);
    for (int axis : {machine::kAxisX, machine::kAxisY}) motion().axisTable()[axis].jerk = 9000;
    motion().moveZTo(-0.45);

    model = &sim.pickModel();
    model->reset();
    for (int i = 1; i <= 10; ++i) {
      model->addNozzlePocket(
          {.nozzle = nozzleId(i),
           .position = {-3.0 + (i <= 5 ? 0.625 : 1.8125), 4.0 - 0.625 * ((i - 1) % 5)},
           .z = -1.3});
    }
    model->setRunout(truth.runout);
    sim::PartShape disc{.kind = sim::PartShape::Kind::disc, .length = kTargetDiameter};
    target = model->addLane({.pick = {-2.0, 0.0},
                             .z = kTargetZ,
                             .parts = 1,
                             .misplace = kTargetMisplace,
                             .angle = 0,
                             .length = kTargetDiameter,
                             .width = kTargetDiameter,
                             .nozzles = {"03"},
                             .shapes = {disc},
                             .markDiameter = kTargetDiameter,
                             .returnable = true});

    machine::loadCalibrationAndInitVision(context->bus(), context->ioCard(), op);
    machine::Tvision& fp1 = machine::systemFiducials().byKey("FP1");
    fp1.xc = 320;
    fp1.yc = 440;
    fp1.xl = 80;
    fp1.yl = 70;

    pp = machine::Tpp{};
    machine::setRunDefaults(pp);
    cycle = std::make_unique<machine::PickPlaceCycle>(*context, own.tables(), pp);
    initCalInterFace(*context, *cycle);
    if (truth.pickErrorX != 0) {
      // The axis settles off target where the target is picked (and put back), nowhere else.
      TCalInterFace& cal = getCalInterFace();
      cal.moveXY = [this, error = truth.pickErrorX, move = cal.moveXY](uint32_t ms, double x,
                                                                       double y, double d) {
        sim::AxisMechanics m = sim::standardMechanics(1);
        if (std::hypot(x + 2.0, y) < 1e-9) m.settleError = error * m.countsPerUnit;
        sim.motionBoard().setMechanics(1, m);
        return move(ms, x, y, d);
      };
    }
    procedures = std::make_unique<CameraCalibrationProcedures>(getCalInterFace(), tables, op, pp);
  }
  ~AutoCalibration() override {
    procedures.reset();
    cycle.reset();
    context.reset();
  }

  machine::MotionLayer& motion() { return context->motion(); }
  machine::Tsysdata setting(const std::string& id) {
    machine::Tsysdata s;
    machine::getSysdata(id, s, tables.settings());
    return s;
  }
  double z() {
    double at = 0;
    motion().readAxis(machine::kAxisZ, at);
    return at;
  }

  machine::testing::FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  std::unique_ptr<MachineContext> context;
  sim::PickModel* model = nullptr;
  int target = -1;
  machine::OwnRunTables own;
  CalibrationTables tables;
  machine::Tpp pp;
  std::unique_ptr<machine::PickPlaceCycle> cycle;
  std::unique_ptr<CameraCalibrationProcedures> procedures;
};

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
  procedures->measureFpFiducial();
  EXPECT_DOUBLE_EQ(setting("FPFIDUCIAL").X, 8.0);
  EXPECT_DOUBLE_EQ(setting("FPFIDUCIAL").Y, -3.0);
  sim.scene().addComponentMark(sim::fineReferenceMark(kFp1Offset, 0.04));
  procedures->measureFpFiducial();
  EXPECT_NEAR(setting("FPFIDUCIAL").X, kFp1PixelX, 0.2);
  EXPECT_NEAR(setting("FPFIDUCIAL").Y, kFp1PixelY, 0.2);
}

}  // namespace
}  // namespace setup
