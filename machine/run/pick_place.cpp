#include "machine/run/pick_place.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "machine/data/program_profile.h"
#include "machine/data/put_back_record.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/program/system_settings.h"
#include "machine/run/pick_means.h"
#include "machine/run/retry_options.h"
#include "machine/run/run_dialogs.h"
#include "platform/dbase/engine_services.h"
#include "vision/measuring.h"

namespace machine {

namespace {

int nozzleNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string fixed4(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

}  // namespace

// --- tables -------------------------------------------------------------------------------

OwnRunTables::OwnRunTables()
    : parts_(platform::dbase::openDbaseTable("SYSTEM", "SKULIB.DBF", "PARTNBR", "")),
      packages_(platform::dbase::openDbaseTable("SYSTEM", "CMPLIB.DBF", "CMPTYPE", "")),
      visions_(platform::dbase::openDbaseTable("SYSTEM", "VISION.DBF", "OBJ_REF", "")),
      nozzles_(platform::dbase::openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "")),
      feeders_(platform::dbase::openDbaseTable("WORK", "FEEDER2.DBF", "SKU", "")),
      retry_(platform::dbase::openDbaseTable("SYSTEM", "retry.DBF", "TYPE", "")),
      settings_(platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "")) {}

OwnRunTables::~OwnRunTables() = default;

RunTables OwnRunTables::tables() const {
  return {parts_.get(),   packages_.get(), visions_.get(),  nozzles_.get(),
          feeders_.get(), retry_.get(),    settings_.get(), nullptr};
}

// --- construction and helpers --------------------------------------------------------------

PickPlaceCycle::PickPlaceCycle(MachineContext& machine, RunTables tables, Tpp& pp)
    : machine_(machine), t_(tables), pp_(pp) {
  // A part that a program before this one left on the nozzle goes back where that one meant.
  readPutBackRecord(putBackRecordFile(machine_.installation().systemFolder()), pp_);
}

MotionLayer& PickPlaceCycle::motion() {
  return machine_.motion();
}
bool PickPlaceCycle::offline() const {
  return machine_.offlineMode();
}
bool PickPlaceCycle::hasLaser() const {
  return machine_.machineOptions().hasLaser;
}

void PickPlaceCycle::log(const std::string& text) {
  if (stepLog) stepLog(text);
}

void PickPlaceCycle::setPutAwayEnabled(bool on) {
  if (putAwayNozzleEnabled) putAwayNozzleEnabled(on);
}

bool PickPlaceCycle::vacuumSensing() const {
  const int n = nozzleNumber(pp_.requiredNozzle);
  return n < 11 || n > 20;
}

bool PickPlaceCycle::abortRequested() {
  machine_.ui().processMessages();
  return pp_.abortRun;
}

// --- the cycle ------------------------------------------------------------------------------

