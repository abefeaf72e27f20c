// The inspection of the part on the nozzle, the correction of X, Y and T it gives, and the
// placement with the Z descent of the motion layer.

#include <cmath>
#include <exception>
#include <numbers>

#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_means.h"
#include "machine/run/pick_place.h"
#include "machine/run/run_dialogs.h"

namespace machine {

namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

void PickPlaceCycle::laserPartWidths(double& w0, double& w1) {
  w0 = machine_.laserSensor().laserResult(0).width;
  w1 = machine_.laserSensor().laserResult(1).width;
}

int PickPlaceCycle::laserAlign(double& angle, double& dx, double& dy, double centre, double x,
                               double y) {
  LaserSensor& laser = machine_.laserSensor();
  const auto& t = motion().axisTable()[kAxisT];
  int code = laser.laserPrepareScan();
  if (code != 0) return code;
  motion().Move_XYZT(1, 6000, x, y, 0, 0, 0, pp_.placeAngle + 360, t.vel, t.acc * pp_.speed,
                     1 / pp_.speed);
  code = laser.laserAlignResult(angle, dx, dy, centre);
  inspectionStatus = code;
  if (code == 0) return 0;
  for (int i = 0; i < 3 && code != 0; ++i) {
    if (checkPart(100, 0) != 0) continue;
    motion().Move_XYZT(0, 6000, 0, 0, 0, 0, 0, -30, t.vel, t.acc * pp_.speed, 1 / pp_.speed);
    if (laser.laserPrepareScan() == 0) {
      motion().Move_XYZT(0, 6000, 0, 0, 0, 0, 0, pp_.placeAngle + 360, t.vel, t.acc * pp_.speed,
                         1 / pp_.speed);
      code = laser.laserAlignResult(angle, dx, dy, centre);
      inspectionStatus = code;
    }
  }
  return code == 0 ? 0 : code + 1000;
}

int PickPlaceCycle::putPart() {
  const auto& axes = motion().axisTable();
  const auto& z = axes[kAxisZ];
  const auto& t = axes[kAxisT];
  const bool demo = pp_.demoMode || offline();
  const uint32_t mode = pp_.inspectionMode;
  int result = 0;
  partReleased_ = false;

  if (demo && mode <= 3) {
    motion().Move_XYZT(1, 6000, pp_.placeX, pp_.placeY, 0, 0, 0, 0, t.vel, t.acc * pp_.speed,
                       1 / pp_.speed);
  } else if (mode == 1) {
    pp_.stepText = "Placeing Part On Board\nLaser Inspection commenced.\n\n";
    log("Before Laser Align");
    double angle = 0, dx = 0, dy = 0;
    const int r = laserAlign(angle, dx, dy, pp_.laserCentre, pp_.placeX, pp_.placeY);
    log("After Laser Align");
    if (r == 0 && pp_.dimCheck) {
      double w0 = 0, w1 = 0;
      laserPartWidths(w0, w1);
      if (std::fabs(w0 - pp_.pkgLength) > pp_.dimTolX ||
          std::fabs(w1 - pp_.pkgWidth) > pp_.dimTolY) {
        inspectionStatus = kPartDimensionError;
        result = kPartRejected;
      }
    }
    if (r != 0) result = checkPart(75, 1) == 0 ? kPartRejected : kPartLost;
    // A rejected part goes back; it is never placed.
    if (result != 0) return result;
    if (pp_.pickCorrection != 0 && pp_.feederNode <= 12)
      learnPickOffset(int(pp_.feederNode), pp_.feederSlot, pp_.feederAngle, dx, dy);
    const double a = pp_.panelAngle - pp_.placeAngle * kPi / 180;
    const double cx = dx * std::cos(a) + dy * std::sin(a) + pp_.laserOffsetX;
    const double cy = -dx * std::sin(a) + dy * std::cos(a) + pp_.laserOffsetY;
    const double tt = pp_.placeAngle + pp_.laserAngle - pp_.panelAngle * 180 / kPi + angle;
    pp_.stepText =
        "Placeing Part On Board\nHead over placement location\nlaser inspection completed\n\n";
    motion().Move_XYZT(1, 6000, pp_.placeX + cx, pp_.placeY + cy, 0, 0, 0, tt + 360, t.vel,
                       t.acc * pp_.speed, 1 / pp_.speed);
  } else if (mode == 2) {
    const double tt = pp_.placeAngle + pp_.laserAngle - pp_.panelAngle * 180 / kPi;
    motion().Move_XYZT(1, 6000, pp_.placeX, pp_.placeY, 0, 0, 0, tt + 360, t.vel, t.acc * pp_.speed,
                       1 / pp_.speed);
  } else if (mode == 0) {
    double angle = 0, dx = 0, dy = 0;
    if (inspectByCamera(angle, dx, dy) != 0) return kMoveFailed;
    pp_.stepText = "Placeing Part On Board, Moveing to Camera";
    moveOverCameraCorrection(angle, dx, dy);
  } else if (mode == 3) {
    NonLeadedResult r;
    inspectNonLeaded(r);
    if (r.count < 1) return kMoveFailed;
    pp_.stepText = "Placeing Part On Board, Moveing to Camera";
    moveOverCameraCorrection(r.angle, r.dx, r.dy);
  }

  if (!demo && !partOnNozzle()) return kPartLost;

  pp_.releaseProgress = pp_.dwellProgress = pp_.descentDistance = 0;
  pp_.descentStartZ = pp_.descentTargetZ = 0;
  pp_.placeDwell = 0;
  log("Before place Z down");
  pp_.stepText = "Placing Part On Board, Head down.";
  const double target = pp_.demoMode ? pp_.placeZ + 0.03 : pp_.placeZ + boardThickness;
  auto liftAfterPlacing = [&] {
    log("Before place Z up");
    if (pp_.placeDelay > 200) {
      pp_.stepText = "Head up in slow speed, vacuum off.";
      // The slow part of the lift starts at the placing height, whatever the board's thickness.
      motion().Z_Move(6000, target + 0.05, z.vel / 50, z.acc / 50, 1);
    }
    pp_.stepText = "Placeing Part On Board, Head up, vacuum off.";
    motion().Z_Move(6000, pp_.travelHeight, z.vel, z.acc, 1);
    pp_.stepText = "Part placed.";
    log("After place Z up");
  };
  // The stroke lets the part go on its way down: from before the valve can close, the record
  // says which row is being put down, so that a program stopped from here on (killed, crashed,
  // the power gone) leaves the next start to mark it placed when the nozzle is empty, rather
  // than place a second part on top of it. The row's own mark follows the lift (placePart).
  if (!demo && rowKnown_) {
    pp_.placing = true;
    pp_.placingKey = rowKey_;
    pp_.placingPanel = rowPanel_;
    pp_.placingImage = rowImage_;
    pp_.placingWhat = rowWhat_;
    writeRecord();
  }
  try {
    motion().moveZDown(10000, pp_.placeDelay, target, z.vel, z.acc, 1 / pp_.speed,
                       pp_.vacuumFraction, pp_.pressureFraction);
  } catch (...) {
    log("After place Z down");
    // The stroke switches the vacuum off on its way down: once it has, the part is on the
    // board, wherever the stroke was stopped after that.
    partReleased_ = !demo && machine_.ioCard().vacuum1IsOn() == 0;
    try {
      liftAfterPlacing();
    } catch (...) {
      // What stopped the stroke is what the caller must hear of; a stopped machine cannot lift.
    }
    throw;
  }
  partReleased_ = !demo;
  log("After place Z down");
  liftAfterPlacing();
  return 0;
}

}  // namespace machine
