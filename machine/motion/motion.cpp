#include "machine/motion/motion.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "machine/data/program_profile.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/table.h"

namespace machine {

using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

MotionLayer::MotionLayer(const DevicesContext& ctx, MotionBoard& board, IoCard& card, Tpp& run,
                         MotionLock& lock, std::atomic<bool>& homed)
    : ctx_(ctx),
      board_(board),
      card_(card),
      run_(run),
      lock_(lock),
      homed_(homed),
      fiducialCheck_(programProfile().convergingFiducialCheck
                         ? &MotionLayer::centreOnSystemFiducial
                         : &MotionLayer::measureSystemFiducialOnce),
      setsHomedFlag_(programProfile().safetyMonitor) {}

namespace {

// How far a move may end from its target before the axis counts as having failed to follow:
// beyond the settling a placement tolerates, well below what a stall leaves (X, Y, Z in
// inches, T in degrees).
constexpr double kArrivalTolerance[5] = {0, 0.003, 0.003, 0.003, 0.05};
// How long an axis that ended off its target is given to settle in.
constexpr uint32_t kArrivalSettleMs = 100;
// How long a move waits for the safety monitor to switch the motors back on after a door
// pause.
constexpr uint32_t kMotorsBackMs = 2000;

}  // namespace

void MotionLayer::checkAxis(int axis) const {
  if (axis < 1 || axis > 4) throw std::out_of_range("no axis " + std::to_string(axis));
}

void MotionLayer::checkSpeed(int axis, double velocity, double acceleration, double divisor) const {
  // A divisor of 0 or below would send an infinite or reversed speed; a zero speed a move
  // that never ends. Either is the caller's mistake, told as such rather than sent.
  if (!(divisor > 0) || !std::isfinite(divisor))
    throw MotionError(axisNames[size_t(axis)] + ": speed divisor must be above 0");
  if (!(velocity > 0) || !std::isfinite(velocity) || !(acceleration > 0) ||
      !std::isfinite(acceleration))
    throw MotionError(axisNames[size_t(axis)] + ": velocity and acceleration must be above 0");
}

// --- axis table ---

void MotionLayer::loadAxisTable() {
  std::lock_guard guard(lock_);
  std::optional<AxisTable> table;
  if (axisTableReader_) table = axisTableReader_();
  if (table) {
    axes_ = *table;
  } else {
    std::unique_ptr<platform::dbase::Cursor> file =
        platform::dbase::openDbaseTable("system", "Motion.DBF", "", "");
    axes_ = readAxisTable(*file);
  }
  if (onAxisTableLoaded_) onAxisTableLoaded_(axes_);
}

void MotionLayer::loadMotionParameters() {
  loadAxisTable();
  for (int axis = 1; axis <= 4; ++axis) {
    const TaxisParm& p = axes_[axis];
    setAxisFilter(axis, p.kp, p.ki, p.kd, p.kvff, p.il);
  }
  for (int axis = 1; axis <= 4; ++axis) setErrorLimit(axis, axes_[axis].maxError);
}

// --- single sequences ---

bool MotionLayer::selectAxis(int axis) {
  if (offline()) return false;
  std::lock_guard guard(lock_);
  if (axis >= 1 && axis <= 4) return board_.selectChipAxis(1, axis) == 0;
  if (axis >= 5 && axis <= 8) return board_.selectChipAxis(2, axis - 4) == 0;
  board_.selectChipAxis(1, 0);  // refused: no command may reach the previous axis
  return false;
}

void MotionLayer::setAxisFilter(int axis, int16_t kp, int16_t ki, int16_t kd, int16_t kvff,
                                int16_t il) {
  if (offline()) return;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  // A stop the board did not hear left the old target loaded: an update would start it again.
  if (restPending(axis) && !settleRestPending(axis)) {
    board_.setFilter(kp, ki, kd, kvff, il);
    return;
  }
  board_.setFilter(kp, ki, kd, kvff, il);
  board_.applyProfile();
}

void MotionLayer::setErrorLimit(int axis, int32_t limit) {
  if (offline()) return;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  board_.loadErrorLimit(limit, true);
}

void MotionLayer::zeroAxis(int axis) {
  if (offline()) return;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  board_.command(motion_cmd::ZeroPosition);
  board_.command(motion_cmd::HoldActual);
  board_.write32(motion_cmd::TargetPosition, 0);
  board_.applyProfile();
}

void MotionLayer::motorOn(int axis) {
  if (offline()) return;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  board_.motorOnCommand();
}

void MotionLayer::motorOff(int axis) {
  if (offline()) return;
  std::lock_guard guard(lock_);
  // A board that did not take the selection would only cost each command its time-out.
  if (!selectAxis(axis)) return;
  board_.motorOffCommand();
  // The motor stops the axis where it stands (the safety monitor's trip and door pause come
  // here): what was loaded must not start again when the motor is back.
  if (loadRestProfile() && axis >= 1 && axis <= 4) restPending_[size_t(axis)] = false;
}

void MotionLayer::allMotorsOff() {
  if (offline()) return;
  for (int axis = 1; axis <= 4; ++axis) motorOff(axis);
}

void MotionLayer::motorOnHolding(int axis) {
  if (offline()) return;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  board_.motorOnCommand();
  board_.holdPosition();
}

void MotionLayer::stopAllAxes() {
  if (offline() || board_.boardCount() == 0) return;
  bool answered = true;
  for (int axis = 1; axis <= 4 && answered; ++axis) {
    std::lock_guard guard(lock_);
    answered = board_.selectChipAxis(1, axis) == 0 &&
               board_.write32(motion_cmd::Velocity, 0) == 0 && board_.applyProfile() == 0;
  }
  if (!answered) boardFault(kBoardSilentText);
  finishStop({true, true, true, true});
}

// --- the end of every stop ---

bool MotionLayer::loadRestProfile() {
  const BoardValue<int32_t> at = board_.readActualPosition();
  return at.ok() && board_.write32(motion_cmd::TargetPosition, at.value) == 0 &&
         board_.write32(motion_cmd::Velocity, 0) == 0;
}

void MotionLayer::finishStop(const std::array<bool, 4>& axes) {
  if (offline()) return;
  const uint32_t start = now();
  for (int axis = 1; axis <= 4; ++axis) {
    if (!axes[size_t(axis - 1)]) continue;
    for (;;) {
      BoardValue<bool> stopped{-1, false};
      {
        std::lock_guard guard(lock_);
        if (board_.selectChipAxis(1, axis) == 0) stopped = board_.isStopped();
      }
      if (!stopped.ok()) boardFault(kBoardSilentText);
      if (stopped.value) break;
      if (now() - start >= kStopWaitMs)
        boardFault(axisNames[size_t(axis)] + kAxisFaultText + "it did not stop");
      ctx_.clock->poll();
    }
    bool loaded = false;
    {
      std::lock_guard guard(lock_);
      loaded = board_.selectChipAxis(1, axis) == 0 && loadRestProfile();
    }
    if (!loaded) boardFault(kBoardSilentText);
    restPending_[size_t(axis)] = false;
  }
}

bool MotionLayer::restPending(int axis) const {
  return axis >= 1 && axis <= 4 && restPending_[size_t(axis)].load();
}

bool MotionLayer::settleRestPending(int axis) {
  if (!loadRestProfile()) return false;
  restPending_[size_t(axis)] = false;
  return true;
}

void MotionLayer::boardFault(const std::string& text) {
  // Whatever the board did not hear stays loaded until a rest profile replaces it.
  for (int axis = 1; axis <= 4; ++axis) restPending_[size_t(axis)] = true;
  homed_ = false;
  card_.setPower(false);
  allMotorsOff();
  throw MotionError(text);
}

int MotionLayer::homeSwitchOn(int axis) {
  if (offline()) return 0;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  BoardValue<bool> on = board_.homeSwitchActive();
  return on.ok() && on.value ? 1 : 0;
}

int MotionLayer::motorOnState(int axis) {
  if (offline()) return 0;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  BoardValue<bool> on = board_.motorIsOn();
  return on.ok() && on.value ? 1 : 0;
}

int32_t MotionLayer::readCountsLocked(int axis, bool& ok) {
  std::lock_guard guard(lock_);
  selectAxis(axis);
  BoardValue<int32_t> counts = board_.readActualPosition();
  ok = counts.ok();
  return ok ? counts.value : 0;
}

int32_t MotionLayer::readAxis(int axis, double& pos) {
  if (offline()) return 0;
  checkAxis(axis);
  bool ok = false;
  const int32_t counts = readCountsLocked(axis, ok);
  if (!ok) return 0;
  pos = double(counts) / axes_[axis].scale;
  return counts;
}

bool MotionLayer::readAxisChecked(int axis, double& pos) {
  if (offline()) return false;
  checkAxis(axis);
  bool ok = false;
  const int32_t counts = readCountsLocked(axis, ok);
  if (ok) pos = double(counts) / axes_[axis].scale;
  return ok;
}

int32_t MotionLayer::readXY(std::array<double, 2>& xy) {
  readAxis(kAxisX, xy[0]);
  return readAxis(kAxisY, xy[1]);
}

// --- trapezoidal moves ---

int32_t MotionLayer::startTrapezoid(int axis, double target, double velocity, double acceleration) {
  const int32_t p = axes_.posToCounts(axis, target);
  const int32_t v = axes_.velToCounts(axis, velocity);
  const int32_t a = axes_.accToCounts(axis, acceleration);
  std::lock_guard guard(lock_);
  selectAxis(axis);
  // Starting after a refused load would run the previous profile again.
  if (board_.loadTrapezoid(p, v, a) != 0)
    throw MotionError(axisNames[size_t(axis)] + ": the motion board did not accept the move");
  board_.applyProfile();
  return p;
}

MotionLayer::AxisPoll MotionLayer::pollAxis(int axis) {
  std::lock_guard guard(lock_);
  selectAxis(axis);
  const BoardValue<uint16_t> status = board_.readStatus();
  if (!status.ok()) return {};
  AxisPoll poll{false, true, status.value};
  if (status.value & motion_status::MotionComplete) {
    poll.complete = true;
    board_.resetStatusBits(motion_status::MotionComplete);
  }
  return poll;
}

MotionLayer::AxisPoll MotionLayer::peekAxis(int axis) {
  std::lock_guard guard(lock_);
  selectAxis(axis);
  const BoardValue<uint16_t> status = board_.readStatus();
  return {false, status.ok(), status.value};
}

void MotionLayer::axisFault(int axis, const std::string& what) {
  stopAllAxes();
  homed_ = false;
  throw MotionError(axisNames[size_t(axis)] + kAxisFaultText + what);
}

void MotionLayer::checkSafety() {
  const bool eStop = card_.eStopReleased() == 0;
  if (!eStop && card_.powerIsOn() && card_.motorPowerOn() != 0) return;
  stopAllAxes();
  homed_ = false;
  throw MotionError(eStop ? kEmergencyStopText : kMotorPowerOffText);
}

void MotionLayer::checkAxisStatus(int axis, const AxisPoll& poll) {
  if (!poll.read || doorOpen()) return;
  if (!(poll.status & motion_status::MotorOn)) axisFault(axis, "the motor is off");
  if (poll.status & motion_status::Error) axisFault(axis, "position error");
}

void MotionLayer::watchAxis(int axis) {
  if (offline()) return;
  checkAxis(axis);
  checkSafety();
  if (doorOpen()) return;
  checkAxisStatus(axis, motorsBack(axis));
}

MotionLayer::AxisPoll MotionLayer::motorsBack(int axis) {
  AxisPoll poll = peekAxis(axis);
  // Only a homed machine comes out of a door pause with its motors switched on again. The
  // monitor is given its time and two passes of its own, or ten seconds if it falls so far
  // behind.
  const uint32_t start = now();
  const uint64_t passesBefore = safetyMonitorPasses.load();
  const auto realStart = std::chrono::steady_clock::now();
  const auto waited = [&] {
    return now() - start >= kMotorsBackMs &&
           (!safetyMonitorWatching.load() || safetyMonitorPasses.load() - passesBefore >= 2 ||
            std::chrono::steady_clock::now() - realStart >= std::chrono::seconds(10));
  };
  while (poll.read && !(poll.status & motion_status::MotorOn) && homed_ && !waited()) {
    ctx_.ui->processMessages();
    ctx_.clock->poll();
    checkSafety();
    if (doorOpen()) return {};
    poll = peekAxis(axis);
  }
  return poll;
}

void MotionLayer::readyToMove(std::initializer_list<int> axes) {
  // The emergency stop is named first: it is what the operator must see to.
  if (card_.eStopReleased() == 0) checkSafety();
  // Targets count from the working origin: without it a move may run into an end stop.
  if (setsHomedFlag_ && !homed_ && !findingOrigin_) throw MotionError(kNotHomedText);
  for (int axis : axes) watchAxis(axis);
}

void MotionLayer::checkArrival(const std::array<bool, 4>& moved,
                               const std::array<int32_t, 4>& targets) {
  const uint32_t start = now();
  for (;;) {
    int away = 0;
    double off = 0;
    for (int axis = 1; axis <= 4 && away == 0; ++axis) {
      if (!moved[size_t(axis - 1)]) continue;
      bool ok = false;
      const int32_t counts = readCountsLocked(axis, ok);
      // A failed read is the board's failure, not the axis's: the wait treats it alike.
      if (!ok) continue;
      const double scale = std::fabs(axes_[axis].scale);
      off = std::fabs(double(counts) - double(targets[size_t(axis - 1)])) / (scale > 0 ? scale : 1);
      if (off > kArrivalTolerance[axis]) away = axis;
    }
    // The door pause switches the motors off under the move: the door tests report it.
    if (away == 0 || doorOpen()) return;
    checkSafety();
    checkAxisStatus(away, pollAxis(away));
    if (now() - start >= kArrivalSettleMs) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "stopped %.4f %s away from its target", off,
                    away == kAxisT ? "degrees" : "in");
      axisFault(away, buf);
    }
    ctx_.clock->poll();
  }
}