int PickPlaceCycle::placePart(platform::dbase::Cursor& record) {
  readVisionRetry(*t_.retry);
  readLaserRetry(*t_.retry);

  // A part switched off is known from the part library alone: no feeder is chosen for it.
  if (t_.parts->findKey(pp_.partNumber) && t_.parts->getBool("PLACE")) {
    pp_.usedFeederStatus = "Part# Turned Off";
    return kPartSwitchedOff;
  }

  // The row as the record names it while its part is put down: by key, panel and image.
  rowKnown_ = record.fieldIndex("KEY") >= 0 && record.fieldIndex("NBR") >= 0 &&
              record.fieldIndex("OFFSET") >= 0;
  if (rowKnown_) {
    rowKey_ = rowText(record, "KEY");
    rowPanel_ = rowText(record, "NBR");
    rowImage_ = rowText(record, "OFFSET");
    rowWhat_ = pp_.partNumber;
    const std::string ref = record.fieldIndex("REF") >= 0 ? rowText(record, "REF") : "";
    if (!ref.empty()) rowWhat_ += " (" + ref + ")";
  }

  log("Before getPlceDB");
  if (!getPlceDB()) {
    t_.feeders->setIndex("SKU");
    if (!t_.feeders->findKey(pp_.partNumber)) return 0;
    feederError rec;
    readFeederRetry(*t_.retry, rec, int(t_.feeders->getInt("NODE")));
    if (rec.MODE == "PAUSE")
      throw GetPartError("Can't find a feeder for part number " + pp_.partNumber);
    if (rec.MODE == "ABORT")
      throw abortAssemblyError("Assembly Aborted\nCan't get part number " + pp_.partNumber +
                               " from feeder.");
    return 0;
  }
  log("After getPlceDB");
  selectNozzle();

  // Inspections by laser count against the laser options, every other mode against the
  // camera's. Failed picks have a count of their own, so they never use up inspection tries.
  int laserTries = 0, cameraTries = 0, pickTries = 0;
  const bool laserMode = pp_.inspectionMode == 1;
  while (laserTries <= laserRetry.PICK_TIMES && cameraTries <= visionRetry.PICK_TIMES) {
    if (abortRequested()) return 0;
    log("Before getPart");
    int r = getPart();
    log("After getPart");
    if (r != 0) {
      try {
        r = retryPick();
      } catch (...) {
        if (!pp_.demoMode) advanceFeeder();
        throw;
      }
      if (!pp_.demoMode) advanceFeeder();
      if (r == kPartLost) return 0;
      if (r != 0) {
        // The feeder's retries are off (or gave up without a mode): the next round picks again,
        // as often as the feeder kind allows pick attempts; then the feeder's mode decides, as
        // at the end of any failed pick series.
        moveZTo(0);
        machine_.ioCard().setVacuum1(false);
        feederError rec;
        readFeederRetry(*t_.retry, rec, int(pp_.feederNode));
        if (++pickTries >= std::max(1, rec.PICK_TIMES)) {
          pickSeriesFailed(rec.MODE);
          return 0;
        }
        continue;
      }
    }

    log("Before putPart");
    try {
      r = putPart();
    } catch (...) {
      // Interrupted after the part came down at its place: it is placed, and must not be
      // placed a second time by the next run.
      if (partReleased_) {
        record.edit();
        record.setBool("PLACED", true);
        record.post();
        forgetPutBack();
      } else if (pp_.placing) {
        // Still held: it goes back, and is not on record as put down.
        pp_.placing = false;
        writeRecord();
      }
      throw;
    }
    log("After putPart");
    if (r == kMoveFailed || r == kPartRejected) {
      log("Before putBackPart");
      putBackPart();
      log("After putBackPart");
      if (pp_.inspectionMode == 0 && pp_.feederNode >= 33 && pp_.feederNode <= 36)
        markChosenRow("B");
      pp_.usedFeederStatus = "Part Rejected";
    }
    if (r != 0) {
      if (moveZTo(0) != 0) showMoveError(kHeadUpFailed);
    } else {
      record.edit();
      record.setBool("PLACED", true);
      record.post();
      // Only now is the row's own mark true: until here the record says it is being put down.
      forgetPutBack();
      return 0;
    }

    const analysis_retry_option& options = laserMode ? laserRetry : visionRetry;
    int& tries = laserMode ? laserTries : cameraTries;
    ++tries;
    if (tries > options.PICK_TIMES) {
      if (!laserMode) inspectionStatus = kCameraFailureCode;
      const std::string aborted = laserMode ? "Assembly Aborted\nLaser Analysis Failure"
                                            : "Assembly Aborted\nCamera Analysis Failure";
      if (options.MODE == "SKIP") return 0;
      if (options.MODE == "PAUSE") {
        const auto memo =
            laserMode ? laserFailureMemo(pp_.partNumber, int(pp_.feederNode), pp_.feederSlot,
                                         inspectionStatus)
                      : cameraFailureMemo(pp_.partNumber, int(pp_.feederNode), pp_.feederSlot);
        switch (askAnalysisFailure(machine_.ui(), memo)) {
          case AnalysisFailureAnswer::Abort:
            throw abortAssemblyError(aborted);
          case AnalysisFailureAnswer::Retry:
            tries = 0;
            break;
          case AnalysisFailureAnswer::Skip:
            return 0;
        }
      }
      if (options.MODE == "ABORT") throw abortAssemblyError(aborted);
    }
    if (pp_.feederNode > 32 && !findFeeder()) {
      machine_.ui().showMessage("Tray is out part for part " + pp_.partNumber);
      throw abortAssemblyError("Assembly Aborted\nAnalysis retry failure: Out of part for part" +
                               pp_.partNumber);
    }
  }
  return 0;
}

// --- part data ------------------------------------------------------------------------------

