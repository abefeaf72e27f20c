// The two automatic runs of the older calibration window: by laser (the machine program's run
// with this window's waits, scale, camera offset and target placing) and by camera (the
// fine-pitch camera finds where the fiducial camera's pick put the target on the nozzle).

#include "machine/devices/io_card.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/system_values.h"
#include "machine/run/vision_link.h"
#include "older_machine/calibration/calibration_form.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"

namespace older_machine {

namespace {

// Smallest area, in the measure vision::getTargetCenter reports, that counts as the target: 4999
// is refused, exactly 5000 is accepted.
constexpr double kMinTargetArea = 5000;

}  // namespace

// Loads the vision settings of the named row, then measures. The centre comes back unscaled, and x
// and y go to the vision call before the area is checked, so a caller may use them only after a
// true result. On false the operator has already been told by a box here.
bool CalibrationForm::searchTarget(const std::string& row, double& x, double& y) {
  presetRow(row);
  // The image-processing library's ordinal 42 with (0, 1) comes here; it has no effect in this
  // program's own analysis.
  double area = 0;
  // area starts at 0, so a call that leaves it alone counts as nothing found.
  vision::getTargetCenter(x, y, area);
  if (area < kMinTargetArea) {
    m_.ui().messageBox(platform::hw::BoxKind::Warning, kNoTargetFound, kCalibrationCaption,
                       platform::hw::Buttons::Ok);
    return false;
  }
  return true;
}

// One look: wait for the head to come to rest, note its position if asked, then measure. The
// position is read before the image so that both belong to the same standstill. Dividing by the
// scale turns the centre into a distance, for example 50 at a scale of 500 gives 0.1. The scales
// must not be zero, and the direction signs are left to the caller. On false dx and dy keep their
// old values.
bool CalibrationForm::lookAtTarget(const std::string& row, uint32_t waitMs, double scaleX,
                                   double scaleY, std::array<double, 2>* at, double& dx,
                                   double& dy) {
  machine::MotionLayer& motion = m_.motion();
  motion.delayMs(waitMs);
  if (at) motion.readXY(*at);
  double x = 0, y = 0;
  if (!searchTarget(row, x, y)) return false;
  dx = x / scaleX;
  dy = y / scaleY;
  return true;
}

// Looks five times and moves four times, each move aimed at the centre just seen. On return the
// centred position is h[0] + xSign * dx and h[1] + dy. xSign is +1 for the fiducial camera and -1
// for the component camera, where the picture's X runs against the head's. Stops with false at the
// first look that finds nothing, leaving the head where it was.
bool CalibrationForm::centreInPasses(const std::string& row, uint32_t waitMs, double scaleX,
                                     double scaleY, int xSign, std::array<double, 2>& h, double& dx,
                                     double& dy, const std::function<void()>& looked) {
  machine::MotionLayer& motion = m_.motion();
  for (int i = 0; i < 5; ++i) {
    if (!lookAtTarget(row, waitMs, scaleX, scaleY, &h, dx, dy)) return false;
    if (looked) looked();
    pump();
    // The fifth pass only measures: a move after it would leave h and the remaining error
    // describing a place the head has left.
    if (i < 4) {
      const double x = h[0] + xSign * dx, y = h[1] + dy;
      motion.Move_XY(2000, x, y, 3);
      cycle_.settleXY(300, x, y);
    }
  }
  return true;
}

void CalibrationForm::saveCalResult(bool cameraValues) {
  // The correction is relative to "CAMOFF" as it was when the run measured it: applied twice it
  // would move the offset by the same amount again.
  if (!results.pending) return;
  // If the offset cannot be read, the result stays pending and can be saved on a later try.
  double x = 0, y = 0;
  if (readCamOff(x, y) != 0) return;
  machine::saveXY("CAMOFF", {x - results.calResultDx, y - results.calResultDy}, settings());
  results.pending = false;
  // Both flags are needed: the caller must ask for the camera values and the pending result must
  // come from a camera run. A laser result saved with the other button thus changes "CAMOFF" only.
  if (cameraValues && results.cameraValues) {
    machine::saveXY("CAM2COORDS", {results.fpCentreX, results.fpCentreY}, settings());
    machine::saveXY("FPFIDUCIAL", {results.fpMarkX, results.fpMarkY}, settings());
  }
}

// --- "Calibration by Laser" ---------------------------------------------------------------

void CalibrationForm::runLaserCalibration() {
  laser_->putNozzleManually = chk_picknoz_laser;
  laser_->moveToTargetAutomatically = chk_move;
  laser_->saveResultAutomatically = chk_save;
  laser_->showProcessingMessages = chk_msg;
  btn_start_laser_enabled = false;
  btn_save_laser_enabled = false;
  // A move that raises ends the run too.
  struct EnableStart {
    bool& enabled;
    ~EnableStart() { enabled = true; }
  } enableStart{btn_start_laser_enabled};
  // The run's part values are read from the main window's package table at the target's row.
  if (findFeederRow(2) && main_.parts->findKey(Table1().getString("SKU_NBR")))
    main_.packages->findKey(main_.parts->getString("PKG_TYPE"));
  laser_->runLaserCalibration();
  if (laser_->measured) {
    results.centredX = laser_->laserTargetX;
    results.centredY = laser_->laserTargetY;
    // With chk_save on, laser_ was told to save the result itself, so it is not handed to
    // saveCalResult as well.
    if (!chk_save) {
      results.calResultDx = laser_->laserDxAt0;
      results.calResultDy = laser_->laserDyAt90;
      results.pending = true;
      results.cameraValues = false;
    }
    btn_save_laser_enabled = true;
  }
}

void CalibrationForm::btn_start_laserClick() {
  refillCalRecord();
  runLaserCalibration();
}

void CalibrationForm::btn_save_laserClick() {
  saveCalResult(false);
}

// --- "Calibration by Camera" --------------------------------------------------------------

void CalibrationForm::btn_start_cameraClick() {
  runCameraCalibration();
}

void CalibrationForm::btn_saveClick() {
  saveCalResult(true);
}

void CalibrationForm::runCameraCalibration() {
  platform::hw::UiServices& ui = m_.ui();
  bool manualNozzle = false;
  if (chk_nozzle) {
    if (ui.messageBox(platform::hw::BoxKind::Warning,
                      "Please Put the nozzle on the head, Press Yes when done, No to abort", "",
                      platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes)
      return;
    manualNozzle = true;
  }
  btn_start_camera_enabled = false;
  btn_save_enabled = false;
  struct EnableStart {
    bool& enabled;
    ~EnableStart() { enabled = true; }
  } enableStart{btn_start_camera_enabled};
  runCamera(manualNozzle);
}

// Centres the fiducial camera on the target, picks it there, and has the component camera compare
// the nozzle's axis with the target's centre. What the pickup error does not explain is the error
// of "CAMOFF". The correction is written to results only after the last measurement has succeeded.
void CalibrationForm::runCamera(bool& manualNozzle) {
  platform::hw::UiServices& ui = m_.ui();
  machine::MotionLayer& motion = m_.motion();
  const auto& axes = motion.axisTable();
  const auto& zAxis = axes[machine::kAxisZ];
  const auto& tAxis = axes[machine::kAxisT];
  StatusBar4 = {"Image Error:", "Pickup Error:"};
  StatusBar3 = {"At 0:", "At 180:"};
  StatusBar5 = "Fine Pitch Camer Center:";
  pump();

  selectCamera(machine::kFiducialCamera);
  vision::drawCursor();
  saveCursorWindow();
  motion.delayMs(100);
  if (!manualNozzle) {
    std::string nozzle;
    if (!getTargetNozzleType(nozzle)) return;
    pp_.requiredNozzle = nozzle;
    cycle_.selectNozzle();
  }
  // px and py stay without the camera offset: each move adds it to a copy, so the return at the
  // end starts from the same pick point.
  double px = 0, py = 0;
  setup::loadTargetRow(2, px, py, tables_);
  if (chk_move_to_target) {
    motion.moveZTo(0);
    double x = px, y = py;
    cycle_.addCameraOffset(x, y);
    motion.Move_XYZT(1, 5000, x, y, 0, 0, 0, 0, 0, 0, 1);
    cycle_.settleXY(300, x, y);
  }

  double fidX = 0, fidY = 0;
  if (!cameraScale("CAMPIX", fidX, fidY)) return;
  std::array<double, 2> h{};
  double ex = 0, ey = 0;
  if (!centreInPasses("CALB", 300, fidX, fidY, +1, h, ex, ey, [&] {
        StatusBar4[0] = "Image Error: Dx = " + fixed4(ex) + ", Dy = " + fixed4(ey);
      }))
    return;
  vision::drawCursor();
  liveVideo();
  // The last pass did not move, so its remaining error is added: h[0] = 10.000 with ex = 0.002
  // gives 10.002. With an offset of 1.5 the nozzle then picks at 8.502, and an error in that
  // offset shows up as a target held off centre.
  const double centredX = h[0] + ex, centredY = h[1] + ey;

  double offX = 0, offY = 0;
  if (readCamOff(offX, offY) != 0) return;
  pp_.pickX = centredX - offX;
  pp_.pickY = centredY - offY;

  selectCamera(machine::kComponentCamera);
  vision::drawCursor();
  liveVideo();
  machine::getSystemValues(settings(), pp_, machine::assemblyData);
  if (findFeederRow(2)) takeTargetRow();
  if (!main_.parts->findKey(pp_.partNumber)) {
    ui.showMessage("Error on finding target part number");
    return;
  }
  pp_.packageType = main_.parts->getString("PKG_TYPE");
  double pdx = 0, pdy = 0;
  // Stays false when the package is not found too, so both cases end in the same message.
  bool picked = false;
  if (main_.packages->findKey(pp_.packageType)) {
    const std::string nozzle = pp_.requiredNozzle;
    cycle_.getPartValues();
    // The part's values name its package's nozzle; the target is picked with the one on the
    // head (chosen above or put on by hand).
    pp_.requiredNozzle = nozzle;
    // Kept apart because placing overwrites pp_.placeZ later; this is the height used over the
    // component camera.
    cal.targetPlaceZ = pp_.placeZ;
    picked = laser_->pickTargetForLaser(pdx, pdy, 0) == 0;
  }
  if (!picked) {
    ui.showMessage("Pick Target Error.");
    return;
  }
  StatusBar4[1] = "Pickup Error: Dx = " + fixed4(pdx) + ", Dy = " + fixed4(pdy);

  if (!chk_move_to_fine_pitch_camera) {
    ui.messageBox(platform::hw::BoxKind::Information,
                  "Please Move the target over fine pitch camera", kCalibrationCaption,
                  platform::hw::Buttons::Ok);
    if (showJogWindow) showJogWindow();
    ui.messageBox(platform::hw::BoxKind::Confirmation, "Is target over fine pitch camera?", "",
                  platform::hw::Buttons::YesNo);
    return;
  }
  double compX = 0, compY = 0;
  if (!cameraScale("CAM2PIX", compX, compY)) return;
  machine::Tsysdata cam2;
  machine::getSysdata("CAM2COORDS", cam2, settings());
  // Z goes to 0 before the long travel and down again only once XY has settled.
  motion.moveZTo(0);
  motion.Move_XYZT(1, 10000, cam2.X, cam2.Y, 0, 0, 0, 0, 0, 0, 3);
  cycle_.settleXY(300, cam2.X, cam2.Y);
  motion.Move_AXIS(machine::kAxisZ, 2000, cal.targetPlaceZ, zAxis.vel, zAxis.acc, 1);

  double a0 = 0, b0 = 0, ma = 0, mb = 0;
  // Half a turn reverses the target's offset from the nozzle's axis, so the mean of the two looks
  // is the axis itself. With the axis seen at 0.010 and the target 0.003 off it, the looks give
  // 0.013 and 0.007, mean 0.010. The position is read at the first look only, since XY stands
  // still between them.
  for (int j = 0; j < 5; ++j) {
    motion.Move_AXIS(machine::kAxisT, 2000, 0, tAxis.vel, tAxis.acc, 2);
    if (!lookAtTarget("CALA", 500, compX, compY, &h, a0, b0)) return;
    StatusBar3[0] = "At 0: dx = " + fixed4(a0) + ", dy = " + fixed4(b0);
    pump();
    motion.Move_AXIS(machine::kAxisT, 2000, 180, tAxis.vel, tAxis.acc, 2);
    double a180 = 0, b180 = 0;
    if (!lookAtTarget("CALA", 500, compX, compY, nullptr, a180, b180)) return;
    StatusBar3[1] = "At 180: dx = " + fixed4(a180) + ", dy = " + fixed4(b180);
    ma = (a0 + a180) / 2;
    mb = (b0 + b180) / 2;
    if (j < 4) {
      motion.Move_XY(2000, h[0] - ma, h[1] + mb, 1);
      cycle_.settleXY(300, h[0] - ma, h[1] + mb);
    }
  }
  motion.delayMs(200);
  vision::drawCursor();
  saveCursorWindow();
  liveVideo();
  motion.delayMs(2000);
  std::array<double, 2> at{};
  motion.readXY(at);
  const double fpCentreX = at[0] - ma, fpCentreY = at[1] + mb;

  if (!measureFpMark()) {
    ui.showMessage("Error: Can not find fiducial mark");
    return;
  }
  motion.delayMs(1000);
  StatusBar5 = "Fine Pitch Camer Center: x = " + fixed4(fpCentreX) + " y = " + fixed4(fpCentreY);
  pump();
  // Back at 0 degrees, the last look at that angle gives the first step from the axis to the
  // target's own centre.
  motion.Move_AXIS(machine::kAxisT, 2000, 0, 1800, 9000, 1);
  motion.Move_XY(2000, at[0] - a0, at[1] + b0, 1);

  // Reuses h, ex and ey; the fiducial camera's values are already kept in centredX and centredY.
  if (!centreInPasses("CALA", 500, compX, compY, -1, h, ex, ey, {})) return;
  results.centredX = centredX;
  results.centredY = centredY;
  results.fpCentreX = fpCentreX;
  results.fpCentreY = fpCentreY;
  // Axis position minus target position is how far off centre the target hangs; the pickup error
  // is then taken out. For example 8.000 - 7.990 - 0.004 = 0.006, and saving turns an offset of
  // 1.500 into 1.494.
  results.calResultDx = fpCentreX - (h[0] - ex) - pdx;
  results.calResultDy = fpCentreY - (h[1] + ey) - pdy;
  results.pending = true;
  results.cameraValues = true;
  StatusBar5 += ", Fidu camera offset: dx = " + fixed4(results.calResultDx) +
                " dy = " + fixed4(results.calResultDy);
  // Saved before placing, because the placing step reads "CAMOFF" again and then works with the
  // corrected offset.
  if (chk_save_data) saveCalResult(true);
  pump();

  if (chk_place) {
    motion.moveZTo(0);
    motion.delayMs(500);
    if (readCamOff(offX, offY) != 0) return;
    pp_.placeX = centredX - offX;
    pp_.placeY = centredY - offY;
    pp_.placeZ = findFeederRow(3) ? Table1().getDouble("PP_Z") : 0;
    placeCalTarget();
  }
  vision::drawCursor();
  saveCursorWindow();
  liveVideo();
  motion.delayMs(100);
  double x = px, y = py;
  cycle_.addCameraOffset(x, y);
  motion.Move_XYZT(1, 5000, x, y, 0, 0, 0, 0, 0, 0, 1);
  // Reached only by a complete run. If the result was saved above, it is no longer pending and the
  // button changes nothing.
  btn_save_enabled = true;
  ui.showMessage("Calibration Process Completed");
  if (manualNozzle) {
    // Any answer but Yes asks again, so the run does not end before the operator confirms that the
    // hand-fitted nozzle is off.
    while (ui.messageBox(platform::hw::BoxKind::Warning,
                         "Please remove the nozzle from the head, then click Yes", "",
                         platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes) {
    }
  }
}

}  // namespace older_machine
