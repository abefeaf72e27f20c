/*
 * Runs one calibration of the camera offset, from the operator's start to the stored result. The
 * run centres the camera over the target, subtracts "CAMOFF" to get a pick point for the head,
 * picks there and compares two laser readings with the nozzle's stored centre. The run state
 * behind pp_ carries the pick point, place point and nozzle name between the steps, so each step
 * relies on those before it. The two corrections wait in laserDxAt0 and laserDyAt90 until
 * saveClick subtracts them from "CAMOFF". A step that fails earlier returns at once and leaves
 * `completed` false.
 */
#include "setup/camera_calibration/laser_calibration.h"

#include <cstdio>
#include <vector>

#include "machine/devices/laser_sensor.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/run/vision_link.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"

namespace setup {

namespace {

std::string fixed(double v, int decimals) {
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

}  // namespace

CalibrationByLaser::CalibrationByLaser(machine::MachineContext& machine,
                                       machine::PickPlaceCycle& cycle, TCalInterFace& cal,
                                       CalibrationTables& tables, machine::Tpp& pp)
    : m_(machine), cycle_(cycle), cal_(cal), t_(tables), pp_(pp) {}

void CalibrationByLaser::runLaserCalibration() {
  laserDxAt0 = 0;
  laserDyAt90 = 0;
  vision::LiveVideo(machine::kFiducialCamera);
  bool manualNozzle = false;
  if (putNozzleManually) {
    if (m_.ui().messageBox(platform::hw::BoxKind::Warning,
                           "Please Put the nozzle on the head, Press Yes when done, No to abort",
                           "", platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes)
      return;
    manualNozzle = true;
    if (purgeVacuum) purgeVacuum();
  }
  completed = false;
  measured = false;
  // Its destructor runs after run() has returned, by whichever path, so the prompt comes once for
  // the whole run. It reads `completed`, which is why that flag is cleared before this object
  // exists.
  struct RemoveNozzle {
    CalibrationByLaser& self;
    bool& manual;
    ~RemoveNozzle() {
      if (!manual) return;
      if (!self.completed && !self.variant.askRemoveOnEarlyEnd) return;
      // Answering No only brings the question back: the nozzle names below may be cleared only
      // once the operator says that the head is empty.
      while (self.m_.ui().messageBox(platform::hw::BoxKind::Warning,
                                     "Please remove the nozzle from the head, then click Yes", "",
                                     platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes) {
      }
      self.pp_.requiredNozzle.clear();
      self.pp_.nozzleOnHead.clear();
    }
  } remove{*this, manualNozzle};
  run(manualNozzle);
}

// On failure `centre` keeps its old value and statusBar1 holds the reason, which run() copies into
// its list of failed readings.
bool CalibrationByLaser::laserCentre(double& centre) {
  machine::LaserSensor& laser = m_.laserSensor();
  m_.motion().delayMs(100);
  const int code = laser.laserMeasure(14);
  if (code != 0) {
    statusBar1 = machine::laserStatusText(code);
    return false;
  }
  const int status = laser.laserReadResult(0);
  // A reading that failed is no measurement: the previous scan's centre would pass for it.
  if (status != 1) {
    statusBar1 = machine::laserErrorText(status) + " (" + std::to_string(status) + ")";
    return false;
  }
  centre = laser.laserResult(0).centre;
  return true;
}

// Works through database lookups, camera centring, pick, two laser readings, placing and return. A
// laser reading that fails doesn't stop it: the target is on the nozzle by then and still has to
// be put down.
void CalibrationByLaser::run(bool& manualNozzle) {
  saveEnabled = false;
  statusBar1 = "Result:";
  imageError = "Image Error:";
  pickupError = "Pickup Error:";
  platform::hw::UiServices& ui = m_.ui();

  platform::dbase::Cursor& f = t_.feeders();
  f.setIndex("IDFEED");
  if (!f.findKey(2.0)) {
    ui.showMessage("No data for the target in target database (sysdbf\\feeder2.dbf)");
    return;
  }
  // Each lookup supplies the key of the next: feeder record 2 gives the part number, the part
  // gives its package type, and that finds the package.
  pp_.pickZ = f.getDouble("PP_Z");
  pp_.partNumber = f.getString("SKU_NBR");
  f.edit();
  f.setDouble("COUNT", 10000);
  f.setString("STAT", "0");
  f.post();
  if (!t_.parts().findKey(pp_.partNumber)) {
    ui.showMessage("No part number: " + pp_.partNumber + " for the target in inventory database");
    return;
  }
  pp_.packageType = t_.parts().getString("PKG_TYPE");
  if (!t_.packages().findKey(pp_.packageType)) {
    ui.showMessage("No part number: " + pp_.packageType + " for the target in Component Libary");
    return;
  }
  cycle_.getPartValues();
  TpartParm target;
  getTargetPart("2", target, t_, pp_);
  if (!target.found) {
    ui.showMessage("Get_Pick_Target_nozzle_info error");
    return;
  }
  // A nozzle put on by hand is not fetched again; findNozzle must return 0 for the required one,
  // or the run ends here.
  if (!manualNozzle) {
    cycle_.selectNozzle();
  } else if (cycle_.findNozzle(pp_.requiredNozzle) != 0) {
    return;
  }

  double px = 0, py = 0;
  loadTargetRow(2, px, py, t_);
  if (moveToTargetAutomatically) {
    if (variant.saveCursorWindow) variant.saveCursorWindow();
    machine::showLiveVideo(machine::kCameraUnchanged, m_.offlineMode());
    m_.motion().delayMs(400);
    // The offset is added to copies, so px and py stay as loaded for the return at the end of the
    // run.
    double x = px, y = py;
    cycle_.addCameraOffset(x, y);
    cal_.moveXYZT(1, 5000, x, y, 0, 0, 0, 0, 0, 0, 1);
    cycle_.settleXY(300, x, y);
  }

  const machine::camera::TcamCal& fid = machine::cameraCalibration().fidCamCal;
  double ppiX = fid.pixPerInchX, ppiY = fid.pixPerInchY;
  if (variant.fidScale && !variant.fidScale(ppiX, ppiY)) return;
  double hx = 0, hy = 0, ex = 0, ey = 0;
  auto fidTypes = &t_.fidTypes();
  // Five passes, but only the first four move the head. The fifth just measures, so ex and ey end
  // up as the error that remains at the head's last position.
  for (int i = 0; i < 5; ++i) {
    if (variant.liveVideoEachPass) vision::LiveVideo(machine::kFiducialCamera);
    m_.motion().delayMs(variant.passWaitMs);
    cal_.readAxis(1, hx);
    cal_.readAxis(2, hy);
    machine::Tvision calb;
    machine::getVisionParm("CALB", fidTypes, calb);
    cal_.vision = calb;
    machine::setCurVision(calb);
    vision::vpPreset();
    double tx = 0, ty = 0, area = 0;
    vision::getTargetCenter(tx, ty, area);
    // Too small an area counts as no target, and the run ends before its meaningless centre can
    // move the head.
    if (area < 5000) {
      ui.messageBox(platform::hw::BoxKind::Warning, "No Target found!", "Calibration",
                    platform::hw::Buttons::Ok);
      return;
    }
    // The fiducial camera's measured turn applies here as to every offset it gives.
    machine::camera::TcamCal scale = fid;
    // Only this copy takes the variant's scale; the shared camera calibration stays as it was.
    scale.pixPerInchX = ppiX;
    scale.pixPerInchY = ppiY;
    const machine::camera::Point e = machine::camera::fiducialOffsetInches(scale, {tx, ty});
    ex = e.x;
    ey = e.y;
    imageError = "Image Error: Dx = " + fixed(ex, 4) + ", Dy = " + fixed(ey, 4);
    pump();
    if (i < 4) {
      cal_.moveXY(2000, hx + ex, hy + ey, 3);
      cycle_.settleXY(300, hx + ex, hy + ey);
    }
  }
  vision::LiveVideo(machine::kFiducialCamera);
  // Adds the last pass's remaining error to the position read in that pass: a head at 5.0000 with
  // an error of 0.0012 puts the target at 5.0012.
  laserTargetX = hx + ex;
  laserTargetY = hy + ey;

  double cx = 0, cy = 0;
  if (variant.readCamOff) {
    if (!variant.readCamOff(cx, cy)) return;
  } else {
    machine::getSysXY("CAMOFF", cx, cy, ui);
  }
  // "CAMOFF" is the camera's position less the head's. With the camera at 10.0 over the target and
  // an offset of 1.5, the head picks at 8.5.
  pp_.pickX = laserTargetX - cx;
  pp_.pickY = laserTargetY - cy;
  double pdx = 0, pdy = 0;
  const int code = pickTargetForLaser(pdx, pdy, 1);
  if (code != 0) {
    ui.showMessage("Get Target Failure (" + std::to_string(code) + ")");
    return;
  }
  m_.motion().delayMs(500);
  pickupError = "Pickup Error: Dx = " + fixed(pdx, 4) + ", Dy = " + fixed(pdy, 4);
  if (statusChanged) statusChanged();

  if (variant.turnToZeroFirst) cal_.moveAxis(4, 2000, 0, 1800, 9000, 1);
  double c0 = 0;
  const bool at0 = laserCentre(c0);
  auto nozzles = platform::dbase::openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "");
  if (!nozzles->findKey(pp_.requiredNozzle)) {
    ui.showMessage("Error: Can not find nozzle id: " + pp_.requiredNozzle +
                   " in the nozzle table.");
    return;
  }
  const double lc = nozzles->getDouble("LAZER_CTR");
  // What each reading that failed said, for the end of the run.
  std::vector<std::string> failed;
  // The text is copied now because later steps write to statusBar1 again.
  if (!at0) failed.push_back("at 0 degrees (" + statusBar1 + ")");
  if (at0) {
    // With a nozzle centre of 0.5000, a reading of 0.4970 and a pick error of 0.0010, the
    // correction is 0.0020.
    laserDxAt0 = lc - c0 - pdx;
    statusBar1 = "Result: Dx at 0 = " + fixed(laserDxAt0, 4);
  }
  cal_.moveAxis(4, 2000, 90, 1800, 9000, 1);
  m_.motion().delayMs(variant.waitAt90Ms);
  double c90 = 0;
  const bool at90 = laserCentre(c90);
  if (at90) {
    // At 90 degrees the beam sees the head's Y turned into its own axis with the opposite
    // sense, and the pick error with it: it is added back where X's is taken off.
    const double dy = lc - c90 + pdy;
    statusBar1 += ", Dy at 90 = " + fixed(dy, 4);
    // Stored with the opposite sign to the one shown, so that saveClick can subtract both axes
    // alike. A centre of 0.5000, a reading of 0.4980 and a pick error of 0.0010 show 0.0030 and
    // store -0.0030, which raises the offset's Y by 0.0030.
    laserDyAt90 = -dy;
  } else {
    failed.push_back("at 90 degrees (" + statusBar1 + ")");
  }
  pump();
  // Z goes up before T turns back and before the travel to the place point.
  m_.motion().moveZTo(0);
  cal_.moveAxis(4, 2000, 0, 1800, 9000, 1);
  m_.motion().delayMs(variant.waitBackAt0Ms);
  double plx = 0, ply = 0, plz = 0;
  t_.feeders().setIndex("IDFEED");
  if (t_.feeders().findKey(3.0)) {
    plx = t_.feeders().getDouble("PP_X");
    ply = t_.feeders().getDouble("PP_Y");
    plz = t_.feeders().getDouble("PP_Z");
  } else {
    ui.showMessage("No record entry for Target placing coordinate in FEEDER2.DBF OF SYSTEM");
  }
  pp_.placeX = plx;
  pp_.placeY = ply;
  pp_.placeZ = plz;
  if (variant.placeTarget)
    variant.placeTarget();
  else
    placeTargetForLaser();
  // Only a run that measured both angles has a result to store.
  measured = at0 && at90;
  // Arms saveClick for this result. It has to come before the automatic save below, as saveClick
  // returns at once while this flag is true.
  resultSaved_ = !measured;
  if (at0 && at90) {
    if (saveResultAutomatically)
      variant.save ? variant.save() : saveClick();
    else
      saveEnabled = true;
  }
  if (variant.saveCursorWindow) {
    variant.saveCursorWindow();
    vision::LiveVideo(machine::kFiducialCamera);
    m_.motion().delayMs(400);
  } else {
    vision::LiveVideo(machine::kFiducialCamera);
  }
  double x = px, y = py;
  cycle_.addCameraOffset(x, y);
  cal_.moveXYZT(1, 5000, x, y, 0, 0, 0, 0, 0, 0, 1);
  if (variant.settleAfterReturn) cycle_.settleXY(300, x, y);
  measured = at0 && at90;
  // Set before the closing message, so that a nozzle put on by hand is asked back whatever
  // askRemoveOnEarlyEnd says.
  completed = true;
  if (failed.empty()) {
    ui.showMessage("Calibration completed");
    return;
  }
  // A run whose readings failed stored nothing: saying "completed" would pass it for a result.
  std::string what;
  // Two failures read "at 0 degrees (...) and at 90 degrees (...)".
  for (const std::string& f : failed) what += (what.empty() ? "" : " and ") + f;
  ui.showMessage("Calibration not completed: the laser reading failed " + what +
                 ".\nNothing was stored.");
}

void CalibrationByLaser::pump() {
  if (statusChanged) statusChanged();
  m_.ui().processMessages();
}

void CalibrationByLaser::saveClick() {
  // A result is applied once: a second "Save" would move "CAMOFF" by it again.
  if (resultSaved_) return;
  resultSaved_ = true;
  saveEnabled = false;
  double cx = 0, cy = 0;
  machine::getSysXY("CAMOFF", cx, cy, m_.ui());
  // The correction is taken off the offset as stored now: 1.5000 with a correction of 0.0020
  // becomes 1.4980.
  writeCamOff(cx - laserDxAt0, cy - laserDyAt90);
  machine::getSysXY("CAMOFF", cx, cy, m_.ui());
  // Read back after the write, so the interface holds what was stored. Its X has the opposite
  // sign: an offset of (1.498, 0.2) gives -1.498 and 0.2.
  cal_.camOffX = -cx;
  cal_.camOffY = cy;
}

// Returns 0, or -1 for the travel, -2 for the descent, -3 for missing vacuum and -5 for a failed
// part check. dx and dy are written only once the head is down. Mode 1 leaves the target at the
// laser's height, any other mode raises Z to 0.
int CalibrationByLaser::pickTargetForLaser(double& dx, double& dy, int mode) {
  const double zVel = cal_.vel[3], zAcc = cal_.acc[3];
  // Back into its holder, where it is picked, whatever stops the calibration before the target
  // is put down: recorded before anything moves, so that the next "Initialize Motors" puts it
  // there and the next calibration finds it.
  cycle_.recordPutBack(machine::PutBackPlace::Holder, "", pp_.pickX, pp_.pickY, pp_.pickZ, 0);
  pp_.stepText = "Picking Part, head over feeder";
  if (cal_.moveXYZT(1, 6000, pp_.pickX, pp_.pickY, 0, 0, 0, 0, cal_.vel[4], cal_.acc[4], 3) != 0)
    return -1;
  m_.motion().delayMs(1000);
  pp_.stepText = "Picking Part, head down, vacuum on.";
  if (cal_.moveAxis(3, 6000, pp_.pickZ, zVel, zAcc, 1) != 0) return -2;
  double hx = 0, hy = 0;
  cal_.readAxis(1, hx);
  cal_.readAxis(2, hy);
  // The pick error is the commanded point less the one reached, read with the head down: 2.000
  // commanded and 2.002 reached give -0.002.
  dx = pp_.pickX - hx;
  dy = pp_.pickY - hy;
  if (!pp_.demoMode) cal_.setVacuum(1);
  // A negative delay is raised to 0 first, since the cast to unsigned would turn it into a very
  // long wait.
  if (!cycle_.waitVacuum(uint32_t(std::max(pp_.pickDelay, 0)))) {
    m_.motion().moveZTo(0);
    return -3;
  }
  pp_.stepText = "Picking Part, head up, vacuum on.";
  if (mode == 1)
    cal_.moveAxis(3, 6000, pp_.laserHeight + pp_.scanHeight, zVel, zAcc, 1);
  else
    m_.motion().moveZTo(0);
  if (cycle_.checkPart(75, 0) != 0) return -5;
  return 0;
}

int CalibrationByLaser::placeTargetForLaser() {
  return placeTargetForLaser(0, 0, nullptr);
}

// Returns 0, -2 when the descent fails or -4 when the head doesn't rise. After -2 the vacuum is
// still on and the put-back record still stands, because the target has not been let go.
int CalibrationByLaser::placeTargetForLaser(double offX, double offY,
                                            std::array<double, 2>* placed) {
  vision::LiveVideo(machine::kFiducialCamera);
  machine::showLiveVideo(machine::kCameraUnchanged, m_.offlineMode());
  // Keeps the division below from meeting zero; a speed of 0.5 passes a factor of 2.
  const double speed = pp_.speed > 0 ? pp_.speed : 1;
  cal_.moveXYZT(1, 10000, pp_.placeX - offX, pp_.placeY + offY, 0, 0, 0, 0, 0, 0, 1 / speed);
  if (cal_.moveAxis(3, 2000, pp_.placeZ + pp_.pkgThick, cal_.vel[3], cal_.acc[3], 4) != 0)
    return -2;
  m_.motion().delayMs(2000);
  // Read while the target is still held. With placeX 3.00 and offX 0.01 the head stands at 2.99,
  // and adding the shift back gives 3.00.
  if (placed) {
    std::array<double, 2> at{};
    cal_.readXY(at);
    *placed = {at[0] + offX, at[1] - offY};
  }
  cal_.setVacuum(0);
  // Only after the vacuum is off: until then the target would still have to go back to its holder.
  cycle_.forgetPutBack();
  cal_.setBlow(1);
  m_.motion().delayMs(pp_.placeDelay);
  if (cal_.moveAxis(3, 6000, 0, cal_.vel[3], cal_.acc[3], 4) != 0) return -4;
  cal_.setBlow(0);
  return 0;
}

}  // namespace setup