bool PickPlaceCycle::getPlceDB() {
  if (!t_.parts->findKey(pp_.partNumber))
    throw abortAssemblyError("Error: Part # is not avaliable in inventory table");
  pp_.packageType = t_.parts->getString("PKG_TYPE");
  if (!t_.packages->findKey(pp_.packageType))
    throw abortAssemblyError(
        "Error: Package type is not avaliable for the part in the inventory table");
  // The mode decides the reference point of the choice.
  getPackageValues();
  if (!findFeeder()) return false;
  t_.packages->findKey(pp_.packageType);
  getPartValues();
  if (pp_.inspectionMode == 3) {
    // A package without its vision row cannot be inspected: that is no feeder's fault.
    if (!t_.visions->findKey(pp_.packageType))
      throw abortAssemblyError("Error: Vision data is not avaliable for package " +
                               pp_.packageType);
    readVisionWindow(*t_.visions, pp_.packageVision);
  }
  if (!offline() && vision::getVpInterface()->inWord) vision::showCur();
  return true;
}

void PickPlaceCycle::getPackageValues() {
  platform::dbase::Cursor& p = *t_.packages;
  pp_.requiredNozzle = p.getString("NOZZEL_TYP");
  pp_.placeDelay = uint32_t(std::max<int64_t>(0, p.getInt("DELAY_PLAC")));
  pp_.pickDelay = int32_t(p.getInt("DELAY_PICK"));
  pp_.vacuumFraction = p.getDouble("VACCUM") / 100.0;
  pp_.pressureFraction = p.getDouble("PREASURE") / 100.0;
  pp_.speed = p.getDouble("SPEED");
  pp_.pkgThick = p.getDouble("PKG_THICK");
  pp_.pkgWidth = p.getDouble("PKG_WIDTH");
  pp_.pkgLength = p.getDouble("PKG_LENGTH");
  pp_.dimTolX = p.getDouble("PIK_OFF_X");
  pp_.dimTolY = p.getDouble("PIK_OFF_Y");
  pp_.dimCheck = p.getBool("PIK_ADJ_X");
  pp_.scanHeight = p.getDouble("SCANHGT");
  const std::string mode = p.getString("IMAGE_MODE");
  if (mode == "C")
    pp_.inspectionMode = uint32_t(machine_.machineOptions().noFinePitch);
  else if (mode == "L")
    pp_.inspectionMode = 1;
  else if (mode == "O")
    pp_.inspectionMode = 2;
  else if (mode == "C2" && programProfile().bodyOutlineInspection)
    pp_.inspectionMode = 3;
  else
    pp_.inspectionMode = 1;
}

void PickPlaceCycle::getPartValues() {
  getPackageValues();
  if (pp_.speed == 0) pp_.speed = 0.5;
  if (pp_.scanHeight == 0) pp_.scanHeight = -pp_.pkgThick / 2;
  if (t_.settings->findKey(std::string("LAZOFF"))) {
    pp_.laserOffsetX = t_.settings->getDouble("X");
    pp_.laserOffsetY = t_.settings->getDouble("Y");
  }
  auto height = [&](const std::string& nozzle) {
    return t_.nozzles->findKey(nozzle) ? t_.nozzles->getDouble("LAZER_HGT") : 0.0;
  };
  pp_.placeZ =
      pp_.brdBase + pp_.brdThick + pp_.pkgThick + (height(pp_.requiredNozzle) - height("03"));
}

// --- nozzle change ----------------------------------------------------------------------------

bool PickPlaceCycle::loadNozzle(const std::string& number) {
  if (!t_.nozzles->findKey(number)) return false;
  pp_.laserHeight = t_.nozzles->getDouble("LAZER_HGT");
  pp_.laserCentre = t_.nozzles->getDouble("LAZER_CTR");
  pp_.nozzleX = t_.nozzles->getDouble("X_LOC");
  pp_.nozzleY = t_.nozzles->getDouble("Y_LOC");
  pp_.nozzleZ = t_.nozzles->getDouble("Z_LOC");
  return true;
}

void PickPlaceCycle::confirmNozzleOnHead() {
  if (pp_.nozzleOnHead.empty() || !pp_.nozzleInDoubt) return;
  // Without the laser nothing tells: the head came down on the nozzle, so it is taken as there.
  if (!offline() && hasLaser() && loadNozzle(pp_.nozzleOnHead)) {
    moveZTo(0);
    if (threeTryCheck("(Check Nozzle when get nozzle)") == kNozzleNotSeen) {
      pp_.nozzleOnHead.clear();
      if (!mainWindowDestroying) setPutAwayEnabled(false);
    }
  }
  pp_.nozzleInDoubt = false;
}

