/*
 * Carries out a calibration step by step: each button handler moves the head, looks through a
 * camera or stores a result, and the working values in `cal` join the steps. A page change selects
 * the camera, puts the tables on the matching rows and starts the picture. On the fine-pitch side
 * the target is picked, measured on the nozzle and its camera position and scale saved; on the
 * fiducial side it is put down, centred and measured, which gives the camera offset. A save goes
 * through only after a successful measurement. The tables are shared cursors, so many routines
 * depend on the row an earlier one left current.
 */
#include "older_machine/calibration/calibration_form.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "machine/devices/io_card.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/system_values.h"
#include "machine/run/vision_link.h"
#include "platform/dataset/table.h"
#include "platform/dbase/engine_services.h"
#include "setup/alignment/alignment_setup.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"

namespace older_machine {

CalibrationForm::CalibrationForm(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                                 machine::RunTables mainTables, machine::Tpp& pp)
    : m_(machine), cycle_(cycle), main_(mainTables), pp_(pp) {
  // The record is filled before the laser run is constructed from it; FormActivate fills it again
  // later.
  refillCalRecord();
  laser_ = std::make_unique<setup::CalibrationByLaser>(m_, cycle_, calRecord_, tables_, pp_);
  // The laser page's bars show the run's figures as they come, as the camera run's do.
  laser_->statusChanged = [this] {
    if (pumped) pumped();
  };
  // A reference, so the settings and hooks below go into the laser run itself. The hooks capture
  // `this` and work on this window's tables and values.
  setup::LaserRunVariant& v = laser_->variant;
  v.passWaitMs = 1000;
  v.liveVideoEachPass = false;
  v.turnToZeroFirst = false;
  v.waitAt90Ms = 1000;
  v.waitBackAt0Ms = 500;
  v.settleAfterReturn = true;
  v.askRemoveOnEarlyEnd = false;
  v.saveCursorWindow = [this] { saveCursorWindow(); };
  v.fidScale = [this](double& x, double& y) { return cameraScale("CAMPIX", x, y); };
  v.readCamOff = [this](double& x, double& y) { return readCamOff(x, y) == 0; };
  v.placeTarget = [this] {
    const int r = placeCalTarget();
    cal.targetX = pp_.placeX;
    cal.targetY = pp_.placeY;
    return r;
  };
  v.save = [this] {
    // The X correction comes from the pass at 0 degrees and the Y correction from the pass at 90.
    // Both, and the pending mark, are in place before saveCalResult is called.
    results.calResultDx = laser_->laserDxAt0;
    results.calResultDy = laser_->laserDyAt90;
    results.pending = true;
    results.cameraValues = false;
    saveCalResult(false);
  };
}

CalibrationForm::~CalibrationForm() = default;

// --- small helpers ------------------------------------------------------------------------

std::string CalibrationForm::fixed4(double v) {
  // The limit is half of the last printed digit: -0.00003 would print with a minus sign before
  // zeros, while -0.00006 still prints as "-0.0001".
  if (std::fabs(v) < 0.00005) v = 0;  // no "-0.0000"
  char s[64];
  std::snprintf(s, sizeof s, "%.4f", v);
  return s;
}

void CalibrationForm::pump() {
  m_.ui().processMessages();
  if (pumped) pumped();
}

void CalibrationForm::selectCamera(int camera) {
  m_.ioCard().setCamera(camera);
}

void CalibrationForm::liveVideo() {
  // The camera-select bit is set for the fiducial camera.
  vision::LiveVideo(m_.ioCard().cameraSelectBit() ? machine::kFiducialCamera
                                                  : machine::kComponentCamera);
}

// Makes one FIDTYPES row the current vision setting and starts the picture. The camera has to be
// selected beforehand, because liveVideo follows the selection on the I/O card.
void CalibrationForm::presetRow(const std::string& row) {
  machine::Tvision v;
  machine::getVisionParm(row, &Table2(), v);
  machine::setCurVision(v);
  vision::setTh(v.threshold, v.polarity);
  vision::drawCursor();
  liveVideo();
}

// Reads the row that is current in Table2, so the caller must find its row first. Without a
// current row the window stays as it was. The cast cuts fractions off: 150.9 becomes 150.
void CalibrationForm::loadCursorWindow() {
  vision::Tvision& v = vision::getVpInterface()->curVision;
  platform::dbase::Cursor& t = Table2();
  if (t.eof()) return;
  v.xc = int32_t(t.getDouble("XC"));
  v.yc = int32_t(t.getDouble("YC"));
  v.xl = int32_t(t.getDouble("XL"));
  v.yl = int32_t(t.getDouble("YL"));
}

// The counterpart of loadCursorWindow: it writes to whichever row is current in Table2, normally
// "CALA" or "CALB" from the page set-up.
void CalibrationForm::saveCursorWindow() {
  const vision::Tvision& v = vision::getVpInterface()->curVision;
  platform::dbase::Cursor& t = Table2();
  if (t.eof()) return;
  t.edit();
  t.setDouble("XC", v.xc);
  t.setDouble("YC", v.yc);
  t.setDouble("XL", v.xl);
  t.setDouble("YL", v.yl);
  t.post();
}

// Guarantees the key only. A row added here gets no X and Y, so readers still have to check the
// values, as cameraScale does.
void CalibrationForm::ensureSetting(const std::string& id) {
  if (settings().findKey(id)) return;
  settings().append();
  settings().setString("ID", id);
  settings().post();
}

void CalibrationForm::showStored(double x, double y, std::array<std::string, 2>& labels) {
  labels = {fixed4(x), fixed4(y)};
}

// The index is set on each call because findKey searches by the index in force. Row 2 holds the
// pick point and row 3 the place point; the row found stays current for the caller to read or
// edit.
bool CalibrationForm::findFeederRow(int id) {
  Table1().setIndex("IDFEED");
  return Table1().findKey(double(id));
}

void CalibrationForm::takeTargetRow() {
  pp_.pickZ = Table1().getDouble("PP_Z");
  pp_.partNumber = Table1().getString("SKU_NBR");
  Table1().edit();
  Table1().setDouble("COUNT", 10000);
  Table1().setString("STAT", "0");
  Table1().post();
}

// When the key is missing x and y are left untouched, so a caller must test for 0 before using
// them.
int CalibrationForm::readCamOff(double& x, double& y) {
  if (!settings().findKey(std::string("CAMOFF"))) {
    m_.ui().showMessage(kCameraOffsetNotFound);
    return 1;
  }
  x = settings().getDouble("X");
  y = settings().getDouble("Y");
  return 0;
}

// The test is written as !(v > 0) so that negative values and NaN fail as well as zero. x and y
// are written only after both have passed.
bool CalibrationForm::cameraScale(const std::string& id, double& x, double& y) {
  // A scale of 0 would turn every offset into an infinite move.
  if (!settings().findKey(id) || !(settings().getDouble("X") > 0) ||
      !(settings().getDouble("Y") > 0)) {
    m_.ui().showMessage(std::string(kNoCameraScale) + " (" + id + ")");
    return false;
  }
  x = settings().getDouble("X");
  y = settings().getDouble("Y");
  return true;
}

// `before` runs ahead of each look, so the caller can turn the nozzle or wait there. The sums are
// not divided by `count`; the caller does that. After false, `sum` holds only the looks before the
// failure and must not be used.
bool CalibrationForm::sampleTarget(int count, const std::function<void(int)>& before,
                                   TargetSums& sum) {
  sum = {};
  for (int k = 0; k < count; ++k) {
    before(k);
    double x = 0, y = 0, area = 0, xx = 0, yy = 0;
    vision::getTargetCenter(x, y, area);
    // A sample without a target is no measurement: its (0, 0) would pass for a centred target.
    if (area <= 0 || !vision::getTargetSpread(xx, yy)) {
      m_.ui().messageBox(platform::hw::BoxKind::Warning, kNoTargetFound, kCalibrationCaption,
                         platform::hw::Buttons::Ok);
      return false;
    }
    sum.x += x;
    sum.y += y;
    sum.area += area;
    sum.xx += xx;
    sum.yy += yy;
  }
  return true;
}

bool CalibrationForm::targetOnNozzle() {
  return m_.ioCard().vacuum1IsOn() && cycle_.partOnNozzle();
}

bool CalibrationForm::scaleOfTarget(const TargetSums& sum, int count, double radius,
                                    const std::string& key, double& ppiX, double& ppiY) {
  // A circle of radius r inches covers pi * r * r * ppiX * ppiY pixels, so dividing the mean area
  // by pi * r * r leaves the product of the two scales.
  const double product = sum.area / count / (std::numbers::pi * radius * radius);
  // The spreads grow with the square of the scale, hence the root; the sample count cancels out.
  // With a product of 1200000 and xx / yy of 1.44 the ratio is 1.2, which gives x = 1200 and y =
  // 1000. Without a spread in y the pixels are taken as square.
  const double ratio = sum.yy > 0 ? std::sqrt(sum.xx / sum.yy) : 1;
  const double x = std::sqrt(product * ratio), y = std::sqrt(product / ratio);
  double storedX = 0, storedY = 0;
  if (settings().findKey(key)) {
    storedX = settings().getDouble("X");
    storedY = settings().getDouble("Y");
  }
  // Without a stored scale there is nothing to compare with, so a first measurement passes.
  // Against a stored 1000, a measured 1250 is still accepted and 1251 is not; the negated
  // comparison makes NaN count as far.
  auto far = [](double measured, double stored) {
    return stored > 0 && !(std::fabs(measured - stored) <= kScaleTolerance * stored);
  };
  if (far(x, storedX) || far(y, storedY)) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "The measured scale %.1f x %.1f pixels/inch is far from the camera's %.1f x "
                  "%.1f (%s): this is not the calibration target. Nothing was stored; check the "
                  "target and its diameter and measure again.",
                  x, y, storedX, storedY, key.c_str());
    m_.ui().messageBox(platform::hw::BoxKind::Warning, text, kCalibrationCaption,
                       platform::hw::Buttons::Ok);
    return false;
  }
  ppiX = x;
  ppiY = y;
  return true;
}

