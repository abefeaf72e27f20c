// The motion board's axes: set-up, inspection and the servo samples that step them in clock
// time (the host protocol and the commands are in motion_board_commands.cpp).

#include "sim/motion_board.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace sim {

namespace {

void checkAxis(int axis) {
  if (axis < 1 || axis > MotionBoard::kAxes)
    throw std::out_of_range("sim motion board: no axis " + std::to_string(axis));
}

}  // namespace

// --- S-curve planning: jerk-limited, from rest to rest ---

void MotionBoard::SCurvePlan::evaluate(double t, double& offset, double& velocity) const {
  // The jerk's sign in each of the seven phases: build up, hold and release the acceleration,
  // cruise, then the mirror image to brake. Each phase is integrated in closed form from the
  // values at its start, so p must be updated before v, and v before a. With jerk 6 and durations
  // of 1, t = 1.5 gives p = 1 and v = 3 after the first phase, then p = 3.25 and v = 6.
  static const double sign[7] = {1, 0, -1, 0, -1, 0, 1};
  double p = 0, v = 0, a = 0;
  for (int i = 0; i < 7 && t > 0; ++i) {
    double d = std::min(t, durations[i]);
    double j = sign[i] * jerk;
    p += v * d + a * d * d / 2 + j * d * d * d / 6;
    v += a * d + j * d * d / 2;
    a += j * d;
    t -= d;
  }
  offset = p;
  velocity = v;
}