void PickPlaceCycle::selectNozzle() {
  confirmNozzleOnHead();
  if (!pp_.nozzleOnHead.empty() && pp_.nozzleOnHead != pp_.requiredNozzle) putAwayNozzle();
  // Running on with whatever is on the head would place with the wrong nozzle.
  if (!loadNozzle(pp_.requiredNozzle))
    throw abortAssemblyError("No data for nozzle " + pp_.requiredNozzle +
                             " in nozzle database\nNozzle Failure");
  if (pp_.requiredNozzle != pp_.nozzleOnHead) {
    getNozzle();
    pp_.nozzleOnHead = pp_.requiredNozzle;
  }
}

int PickPlaceCycle::laserNozzleCheck() {
  return laserNozzleCheckAt(0.1);
}

int PickPlaceCycle::laserNozzleCheckAt(double dz) {
  motion().Z_Move(1000, pp_.laserHeight - dz, 20, 250, 1.0);
  // The beam tells whether a nozzle is on the head only with the head at the check height. The
  // Z move does not watch the door, and the door pause switches the motors off under it, short of
  // the beam: "nothing seen" there would wipe out the memory of a nozzle that is on the head.
  if (!offline() && machine_.ioCard().doorClosed() == 0) throw DoorError("Door is open");
  const int code = hasLaser() ? machine_.laserSensor().laserNozzleRead() : 0;
  machine_.ui().processMessages();
  return code;
}

int PickPlaceCycle::threeTryCheck(const std::string& suffix) {
  if (!hasLaser()) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    code = laserNozzleCheck();
    if (code == kNozzleSeen || code == kNozzleNotSeen) return code;
  }
  throw abortAssemblyError("Laser Error: " + std::to_string(code) + suffix);
}

int PickPlaceCycle::getNozzle() {
  if (offline()) return 0;
  pp_.stepText = "Getting Nozzle";
  if (threeTryCheck("(Check Nozzle when get nozzle)") == kNozzleSeen)
    throw abortAssemblyError("Nozzle on Head before pick nozzle\nNozzle Failure\n" +
                             std::string(kUnknownNozzleAdvice));
  const auto& axes = motion().axisTable();
  const auto& z = axes[kAxisZ];
  const auto& t = axes[kAxisT];
  if (motion().Move_XYZT(1, 6000, pp_.nozzleX, pp_.nozzleY, 0, 0, 0, 0, t.vel, t.acc, 1) != 0)
    return kZDownFailed;
  // From the moment the head comes down on it the nozzle may be on the head: a stop from here
  // on leaves it recorded, for the laser to confirm before the next use.
  pp_.nozzleOnHead = pp_.requiredNozzle;
  pp_.nozzleInDoubt = true;
  motion().Z_Move(6000, pp_.nozzleZ - 0.06, z.vel, z.acc, 1);
  delayMs(200);
  motion().Z_Move(6000, pp_.nozzleZ, z.vel, z.acc, 1);
  const double side = nozzleNumber(pp_.requiredNozzle) < 6 ? 0.593 : -0.593;
  motion().Move_XY(1000, pp_.nozzleX + side, pp_.nozzleY, 1);

  if (hasLaser()) {
    // Each check looks 0.05 in lower; the series ends at the Z axis's low limit at the latest.
    std::string checks;
    // The series ends on what the sensor said last; before any check, on "nothing seen".
    int lastCode = kNozzleNotSeen;
    for (int i = 1;; ++i) {
      const double dz = 0.05 * i + 0.1;
      if (pp_.laserHeight - dz < z.loLimit)
        throw abortAssemblyError("Laser Error: " + std::to_string(lastCode) +
                                 "(Check Nozzle after pick nozzle)");
      delayMs(100);
      const int code = laserNozzleCheckAt(dz);
      lastCode = code;
      double zNow = 0;
      motion().readAxis(kAxisZ, zNow);
      checks += "checknozzleX error(" + std::to_string(i) + "), rv = " + std::to_string(code) +
                ", Z position = " + fixed4(zNow) + "\n";
      if (i == 3) motion().Move_XY(2000, 0, 0, 2.0);
      if (code == kNozzleSeen) {
        if (i >= 3)
          throw abortAssemblyError("Laser Error: " + std::to_string(code) +
                                   "(Check Nozzle after pick nozzle)");
        break;
      }
      if (code == kNozzleNotSeen && i >= 4) {
        const auto answer = machine_.ui().messageBox(
            platform::hw::BoxKind::Warning,
            "Laser Scan Height = " + fixed4(pp_.laserHeight) + ", " + "\n" + checks +
                "Nozzle is not detected after pick, if it is incorrect, press YES to continue, "
                "otherwise NO to Abort",
            "", platform::hw::Buttons::YesNo);
        if (answer != platform::hw::Answer::Yes)
          throw abortAssemblyError("No Nozzle On Head after pick nozzle\nNozzle Failure");
        break;
      }
    }
  }
  pp_.nozzleInDoubt = false;
  if (t_.systemSettings) t_.systemSettings->purgeVacuum(machine_.ioCard());
  setPutAwayEnabled(true);
  return 0;
}

