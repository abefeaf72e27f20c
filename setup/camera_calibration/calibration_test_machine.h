#pragma once
// The simulated machine of the calibration tests: a new installation, the virtual clock, a
// scripted operator, and a true geometry fixed when the machine is built. The new
// installation's settings are off from it by known amounts.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "machine/data/fresh_installation_test.h"
#include "machine/devices/laser_sensor.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "setup/camera_calibration/camera_calibration.h"
#include "sim/frame_grabber.h"
#include "sim/laser_sensor_device.h"
#include "sim/machine.h"
#include "sim/motion_board.h"
#include "sim/pick_model.h"
#include "sim/scene.h"
#include "sim/scene_renderer.h"
#include "sim/serial_device.h"

namespace setup::testing {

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

// The changer's pockets lie exactly where the installation says; the nozzles' axis is seen by
// the laser at this centre.
constexpr sim::Point kPocketError{0.0, 0.0};
constexpr double kBeamCentre = 0.0123;

struct Truth {
  double pickErrorX = 0;  // at the target's pick point X settles this far off
  sim::Point runout;
  // The cameras' true scales, the fiducial camera's rotation and both lenses' distortion.
  sim::Point fidPixPerInch{kFidPixPerInch, kFidPixPerInch};
  double fidRotation = 0;
  double fidDistortion = 0;
  double compPixPerInch = kCompPixPerInch;
  double compRotation = 0;  // the component camera turned on its mount, degrees
  double compDistortion = 0;
  // The target's face towards the component camera (the fiducial camera sees kTargetDiameter).
  double compDiameter = kTargetDiameter;
};

class AutoCalibration : public ::testing::Test {
 protected:
  void build(const Truth& truth = {}, bool laser = false) {
    sim::FiducialCameraOptics fid{.camOff = kTrueCamOff,
                                  .pixPerInchX = truth.fidPixPerInch.x,
                                  .pixPerInchY = truth.fidPixPerInch.y,
                                  .rotation = truth.fidRotation,
                                  .distortion = truth.fidDistortion};
    sim::ComponentCameraOptics comp{.position = kTrueCompCam,
                                    .pixPerInchX = truth.compPixPerInch,
                                    .pixPerInchY = truth.compPixPerInch,
                                    .rotation = truth.compRotation,
                                    .distortion = truth.compDistortion};
    sim.complete(fid, comp);
    sim.scene().clearMarks();
    sim.scene().addComponentMark(sim::fineReferenceMark(kFp1Offset, 0.04));

    machine::MachineConfig online;
    online.machineOptions.hasLaser = laser;
    online.machineOptions.noFinePitch = 0;
    context = std::make_unique<MachineContext>(inst.installation(), online,
                                               MachineContext::Seams{&op, &clock, nullptr, &sim});
    machine::IoCard& card = context->ioCard();
    card.initIoCard();
    card.setPower(true);
    for (int axis = 1; axis <= 4; ++axis) sim.motionBoard().placeAxis(axis, 0);
    motion().initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion().motorOnHolding(axis);
    // Homing's stand-in: the machine counts from the working origin.
    machine::machineHomed = true;
    for (int axis : {machine::kAxisX, machine::kAxisY}) motion().axisTable()[axis].jerk = 9000;
    motion().moveZTo(-0.45);
    if (laser) {
      machine::LaserSensor& l = context->laserSensor();
      l.setSettings({.laserScale = 0.055118});
      l.setTAxisScale(motion().axisTable()[machine::kAxisT].scale);
      EXPECT_EQ(l.initLaserSensor(context->laserDevice()), 0);
    }

    model = &sim.pickModel();
    model->reset();
    for (int i = 1; i <= 10; ++i) {
      model->addNozzlePocket({.nozzle = nozzleId(i),
                              .position = pocket(i),
                              .z = -1.3,
                              .beamCentre = kBeamCentre,
                              .diameter = 0.04,
                              .scanHeight = scanHeight(i)});
    }
    model->setRunout(truth.runout);
    sim::PartShape disc{.kind = sim::PartShape::Kind::disc,
                        .centre = {0, 0},
                        .length = truth.compDiameter,
                        .width = 0,
                        .angle = 0,
                        .brightness = 200};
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
    machine::machineHomed = false;
    procedures.reset();
    cycle.reset();
    context.reset();
  }

  machine::MotionLayer& motion() { return context->motion(); }
  // Where the changer's pockets really are (the installation has them 0.0 off).
  static sim::Point pocket(int i) {
    return {-3.0 + (i <= 5 ? 0.625 : 1.8125) + kPocketError.x,
            4.0 - 0.625 * ((i - 1) % 5) + kPocketError.y};
  }
  // The true scan height of each nozzle: the tips are of different lengths.
  static double scanHeight(int i) { return -0.33 - 0.0137 * i; }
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

}  // namespace setup::testing