// Follows feeder row 2 to its part, the part to its package, and halves the package's `column`:
// 0.5 gives a radius of 0.25. A missing link gives -1, which callers catch with a test for <= 0.
// On the way the part number and package type in the run state are overwritten.
double CalibrationForm::loadTargetRadius(const char* column) {
  double radius = -1;
  if (findFeederRow(2)) {
    pp_.partNumber = Table1().getString("SKU_NBR");
    if (main_.parts->findKey(pp_.partNumber)) {
      pp_.packageType = main_.parts->getString("PKG_TYPE");
      if (main_.packages->findKey(pp_.packageType))
        radius = main_.packages->getDouble(column) / 2;
      else
        targetDiameterText = "No Target";
    }
  }
  return radius;
}

void CalibrationForm::loadSmallTargetRadius() {
  cal.smallRadius = loadTargetRadius("PKG_WIDTH");
  if (cal.smallRadius > 0) targetDiameterText = fixed4(2 * cal.smallRadius);
  // Leaves Table2 on the small target's row, which loadCursorWindow and saveCursorWindow then work
  // on.
  Table2().findKey(std::string("CALB"));
}

void CalibrationForm::loadLargeTargetRadius() {
  cal.largeRadius = loadTargetRadius("PKG_LENGTH");
  Table2().findKey(std::string("CALA"));
}