int PickPlaceCycle::putAwayNozzle() {
  if (offline()) return 0;
  confirmNozzleOnHead();
  if (pp_.nozzleOnHead.empty()) return -1;
  pp_.stepText = "Put away Nozzle";
  // The nozzle goes back where it came from: its own pocket, whatever was read since.
  if (!loadNozzle(pp_.nozzleOnHead))
    throw abortAssemblyError("No data for nozzle " + pp_.nozzleOnHead +
                             " in nozzle database\nNozzle Failure");
  moveZTo(0);
  if (threeTryCheck("(Check Nozzle in put nozzle (1))") == kNozzleNotSeen) {
    pp_.nozzleOnHead.clear();
    if (!mainWindowDestroying) {
      setPutAwayEnabled(false);
      throw abortAssemblyError(
          "No Nozzle on Head in put nozzle before get nozzle.\nNozzle Failure");
    }
  }
  if (!pp_.demoMode) {
    const std::string required = pp_.requiredNozzle;
    pp_.requiredNozzle = pp_.nozzleOnHead;  // the vacuum test is the nozzle's on the head
    const int held = checkPart(200, 1);
    pp_.requiredNozzle = required;
    if (held == 0)
      throw abortAssemblyError(
          "The Vacuum sensor indicates that there\nis a component on the head.\nThe nozzle will "
          "not be put away.");
  }
  const bool low = nozzleNumber(pp_.nozzleOnHead) < 6;
  const auto& axes = motion().axisTable();
  const auto& z = axes[kAxisZ];
  const auto& t = axes[kAxisT];
  if (motion().Move_XYZT(1, 6000, pp_.nozzleX + (low ? 0.593 : -0.593), pp_.nozzleY, 0, 0, 0, 0,
                         t.vel, t.acc, 1) != 0)
    return kZDownFailed;
  // Down beside the pocket the nozzle may be left in it at any moment: a stop from here on
  // leaves it recorded in doubt.
  pp_.nozzleInDoubt = true;
  if (motion().Z_Move(6000, pp_.nozzleZ, z.vel, z.acc, 1) != 0) return kPocketFailed;
  if (motion().Move_XY(low ? 6000 : 3000, pp_.nozzleX + (low ? 0.05 : -0.05), pp_.nozzleY, 1) != 0)
    return kHeadUpFailed;
  delayMs(200);
  if (threeTryCheck("(Check Nozzle in put nozzle (2))") == kNozzleSeen) {
    pp_.nozzleInDoubt = false;
    throw abortAssemblyError("Nozzle on Head in put nozzle after put nozzle\nNozzle Failure");
  }
  pp_.nozzleOnHead.clear();
  pp_.nozzleInDoubt = false;
  if (!mainWindowDestroying) setPutAwayEnabled(false);
  return 0;
}

int PickPlaceCycle::findNozzle(const std::string& number) {
  if (!loadNozzle(number)) {
    machine_.ui().showMessage("No data for nozzle " + number + " in nozzle database");
    return 1;
  }
  return 0;
}

// --- pick and put-back ------------------------------------------------------------------------

bool PickPlaceCycle::partHeld() {
  return !pp_.demoMode && !offline() && machine_.ioCard().vacuum1IsOn() != 0 && partOnNozzle();
}

