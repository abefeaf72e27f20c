// Coordinated XY moves: X and Y run jerk-limited S-curve profiles planned so that both arrive
// together; Z and T may start at the same moment as trapezoidal moves.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "machine/motion/motion.h"

namespace machine {

namespace {

// Below this an XY distance is not worth a profile: the axis counts as arrived.
constexpr double kMinXYTravel = 0.0002;
// Smallest share of its table values the shorter axis gets. For 0.1 against 3 inches the true
// ratio is 0.033, so the axis runs at 0.05 and arrives before the longer one.
constexpr double kMinAxisRatio = 0.05;

}  // namespace

// Expects distances, not signed offsets. The shorter axis has velocity, acceleration and jerk all
// multiplied by the ratio of the distances, which shortens a profile without changing its
// duration. With dx 1 and dy 4, an X of 20, 200 and 9000 gets 5, 50 and 2250 while Y keeps its
// table values. An axis with no distance gets zeros, and startXY does not start it.
XYPlan planXY(const TaxisParm& x, const TaxisParm& y, double dx, double dy) {
  XYPlan p;
  if (dx + dy == 0) return p;
  double rx = 1, ry = 1;
  if (dx == 0) {
    rx = 0;
  } else if (dy == 0) {
    ry = 0;
  } else if (dy > dx) {
    rx = std::max(dx / dy, kMinAxisRatio);
  } else if (dx > dy) {
    ry = std::max(dy / dx, kMinAxisRatio);
  }
  p.vx = x.vel * rx;
  p.ax = x.acc * rx;
  p.jx = x.jerk * rx;
  p.vy = y.vel * ry;
  p.ay = y.acc * ry;
  p.jy = y.jerk * ry;
  return p;
}

// Share of the axis velocity that a move of length d can reach before it must brake. Ramping up to
// v and back to rest covers v * (acc / jerk + v / acc); solving this for v gives the peak. With
// 10, 100 and 9000, full speed needs about 1.11 inches, so a d of 0.5 peaks near 6.54 and returns
// about 0.654.
double peakVelocityFactor(const TaxisParm& axis, double d) {
  const double vel = axis.vel, acc = axis.acc;
  if (!(vel > 0) || !(acc > 0)) return 1.0;  // nothing to scale (the table refuses ACC 0)
  // A jerk of 0 or below is taken as unlimited jerk rather than a division by zero.
  const double rampTime = axis.jerk > 0 ? acc / axis.jerk : 0.0;
  const double fullSpeedDistance = vel * (rampTime + vel / acc);
  if (0.5 * d >= fullSpeedDistance / 2) return 1.0;
  const double peak =
      (-acc * rampTime + acc * std::sqrt(rampTime * rampTime + 4 * std::max(d, 0.0) / acc)) / 2;
  // A distance of 0 gives a factor of 0. startXY passes the longer distance, so it gets this only
  // when neither axis has to travel.
  return std::clamp(peak / vel, 0.0, 1.0);
}

void MotionLayer::checkXYLimits(double x, double y) const {
  if (x > axes_[kAxisX].hiLimit) throw MotionError("X axis move is out of the high limit");
  if (x < axes_[kAxisX].loLimit) throw MotionError("X axis move is out of the lo limit");
  if (y > axes_[kAxisY].hiLimit) throw MotionError("Y axis move is out of the high limit");
  if (y < axes_[kAxisY].loLimit) throw MotionError("Y axis move is out of the lo limit");
}

// Starts the axes that have to travel and returns without waiting. doneX and doneY tell waitAxes
// which ones to poll, and targets receives counts for started axes only.
void MotionLayer::startXY(double x, double y, double divisor, bool& doneX, bool& doneY,
                          std::array<int32_t, 4>& targets) {
  // The negated comparison refuses NaN as well.
  if (!(divisor > 0) || !std::isfinite(divisor))
    throw MotionError("Move_XY: speed divisor must be above 0");
  double x0 = 0, y0 = 0;
  readAxis(kAxisX, x0);
  readAxis(kAxisY, y0);
  const double dx = std::fabs(x - x0), dy = std::fabs(y - y0);
  XYPlan p = planXY(axes_[kAxisX], axes_[kAxisY], dx, dy);
  // The longer axis decides the factor for both velocities, so their planned ratio is kept.
  const double factor =
      dx >= dy ? peakVelocityFactor(axes_[kAxisX], dx) : peakVelocityFactor(axes_[kAxisY], dy);
  if (divisor >= 1) {
    p.vx = p.vx / divisor * factor;
    p.vy = p.vy / divisor * factor;
    p.ax /= divisor;
    p.ay /= divisor;
    p.jx /= divisor;
    p.jy /= divisor;
  }
  struct Axis {
    int axis;
    double target, distance, v, a, j;
    bool* done;
  };
  const Axis plan[2] = {{kAxisX, x, dx, p.vx, p.ax, p.jx, &doneX},
                        {kAxisY, y, dy, p.vy, p.ay, p.jy, &doneY}};
  // Convert both before starting either: a value the board cannot take stops the move before
  // anything runs.
  int32_t counts[2][4];
  for (int i = 0; i < 2; ++i) {
    const Axis& a = plan[i];
    counts[i][0] = axes_.posToCounts(a.axis, a.target);
    counts[i][1] = axes_.velToCounts(a.axis, a.v);
    counts[i][2] = axes_.accToCounts(a.axis, a.a);
    counts[i][3] = axes_.jerkToCounts(a.axis, a.j);
    // An axis that has to move but gets no profile would end the move "done" where it stands.
    const char* unusable = counts[i][3] <= 0   ? "jerk"
                           : counts[i][2] <= 0 ? "acceleration"
                           : counts[i][1] <= 0 ? "velocity"
                                               : nullptr;
    if (unusable && a.distance > kMinXYTravel)
      throw MotionError(axisNames[size_t(a.axis)] + ": the " + unusable +
                        " of the move is too small for the motion board");
  }
  for (int i = 0; i < 2; ++i) {
    const Axis& a = plan[i];
    const int32_t* c = counts[i];
    if (a.distance > kMinXYTravel) {
      // Held over select, load and apply, so that another holder of the lock cannot select a
      // different axis in between.
      std::lock_guard guard(lock_);
      selectAxis(a.axis);
      if (board_.loadScurve(c[0], c[1], c[2], c[3]) != 0) {
        // X may be running already when Y is refused.
        stopAllAxes();
        throw MotionError(axisNames[size_t(a.axis)] + ": the motion board did not accept the move");
      }
      board_.applyProfile();
      *a.done = false;
      targets[size_t(a.axis - 1)] = c[0];
    } else {
      *a.done = true;
    }
  }
}

void MotionLayer::waitAxes(std::array<bool, 4>& done, const std::array<int32_t, 4>& targets,
                           uint32_t timeoutMs, const char* const names[4]) {
  // Copied before the loop turns the flags true, because checkArrival has to know which axes were
  // started.
  std::array<bool, 4> moved{};
  for (size_t i = 0; i < 4; ++i) moved[i] = !done[i];
  const uint32_t start = now();
  for (;;) {
    // Door and safety come first in each pass, so a move is not accepted as complete before both
    // have been looked at.
    if (doorOpen()) doorDuringMove();
    checkSafety();
    bool all = true;
    for (int i = 0; i < 4; ++i) {
      if (!done[size_t(i)]) {
        const AxisPoll poll = pollAxis(i + 1);
        checkAxisStatus(i + 1, poll);
        done[size_t(i)] = poll.complete;
      }
      all = all && done[size_t(i)];
    }
    // Tested before the time limit, so a move that completes in the pass where time runs out still
    // succeeds.
    if (all) break;
    if (now() - start >= timeoutMs) {
      for (int i = 0; i < 4; ++i) {
        if (done[size_t(i)]) continue;
        stopAllAxes();
        throw MotionError(std::string("Move_XY timeout error on ") + names[i] + " axis");
      }
    }
    ctx_.clock->poll();
  }
  checkArrival(moved, targets);
}

int MotionLayer::Move_XY(uint32_t timeoutMs, double x, double y, double divisor) {
  if (offline()) return 0;
  checkXYLimits(x, y);
  if (doorOpen()) throw DoorError("Door is open");
  readyToMove({kAxisX, kAxisY});
  // Z and T count as done from the outset, so waitAxes does not poll them.
  std::array<bool, 4> done = {false, false, true, true};
  std::array<int32_t, 4> targets{};
  startXY(x, y, divisor, done[0], done[1], targets);
  static const char* const names[4] = {"X", "Y", "Z1", "T1"};
  waitAxes(done, targets, timeoutMs, names);
  singleStepPrompt("Move XY Axis In S Curve");
  return 0;
}

int MotionLayer::Move_XYZT(int xyFlag, uint32_t timeoutMs, double x, double y, double z,
                           double zVelocity, double zAcceleration, double t, double tVelocity,
                           double tAcceleration, double divisor) {
  if (offline()) return 0;
  if (xyFlag != 0) checkXYLimits(x, y);
  if (zAcceleration != 0) {
    if (z > axes_[kAxisZ].hiLimit) throw MotionError("Z axis move is out of the high limit");
    if (z < axes_[kAxisZ].loLimit) throw MotionError("Z axis move is out of the lo limit");
  }
  if (doorOpen()) throw DoorError("Door is open");
  const bool zMoves = zVelocity > 0 && zAcceleration > 0;
  const bool tMoves = tVelocity > 0 && tAcceleration > 0;
  if (xyFlag == 1) readyToMove({kAxisX, kAxisY});
  if (zMoves) readyToMove({kAxisZ});
  if (tMoves) readyToMove({kAxisT});
  // An axis becomes not done only once its move is loaded, so unused axes cannot hold up the wait.
  std::array<bool, 4> done = {true, true, true, true};
  std::array<int32_t, 4> targets{};
  if (xyFlag == 1) startXY(x, y, divisor, done[0], done[1], targets);
  auto startTrap = [&](int axis, double target, double v, double a) {
    if (!(v > 0 && a > 0)) return;
    const int32_t pc = axes_.posToCounts(axis, target);
    const int32_t vc = axes_.velToCounts(axis, v);
    const int32_t ac = axes_.accToCounts(axis, a);
    if (vc <= 0 || ac <= 0) return;
    std::lock_guard guard(lock_);
    selectAxis(axis);
    if (board_.loadTrapezoid(pc, vc, ac) != 0)
      throw MotionError(axisNames[size_t(axis)] + ": the motion board did not accept the move");
    board_.applyProfile();
    done[size_t(axis - 1)] = false;
    targets[size_t(axis - 1)] = pc;
  };
  try {
    startTrap(kAxisZ, z, zVelocity, zAcceleration);
    startTrap(kAxisT, t, tVelocity, tAcceleration);
  } catch (const MotionError&) {
    stopAllAxes();  // X and Y may be running already
    throw;
  }
  static const char* const names[4] = {"X", "Y", "Z1", "T1"};
  waitAxes(done, targets, timeoutMs, names);
  singleStepPrompt("Move XYZT Axis in S Curve");
  return 0;
}

}  // namespace machine