bool CalibrationForm::getTargetNozzleType(std::string& nozzle) {
  return setup::getTargetNozzleType(nozzle, tables_, m_.ui());
}

// --- activation and pages -----------------------------------------------------------------

void CalibrationForm::refillCalRecord() {
  // The hook is looked up when the record calls it, not now, so showJogWindow may be set after
  // construction.
  setup::fillCalInterFace(calRecord_, m_, cycle_, [this] {
    if (showJogWindow) showJogWindow();
  });
}

void CalibrationForm::FormActivate() {
  // The window is made before the program reads the axis table: the axes' speeds and the camera
  // offset are taken as they are now.
  refillCalRecord();
  platform::dataset::Table t("Form300", "Table2");
  t.setDatabaseName("system");
  t.setTableName("FIDTYPES.DBF");
  t.setIndexName("OBJ_REF");
  t.open();
  setup::checkVisionObject("SF", "Sys Fiducial", t, 1500, 100, 150, 150);
  setup::checkVisionObject("FP1", "FP Fiducial", t, 1500, 100, 150, 150);
  setup::checkVisionObject("CALB", "Calibration Small", t, 1500, 100, 150, 150);
  setup::checkVisionObject("CALA", "Calibration Large", t, 1500, 100, 150, 150);
  t.close();
  // The rows were checked through a second table on the same file; the window's own cursor is
  // refreshed after that one is closed, so that it sees what may have changed.
  Table2().refresh();
  activated();
}

void CalibrationForm::activated() {
  if (bindVisionSetup) bindVisionSetup(true);
}

void CalibrationForm::FormDeactivate() {
  // The set-up window goes back to the alignment window's fiducial rows, except while this
  // window's own "Vision Processor" shows it on this window's rows.
  if (bindVisionSetup && !showingVisionSetup_) bindVisionSetup(false);
}