int PickPlaceCycle::Pick_Part() {
  // A part still on the nozzle (left by a stopped run) is not this pick's: it goes back before
  // the nozzle comes down on the lane, and the pick counts only what it takes.
  if (partHeld()) {
    const int r = putBackPart();
    if (r != 0) return r;
  }
  pp_.pickT = (pp_.inspectionMode == 0 || pp_.inspectionMode == 3)
                  ? pp_.feederAngle - pp_.placeAngle
                  : pp_.feederAngle;
  // Where a part of this pick goes back: recorded before anything moves, so that it is right
  // for a part that a stop leaves on the nozzle.
  const bool tray = pp_.feederNode >= 33 && pp_.feederNode <= 64;
  // The row the part leaves, with its count before: a part a stop leaves on the nozzle is
  // counted by the next start when the count has not gone down yet.
  const bool counting = !pp_.demoMode && !offline() && onFeederRow(chosenFeederId_);
  pp_.uncountedFeeder = counting ? chosenFeederId_ : 0;
  pp_.uncountedCount = counting ? t_.feeders->getDouble("COUNT") : 0;
  if (pickingTarget_)
    recordPutBack(PutBackPlace::Holder, "", pp_.pickX, pp_.pickY, pp_.pickZ, pp_.pickT);
  else
    recordPutBack(tray ? PutBackPlace::TrayPocket : PutBackPlace::Trash, pp_.partNumber,
                  tray ? pp_.pickX : pp_.trashX, tray ? pp_.pickY : pp_.trashY,
                  tray ? pp_.pickZ : pp_.trashZ, pp_.pickT);
  const auto& axes = motion().axisTable();
  const auto& z = axes[kAxisZ];
  const auto& t = axes[kAxisT];
  double zNow = 0;
  motion().readAxis(kAxisZ, zNow);
  if (zNow < pp_.travelHeight) motion().Z_Move(3000, pp_.travelHeight, z.vel, z.acc, 1);
  pp_.stepText = "Picking Part, head over feeder";
  double x = pp_.pickX, y = pp_.pickY;
  if (pp_.pickCorrection != 0 && pp_.feederNode <= 12) {
    const int i = pickMeanIndex(int(pp_.feederNode), pp_.feederSlot);
    if (i >= 0) {
      x -= getPickMean(pickMeans[size_t(i)][0]);
      y -= getPickMean(pickMeans[size_t(i)][1]);
    }
  }
  if (motion().Move_XYZT(1, 6000, x, y, 0, 0, 0, pp_.pickT, t.vel, t.acc, 1) != 0)
    return kMoveFailed;
  pp_.stepText = "Picking Part, head down, vacuum on.";
  log("Before Head Down");
  if (motion().Z_Move(6000, pp_.pickZ + (pp_.demoMode ? 0.03 : 0.0), z.vel, z.acc, 1) != 0)
    return kZDownFailed;
  log("After Head Down Vac On");
  bool held = true;
  if (!pp_.demoMode && !offline()) {
    machine_.ioCard().setVacuum1(true);
    held = waitVacuum(uint32_t(std::max(0, pp_.pickDelay)));
  }
  log("After Pick_Part Check");
  // Only a part that came away with the nozzle has left the slot: a missed pick leaves the
  // count as it is, whatever retries follow.
  if (held && !pp_.demoMode && !offline() && onFeederRow(chosenFeederId_)) {
    platform::dbase::Cursor& f = *t_.feeders;
    const double count = f.getDouble("COUNT") - 1;
    f.edit();
    f.setDouble("COUNT", count);
    f.post();
    pp_.remainingCount = count;
    if (count < 1) markChosenRow("N");
  }
  if (pp_.uncountedFeeder != 0) {
    pp_.uncountedFeeder = 0;
    writeRecord();
  }
  log("Before Head Up");
  pp_.stepText = "Picking Part, head up, vacuum on.";
  int r = 0;
  if (pp_.inspectionMode == 1) {
    r = motion().Move_XYZT(0, 6000, 0, 0, pp_.laserHeight + pp_.scanHeight, z.vel,
                           z.acc * pp_.speed, -30, t.vel, t.acc * pp_.speed / 3, 1 / pp_.speed);
  } else {
    r = motion().Z_Move(6000, pp_.laserHeight - 0.2, z.vel, z.acc, 1);
  }
  if (r != 0) return kHeadUpFailed;
  log("After Head up");
  if (!pp_.demoMode && !offline() && !partOnNozzle()) return kPartMissing;
  return 0;
}

void PickPlaceCycle::recordPutBack(PutBackPlace place, const std::string& what, double x, double y,
                                   double z, double t) {
  setPutBack(pp_, place, what, x, y, z, t);
  writeRecord();
}

void PickPlaceCycle::writeRecord() {
  try {
    writePutBackRecord(putBackRecordFile(machine_.installation().systemFolder()), pp_);
  } catch (const std::exception&) {
    // The run state still holds it for this program; only a later one would miss it.
  }
}

void PickPlaceCycle::forgetPutBack() {
  pp_.uncountedFeeder = 0;
  recordPutBack(PutBackPlace::Unknown, "", 0, 0, 0, pp_.pickT);
}

