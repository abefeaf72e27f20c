/*
 * Does the head moves of a placement cycle without handling a part. placePart moves the head, adds
 * the position to the list that placements() hands out, and marks the job row as placed. The two
 * preset calls overwrite the vision library's current row, so the last call wins. The park
 * position and camera offset are read through a table opened for that call, so no caller's cursor
 * moves.
 */
#include "machine/run/stand_in_cycle.h"

#include <array>

#include "machine/motion/motion.h"
#include "machine/data/settings.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "vision/vision.h"

namespace machine {

// panelAngle is in radians and placeAngle in degrees: 90 with a panel turned by 0.1 rad gives 90 -
// 5.73 = 84.27.
int StandInCycle::placePart(platform::dataset::Table& record) {
  MotionLayer& m = ctx_.motion();
  // The part turns with the board, as the real placement turns it.
  const double t = pp_.placeAngle - pp_.panelAngle * 180 / 3.14159265358979323846;
  const TaxisParm& ta = m.axisTable()[4];
  m.moveZTo(0);
  m.Move_XYZT(1, 6000, pp_.placeX, pp_.placeY, 0, 0, 0, t, ta.vel, ta.acc, 1.0);
  placements_.push_back({pp_.placeX, pp_.placeY, t, pp_.partNumber});
  record.edit();
  record.fieldByName("PLACED").setAsBoolean(true);
  record.post();
  return 0;
}

int StandInCycle::putBackPart() {
  ctx_.ioCard().setVacuum1(false);
  return 0;
}

bool StandInCycle::partOnNozzle() { return ctx_.ioCard().vacuumSensorOff() == 0; }

int StandInCycle::putAwayNozzle() {
  pp_.nozzleOnHead.clear();
  return 0;
}

void StandInCycle::moveToPark() {
  auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  // Without the row the head stays where it is.
  if (!settings->findKey(std::string("PARKHEAD"))) return;
  ctx_.motion().Move_XY(6000, settings->getDouble("X"), settings->getDouble("Y"), 1.0);
}

int StandInCycle::addCameraOffset(double& x, double& y) {
  auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  // Without the row the operator is told and x and y stay as passed in; the result is 0 both ways.
  if (!settings->findKey(std::string(offsetRecordName))) {
    ctx_.ui().showMessage("Camera Offset Not Found");
    return 0;
  }
  x += settings->getDouble("X");
  y += settings->getDouble("Y");
  return 0;
}

void StandInCycle::presetCamera(int camera, const std::string& objRef,
                                platform::dbase::Cursor* table) {
  ctx_.ioCard().setCamera(camera);
  Tvision v;
  getVisionParm(objRef, table, v);
  vision::getVpInterface()->curVision = toVisionRecord(v);
  vision::setTh(v.threshold, v.polarity);
}

void StandInCycle::presetVision(int camera, const std::string& objRef,
                                platform::dbase::Cursor* table) {
  Tvision v;
  getVisionParm(objRef, table, v);
  vision::getVpInterface()->curVision = toVisionRecord(v);
  vision::setTh(v.threshold, v.polarity);
  // Offline the row and threshold are still loaded, but live video is not started.
  if (!ctx_.offlineMode()) vision::LiveVideo(camera);
}

}  // namespace machine