void CalibrationForm::showOwnVisionSetup(const std::string& caption, const std::string& row) {
  if (!showVisionSetup) return;
  showingVisionSetup_ = true;
  // The flag is lowered by a destructor, so it also falls if showVisionSetup throws. A flag left
  // standing would keep FormDeactivate from ever binding the set-up window back.
  struct Showing {
    bool& on;
    ~Showing() { on = false; }
  } showing{showingVisionSetup_};
  showVisionSetup(caption, row);
}

void CalibrationForm::FormClose() {
  FormDeactivate();
  if (closeJogWindow) closeJogWindow();
}

void CalibrationForm::setupFinePitchPage() {
  ensureSetting("CAM2PIX");
  loadLargeTargetRadius();
  Table2().findKey(std::string("CALA"));
  // Table2 is already on "CALA" and the camera is chosen before liveVideo, which reads the
  // selection; loadCursorWindow depends on the first, the picture on the second.
  selectCamera(machine::kComponentCamera);
  loadCursorWindow();
  liveVideo();
  vision::drawCursor();
}

void CalibrationForm::setupFiducialPage() {
  if (settings().findKey(std::string("CAMOFF"))) {
    cal.storedOffX = cal.calcOffX = settings().getDouble("X");
    cal.storedOffY = cal.calcOffY = settings().getDouble("Y");
  }
  showStored(cal.storedOffX, cal.storedOffY, fidStored);
  if (findFeederRow(3)) {
    cal.targetX = Table1().getDouble("PP_X");
    cal.targetY = Table1().getDouble("PP_Y");
  }
  ensureSetting("CAMPIX");
  loadSmallTargetRadius();
  Table2().findKey(std::string("CALB"));
  selectCamera(machine::kFiducialCamera);
  loadCursorWindow();
  liveVideo();
  vision::drawCursor();
}

// In each case the camera is selected before the picture starts. The fiducial page and both
// automatic runs share one set-up. A tag without a case only changes the page numbers.
void CalibrationForm::PageControl1Change(int tag) {
  page = tag;
  innerPage = kCameraCenterPage;
  switch (tag) {
    case kFinePitchPage:
      setupFinePitchPage();
      break;
    case kCoordinatesPage:
      selectCamera(machine::kFiducialCamera);
      TabSheet4Enter();
      break;
    case kSysFiducialPage:
      ensureSetting("SYSFIDUCIAL");
      selectCamera(machine::kFiducialCamera);
      presetRow("SF");
      break;
    case kFiducialPage:
    case kByLaserPage:
    case kByCameraPage:
      setupFiducialPage();
      break;
    default:
      break;
  }
}

void CalibrationForm::PageControl2Change(int tag) {
  innerPage = tag;
  if (tag == kCameraCenterPage) {
    setupFinePitchPage();
  } else if (tag == kReferenceMarkPage) {
    // No camera is selected here: the picture stays on the one chosen before, which after
    // setupFinePitchPage is the component camera.
    ensureSetting("FPFIDUCIAL");
    presetRow("FP1");
  }
}

// --- "Fine Pitch Calibration" -------------------------------------------------------------

void CalibrationForm::BitBtn8Click() {
  machine::MotionLayer& motion = m_.motion();
  // The head goes up before anything else. From here on a missing feeder row, part or package ends
  // the step silently, with nothing picked.
  motion.moveZTo(0);
  machine::getSystemValues(settings(), pp_, machine::assemblyData);
  if (!findFeederRow(2)) return;
  pp_.pickX = Table1().getDouble("PP_X");
  pp_.pickY = Table1().getDouble("PP_Y");
  takeTargetRow();
  if (!main_.parts->findKey(pp_.partNumber)) return;
  pp_.packageType = main_.parts->getString("PKG_TYPE");
  if (!main_.packages->findKey(pp_.packageType)) return;
  cycle_.getPartValues();
  // Kept apart from the run state because BitBtn11Click overwrites pp_.placeZ with row 3's height,
  // while BitBtn16Click still needs this one to lower the target over the camera.
  cal.targetPlaceZ = pp_.placeZ;
  cycle_.selectNozzle();
  // A pick that brought nothing up leaves no reason to hold the vacuum on an empty nozzle.
  if (cycle_.getCalibrationTarget() != 0) m_.ioCard().setVacuum1(false);
}