PutBackPlaces PickPlaceCycle::putBackPlaces() {
  PutBackPlaces here;
  const auto& axes = motion().axisTable();
  for (int a = 0; a < 3; ++a) {
    here.low[size_t(a)] = axes[size_t(kAxisX + a)].loLimit;
    here.high[size_t(a)] = axes[size_t(kAxisX + a)].hiLimit;
  }
  // A table that cannot be read gives no points of its kind: a record naming one then fails.
  try {
    Tsysdata trash;
    auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    if (getSysdata("TRASHCORD", trash, *settings)) {
      // The trash is where the run lets its parts go: at Z 0 (readTrash).
      const PutBackPoint p{trash.X, trash.Y, 0};
      if (inTravel(p, here)) here.trash = p;
    }
  } catch (const std::exception&) {
  }
  auto pointsOf = [&](const char* alias, bool traysOnly, std::vector<PutBackPoint>& out) {
    try {
      auto rows = platform::dbase::openDbaseTable(alias, "FEEDER2.DBF", "", "");
      for (rows->first(); !rows->eof(); rows->next()) {
        const auto node = rows->getInt("NODE");
        if (traysOnly && (node < 33 || node > 64)) continue;
        out.push_back({rows->getDouble("PP_X"), rows->getDouble("PP_Y"), rows->getDouble("PP_Z")});
      }
    } catch (const std::exception&) {
    }
  };
  pointsOf("SYSTEM", false, here.holders);  // the calibration targets' table
  pointsOf("WORK", true, here.pockets);
  return here;
}

bool PickPlaceCycle::fitPutBack() {
  const PutBackPlaces here = putBackPlaces();
  if (putBackFits(pp_, here)) return true;
  if (!here.trash) return false;
  const PutBackPoint& bin = *here.trash;
  // What the part is stays named; where it goes is this machine's trash. Its turn there does
  // not matter, one read back beyond a revolution is not driven.
  const bool turnFits = std::isfinite(pp_.pickT) && std::fabs(pp_.pickT) <= 360;
  const std::string what = pp_.putBackPlace == PutBackPlace::Holder ? "" : pp_.putBackWhat;
  const bool placing = pp_.placing;
  setPutBack(pp_, PutBackPlace::Trash, what, bin[0], bin[1], bin[2], turnFits ? pp_.pickT : 0);
  pp_.placing = placing;
  writeRecord();
  return true;
}

void PickPlaceCycle::chooseFeederRow(std::int32_t id) {
  chosenFeederId_ = id;
}

int PickPlaceCycle::getPart() {
  const int r = Pick_Part();
  if (r == 0 && !pp_.demoMode) advanceFeeder();
  return r;
}

int PickPlaceCycle::getCalibrationTarget() {
  pickingTarget_ = true;
  struct Picked {
    bool& flag;
    ~Picked() { flag = false; }
  } picked{pickingTarget_};
  return getPart();
}

int PickPlaceCycle::putBackPart() {
  // The point comes from a record that may be another program's: it must be one of ours.
  if (!fitPutBack()) return kNoPutBackPlace;
  pp_.stepText = "Putting Part back";
  const auto& axes = motion().axisTable();
  const auto& z = axes[kAxisZ];
  const auto& t = axes[kAxisT];
  moveZTo(0);
  if (motion().Move_XYZT(1, 6000, pp_.putBackX, pp_.putBackY, 0, 0, 0, pp_.pickT, t.vel, t.acc,
                         1) != 0)
    return kMoveFailed;
  if (motion().Z_Move(6000, pp_.putBackZ, z.vel, z.acc, 4) != 0) return kZDownFailed;
  machine_.ioCard().setVacuum1(false);
  machine_.ioCard().setBlow1(true);
  delayMs(300);
  machine_.ioCard().setBlow1(false);
  forgetPutBack();
  if (motion().Z_Move(6000, pp_.travelHeight, z.vel, z.acc, 1) != 0) return kHeadUpFailed;
  return 0;
}

int PickPlaceCycle::trashPart() {
  pp_.stepText = "Putting Part in Trash Can";
  const auto& axes = motion().axisTable();
  const auto& z = axes[kAxisZ];
  const auto& t = axes[kAxisT];
  motion().Z_Move(6000, pp_.laserHeight - 0.2, z.vel, z.acc, 1);
  if (motion().Move_XYZT(1, 6000, pp_.putBackX, pp_.putBackY, 0, 0, 0, pp_.pickT, t.vel, t.acc,
                         4) != 0)
    return kMoveFailed;
  if (motion().Z_Move(6000, pp_.putBackZ, z.vel, z.acc, 4) != 0) return kZDownFailed;
  machine_.ioCard().setVacuum1(false);
  machine_.ioCard().setBlow1(true);
  delayMs(pp_.placeDelay);
  machine_.ioCard().setBlow1(false);
  forgetPutBack();
  if (motion().Z_Move(6000, pp_.travelHeight, z.vel, z.acc, 1) != 0) return kHeadUpFailed;
  return 0;
}