void MotionLayer::doorDuringMove() {
  stopAllAxes();
  // The lift is all that can be done before the door is reported; with the motors already
  // switched off by the door pause it cannot be, and the door is still what the caller must
  // hear of.
  try {
    moveZTo(0);
  } catch (const MotionError&) {
  }
  throw DoorError("Door is open");
}

void MotionLayer::waitTrapezoid(int axis, int32_t target, uint32_t timeoutMs, bool watchDoor,
                                const std::string& timeoutText) {
  const uint32_t start = now();
  for (;;) {
    if (watchDoor && doorOpen()) doorDuringMove();
    checkSafety();
    if (now() - start >= timeoutMs) {
      // Never leave the head moving unsupervised.
      stopAllAxes();
      throw MotionError(timeoutText);
    }
    const AxisPoll poll = pollAxis(axis);
    checkAxisStatus(axis, poll);
    if (poll.complete) break;
    ctx_.clock->poll();
  }
  std::array<bool, 4> moved{};
  std::array<int32_t, 4> targets{};
  moved[size_t(axis - 1)] = true;
  targets[size_t(axis - 1)] = target;
  checkArrival(moved, targets);
}

int MotionLayer::Move_AXIS(int axis, uint32_t timeoutMs, double target, double velocity,
                           double acceleration, double divisor) {
  if (offline()) return 0;
  checkAxis(axis);
  const std::string n = std::to_string(axis);
  if (target > axes_[axis].hiLimit)
    throw MotionError("axis " + n + " move is out of the high limit");
  if (target < axes_[axis].loLimit) throw MotionError("axis" + n + " move is out of the lo limit");
  if (doorOpen()) throw DoorError("Door is open");
  checkSpeed(axis, velocity, acceleration, divisor);
  readyToMove({axis});
  const int32_t counts = startTrapezoid(axis, target, velocity / divisor, acceleration / divisor);
  waitTrapezoid(axis, counts, timeoutMs, true, "Axis " + n + " motion timeout error Trap motion");
  singleStepPrompt("Move " + axisNames[size_t(axis)]);
  return 0;
}