void CalibrationForm::BitBtn16Click() {
  vision::drawCursor();
  saveCursorWindow();
  liveVideo();
  machine::MotionLayer& motion = m_.motion();
  std::array<double, 2> at{};
  motion.readXY(at);
  // Only a move of more than half an inch in X or Y raises the head: from 10.0 to 10.6 it lifts,
  // from 10.0 to 10.4 it travels at its present height.
  const bool lift = std::fabs(at[0] - cal.fpCamX) > 0.5 || std::fabs(at[1] - cal.fpCamY) > 0.5;
  if (lift) motion.moveZTo(0);
  motion.delayMs(400);
  // The move takes 1 / speed, so a speed of 0 would divide by zero; anything not above 0 counts as
  // 1. A speed of 0.5 passes 2.
  const double speed = pp_.speed > 0 ? pp_.speed : 1;
  motion.Move_XYZT(1, 10000, cal.fpCamX, cal.fpCamY, 0, 0, 0, 0, 0, 0, 1 / speed);
  cycle_.settleXY(300, cal.fpCamX, cal.fpCamY);
  // Z goes down again only if it was raised above, and only after the XY move has settled.
  if (lift) {
    const auto& z = motion.axisTable()[machine::kAxisZ];
    motion.Move_AXIS(machine::kAxisZ, 2000, cal.targetPlaceZ, z.vel, z.acc, 1);
  }
}

void CalibrationForm::BitBtn17Click() {
  // Whatever was measured before, this measurement decides what "Save" may store.
  cal.fpMeasured = false;
  if (cal.largeRadius <= 0) {
    m_.ui().showMessage(kNoTargetDiameter);
    return;
  }
  // Without the target on the nozzle the camera would measure the bare nozzle tip.
  if (!targetOnNozzle()) {
    // The simulated machine has no operator's hand to lay the target back (a laser run leaves
    // it at its place point): the box's OK lays it there.
    sim::Machine* simulated = m_.simulatedMachine();
    m_.ui().showMessage(std::string(kNoTargetOnNozzle) +
                        ": the fine pitch camera was not measured. Lay the target on its pick "
                        "point, then run \"Pick Calibration Target\" and \"Find Center Of "
                        "Camera\" again." +
                        (simulated ? kSimulatedLaysTargetBack : ""));
    if (simulated) simulated->pickModel().layBackLooseTargets();
    return;
  }
  presetRow("CALA");
  machine::MotionLayer& motion = m_.motion();
  std::array<double, 2> h{};
  motion.readXY(h);
  const auto& t = motion.axisTable()[machine::kAxisT];
  TargetSums sum;
  // Eight looks at 0, 45 and so on to 315 degrees make a full turn. A target held 0.01 inch off
  // the nozzle's axis shows that error in opposite directions half a turn apart, so it cancels in
  // the sum and the mean belongs to the axis itself.
  if (!sampleTarget(
          8,
          [&](int k) {
            motion.Move_AXIS(machine::kAxisT, 2000, k * 45.0, t.vel, t.acc, 1);
            motion.delayMs(200);
          },
          sum))
    return;
  double ppiX = 0, ppiY = 0;
  if (!scaleOfTarget(sum, 8, cal.largeRadius, "CAM2PIX", ppiX, ppiY)) return;
  cal.fpPpiX = ppiX;
  cal.fpPpiY = ppiY;
  // The sums become a mean in inches: 80 pixels over eight looks at 1000 pixels per inch are 0.01
  // inch.
  const double ex = sum.x / (8 * ppiX), ey = sum.y / (8 * ppiY);
  // X is subtracted and Y added because this camera looks up. With the head at (10, 5) and a mean
  // of (0.01, 0.02) the centre lies at (9.99, 5.02).
  cal.fpCamX = h[0] - ex;
  cal.fpCamY = h[1] + ey;
  cal.fpMeasured = true;
  fpCalculated = {fixed4(cal.fpCamX), fixed4(cal.fpCamY)};
  fpPixels = {fixed4(cal.fpPpiX), fixed4(cal.fpPpiY)};
  fpDifference = {fixed4(cal.storedCamX - cal.fpCamX), fixed4(cal.storedCamY - cal.fpCamY)};
  motion.Move_XYZT(1, 5000, cal.fpCamX, cal.fpCamY, 0, 0, 0, 0, 0, 0, 1);
  cycle_.settleXY(300, cal.fpCamX, cal.fpCamY);
  // One more look with the nozzle on the new centre. sampleTarget clears the sums first, so the
  // eight earlier looks do not enter; what offset remains is the target's own on the nozzle, and
  // placeCalTarget hands it on when the target is put down.
  if (!sampleTarget(
          1, [](int) {}, sum))
    return;
  cal.fpErrX = sum.x / cal.fpPpiX;
  cal.fpErrY = sum.y / cal.fpPpiY;
}