// --- machine routines -------------------------------------------------------------------------

int PickPlaceCycle::moveZTo(double z) {
  return motion().moveZTo(z);
}

bool PickPlaceCycle::delayMs(uint32_t ms) {
  motion().delayMs(ms);
  return true;
}

bool settleXY(MachineContext& machine, uint32_t timeoutMs, double x, double y) {
  if (machine.offlineMode()) return true;
  MotionLayer& motion = machine.motion();
  auto inPlace = [&] {
    const uint32_t start = machine.clock().ticks();
    for (;;) {
      double px = x, py = y;
      motion.readAxis(kAxisX, px);
      motion.readAxis(kAxisY, py);
      if (std::fabs(px - x) < 0.001 && std::fabs(py - y) < 0.001) return true;
      if (machine.clock().ticks() - start >= timeoutMs) return false;
      machine.clock().sleep(1);
    }
  };
  bool settled = inPlace();
  const auto& axes = motion.axisTable();
  if (!settled) {
    for (int axis : {kAxisX, kAxisY}) {
      const auto& a = axes[axis];
      motion.setAxisFilter(axis, a.kp, int16_t(a.ki + 120), a.kd, a.kvff, int16_t(a.il + 1000));
    }
    settled = inPlace();
  }
  for (int axis : {kAxisX, kAxisY}) {
    const auto& a = axes[axis];
    motion.setAxisFilter(axis, a.kp, a.ki, a.kd, a.kvff, a.il);
  }
  return settled;
}

bool PickPlaceCycle::settleXY(uint32_t timeoutMs, double x, double y) {
  return machine::settleXY(machine_, timeoutMs, x, y);
}

bool PickPlaceCycle::waitForVacuum(bool held, uint32_t ms) {
  const uint32_t start = machine_.clock().ticks();
  for (;;) {
    if ((machine_.ioCard().vacuumSensorOff() == 0) == held) return true;
    if (machine_.clock().ticks() - start >= ms) return false;
    machine_.clock().sleep(1);
  }
}

bool PickPlaceCycle::waitVacuum(uint32_t ms) {
  if (pp_.demoMode || offline() || !vacuumSensing()) return true;
  const uint32_t start = machine_.clock().ticks();
  const bool held = waitForVacuum(true, ms);
  const uint32_t spent = machine_.clock().ticks() - start;
  if (spent < ms) machine_.clock().sleep(ms - spent);
  return held;
}

bool PickPlaceCycle::partOnNozzle() {
  if (!vacuumSensing()) return true;
  return machine_.ioCard().vacuumSensorOff() == 0;
}

int PickPlaceCycle::checkPart(uint32_t watchMs, int skipResult) {
  if (pp_.demoMode || offline() || !vacuumSensing()) return skipResult;
  if (!waitForVacuum(true, 300)) {
    const int r = moveZTo(0);
    machine_.ioCard().setVacuum1(false);
    return r != 0 ? -40 : 1;
  }
  if (waitForVacuum(false, watchMs)) return -2;
  return 0;
}

void PickPlaceCycle::moveToPark() {
  if (!t_.settings->findKey(std::string("PARKHEAD"))) return;
  motion().Move_XY(6000, t_.settings->getDouble("X"), t_.settings->getDouble("Y"), 1);
}

int PickPlaceCycle::addCameraOffset(double& x, double& y) {
  if (!t_.settings->findKey(offsetRecordName)) {
    machine_.ui().showMessage("Camera Offset Not Found");
    return 0;
  }
  x += t_.settings->getDouble("X");
  y += t_.settings->getDouble("Y");
  return 0;
}

void PickPlaceCycle::showMoveError(int code) {
  switch (code) {
    case -4:
      machine_.ui().showMessage("Head up error !!!");
      break;
    case -3:
      machine_.ui().showMessage("Part stuck on error");
      break;
    case -2:
      machine_.ui().showMessage("Move down error");
      break;
    case -1:
      machine_.ui().showMessage("XYZT move error");
      break;
    default:
      machine_.ui().showMessage("");
      break;
  }
}

}  // namespace machine