int MotionLayer::Z_Move(uint32_t timeoutMs, double target, double velocity, double acceleration,
                        double divisor) {
  if (offline()) return 0;
  if (target > axes_[kAxisZ].hiLimit) throw MotionError("axis move is out of the high limit");
  if (target < axes_[kAxisZ].loLimit) throw MotionError("axis move is out of the lo limit");
  checkSpeed(kAxisZ, velocity, acceleration, divisor);
  readyToMove({kAxisZ});
  const int32_t counts = startTrapezoid(kAxisZ, target, velocity / divisor, acceleration / divisor);
  waitTrapezoid(kAxisZ, counts, timeoutMs, false, "Z_Axis 3 motion timeout error Trap motion");
  singleStepPrompt("Z_Move " + axisNames[kAxisZ]);
  return 0;
}

int MotionLayer::quietZMove(uint32_t timeoutMs, double target, double velocity, double acceleration,
                            double divisor) {
  if (offline()) return 0;
  if (target > axes_[kAxisZ].hiLimit || target < axes_[kAxisZ].loLimit) return 0;
  try {
    checkSpeed(kAxisZ, velocity, acceleration, divisor);
    startTrapezoid(kAxisZ, target, velocity / divisor, acceleration / divisor);
  } catch (const MotionError&) {
    return 0;  // the safety monitor's lift: nothing to raise to
  }
  const uint32_t start = now();
  while (!pollComplete(kAxisZ) && now() - start < timeoutMs) ctx_.clock->poll();
  return 0;
}

