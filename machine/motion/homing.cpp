// Motion initialisation and homing: Z on its home switch, T declared 0, X and Y on their home
// switches with index capture, then the working origin set from the system fiducial.

#include "machine/motion/homing.h"

#include <cmath>
#include <mutex>

#include "machine/data/program_profile.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/table.h"

namespace machine {

using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

namespace {

// The working origin from the X and Y home positions.
constexpr double kOriginX = -12.5;
constexpr double kOriginY = -12.3;
// How far the X and Y soft limits are widened while homing looks for the system fiducial.
constexpr double kFiducialLoWiden = 12.7;
constexpr double kFiducialHiLimit = 0.5;
constexpr double kCentredWithin = 0.0035;
constexpr uint32_t kCentringDeadlineMs = 10000;
// A stored system fiducial at 99 in or more is no position: the single measurement skips it.
constexpr double kUnsetFiducial = 99;

constexpr uint8_t kHomingXYOutput = 1;
constexpr uint8_t kHomingZOutput = 2;

const char* const kNoFiducialMessage =
    "Non fiducial intitialization activated\nCheck Machine fiducial mark and reinitialize.";

// A place the head may not be sent to while the fiducial is looked for: no mark can lie there,
// so the look ends as a mark not found rather than as a refused move.
bool outsideXYLimits(const AxisTable& axes, Point p) {
  return p.x > axes[kAxisX].hiLimit || p.x < axes[kAxisX].loLimit || p.y > axes[kAxisY].hiLimit ||
         p.y < axes[kAxisY].loLimit;
}

}  // namespace

int MotionLayer::initMotion() {
  if (offline()) return 0;
  {
    std::lock_guard guard(lock_);
    board_.initBoards();
    if (board_.addBoard(motionBoardBase, 0) != 0) throw MotionError("Board 0 is not responding");
  }
  loadAxisTable();
  for (int axis = 1; axis <= 4; ++axis) {
    const TaxisParm& p = axes_[axis];
    setAxisFilter(axis, p.kp, p.ki, p.kd, p.kvff, p.il);
  }
  for (int axis = 1; axis <= 4; ++axis) setErrorLimit(axis, 1000);
  {
    std::lock_guard guard(lock_);
    selectAxis(kAxisX);
    board_.clearBoardOutputs(kHomingXYOutput | kHomingZOutput);
  }
  allMotorsOff();
  std::lock_guard guard(lock_);
  // Forced: it goes to the board as it is, whichever axis the motors-off loop left selected.
  board_.read16(motion_cmd::InitDone, true);
  return 0;
}

void MotionLayer::homeWait(int axis, uint32_t limitMs, const std::string& timeoutText,
                           const std::function<bool()>& finished) {
  const uint32_t start = now();
  for (;;) {
    if (now() - start > limitMs) {
      motorOff(axis);
      throw HomeTimeOut(timeoutText);
    }
    if (doorOpen()) {
      stopAllAxes();
      throw DoorError("Door is open");
    }
    // A stop or a stalled axis is told as what it is, not as the time-out it would become.
    watchAxis(axis);
    if (finished()) return;
    ctx_.clock->poll();
  }
}

int MotionLayer::homeAxis(int axis, bool reverse, double speed, double acceleration, double stop) {
  if (offline()) return 0;
  checkAxis(axis);
  if (doorOpen()) throw DoorError("Door is open");
  try {
    findHome(axis, reverse, speed, acceleration, stop);
  } catch (const MotionError&) {
    // Homing that failed leaves no motor driving an axis whose place is unknown.
    allMotorsOff();
    throw;
  }
  return 0;
}

void MotionLayer::findHome(int axis, bool reverse, double speed, double acceleration, double stop) {
  const std::string n = std::to_string(axis);
  {
    std::lock_guard guard(lock_);
    selectAxis(axis);
    board_.armHomeInput(1);
    board_.command(motion_cmd::HomeStart);
  }
  const int32_t v = axes_.velToCounts(axis, speed);
  const int32_t a = axes_.accToCounts(axis, acceleration);
  const int32_t s = axes_.accToCounts(axis, stop);
  const int32_t dir = reverse ? -1 : 1;
  auto velocityProfile = [&](int32_t velocity, int32_t accel) {
    std::lock_guard guard(lock_);
    selectAxis(axis);
    if (board_.loadVelocityProfile(velocity, accel) != 0) {
      motorOff(axis);
      throw MotionError(axisNames[size_t(axis)] + ": the motion board did not accept the move");
    }
    board_.applyProfile();
  };
  // The stall test compares positions: a read that failed is no position at all.
  auto counts = [&] {
    bool ok = false;
    const int32_t c = readCountsLocked(axis, ok);
    if (!ok) {
      motorOff(axis);
      throw MotionError(axisNames[size_t(axis)] + ": the position could not be read");
    }
    return c;
  };

  // Standing on the switch, past the index included (the switch stays on up to the end of
  // travel): leave it first, or the search would run into the end stop or capture an index
  // beyond the home position.
  if (homeSwitchOn(axis) == 1) {
    const double away = axis == kAxisT ? 20.0 : 0.5;
    double p0 = 0;
    readAxis(axis, p0);
    velocityProfile(v, -a * dir);
    homeWait(axis, 1000, "Home time out 1: axis:" + n, [&] {
      double p = p0;
      readAxis(axis, p);
      return std::fabs(p - p0) >= away && homeSwitchOn(axis) == 0;
    });
    velocityProfile(0, s * dir);
  }

  // Search for the index inside the home switch band.
  {
    std::lock_guard guard(lock_);
    selectAxis(axis);
    board_.rearmCapture();
  }
  velocityProfile(v, a * dir);
  uint32_t t0 = now();
  int32_t last = counts();
  for (;;) {
    if (now() - t0 > 1000) {
      const int32_t c = counts();
      if (std::llabs(int64_t(c) - last) <= 50) {
        motorOff(axis);
        throw HomeTimeOut("Home timeout-1: axis:" + n);
      }
      t0 = now();
      last = c;
    }
    if (doorOpen()) {
      stopAllAxes();
      throw DoorError("Door is open");
    }
    watchAxis(axis);
    {
      std::lock_guard guard(lock_);
      selectAxis(axis);
      BoardValue<bool> captured = board_.homeEvent();
      if (captured.ok() && captured.value) break;
    }
    ctx_.clock->poll();
  }

  auto stopped = [&] {
    std::lock_guard guard(lock_);
    selectAxis(axis);
    BoardValue<bool> r = board_.isStopped();
    return r.ok() && r.value;
  };
  velocityProfile(0, s * dir);
  homeWait(axis, 500, "Home timeout-2: axis:" + n, stopped);

  // Back onto the captured index.
  {
    std::lock_guard guard(lock_);
    selectAxis(axis);
    BoardValue<int32_t> capture = board_.readCapture();
    if (!capture.ok() || board_.loadTrapezoid(capture.value, v, a) != 0) {
      motorOff(axis);
      throw MotionError(axisNames[size_t(axis)] + ": the home position could not be read");
    }
    board_.applyProfile();
  }
  homeWait(axis, 1000, "Home time out 3: axis:" + n, stopped);
  delayMs(500);
  zeroAxis(axis);
}

int MotionLayer::homeX() {
  if (offline()) return 0;
  {
    std::lock_guard guard(lock_);
    board_.setBoardOutputs(kHomingXYOutput);
    selectAxis(kAxisX);
    board_.holdPosition();
  }
  motorOn(kAxisX);
  homeAxis(kAxisX, false, 4, 100, 700);
  // X counts from its index now, no longer from the working origin that only the homing of all
  // axes sets. Cleared only now: while the flag is set the safety monitor leaves the motors on,
  // and it gets its passes while homing waits.
  homed_ = false;
  return 0;
}

int MotionLayer::homeY() {
  if (offline()) return 0;
  {
    std::lock_guard guard(lock_);
    board_.setBoardOutputs(kHomingXYOutput);
    selectAxis(kAxisY);
    board_.holdPosition();
  }
  motorOn(kAxisY);
  homeAxis(kAxisY, false, 4, 100, 300);
  homed_ = false;  // as homeX
  return 0;
}

// Z is zeroed at its index by the homing of all axes too: homing it alone keeps the machine's
// frame, and the homed flag with it.
int MotionLayer::homeZ() {
  if (offline()) return 0;
  {
    std::lock_guard guard(lock_);
    board_.setBoardOutputs(kHomingZOutput);
    selectAxis(kAxisZ);
    board_.holdPosition();
  }
  motorOn(kAxisZ);
  return homeAxis(kAxisZ, false, 3, 100, 200);
}

void MotionLayer::homeXYToOrigin() {
  {
    std::lock_guard guard(lock_);
    board_.setBoardOutputs(kHomingXYOutput);
    selectAxis(kAxisX);
    board_.holdPosition();
  }
  motorOn(kAxisX);
  homeAxis(kAxisX, false, 5, 100, 300);

  {
    std::lock_guard guard(lock_);
    selectAxis(kAxisY);
    board_.holdPosition();
  }
  motorOn(kAxisY);
  homeAxis(kAxisY, false, 4, 100, 500);

  // The system fiducial lies outside the working area: open the limits while it is looked at.
  const TaxisParm savedX = axes_[kAxisX], savedY = axes_[kAxisY];
  auto restoreLimits = [&] {
    axes_[kAxisX].hiLimit = savedX.hiLimit;
    axes_[kAxisX].loLimit = savedX.loLimit;
    axes_[kAxisY].hiLimit = savedY.hiLimit;
    axes_[kAxisY].loLimit = savedY.loLimit;
  };
  for (int axis : {kAxisX, kAxisY}) {
    axes_[axis].loLimit -= kFiducialLoWiden;
    axes_[axis].hiLimit = kFiducialHiLimit;
  }
  // The moves that look for the origin cannot wait for it to be set.
  findingOrigin_ = true;
  struct OriginFound {
    bool& finding;
    ~OriginFound() { finding = false; }
  } originFound{findingOrigin_};
  try {
    Point correction;
    bool measured = false;
    try {
      const FiducialCheck check = checkSystemFiducial();
      if (check.converged) {
        correction = {check.measured.x - check.expected.x, check.measured.y - check.expected.y};
        measured = true;
      }
      // Nothing stored to look for: the plain offsets, without a word.
      if (check.skipped) measured = true;
    } catch (const MotionError&) {
      // The machine stopped (emergency stop, power, a stalled axis, a move that never
      // arrived): that is what the operator must hear, not the mark.
      throw;
    } catch (const DoorError&) {
      throw;
    } catch (const HomeTimeOut&) {
      throw;
    } catch (const std::exception&) {
      // The camera or the tables failed: the mark counts as not found.
    }
    if (!measured) ctx_.ui->showMessage(kNoFiducialMessage);
    Move_XY(5000, kOriginX + correction.x, kOriginY + correction.y, 2);
  } catch (...) {
    restoreLimits();
    throw;
  }
  restoreLimits();

  delayMs(500);
  zeroAxis(kAxisX);
  zeroAxis(kAxisY);
  zeroAxis(kAxisX);
  zeroAxis(kAxisY);
}

int MotionLayer::homeAllWithPower() {
  if (!offline() && !homed_ && card_.eStopReleased() != 0 && !doorOpen() &&
      card_.motorPowerOn() == 0) {
    card_.setPower(true);
    delayMs(500);
  }
  return homeAllAxes();
}

int MotionLayer::homeAllAxes() {
  if (offline()) return 0;
  if (card_.eStopReleased() == 0) throw MotionError("Emergency Stop Switch pressed");
  if (card_.motorPowerOn() == 0) throw MotionError("Motor Power is off");

  {
    std::lock_guard guard(lock_);
    board_.setBoardOutputs(kHomingZOutput);
  }
  motorOn(kAxisZ);
  {
    std::lock_guard guard(lock_);
    selectAxis(kAxisZ);
    board_.holdPosition();
  }
  homeAxis(kAxisZ, false, 3, 100, 200);

  // T has no home switch: its present angle becomes 0.
  {
    std::lock_guard guard(lock_);
    selectAxis(kAxisT);
    board_.holdPosition();
  }
  motorOn(kAxisT);
  zeroAxis(kAxisT);

  // From here on X and Y count from their switches until the working origin is set: a homing
  // that stops on the way leaves the machine not homed.
  try {
    homeXYToOrigin();
  } catch (...) {
    homed_ = false;
    throw;
  }
  // The older program has no homed flag: nothing watches it there.
  if (setsHomedFlag_) homed_ = true;
  return 0;
}

StoredFiducial MotionLayer::readSystemFiducial() {
  StoredFiducial result;
  {
    std::unique_ptr<platform::dbase::Cursor> vision =
        platform::dbase::openDbaseTable("SYSTEM", "FIDTYPES.DBF", "OBJ_REF", "");
    result.visionRowFound = vision->findKey(std::string("SF"));
    if (!result.visionRowFound) ctx_.ui->showMessage("Can not find data of system fiducial mark");
    // Without the row the camera keeps the vision settings in force.
    if (result.visionRowFound && finder_) finder_->presetCamera("SF");
  }
  // A missing settings record is added empty, so that the settings window shows the key to
  // be filled in.
  std::unique_ptr<platform::dbase::Cursor> settings =
      platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  if (settings->findKey(std::string("SYSFIDUCIAL"))) {
    result.position = {settings->getDouble("X"), settings->getDouble("Y")};
    result.found = true;
    // Stored as the mark's own position, it is looked at with the camera's offset added, as
    // the move to a stored mark does.
    if (programProfile().systemFiducialIsMark && settings->findKey(std::string("CAMOFF"))) {
      result.position.x += settings->getDouble("X");
      result.position.y += settings->getDouble("Y");
    }
  } else {
    settings->append();
    settings->setString("ID", "SYSFIDUCIAL");
    settings->post();
  }
  return result;
}

FiducialCheck MotionLayer::centreOnSystemFiducial() {
  FiducialCheck check;
  const StoredFiducial stored = readSystemFiducial();
  check.expected = {stored.position.x + kOriginX, stored.position.y + kOriginY};
  // Without a stored position there is nothing to look for.
  if (!stored.found || finder_ == nullptr) return check;
  Point p = check.expected;
  const uint32_t start = now();
  for (;;) {
    if (outsideXYLimits(axes_, p)) return check;
    Move_XY(5000, p.x, p.y, 2);
    delayMs(300);
    const std::optional<Point> centre = finder_->findCenter(p);
    if (!centre) return check;
    const double ox = centre->x - p.x, oy = centre->y - p.y;
    p = *centre;
    if (std::fabs(ox) < kCentredWithin && std::fabs(oy) < kCentredWithin) {
      check.converged = true;
      break;
    }
    // Not centred by the deadline: the last measurement is not trusted.
    if (now() - start >= kCentringDeadlineMs) return check;
  }
  check.measured = p;
  return check;
}

FiducialCheck MotionLayer::measureSystemFiducialOnce() {
  FiducialCheck check;
  const StoredFiducial stored = readSystemFiducial();
  check.expected = {stored.position.x + kOriginX, stored.position.y + kOriginY};
  if (!stored.found || finder_ == nullptr) return check;
  if (!(stored.position.x < kUnsetFiducial && stored.position.y < kUnsetFiducial)) {
    check.skipped = true;
    return check;
  }
  if (outsideXYLimits(axes_, check.expected)) return check;
  Move_XY(5000, check.expected.x, check.expected.y, 2);
  delayMs(300);
  const std::optional<Point> centre = finder_->findCenter(check.expected);
  if (!centre) return check;
  check.measured = *centre;
  check.converged = true;
  return check;
}

void MotionLayer::endHoming() {
  if (offline()) return;
  {
    std::lock_guard guard(lock_);
    board_.clearBoardOutputs(kHomingXYOutput | kHomingZOutput);
  }
  allMotorsOff();
}

// --- around homing ---

bool homeWithOperator(MotionLayer& motion, platform::hw::UiServices& ui) {
  for (;;) {
    try {
      motion.homeAllAxes();
      return true;
    } catch (const DoorError&) {
      motion.allMotorsOff();
      const Answer answer = ui.messageBox(
          BoxKind::Information, "Door opned during initalization\nDo you want to continue ?",
          std::string(), Buttons::YesNo);
      if (answer != Answer::Yes) return false;
    } catch (const HomeTimeOut&) {
      homingFailed(motion, ui, "Time Out Error.");
      return false;
    } catch (const MotionError& e) {
      homingFailed(motion, ui, e.what());
      return false;
    }
  }
}

void homingFailed(MotionLayer& motion, platform::hw::UiServices& ui, const std::string& cause) {
  ui.showMessage("Motion system initialization failure.\n" + cause +
                 "\nThe motion system is NOT initialized.");
  motion.allMotorsOff();
}

bool startupMotion(MotionLayer& motion, IoCard& card, platform::hw::UiServices& ui,
                   bool selectFiducialCamera) {
  if (motion.context().offline) return false;
  motion.initMotion();
  card.waitEStopRelease();
  motion.delayMs(500);
  if (selectFiducialCamera) card.setCamera(0);
  return homeWithOperator(motion, ui);
}

void parkHead(MotionLayer& motion, double parkX, double parkY,
              const std::function<void()>& putAwayNozzle) {
  motion.moveZTo(0);
  if (putAwayNozzle) putAwayNozzle();
  motion.Move_XY(4000, parkX, parkY, 1);
  const TaxisParm& z = motion.axisTable()[kAxisZ];
  motion.Move_AXIS(kAxisZ, 6000, -0.85, z.vel, z.acc, 1);
}

}  // namespace machine