void CalibrationForm::retrieveCamCoords() {
  if (settings().findKey(std::string("CAM2COORDS"))) {
    // The stored position also becomes the one BitBtn16Click moves to, so the camera can be
    // reached without a new measurement.
    cal.fpCamX = cal.storedCamX = settings().getDouble("X");
    cal.fpCamY = cal.storedCamY = settings().getDouble("Y");
  }
  showStored(cal.storedCamX, cal.storedCamY, fpStored);
}

void CalibrationForm::BitBtn1Click() {
  retrieveCamCoords();
}

void CalibrationForm::BitBtn12Click() {
  selectCamera(machine::kFiducialCamera);
  if (!pp_.nozzleOnHead.empty()) cycle_.putAwayNozzle();
  m_.ioCard().setVacuum1(false);
}

void CalibrationForm::BitBtn4Click() {
  // Only what this window measured: the coordinates retrieved or a scale never measured
  // would otherwise be written back as measurements.
  if (!cal.fpMeasured) {
    m_.ui().showMessage(kNothingMeasured);
    return;
  }
  machine::saveXY("CAM2COORDS", {cal.fpCamX, cal.fpCamY}, settings());
  machine::saveXY("CAM2PIX", {cal.fpPpiX, cal.fpPpiY}, settings());
}

bool CalibrationForm::measureFpMark() {
  presetRow("FP1");
  vision::TpixelCenter r;
  try {
    vision::getPixelCenter(true, r);
  } catch (const std::exception& e) {
    m_.ui().showMessage(e.what());
    return false;
  }
  // A pixX of -9999 stands for a blank picture, not a position. The results are written only after
  // this test and the blob test, so a failed look leaves the previous mark in place.
  if (r.pixX == -9999) {
    referenceMarkText = "Feild of view is blank";
    return false;
  }
  if (r.blob == 0) {
    referenceMarkText = "No Referance Mark Found";
    return false;
  }
  referenceMarkText.clear();
  results.fpMarkX = r.pixX;
  results.fpMarkY = r.pixY;
  return true;
}

void CalibrationForm::BitBtn21Click() {
  if (!measureFpMark()) {
    m_.ui().showMessage(referenceMarkText);
    return;
  }
  // These are pixel positions in the picture, not machine coordinates in inches.
  machine::saveXY("FPFIDUCIAL", {results.fpMarkX, results.fpMarkY}, settings());
}

void CalibrationForm::BitBtn23Click() {
  showOwnVisionSetup("Component Fiducial Setup", "FP1");
}

// --- "Fiducial Calibration" ---------------------------------------------------------------

int CalibrationForm::placeCalTarget() {
  selectCamera(machine::kFiducialCamera);
  std::array<double, 2> placed{};
  const int r = laser_->placeTargetForLaser(cal.fpErrX, cal.fpErrY, &placed);
  // A result of -4 counts as put down just like 0. After any other code the earlier position and
  // the targetPlaced flag stay as they were; the code itself goes back to the caller.
  if (r == 0 || r == -4) {
    cal.placedX = placed[0];
    cal.placedY = placed[1];
    cal.targetPlaced = true;
  }
  return r;
}

void CalibrationForm::BitBtn11Click() {
  m_.motion().moveZTo(0);
  // Put down with nothing on the nozzle, the target would be measured where something else put
  // it, against where this nozzle came down.
  if (!targetOnNozzle()) {
    cal.targetPlaced = false;
    m_.ui().showMessage(std::string(kNoTargetOnNozzle) +
                        ": nothing was put down. Pick it with \"Pick Calibration Target\" "
                        "first.");
    return;
  }
  // Without row 3 the place point already in the run state is used.
  if (findFeederRow(3)) {
    pp_.placeX = Table1().getDouble("PP_X");
    pp_.placeY = Table1().getDouble("PP_Y");
    pp_.placeZ = Table1().getDouble("PP_Z");
  }
  placeCalTarget();
  cal.targetX = pp_.placeX;
  cal.targetY = pp_.placeY;
  // The camera sees the head position minus its offset, so the offset is added to find where the
  // head must stand: a target at X 10 with an offset of 2 is centred with the head at 12.
  cycle_.addCameraOffset(cal.targetX, cal.targetY);
}

