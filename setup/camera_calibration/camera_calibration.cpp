/*
 * Drives the head and the two cameras to measure where the fiducial camera sits relative to the
 * nozzle and where the nozzle's rotation axis passes over the component camera. The button
 * handlers near the end prepare the nozzle table, target data and vision row, then call the
 * handling and measuring routines above them. A pick leaves the target data, nozzle heights and
 * read-back pick position for later steps, so putting back or showing a target relies on an
 * earlier pick. The measuring loops move, wait for the axes to settle, sample the image and
 * correct the position until the error is small enough. They pump messages as they go, so an abort
 * arrives as a flag that they turn into an exception. Results go to the settings table, and the
 * component camera's position also goes to the calibration in memory.
 */
#include "setup/camera_calibration/camera_calibration.h"

#include <cmath>
#include <cstdio>

#include "machine/data/put_back_record.h"
#include "machine/run/vision_link.h"
#include "machine/vision_link/vision_link_init.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"

namespace setup {

namespace camera = machine::camera;

namespace {

constexpr double kSpeed = 0.25;  // target handling runs at a quarter of the axes' speed
// In inches, and both axes must meet it in the same pass. At a scale of 1000 pixels per inch it
// would be 0.37 of a pixel, so the loops rely on averaged samples.
constexpr double kConverged = 0.00037;
constexpr int kMaxPasses = 20;

// Fixed-point text for messages and labels: fixed(0.12345, 4) gives four decimals. The buffer
// bounds the length, so an enormous value is cut short and does not overrun it.
std::string fixed(double v, int decimals) {
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

}  // namespace

// Keeps references to all four arguments, so each of them must outlive this object.
CameraCalibrationProcedures::CameraCalibrationProcedures(TCalInterFace& cal,
                                                         CalibrationTables& tables,
                                                         platform::hw::UiServices& ui,
                                                         machine::Tpp& pp)
    : cal_(cal), t_(tables), ui_(ui), pp_(pp) {}

// Handlers such as abortClick can run inside processMessages, so a loop has to test abortFlag
// after this call, not before it.
void CameraCalibrationProcedures::pump() {
  ui_.processMessages();
  if (pumped) pumped();
}

// Waits until ten reads in a row lie within the tolerance; one read outside starts the count
// again. It gives up after 60 reads without reporting it, so returning does not prove that the
// axis has settled.
void CameraCalibrationProcedures::settleWait(
    double x, double y, double tolerance,
    const std::function<void(const std::array<double, 2>&)>& show) {
  (void)x;
  // Only Y is compared: it is the axis that rings after a move over the cameras.
  int steady = 0;
  for (int waited = 0; waited < 6000 && steady < 10; waited += 100) {
    cal_.delay(100);
    std::array<double, 2> r{};
    cal_.readXY(r);
    if (show) {
      show(r);
      if (pumped) pumped();
    }
    steady = std::fabs(r[1] - y) < tolerance ? steady + 1 : 0;
  }
}

// The order matters: the row is read into the record and made current before vpPreset, which takes
// no arguments.
void CameraCalibrationProcedures::presetRow(const std::string& objRef) {
  machine::getVisionParm(objRef, &t_.fidTypes(), cal_.vision);
  machine::setCurVision(cal_.vision);
  vision::vpPreset();
}

// The record holds X with its sign turned and Y as it is: an offset of (1.5, 0.5) becomes camOffX
// -1.5 and camOffY 0.5. Code that applies the offset therefore uses opposite signs for the two
// axes.
void CameraCalibrationProcedures::camOffToRecord(double x, double y) {
  cal_.camOffX = -x;
  cal_.camOffY = y;
}

// --- target handling ----------------------------------------------------------------------

void CameraCalibrationProcedures::putBack(machine::PutBackPlace place, double x, double y,
                                          double z) {
  if (recordPutBack)
    recordPutBack(place, "", x, y, z, 0);
  else
    machine::setPutBack(pp_, place, "", x, y, z, 0);
}

// Returns 0 with the target on the nozzle, -1 when the travel failed or no part was found, and -2
// when the part was lost during the lift. The caller must have filled targetPart and nozzleTable
// first.
int CameraCalibrationProcedures::pickTarget() {
  // The stored pick height is shifted by the difference between table entries 2 and 7. With
  // heights of 0.30 and 0.25, dh is 0.05 and a PP_Z of -0.50 becomes a move to -0.55.
  const double dh = cal_.nozzleTable[2].LAZER_HGT - cal_.nozzleTable[7].LAZER_HGT;
  const machine::TdbFeederParm& f = cal_.targetPart.feeder;
  targetPickPoint.commanded = {f.PP_X, f.PP_Y};
  // The moves take a divisor, not a factor, so a speed of 0.25 is passed as 4.
  const double divisor = 1 / kSpeed;
  // Back into its holder, where it was picked, whatever stops the calibration from here on: the
  // next "Auto Calibration" looks for it there.
  putBack(machine::PutBackPlace::Holder, f.PP_X, f.PP_Y, f.PP_Z - dh);
  // A failed XY or T move ends the pick with the head up: lowering Z wherever the head
  // happened to stop could drive the nozzle into whatever lies there.
  auto travelFailed = [&](const std::string& what) {
    if (!what.empty()) ui_.showMessage(what);
    cal_.moveZ(0);
    return -1;
  };
  try {
    if (cal_.moveXY(6000, f.PP_X, f.PP_Y, divisor) != 0) return travelFailed("");
  } catch (const std::exception& e) {
    return travelFailed(std::string(e.what()) + " MoveXY  X: " + fixed(f.PP_X, 4) +
                        "  Y: " + fixed(f.PP_Y, 4));
  }
  // The angle is brought to 0 while the head is still up. putBackTarget uses the same angle, so
  // the target returns to its holder the way it was taken.
  try {
    if (cal_.moveAxis(4, 6000, 0, cal_.vel[4], cal_.acc[4] * kSpeed, divisor) != 0)
      return travelFailed("");
  } catch (const std::exception& e) {
    return travelFailed(std::string(e.what()) + " Move_AXIS(theta)");
  }
  try {
    cal_.moveAxis(3, 6000, f.PP_Z - dh, cal_.vel[3], cal_.acc[3] * kSpeed, divisor);
  } catch (const std::exception& e) {
    ui_.showMessage(std::string(e.what()) + " zPik: " + fixed(f.PP_Z, 4) + "  dh: " + fixed(dh, 4));
  }
  cal_.setBlow(0);
  cal_.setVacuum(1);
  // Checked as nozzle 07, whatever nozzle the target needs, so that the vacuum is looked at.
  pp_.requiredNozzle = nozzleId(7);
  if (cal_.checkPart(100, 0) != 0) {
    cal_.moveZ(0);
    ui_.showMessage("No Part on nzzle");
    return -1;
  }
  try {
    // The position actually reached is kept beside the commanded one. autoCalibrate subtracts this
    // reading, so a small positioning error at the pick does not end up in the camera offset.
    cal_.readXY(targetPickPoint.readBack);
  } catch (const std::exception& e) {
    ui_.showMessage(std::string(e.what()) + "  readXY");
  }
  try {
    // Lifts part of the way and then checks the vacuum again, because a target can be gripped at
    // the holder and still drop when it is pulled out.
    cal_.moveAxis(3, 6000, -0.6, cal_.vel[3], cal_.acc[3] * kSpeed, divisor);
  } catch (const std::exception& e) {
    ui_.showMessage(std::string(e.what()) + "  Move Head Up");
  }
  pp_.requiredNozzle = nozzleId(7);
  if (cal_.checkPart(10, 0) != 0) {
    cal_.moveZ(0);
    ui_.showMessage("No Part on nzzle, part fell off");
    return -2;
  }
  return 0;
}

// Needs targetPart and nozzleTable as they were at the pick, since the same position and height
// correction are worked out again from them.
int CameraCalibrationProcedures::putBackTarget() {
  cal_.moveZ(cal_.calZHeight);
  const double dh = cal_.nozzleTable[2].LAZER_HGT - cal_.nozzleTable[7].LAZER_HGT;
  const machine::TdbFeederParm& f = cal_.targetPart.feeder;
  const double divisor = 1 / kSpeed;
  cal_.moveXY(6000, f.PP_X, f.PP_Y, divisor);
  cal_.moveAxis(4, 6000, 0, cal_.vel[4], cal_.acc[4] * kSpeed, divisor);
  cal_.moveAxis(3, 6000, f.PP_Z - dh, cal_.vel[3], cal_.acc[3] * kSpeed, divisor);
  cal_.setVacuum(0);
  // In its holder: nothing of ours is on the nozzle any more.
  putBack(machine::PutBackPlace::Unknown, 0, 0, 0);
  // Air is blown while the nozzle creeps up by 0.1 at a tenth of the acceleration, so the target
  // comes away before the nozzle leaves. The full lift follows once the air is off.
  cal_.setBlow(1);
  cal_.delay(300);
  cal_.moveAxis(3, 6000, f.PP_Z - dh + 0.1, cal_.vel[3], cal_.acc[3] * 0.1, 10);
  cal_.setBlow(0);
  cal_.delay(300);
  cal_.moveZ(0);
  return 0;
}

void CameraCalibrationProcedures::moveTargetToCompCam(std::array<double, 2>& xy) {
  // The offset serves one move: it is taken here and cleared at once, so a value set for one
  // nozzle cannot shift a later target.
  const double zOff = calZOffset;
  calZOffset = 0;
  const double thick = cal_.targetPart.package.PKG_THICK;
  machine::Tsysdata base, c;
  machine::getSysdata("BRDBASE", base, t_.settings());
  machine::getSysdata("CAM2COORDS", c, t_.settings());
  // The stored row replaces the position in memory before the move. findCentreOfRotationClick
  // relies on this when it takes its starting point from the calibration afterwards.
  camera::TcamCal& comp = machine::cameraCalibration().compCamCal;
  comp.camX = c.X;
  comp.camY = c.Y;
  comp.camT = c.T;
  machine::refreshCameraBlocks();
  cal_.moveXY(6000, c.X, c.Y, 5);
  settleWait(c.X, c.Y, 0.001, {});
  // The nozzle stays higher by the target's thickness, which brings the underside to the base
  // height. With a base of -1.00, a thickness of 0.06 and no offset, the axis goes to -0.94.
  cal_.moveAxis(3, 6000, base.Z + zOff + thick, cal_.vel[3], cal_.acc[3], 4);
  cal_.delay(300);
  cal_.readXY(xy);
}

// --- measuring ----------------------------------------------------------------------------

std::array<double, 2> CameraCalibrationProcedures::sampleTargets(
    int count, const std::function<void(int)>& before) {
  // Returns the sum, not the mean, so callers divide by the same count they passed in. The
  // callback runs before each sample and does the waiting or turning that the sample needs.
  std::array<double, 2> sum{};
  for (int k = 0; k < count; ++k) {
    before(k);
    double x = 0, y = 0, area = 0;
    vision::getTargetCenter(x, y, area);
    // No blob is no measurement: moving by a centre of (0, 0) would look like convergence.
    if (area <= 0) throw machine::abortAssemblyError("Calibration Target Not Found");
    sum[0] += x;
    sum[1] += y;
    pump();
    if (abortFlag) throw machine::abortAssemblyError("Calibration Aborted.");
  }
  return sum;
}

void CameraCalibrationProcedures::centreOnTarget(std::array<double, 2>& p, int sign,
                                                 bool cameraPoint) {
  // Starting far outside the limit makes the first pass run, so the errors tested later come from
  // a measurement.
  double ex = 99, ey = 99;
  int passes = 0;
  // The sign also chooses the camera: negative means the component camera, otherwise the fiducial
  // camera.
  const camera::TcamCal& calib =
      sign < 0 ? machine::cameraCalibration().compCamCal : machine::cameraCalibration().fidCamCal;
  // The caption of a centring in camera coordinates shows the component camera's scale.
  const camera::TcamCal& shown = cameraPoint ? machine::cameraCalibration().compCamCal : calib;
  std::array<double, 2> r{};
  // Written as "not within the limit", so an error that is not a number counts as not converged
  // and ends in the exception below.
  while (passes < kMaxPasses && !(std::fabs(ex) <= kConverged && std::fabs(ey) <= kConverged)) {
    cal_.delay(200);
    std::array<double, 2> h = p;
    if (cameraPoint) cameraToHead(h[0], h[1], ui_);
    cal_.moveXY(6000, h[0], h[1], 10);
    settleWait(h[0], h[1], 0.0008, [&](const std::array<double, 2>& at) {
      char s[160];
      std::snprintf(s, sizeof s, "dx %3.5f   dy %3.5f  ppi.x %3.4f  ppi.y %3.4f", h[0] - at[0],
                    h[1] - at[1], shown.pixPerInchX, shown.pixPerInchY);
      caption = s;
    });
    const auto sum = sampleTargets(4, [&](int) { cal_.delay(200); });
    // Four samples adding up to 80 pixels at 1000 pixels per inch give 80 / 4000 = 0.02 inch. With
    // sign -1 the next X is then the read position minus 0.02.
    if (sign < 0) {
      ex = sum[0] / (4 * calib.pixPerInchX);
      ey = sum[1] / (4 * calib.pixPerInchY);
    } else {
      // The fiducial camera's offsets turned back by its measured turn.
      const camera::Point e = camera::fiducialOffsetInches(calib, {sum[0] / 4, sum[1] / 4});
      ex = e.x;
      ey = e.y;
    }
    cal_.readXY(r);
    // The correction is added to the position read back, not to the one commanded, so an axis that
    // stopped slightly off does not spoil the next step.
    p = {r[0] + sign * ex, r[1] + ey};
    if (cameraPoint) headToCamera(p[0], p[1], ui_);
    ++passes;
    pump();
    if (abortFlag) throw machine::abortAssemblyError("Calibration Aborted.");
  }
  // Worked out again without the conversion to camera coordinates. Even with cameraPoint set the
  // caller gets back a head position, which autoCalibrate needs when it subtracts the pick
  // position.
  cal_.readXY(r);
  p = {r[0] + sign * ex, r[1] + ey};
  if (!(std::fabs(ex) <= kConverged && std::fabs(ey) <= kConverged)) {
    throw machine::abortAssemblyError("Measure Target out of Limit\ndx    = " + fixed(ex, 5) +
                                      "\ndy    = " + fixed(ey, 5) +
                                      "\nCount = " + std::to_string(passes));
  }
}

// Takes p as a camera position and returns the head position at which the camera is centred on the
// target.
void CameraCalibrationProcedures::centreFidCamOnTarget(std::array<double, 2>& p, int sign) {
  centreOnTarget(p, sign, true);
}

// Here p is a head position both on entry and on return.
void CameraCalibrationProcedures::centreTargetOnCompCam(std::array<double, 2>& p, int sign) {
  centreOnTarget(p, sign, false);
}

// Averages the target's centre over a full turn. Opposite angles such as 0 and 180 cancel the
// target's own offset on the nozzle, and what remains is the distance of the rotation axis from
// the image centre.
void CameraCalibrationProcedures::findCentreOfRotation(std::array<double, 2>& p) {
  double ex = 99, ey = 99;
  int passes = 0;
  const camera::TcamCal& comp = machine::cameraCalibration().compCamCal;
  while (passes < kMaxPasses && !(std::fabs(ex) <= kConverged && std::fabs(ey) <= kConverged)) {
    cal_.moveXY(6000, p[0], p[1], 5);
    settleWait(p[0], p[1], 0.001, [&](const std::array<double, 2>& at) {
      char s[96];
      std::snprintf(s, sizeof s, "dx %3.5f   dy %3.5f", p[0] - at[0], p[1] - at[1]);
      caption = s;
    });
    // 0, 45 .. 315 and back: each angle measured twice, the turn-around one in a row.
    const auto sum = sampleTargets(16, [&](int k) {
      // k = 7 and k = 8 both give step 7, or 315 degrees, and k = 15 is back at 0. Approaching the
      // angles from both directions evens out play in the axis.
      const int step = k < 8 ? k : 15 - k;
      cal_.moveAxis(4, 2000, step * 45.0, cal_.vel[4], cal_.acc[4], 1);
      cal_.delay(200);
    });
    ex = sum[0] / (16 * comp.pixPerInchX);
    ey = sum[1] / (16 * comp.pixPerInchY);
    std::array<double, 2> r{};
    cal_.readXY(r);
    p = {r[0] - ex, r[1] + ey};
    ++passes;
    pump();
    if (abortFlag) throw machine::abortAssemblyError("Calibration Aborted.");
  }
  // The last sample already ends at 0 degrees, but an angle of 0 is commanded here in any case,
  // whether or not the limit was met.
  cal_.moveAxis(4, 2000, 0, cal_.vel[4], cal_.acc[4], 1);
  if (!(std::fabs(ex) <= kConverged && std::fabs(ey) <= kConverged)) {
    ui_.showMessage("Measure Center of Rotation out of Limit\ndx    = " + fixed(ex, 5) +
                    "\ndy    = " + fixed(ey, 5) + "\nCount = " + std::to_string(passes));
  }
}

// The target is measured lying in its holder before it is picked, because the camera offset
// compares that position with the head position at the pick.
void CameraCalibrationProcedures::autoCalibrate() {
  getTargetPart("2", cal_.targetPart, t_, pp_);
  if (!cal_.manualNozzle) selectTargetNozzle(cal_);
  presetRow("CALB");
  std::array<double, 2> p{};
  loadTargetRow(2, p[0], p[1], t_);
  vision::LiveVideo(machine::kFiducialCamera);
  centreFidCamOnTarget(p, +1);
  const std::array<double, 2> fid = p;

  vision::LiveVideo(machine::kComponentCamera);
  if (pickTarget() != 0) return;
  std::array<double, 2> q{};
  moveTargetToCompCam(q);
  // The component camera needs its own vision row; the one for the fiducial camera has been in
  // force until here.
  presetRow("CALA");
  p = q;
  try {
    centreTargetOnCompCam(p, -1);
  } catch (const std::exception&) {
    ui_.showMessage("Error in Measure Target");
    vision::LiveVideo(machine::kFiducialCamera);
    putBackTarget();
    return;
  }
  // Kept before the next call overwrites p, since the difference between the two positions is the
  // target's offset from the axis.
  const std::array<double, 2> comp = p;
  findCentreOfRotation(p);
  const std::array<double, 2> cr = p;

  // The target's offset from the rotation axis, seen from below, undoes where the nozzle took
  // it: the fiducial camera's centre on the lying target minus the head at the pick, plus
  // that offset, is the camera-to-head offset.
  const std::array<double, 2> d{comp[0] - cr[0], comp[1] - cr[1]};
  const std::array<double, 2> f{fid[0] - targetPickPoint.readBack[0],
                                fid[1] - targetPickPoint.readBack[1]};
  // For example, a camera centred at head X 5.500, a pick at 4.000 and a target 0.002 off the axis
  // give 1.500 + 0.002 = 1.502.
  const std::array<double, 2> camoff{f[0] + d[0], f[1] + d[1]};
  camOffToRecord(camoff[0], camoff[1]);
  // The old offset must be read before saveXY replaces it. The labels show old minus new: 1.500
  // stored and 1.502 measured reads -0.0020.
  machine::Tsysdata previous;
  machine::getSysdata("CAMOFF", previous, t_.settings());
  label2 = fixed(previous.X - camoff[0], 4);
  label3 = fixed(previous.Y - camoff[1], 4);
  machine::saveXY("CAMOFF", camoff, t_.settings());
  machine::saveXY("CAM2COORDS", cr, t_.settings());
  camera::TcamCal& compCal = machine::cameraCalibration().compCamCal;
  compCal.camX = cr[0];
  compCal.camY = cr[1];
  machine::refreshCameraBlocks();
  measureFpFiducial();
  vision::LiveVideo(machine::kFiducialCamera);
  putBackTarget();
}

// Averages 20 lens-corrected pixel positions of the mark. A missing mark or an exception leaves
// before the save, so the stored row keeps its earlier value.
void CameraCalibrationProcedures::measureFpFiducial() {
  const machine::Tvision fp1 = machine::systemFiducials().byKey("FP1");
  machine::setCurVision(fp1);
  vision::setTh(fp1.threshold, fp1.polarity);
  std::array<double, 2> sum{};
  try {
    for (int k = 0; k < 20; ++k) {
      vision::TpixelCenter r;
      vision::getPixelCenter(true, r);
      // A sample that found no mark would pull the mean towards the corner of the image.
      if (r.blob == 0) return;
      const camera::Point c = machine::cameraCalibration().lens.correctPixel({r.pixX, r.pixY});
      sum[0] += c.x;
      sum[1] += c.y;
      cal_.delay(32);
    }
  } catch (const std::exception& e) {
    ui_.showMessage(e.what());
    cal_.moveZ(0);
    return;
  }
  machine::saveXY("FPFIDUCIAL", {sum[0] / 20, sum[1] / 20}, t_.settings());
}

// --- button handlers ----------------------------------------------------------------------

void CameraCalibrationProcedures::abortClick() {
  cal_.moveZ(0);
  abortFlag = true;
}

void CameraCalibrationProcedures::autoCalibrationClick() {
  cal_.moveZ(cal_.calZHeight);
  machine::loadNozzleTable(cal_.nozzleTable);
  // A flag left from an earlier abort would stop the new run at its first sample.
  abortFlag = false;
  // A stored grid that no longer loads is told; the measurements go on through the correction
  // in force.
  const machine::FpCamLoad grid = machine::loadFpCamCal(machine::cameraCalibration());
  if (!grid.problem.empty()) ui_.showMessage(machine::fpCamProblemText(grid.problem));
  autoCalibrate();
}

int CameraCalibrationProcedures::pickUpTargetClick() {
  // pickTarget works out its height from this table, so it is loaded before the pick.
  machine::loadNozzleTable(cal_.nozzleTable);
  cal_.moveZ(cal_.calZHeight);
  getTargetPart("2", cal_.targetPart, t_, pp_);
  if (!cal_.manualNozzle) selectTargetNozzle(cal_);
  return pickTarget();
}

void CameraCalibrationProcedures::replaceTargetClick() {
  cal_.moveZ(cal_.calZHeight);
  putBackTarget();
}

void CameraCalibrationProcedures::moveToCameraClick(const std::string& visionRow) {
  cal_.moveZ(cal_.calZHeight);
  presetRow(visionRow);
  double orientation = 0;
  // The search by number depends on this index. Without a row 4 the angle stays 0.
  t_.feeders().setIndex("IDFEED");
  if (t_.feeders().findKey(4.0)) orientation = t_.feeders().getDouble("ORENTATION");
  cal_.moveAxis(4, 2000, orientation, cal_.vel[4], cal_.acc[4] * 0.2, 5);
  std::array<double, 2> q{};
  moveTargetToCompCam(q);
}

int CameraCalibrationProcedures::pickDotTargetClick() {
  // Stays set until moveTargetToCompCam uses it, so the height difference applies when the picked
  // plate is next shown to the camera.
  calZOffset = nozzleHeightDiff("07");
  cal_.moveZ(cal_.calZHeight);
  getTargetPart("4", cal_.targetPart, t_, pp_);
  if (!cal_.manualNozzle) selectTargetNozzle(cal_);
  return pickTarget();
}

void CameraCalibrationProcedures::findCentreOfRotationClick() {
  calZOffset = nozzleHeightDiff("10");
  vision::LiveVideo(machine::kComponentCamera);
  cal_.moveZ(cal_.calZHeight);
  presetRow("CALCR");
  double orientation = 0;
  t_.feeders().setIndex("IDFEED");
  if (t_.feeders().findKey(4.0)) orientation = t_.feeders().getDouble("ORENTATION");
  cal_.moveAxis(4, 2000, orientation, cal_.vel[4], cal_.acc[4] / 5, 5);
  std::array<double, 2> q{};
  moveTargetToCompCam(q);
  const camera::TcamCal& comp = machine::cameraCalibration().compCamCal;
  // Starts from the stored camera position, which the move above has just loaded into memory. An
  // exception during the measurement skips both saves below.
  std::array<double, 2> p{comp.camX, comp.camY};
  findCentreOfRotation(p);
  machine::saveXY("CAM2COORDS", p, t_.settings());
  storeCompCamPosition(p);
}

void CameraCalibrationProcedures::registerCoordinateClick() {
  machine::Tvision sf;
  machine::getVisionParm("SF", &t_.fidTypes(), sf);
  machine::setCurVision(sf);
  vision::setTh(sf.threshold, sf.polarity);
  std::array<double, 2> p{};
  // p carries the head position into getCenter, and whatever it holds after that call is what gets
  // stored.
  cal_.readXY(p);
  vision::getCenter(p[0], p[1]);
  vision::LiveVideo(machine::kFiducialCamera);
  machine::saveXY("SYSFIDUCIAL", p, t_.settings());
}

void CameraCalibrationProcedures::moveToCoordinateClick() {
  machine::presetVision(machine::kFiducialCamera, "SF", &t_.fidTypes());
  machine::Tsysdata s;
  machine::getSysdata("SYSFIDUCIAL", s, t_.settings());
  cal_.moveXY(6000, s.X, s.Y, 10.0 / 3.0);
}

void CameraCalibrationProcedures::storeCompCamPosition(const std::array<double, 2>& xy) {
  camera::TcamCal& comp = machine::cameraCalibration().compCamCal;
  comp.camX = xy[0];
  comp.camY = xy[1];
  machine::refreshCameraBlocks();
}

void CameraCalibrationProcedures::liftForTravel() {
  double z = 0;
  cal_.readAxis(3, z);
  // Lifts only a head that is too low and never lowers one: at a travel height of -0.5, a head at
  // -0.7 is raised and one at 0 stays. The 0.001 margin avoids a needless move over a rounding
  // difference.
  if (z < cal_.calZHeight - 0.001) cal_.moveZ(cal_.calZHeight);
}

void CameraCalibrationProcedures::saveXYClick(int item, bool camera) {
  std::array<double, 2> xy{};
  cal_.readXY(xy);
  // What the camera centres lies at the head position minus "CAMOFF" (camOffX is its minus X,
  // camOffY its plus Y), in Y as in X.
  if (camera) {
    // With the head at (1.25, -0.75) and an offset of (1.5, 0.5), the stored point is (-0.25,
    // -1.25).
    xy[0] += cal_.camOffX;
    xy[1] -= cal_.camOffY;
  }
  saveTargetXY(item == 0 ? 2 : 3, xy[0], xy[1], t_);
}

void CameraCalibrationProcedures::saveZClick(int item) {
  double z = 0;
  // The height is read before the head is raised below; the other way round, the travel height
  // would be stored.
  cal_.readAxis(3, z);
  saveTargetZ(item == 0 ? 2 : 3, z, t_);
  cal_.moveZ(cal_.calZHeight);
}

void CameraCalibrationProcedures::moveToClick(int item, bool camera) {
  double x = 0, y = 0;
  loadTargetRow(item == 0 ? 2 : 3, x, y, t_);
  if (camera) {
    // Undoes the shift made by saveXYClick: a stored X of -0.25 sends the head back to 1.25, with
    // the camera over the target.
    x -= cal_.camOffX;
    y += cal_.camOffY;
  }
  liftForTravel();
  cal_.moveXY(6000, x, y, 5);
}

void CameraCalibrationProcedures::saveCameraCoordinatesClick() {
  std::array<double, 2> xy{};
  cal_.readXY(xy);
  // Without the row, neither the table nor the position in memory changes, so the two stay in
  // step. With it, X and Y are the fields set and the rest of the row is kept.
  if (!t_.settings().findKey(std::string("CAM2COORDS"))) return;
  t_.settings().edit();
  t_.settings().setDouble("X", xy[0]);
  t_.settings().setDouble("Y", xy[1]);
  t_.settings().post();
  storeCompCamPosition(xy);
}

// Row 4 takes the head position as read, with no camera offset applied.
void CameraCalibrationProcedures::saveTargetLocationXYClick() {
  std::array<double, 2> xy{};
  cal_.readXY(xy);
  saveTargetXY(4, xy[0], xy[1], t_);
}

void CameraCalibrationProcedures::saveTargetLocationZClick() {
  double z = 0;
  cal_.readAxis(3, z);
  saveTargetZ(4, z, t_);
  cal_.moveZ(cal_.calZHeight);
}

void CameraCalibrationProcedures::moveToTargetLocationClick(bool head) {
  double x = 0, y = 0;
  loadTargetRow(4, x, y, t_);
  if (head) {
    // Subtracts the offset, where moveToClick adds it. A row saved at head X 3.0 with the camera
    // over the target sends the head to 1.5 when the offset is 1.5.
    x += cal_.camOffX;
    y -= cal_.camOffY;
  }
  liftForTravel();
  cal_.moveXY(6000, x, y, 5);
}

}  // namespace setup