// Clamping comes before the cast because converting a double outside the range of int32_t is
// undefined; 3e9 becomes 2147483647.
int32_t MotionBoard::toInt32(double v) {
  double r = std::nearbyint(v);
  if (r > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r < double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

// --- construction and hooks ---

MotionBoard::MotionBoard(platform::hw::Clock& clock) : clock_(clock) {
  lastTicks_ = clock_.ticks();
}

void MotionBoard::amplifierPower(std::function<bool()> powered) {
  std::lock_guard lock(mutex_);
  // Time that has already passed is stepped with the old power source before the new one takes
  // over.
  advanceLocked();
  powered_ = std::move(powered);
}

void MotionBoard::amplifierPowerChanged(bool poweredUntilNow) {
  std::lock_guard lock(mutex_);
  // The argument stands in for the powered_ hook, which may already report the new state.
  advanceLocked(poweredUntilNow);
}

void MotionBoard::setMechanics(int axis, const AxisMechanics& mechanics) {
  checkAxis(axis);
  std::lock_guard lock(mutex_);
  axes_[size_t(axis - 1)].mech = mechanics;
}

void MotionBoard::placeAxis(int axis, double position) {
  checkAxis(axis);
  std::lock_guard lock(mutex_);
  advanceLocked();
  Axis& a = axes_[size_t(axis - 1)];
  // The command moves with the axis, so the position error stays as it was, and a running profile
  // keeps its remaining distance: at 100 with goal 500, placing at 300 makes the goal 700. In
  // velocity mode the goal is a speed and must not shift.
  double shift = position - a.physical;
  a.physical = position;
  a.cmd += shift;
  if (a.traj == Traj::Trapezoid) a.goal += shift;
  if (a.traj == Traj::SCurve) a.planOrigin += shift;
}

void MotionBoard::stallAtMove(int axis, uint64_t move) {
  checkAxis(axis);
  std::lock_guard lock(mutex_);
  pendingStalls_.push_back({axis, move});
}

void MotionBoard::setStalled(int axis, bool stalled) {
  checkAxis(axis);
  std::lock_guard lock(mutex_);
  advanceLocked();
  axes_[size_t(axis - 1)].stalled = stalled;
}

// --- inspection ---

MotionBoard::AxisView MotionBoard::axis(int n) {
  checkAxis(n);
  std::lock_guard lock(mutex_);
  advanceLocked();
  const Axis& a = axes_[size_t(n - 1)];
  AxisView v;
  v.position = a.physical;
  v.units = a.physical / a.mech.countsPerUnit;
  v.actual = toInt32(a.physical - a.origin);
  v.actualUnits = (a.physical - a.origin) / a.mech.countsPerUnit;
  v.commanded = toInt32(a.cmd);
  v.velocity = a.vel;
  v.motorOn = a.motorOn;
  v.moving = a.traj != Traj::Rest;
  v.status = uint16_t(a.status | (a.motorOn ? kStatusMotorOn : 0));
  v.chipMode = a.chipMode;
  v.kp = a.kp;
  v.ki = a.ki;
  v.kd = a.kd;
  v.kvff = a.kvff;
  v.il = a.il;
  v.errorLimit = a.errorLimit;
  v.motorOffOnError = a.motorOffOnError;
  v.homeArmed = homeArmedLocked(n - 1);
  v.homeSwitch = homeSwitchLocked(n - 1);
  return v;
}

void MotionBoard::clearTravelLog() {
  std::lock_guard lock(mutex_);
  travel_.clear();
}

void MotionBoard::clearMoveLog() {
  std::lock_guard lock(mutex_);
  moveLog_.clear();
}

// The caller holds the lock and has advanced the axes, since the time logged is that of the last
// advance. Chip mode 3 is logged as a trapezoid.
void MotionBoard::logMoveStartLocked(int index) {
  const Axis& a = axes_[size_t(index)];
  const double unit = a.mech.countsPerUnit;
  MoveStart m;
  m.axis = index + 1;
  m.kind = a.chipMode == 1   ? MoveStart::Kind::Velocity
           : a.chipMode == 2 ? MoveStart::Kind::SCurve
                             : MoveStart::Kind::Trapezoid;
  m.from = (a.physical - a.origin) / unit;
  m.to = m.kind == MoveStart::Kind::Velocity ? m.from : double(a.target) / unit;
  m.offset = a.origin / unit;
  m.ticks = lastTicks_;
  moveLog_.push_back(m);
}

// --- time ---

void MotionBoard::advanceLocked(std::optional<bool> poweredOver) {
  const uint32_t now = clock_.ticks();
  // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The
  // sample target comes from the total time, so half samples are not lost: 3 ms gives 7 samples, 4
  // ms gives 10.
  elapsedMs_ += uint32_t(now - lastTicks_);
  lastTicks_ = now;
  const uint64_t target = elapsedMs_ * 5 / 2;  // 0.4 ms samples
  if (sample_ >= target) return;
  // The power is asked once for the whole stretch. The hook runs under the board's lock, so it
  // must not call back into the board.
  const bool powered = poweredOver ? *poweredOver : powered_ ? powered_() : true;
  while (sample_ < target) {
    // Once no axis has a trajectory and each one that follows stands at its place, further samples
    // would move nothing, so the rest of the time is skipped in one go.
    bool quiet = true;
    for (const Axis& a : axes_) {
      bool follows = a.motorOn && powered && !a.stalled;
      if (a.traj != Traj::Rest || (follows && a.physical != followedPlace(a))) quiet = false;
    }
    if (quiet) {
      sample_ = target;
      break;
    }
    ++sample_;
    for (size_t i = 0; i < axes_.size(); ++i) stepAxis(axes_[i], int(i), powered);
  }
}

// One servo sample: the command advances first, then the axis follows it if it can, then the
// distance covered is searched for a capture and the position error is checked. The command runs
// on without power or when stalled, which is what makes the error grow.
void MotionBoard::stepAxis(Axis& a, int index, bool powered) {
  const double before = a.physical;
  auto finish = [&] {
    a.traj = Traj::Rest;
    a.vel = 0;
    a.status |= kStatusComplete;
  };
  switch (a.traj) {
    case Traj::Rest:
      break;
    case Traj::Trapezoid: {
      double d = a.goal - a.cmd;
      if (d == 0 && std::fabs(a.vel) <= a.amax) {
        finish();
        break;
      }
      if (a.amax <= 0 || a.vmax <= 0) break;  // a profile that can never get there
      double dir = d > 0 ? 1 : -1;
      // The highest speed from which amax can still stop within the distance left. With amax 2 and
      // vmax 15, 100 counts allow 20, capped to 15, while 36 counts allow 12. A step that would
      // reach or pass the goal lands exactly on it.
      double vdes = dir * std::min(a.vmax, std::sqrt(2 * a.amax * std::fabs(d)));
      a.vel = a.vel < vdes ? std::min(a.vel + a.amax, vdes) : std::max(a.vel - a.amax, vdes);
      double next = a.cmd + a.vel;
      if ((a.goal - next) * dir <= 0) {
        a.cmd = a.goal;
        finish();
      } else {
        a.cmd = next;
      }
      break;
    }
    case Traj::Velocity: {
      if (a.vel != a.goal) {
        a.vel =
            a.vel < a.goal ? std::min(a.vel + a.amax, a.goal) : std::max(a.vel - a.amax, a.goal);
        // Complete here means that the speed is reached; the axis keeps moving unless that speed
        // is 0.
        if (a.vel == a.goal) a.status |= kStatusComplete;
      }
      a.cmd += a.vel;
      if (a.vel == 0 && a.goal == 0) finish();
      break;
    }
    case Traj::SCurve: {
      if (a.plan.total < 0) break;  // a profile that can never get there
      double t = double(sample_ - a.planSample);
      if (t >= a.plan.total) {
        a.cmd = a.planOrigin + a.planDir * a.plan.distance;
        finish();
        break;
      }
      double offset = 0, velocity = 0;
      a.plan.evaluate(t, offset, velocity);
      a.cmd = a.planOrigin + a.planDir * offset;
      a.vel = a.planDir * velocity;
      break;
    }
  }
  const bool follows = a.motorOn && powered && !a.stalled;
  if (follows) a.physical = followedPlace(a);
  if (a.physical != before) checkCapture(a, index, before, a.physical);
  if (a.motorOn && std::fabs(a.cmd + a.origin - a.physical) > a.errorLimit) {
    a.status |= kStatusError;
    if (a.motorOffOnError) {
      a.motorOn = false;
      abortTrajectory(a);
    }
  }
}

double MotionBoard::followedPlace(const Axis& a) {
  const AxisMechanics& m = a.mech;
  double place = a.cmd + a.origin;
  // The settling error applies only at rest and inside its band, which is compared in the machine
  // frame. With settleKi 50 a ki of 20 leaves the axis off its place and 50 brings it in. Clamping
  // last keeps the error from pushing the axis through a stop.
  if (a.traj == Traj::Rest && !(m.settleKi > 0 && a.ki >= m.settleKi) && place >= m.settleLow &&
      place <= m.settleHigh)
    place += m.settleError;
  return std::clamp(place, m.lowStop, m.highStop);
}

void MotionBoard::decelerateToRest(Axis& a, double perSample) {
  if (a.traj == Traj::Rest) return;
  if (perSample <= 0) {
    // Nothing to decelerate with: the trajectory ends where it is.
    a.status |= kStatusComplete;
    a.traj = Traj::Rest;
    a.vel = 0;
    return;
  }
  // Whatever profile was running becomes a velocity profile towards 0, which stepAxis finishes.
  // From speed 10 at 4 per sample the speeds are 6, 2 and 0, so the command still travels 8
  // counts.
  a.traj = Traj::Velocity;
  a.goal = 0;
  a.amax = perSample;
}

bool MotionBoard::homeSwitchLocked(int index) const {
  const Axis& a = axes_[size_t(index)];
  return a.physical >= a.mech.homeLow && a.physical <= a.mech.homeHigh;
}

bool MotionBoard::homeArmedLocked(int index) const {
  int bank = index / 2;
  // Two axes share a bank: axis 3 has index 2 and so reads bank 1, register 3, and axis 4 reads
  // bank 1, register 6.
  int reg = (index % 2 == 0) ? 3 : 6;
  return (aux_[size_t(bank)][size_t(reg)] & 4) != 0;
}

void MotionBoard::checkCapture(Axis& a, int index, double from, double to) {
  if (!a.captureArmed || !homeArmedLocked(index)) return;
  const AxisMechanics& m = a.mech;
  auto inBand = [&](double x) { return x >= m.homeLow && x <= m.homeHigh; };
  auto capture = [&](double x) {
    a.captured = x - a.origin;
    a.status |= kStatusCaptured;
    a.captureArmed = false;
  };
  if (m.indexPitch > 0) {
    // The search starts at the first pulse strictly beyond from and includes to, so a pulse on a
    // sample boundary is not met twice in one direction. With pitch 2000 and phase 100000, a step
    // from 99990 to 100010 finds 100000; it captures only if that lies in the home band.
    if (to > from) {
      for (double x =
               m.indexPhase + (std::floor((from - m.indexPhase) / m.indexPitch) + 1) * m.indexPitch;
           x <= to; x += m.indexPitch)
        if (inBand(x)) return capture(x);
    } else {
      for (double x =
               m.indexPhase + (std::ceil((from - m.indexPhase) / m.indexPitch) - 1) * m.indexPitch;
           x >= to; x -= m.indexPitch)
        if (inBand(x)) return capture(x);
    }
  } else if (!inBand(from) && inBand(to)) {
    capture(to > from ? m.homeLow : m.homeHigh);
  }
}

}  // namespace sim

namespace sim {

AxisMechanics standardMechanics(int axis) {
  checkAxis(axis);
  AxisMechanics m;
  // Must follow the assignment of m, which resets the fields it does not name. For X the index
  // phase of 12.5 becomes 100000 counts.
  auto inUnits = [&m](double scale) {
    m.countsPerUnit = scale;
    m.homeLow *= scale;
    m.homeHigh *= scale;
    m.indexPitch *= scale;
    m.indexPhase *= scale;
    m.lowStop *= scale;
    m.highStop *= scale;
  };
  switch (axis) {
    case 1:
      m = {.homeLow = 12.42,
           .homeHigh = 12.8,
           .indexPitch = 0.25,
           .indexPhase = 12.5,
           .lowStop = -8.5,
           .highStop = 12.8};
      inUnits(8000);
      break;
    case 2:
      m = {.homeLow = 12.22,
           .homeHigh = 12.6,
           .indexPitch = 0.25,
           .indexPhase = 12.3,
           .lowStop = -8.5,
           .highStop = 12.6};
      inUnits(8000);
      break;
    case 3:
      m = {.homeLow = -0.1,
           .homeHigh = 0.2,
           .indexPitch = 0.25,
           .indexPhase = 0,
           .lowStop = -1.7,
           .highStop = 0.2};
      inUnits(16000);
      break;
    default:
      // T: a switch band that is never reached, no ends.
      m = {.homeLow = 1e12, .homeHigh = 1e12, .indexPitch = 0, .indexPhase = 0};
      m.countsPerUnit = 100;
      break;
  }
  return m;
}

void useStandardGeometry(MotionBoard& board) {
  const double start[5] = {0, 5.0, 4.0, -0.5, 30.0};
  for (int axis = 1; axis <= MotionBoard::kAxes; ++axis) {
    const AxisMechanics m = standardMechanics(axis);
    board.setMechanics(axis, m);
    // Entry 0 of start is a filler, as axes count from 1. X is placed at 5.0 * 8000 = 40000
    // counts, Z at -8000.
    board.placeAxis(axis, start[axis] * m.countsPerUnit);
  }
}

}  // namespace sim