int MotionLayer::moveZTo(double z) {
  return Z_Move(1000, z, axes_[kAxisZ].vel, axes_[kAxisZ].acc, 1.0);
}

int MotionLayer::moveZDown(uint32_t timeoutMs, uint32_t dwellMs, double target, double velocity,
                           double acceleration, double divisor, double vacuumOffFraction,
                           double blowOnFraction) {
  if (offline()) return 0;
  uint32_t blowStart = now();
  bool vacuumPending = true;
  bool blowPending = true;
  if (target > axes_[kAxisZ].hiLimit) throw MotionError("axis move is out of the high limit");
  if (target < axes_[kAxisZ].loLimit) throw MotionError("axis move is out of the lo limit");
  if (doorOpen()) throw DoorError("Door is open");
  checkSpeed(kAxisZ, velocity, acceleration, divisor);
  readyToMove({kAxisZ});
  try {
    const int32_t counts =
        startTrapezoid(kAxisZ, target, velocity / divisor, acceleration / divisor);
    double start = 0;
    readAxis(kAxisZ, start);
    const double travel = start - target;
    run_.descentStartZ = start;
    run_.descentTargetZ = target;
    run_.descentDistance = travel;
    const uint32_t t0 = now();
    for (;;) {
      if (doorOpen()) doorDuringMove();
      checkSafety();
      if (now() - t0 >= timeoutMs) {
        stopAllAxes();
        throw MotionError("Axis 3 motion timeout error Trap motion");
      }
      double z = start;
      readAxis(kAxisZ, z);
      // No travel: every fraction counts as reached at once.
      const double fraction = travel == 0 ? 1.0 : (start - z) / travel;
      if ((fraction > vacuumOffFraction || travel == 0) && vacuumPending) {
        card_.setVacuum1(false);
        vacuumPending = false;
        run_.releaseProgress = fraction;
      }
      if ((fraction > blowOnFraction || travel == 0) && blowPending) {
        card_.setBlow1(true);
        blowStart = now();
        blowPending = false;
        run_.dwellProgress = fraction;
      }
      const AxisPoll poll = pollAxis(kAxisZ);
      checkAxisStatus(kAxisZ, poll);
      if (poll.complete) break;
      ctx_.clock->poll();
    }
    checkArrival({false, false, true, false}, {0, 0, counts, 0});
  } catch (...) {
    // Whatever ended the stroke, the blow valve must not stay open.
    card_.setBlow1(false);
    throw;
  }
  if (blowPending) {
    blowStart = now();
    card_.setVacuum1(false);
    card_.setBlow1(true);
  }
  while (now() - blowStart <= dwellMs) ctx_.clock->poll();
  run_.placeDwell = int32_t(now() - blowStart);
  card_.setBlow1(false);
  singleStepPrompt("Move Z Down");
  return 0;
}

// --- single step ---

void MotionLayer::singleStepPrompt(const std::string& stepName) {
  if (!run_.singleStep) return;
  static const char* const labels[4] = {"X   ", "Y   ", "Z   ", "T   "};
  std::string text = run_.stepText + "\n\n" + stepName + "\n\n";
  for (int axis = 1; axis <= 4; ++axis) {
    double pos = 0;
    readAxis(axis, pos);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", pos);
    text += std::string(labels[axis - 1]) + buf + "\n";
  }
  text += "\nContinue Single Step Mode?";
  const Answer answer =
      ctx_.ui->messageBox(BoxKind::Information, text, std::string(), Buttons::YesNoAbort);
  if (answer == Answer::Yes) return;
  run_.singleStep = false;
  if (singleStepEnded_) singleStepEnded_();
  if (answer == Answer::No) return;
  moveZTo(0);
  throw SingleStep("Single Step Aborted");
}

void MotionLayer::delayMs(uint32_t ms) {
  ctx_.clock->sleep(ms);
}

// --- safety monitor actions ---

void MotionSafety::motorsOn() {
  for (int axis = 1; axis <= 4; ++axis) motion_.motorOnHolding(axis);
}

}  // namespace machine