void CalibrationForm::BitBtn3Click() {
  vision::drawCursor();
  saveCursorWindow();
  liveVideo();
  machine::MotionLayer& motion = m_.motion();
  motion.delayMs(400);
  // Z goes up before the XY move, so the nozzle does not travel at working height.
  motion.moveZTo(0);
  motion.Move_XYZT(1, 5000, cal.targetX, cal.targetY, 0, 0, 0, 0, 0, 0, 1);
  cycle_.settleXY(300, cal.targetX, cal.targetY);
}

void CalibrationForm::BitBtn2Click() {
  machine::MotionLayer& motion = m_.motion();
  std::array<double, 2> h{};
  motion.readXY(h);
  presetRow("CALB");
  // Whatever was measured before, this measurement decides what "Save" may store.
  cal.fidMeasured = false;
  // Without a target put down by this window, placedX would be the 0 of the program's start.
  if (!cal.targetPlaced) {
    m_.ui().showMessage(kPlaceTargetFirst);
    return;
  }
  loadSmallTargetRadius();
  if (cal.smallRadius <= 0) {
    m_.ui().showMessage(kNoTargetDiameter);
    return;
  }
  TargetSums sum;
  // The target lies still, so there is nothing to turn: four looks, each after 200 ms, are simply
  // averaged.
  if (!sampleTarget(
          4, [&](int) { motion.delayMs(200); }, sum))
    return;
  double ppiX = 0, ppiY = 0;
  if (!scaleOfTarget(sum, 4, cal.smallRadius, "CAMPIX", ppiX, ppiY)) return;
  cal.fidPpiX = ppiX;
  cal.fidPpiY = ppiY;
  cal.fidErrX = sum.x / (4 * ppiX);
  cal.fidErrY = sum.y / (4 * ppiY);
  // Both signs are plus here, unlike in BitBtn17Click. With the head at X 12 and a sum of 40
  // pixels over four looks at 1000 pixels per inch, the error is 0.01 and the target is centred at
  // 12.01; put down at 10.00, it gives an offset of 2.01.
  cal.targetX = h[0] + cal.fidErrX;
  cal.targetY = h[1] + cal.fidErrY;
  cal.calcOffX = cal.targetX - cal.placedX;
  cal.calcOffY = cal.targetY - cal.placedY;
  cal.fidMeasured = true;
  fidCalculated = {fixed4(cal.calcOffX), fixed4(cal.calcOffY)};
  fidDifference = {fixed4(cal.storedOffX - cal.calcOffX), fixed4(cal.storedOffY - cal.calcOffY)};
  fidPixels = {fixed4(cal.fidPpiX), fixed4(cal.fidPpiY)};
}

void CalibrationForm::BitBtn14Click() {
  // calcOff starts as the stored "CAMOFF": writing it unmeasured would pass for a calibration.
  if (!cal.fidMeasured) {
    m_.ui().showMessage(kNothingMeasured);
    return;
  }
  machine::saveXY("CAMOFF", {cal.calcOffX, cal.calcOffY}, settings());
  machine::saveXY("CAMPIX", {cal.fidPpiX, cal.fidPpiY}, settings());
}

// --- "Calibration Coordinates" ------------------------------------------------------------

void CalibrationForm::TabSheet4Enter() {
  // Makes sure both calibration rows exist, new ones with nothing but their ID, and then puts
  // Table1 back on the row of the chosen point.
  for (int id : {3, 2}) {
    if (findFeederRow(id)) continue;
    Table1().append();
    Table1().setDouble("ID", id);
    Table1().post();
  }
  RadioGroup6Click();
}

void CalibrationForm::RadioGroup6Click() {
  // Any choice other than 0 means row 3. The row stays current, and SpeedButton1Click edits
  // whichever row that is.
  findFeederRow(calibrationPoint == 0 ? 2 : 3);
}

void CalibrationForm::BitBtn9Click() {
  std::array<double, 2> at{};
  m_.motion().readXY(at);
  // A missing "CAMOFF" counts as an offset of 0 here, without the message readCamOff would show.
  double cx = 0, cy = 0;
  if (settings().findKey(std::string("CAMOFF"))) {
    cx = settings().getDouble("X");
    cy = settings().getDouble("Y");
  }
  if (!findFeederRow(calibrationPoint == 0 ? 2 : 3)) return;
  Table1().edit();
  // Stores the point under the camera, not the head position: a head at 12.01 with an offset of
  // 2.01 is saved as 10.00.
  Table1().setDouble("PP_X", at[0] - cx);
  Table1().setDouble("PP_Y", at[1] - cy);
  Table1().post();
}

void CalibrationForm::BitBtn7Click() {
  double z = 0;
  // The height is read before the head goes up at the end; the other way round, the raised
  // position would be saved. The head rises even if no row was found.
  m_.motion().readAxis(machine::kAxisZ, z);
  if (findFeederRow(calibrationPoint == 0 ? 2 : 3)) {
    Table1().edit();
    Table1().setDouble("PP_Z", z);
    Table1().post();
  }
  m_.motion().moveZTo(0);
}

void CalibrationForm::BitBtn10Click() {
  machine::MotionLayer& motion = m_.motion();
  motion.moveZTo(0);
  // The vision setting for this move comes from the "work" copy of FIDTYPES.DBF, opened for this
  // call only, not from the window's own Table2.
  auto jobFidTypes = platform::dbase::openDbaseTable("work", "FIDTYPES.DBF", "OBJ_REF", "");
  machine::presetVision(machine::kFiducialCamera, "G1", jobFidTypes.get());
  motion.delayMs(300);
  if (!findFeederRow(calibrationPoint == 0 ? 2 : 3)) return;
  double x = Table1().getDouble("PP_X"), y = Table1().getDouble("PP_Y");
  // With the offset the camera ends up over the point, without it the nozzle does.
  if (centerOnCamera) cycle_.addCameraOffset(x, y);
  motion.Move_XY(2000, x, y, 1);
}

void CalibrationForm::SpeedButton1Click(const std::string& sku) {
  if (!main_.parts->findKey(sku)) return;
  const std::string package = main_.parts->getString("PKG_TYPE");
  // The part goes into the row current in Table1, so the point must have been chosen first. If the
  // package is unknown, the row keeps its previous nozzle type.
  if (Table1().eof()) return;
  Table1().edit();
  Table1().setString("SKU_NBR", sku);
  if (main_.packages->findKey(package))
    Table1().setString("NOZZEL_TYP", main_.packages->getString("NOZZEL_TYP"));
  Table1().post();
}

// --- "SysFiducial" ------------------------------------------------------------------------

void CalibrationForm::BitBtn6Click() {
  presetRow("SF");
  selectCamera(machine::kFiducialCamera);
  // presetRow started the picture on whichever camera was selected before, so it is started again
  // after the switch.
  liveVideo();
  std::array<double, 2> p{};
  m_.motion().readXY(p);
  // The program's own vision code measures with the fiducial camera's scale as stored now,
  // which this window may just have saved.
  double ppiX = 0, ppiY = 0;
  if (!cameraScale("CAMPIX", ppiX, ppiY)) return;
  vision::TvpInterface& vp = *vision::getVpInterface();
  vp.fidPixPerInchX = ppiX;
  vp.fidPixPerInchY = ppiY;
  try {
    vision::getCenter(p[0], p[1]);
  } catch (const std::exception& e) {
    m_.ui().showMessage(e.what());
    return;
  }
  double cx = 0, cy = 0;
  if (readCamOff(cx, cy) == 0) {
    // Turns the head position into the mark's machine position; BitBtn15Click adds the offset back
    // when it moves there.
    p[0] -= cx;
    p[1] -= cy;
  }
  machine::saveXY("SYSFIDUCIAL", p, settings());
}

void CalibrationForm::BitBtn15Click() {
  presetRow("SF");
  machine::Tsysdata s;
  machine::getSysdata("SYSFIDUCIAL", s, settings());
  double x = s.X, y = s.Y;
  cycle_.addCameraOffset(x, y);
  m_.motion().Move_XY(6000, x, y, 1);
  cycle_.settleXY(1000, x, y);
  // Leaves the shared settings table on this row, wherever the calls above moved it.
  settings().findKey(std::string("SYSFIDUCIAL"));
}

void CalibrationForm::BitBtn20Click() {
  showOwnVisionSetup("System Fiducial Setup", "SF");
}

void CalibrationForm::jogClick() {
  if (showJogWindow) showJogWindow();
}

void CalibrationForm::LiveVideoClick() {
  // Keeps the camera that is selected; choosing one is left to the page handlers.
  vision::drawCursor();
  liveVideo();
}

void CalibrationForm::chk_msgClick() {
  laserBarsVisible = chk_msg;
}

void CalibrationForm::chk_show_msgClick() {
  cameraBarsVisible = chk_show_msg;
}

}  // namespace older_machine
