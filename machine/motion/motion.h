#pragma once
// The motion layer: machine coordinates (inches, T in degrees) turned into motion board
// commands. Single-axis trapezoidal moves, Z moves, the placing stroke, position reads and
// motor switching are in motion.cpp; the coordinated S-curve moves in scurve_move.cpp;
// initialisation and homing in homing.cpp; the jog primitives in jog.cpp.
//
// Runs on the user-interface thread, except what the safety monitor and the jog read-out
// call (quietZMove, allMotorsOff, motorOff, the motors-on sequence, readFourAxesLocked). Every
// board sequence (a selection with the commands that follow it) holds `motionLock` from the
// selection to its last command; the lock is released between the polls of a wait, so the
// safety monitor can always get in. Every wait goes through the Clock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "machine/motion/axis_table.h"
#include "machine/devices/devices_context.h"
#include "machine/devices/io_card.h"
#include "machine/devices/motion_board.h"
#include "machine/motion/motion_errors.h"
#include "machine/devices/motion_lock.h"
#include "machine/data/run_state.h"
#include "machine/devices/safety_monitor.h"

namespace platform::dbase {
class Cursor;
}

namespace machine {

struct Point {
  double x = 0;
  double y = 0;
};

// How homing measures the system fiducial with the fiducial camera. The machine program binds
// it to the vision library.
class FiducialFinder {
 public:
  virtual ~FiducialFinder() = default;
  // The fiducial camera selected and set up from vision row `visionRow` of the system
  // fiducial table ("SF"), without live video.
  virtual void presetCamera(const std::string& visionRow) = 0;
  // A fresh image with the settings in force, measured with the head standing at `head`: the
  // head position at which the fiducial would be centred; nothing when it is not found.
  virtual std::optional<Point> findCenter(Point head) = 0;
};

// The stored position of the system fiducial in working coordinates: where the head stands
// when the fiducial camera sees it centred ("SYSFIDUCIAL", plus "CAMOFF" when the settings hold
// the mark itself).
struct StoredFiducial {
  Point position;
  bool found = false;           // the settings record exists
  bool visionRowFound = false;  // vision row "SF" exists
};

// The outcome of centring the fiducial camera on the system fiducial, in home coordinates.
struct FiducialCheck {
  Point expected;
  Point measured;
  // Centred within 0.0035 in on both axes before the deadline (measured, for a single
  // measurement). When false, `measured` must not be used.
  bool converged = false;
  // No position worth looking at is stored (a single measurement only): no measurement, and
  // nothing to tell the operator.
  bool skipped = false;
};

// The planned S-curve parameters of X and Y (per second, squared, cubed).
struct XYPlan {
  double vx = 0, vy = 0, ax = 0, ay = 0, jx = 0, jy = 0;
  bool operator==(const XYPlan&) const = default;
};

// Scales the shorter axis of an XY move so that both arrive together (never below 0.05).
XYPlan planXY(const TaxisParm& x, const TaxisParm& y, double dx, double dy);
// Peak velocity of a move of `distance` relative to the axis's VEL (0..1): short moves never
// reach full speed.
double peakVelocityFactor(const TaxisParm& axis, double distance);

class MotionLayer {
 public:
  MotionLayer(const DevicesContext& ctx, MotionBoard& board, IoCard& card, Tpp& run,
              MotionLock& lock = motionLock, std::atomic<bool>& homed = machineHomed);
  MotionLayer(const MotionLayer&) = delete;
  MotionLayer& operator=(const MotionLayer&) = delete;

  // --- axis table ---
  AxisTable& axisTable() { return axes_; }
  const AxisTable& axisTable() const { return axes_; }
  // Where loadAxisTable reads MOTION.DBF: the motion configuration window's table component,
  // once the program has one. Without a reader, or when it gives nothing (its table is closed),
  // loadAxisTable opens "Motion.DBF" of the "system" alias itself.
  using AxisTableReader = std::function<std::optional<AxisTable>()>;
  void setAxisTableReader(AxisTableReader reader) { axisTableReader_ = std::move(reader); }
  // Read and replaced under the motion lock: the safety monitor's Z lift reads the table on its
  // own thread.
  void loadAxisTable();
  // Called after every load of the axis table (the laser takes its T scale from it).
  void onAxisTableLoaded(std::function<void(const AxisTable&)> hook) {
    onAxisTableLoaded_ = std::move(hook);
  }
  // loadAxisTable, then every axis's filter and error limit from the table.
  void loadMotionParameters();

  // --- single board sequences (nothing offline) ---
  // 1..4 board 1, 5..8 board 2. False when the board did not take the selection (and offline).
  bool selectAxis(int axis);
  void setAxisFilter(int axis, int16_t kp, int16_t ki, int16_t kd, int16_t kvff, int16_t il);
  void setErrorLimit(int axis, int32_t limit);
  // The axis's present place becomes position 0.
  void zeroAxis(int axis);
  void motorOn(int axis);
  // Also a stop: the axis's loaded profile is left going nowhere (see finishStop).
  void motorOff(int axis);
  void allMotorsOff();
  // Motor on, holding the present position (the safety monitor after a door pause).
  void motorOnHolding(int axis);
  // Every axis of board 1 decelerates to rest with its loaded acceleration; then finishStop.
  // MotionError (the power cut) when the board does not answer or an axis does not come to rest.
  void stopAllAxes();
  int homeSwitchOn(int axis);
  int motorOnState(int axis);
  // Offline: 0 and pos untouched. A failed read leaves pos untouched and returns 0.
  int32_t readAxis(int axis, double& pos);
  // As readAxis, telling whether a position was read: false offline and when the board did not
  // answer (pos untouched).
  bool readAxisChecked(int axis, double& pos);
  // xy[0] := X, xy[1] := Y; returns the Y counts.
  int32_t readXY(std::array<double, 2>& xy);

  // --- moves: lengths in inches, T in degrees; the divisor slows velocity and acceleration;
  // every move returns 0 ---
  int Move_AXIS(int axis, uint32_t timeoutMs, double target, double velocity, double acceleration,
                double divisor);
  // Z without door tests (it is how Z gets out of the way when the door opens).
  int Z_Move(uint32_t timeoutMs, double target, double velocity, double acceleration,
             double divisor);
  // Raises nothing and tests no door: the safety monitor's lift.
  int quietZMove(uint32_t timeoutMs, double target, double velocity, double acceleration,
                 double divisor);
  // The placing stroke: vacuum off and blow on at the given fractions of the travel, then the
  // blow dwell.
  int moveZDown(uint32_t timeoutMs, uint32_t dwellMs, double target, double velocity,
                double acceleration, double divisor, double vacuumOffFraction,
                double blowOnFraction);
  // Z_Move with Z's own velocity and acceleration, divisor 1, 1000 ms.
  int moveZTo(double z);
  int Move_XY(uint32_t timeoutMs, double x, double y, double divisor);
  int Move_XYZT(int xyFlag, uint32_t timeoutMs, double x, double y, double z, double zVelocity,
                double zAcceleration, double t, double tVelocity, double tAcceleration,
                double divisor);

  // The single-step hook every move calls when it ends.
  void singleStepPrompt(const std::string& stepName);
  // Called when the operator leaves single-step mode (the main window unchecks its menu item).
  void onSingleStepEnded(std::function<void()> handler) { singleStepEnded_ = std::move(handler); }

  void delayMs(uint32_t ms);

  // --- initialisation and homing ---
  int initMotion();
  int homeAxis(int axis, bool reverse, double speed, double acceleration, double stop);
  int homeX();
  int homeY();
  int homeZ();
  int homeAllAxes();
  // "Home All" of the motion test. A machine whose homing was lost (a single-axis home, a fault)
  // has had its power switched off by the safety monitor: with the stop released and the door
  // closed the power comes back for the homing, as "Initialize Motors" brings it back.
  int homeAllWithPower();
  void setFiducialFinder(FiducialFinder* finder) { finder_ = finder; }
  StoredFiducial readSystemFiducial();
  // The fiducial check of homing, as the program's profile chose it when this layer was made.
  FiducialCheck checkSystemFiducial() { return (this->*fiducialCheck_)(); }
  // Centring repeated until within 0.0035 in or 10 s have passed.
  FiducialCheck centreOnSystemFiducial();
  // One measurement at the stored position, when both of its values are below 99.
  FiducialCheck measureSystemFiducialOnce();
  void endHoming();

  // --- jog primitives ---
  bool jogZGuard(int axis);
  int jogMove(int axis, double target, double acceleration, double velocity, double jerk);
  // Board units. False when the board refused the profile (nothing started).
  bool jogProfileLocked(int axis, int32_t position, int32_t velocity, int32_t acceleration,
                        int32_t jerk);
  // The axis decelerates to rest (the board's stop command, else a velocity profile with the
  // axis's acceleration); then finishStop, so the release knows the axis stopped.
  void jogStop(int axis);
  // Waits (without handling messages) until the axis's move is complete or `timeoutMs` have
  // passed; true when it completed. Offline: true at once.
  bool waitJogComplete(int axis, uint32_t timeoutMs);
  // X, Y, Z in inches, T in degrees; all 0 offline.
  void readFourAxesLocked(std::array<double, 4>& positions);

  // The checks every move makes while it waits, for one axis: emergency stop and power, then
  // the axis's motor and position error. A fault stops all axes, clears the homed flag and
  // raises MotionError naming its cause. Jog and homing wait through it.
  void watchAxis(int axis);

  const DevicesContext& context() const { return ctx_; }
  Tpp& runState() { return run_; }
  MotionLock& lock() { return lock_; }

 private:
  bool offline() const { return ctx_.offline; }
  bool doorOpen() { return card_.doorClosed() == 0; }
  uint32_t now() { return ctx_.clock->ticks(); }
  void checkAxis(int axis) const;
  void checkSpeed(int axis, double velocity, double acceleration, double divisor) const;
  // Select, load a trapezoid and start it; MotionError when the board refuses the profile.
  // Returns the target in counts.
  int32_t startTrapezoid(int axis, double target, double velocity, double acceleration);
  // One status read of an axis: whether its move is complete (a failed read counts as
  // complete) and, when the read succeeded, the status word.
  struct AxisPoll {
    bool complete = true;
    bool read = false;
    uint16_t status = 0;
  };
  AxisPoll pollAxis(int axis);
  // One status read that leaves the status bits as they are (`complete` is not looked at).
  AxisPoll peekAxis(int axis);
  // The axis's status once the safety monitor has had its time to switch the motors back on
  // after a door pause, handling messages meanwhile; nothing read when the door opens.
  AxisPoll motorsBack(int axis);
  // Select, poll once: true when the move is complete (a failed read counts as complete).
  bool pollComplete(int axis) { return pollAxis(axis).complete; }
  // Waits for a single-axis move. With `watchDoor` an open door stops everything, lifts Z and
  // raises DoorError; at the time limit the axes are stopped and MotionError is raised.
  void waitTrapezoid(int axis, int32_t target, uint32_t timeoutMs, bool watchDoor,
                     const std::string& timeoutText);
  void doorDuringMove();
  void checkXYLimits(double x, double y) const;
  // Steps 4 to 9 of an XY S-curve move: plans and starts X and Y; sets doneX/doneY for axes
  // that do not move and puts the targets (counts) of those that do into `targets`.
  void startXY(double x, double y, double divisor, bool& doneX, bool& doneY,
               std::array<int32_t, 4>& targets);
  // Waits for the four flags (X, Y, Z, T); `targets` are those of the axes not done at the
  // start.
  void waitAxes(std::array<bool, 4>& done, const std::array<int32_t, 4>& targets,
                uint32_t timeoutMs, const char* const names[4]);

  // --- stops ---
  // Every stop ends here (jogStop, stopAllAxes): waits until each axis of `axes` (X, Y, Z, T)
  // has come to rest, the lock released between polls, then leaves its loaded profile going
  // nowhere (loadRestProfile). The board keeps a loaded profile until another replaces it and
  // starts it again at every update, and updates come from more than moves (a filter load,
  // homing's hold, an update of all axes): a stop that left a jog's soft limit or a stopped
  // move's target loaded would have the next update drive the axis there. A board that does not
  // answer, or an axis not at rest within kStopWaitMs: boardFault.
  void finishStop(const std::array<bool, 4>& axes);
  static constexpr uint32_t kStopWaitMs = 5000;
  // With the lock held and the axis selected: target := where the axis stands, velocity 0. False
  // when the board did not answer.
  bool loadRestProfile();
  // The motors' power cut as the safety monitor's trip cuts it (homed flag cleared, machine power
  // off, every motor off), then MotionError with `text`. The power goes first: with the board
  // silent it is what stops the axes.
  [[noreturn]] void boardFault(const std::string& text);
  // After boardFault, until a rest profile is loaded on the axis (by a motor switched off, a
  // stop, or the next filter load once the board answers again), its old target is still
  // loaded: nothing may update it before then. With the lock held and the axis selected.
  bool restPending(int axis) const;
  bool settleRestPending(int axis);
  std::array<std::atomic<bool>, 5> restPending_{};

  // --- what every move watches besides the door (a stopped machine must stop the work) ---
  // Emergency stop and power: MotionError, with all axes stopped.
  void checkSafety();
  // The board's status of a moving axis: its motor off or its position error flag set is an
  // axis fault. Skipped while the door is open (the door pause switches the motors off, and
  // the door tests report the door).
  void checkAxisStatus(int axis, const AxisPoll& poll);
  // Before a move: the machine homed (the program that keeps the flag; an emergency stop is
  // named before it), the safety state, and each axis to be moved with its motor on. Right after
  // a door pause the safety monitor switches the motors back on from the message loop: the
  // move waits for it a moment, handling messages.
  void readyToMove(std::initializer_list<int> axes);
  // After a move: each axis it drove stands at its target within its tolerance (a moment
  // is given to settle), with its motor on and no position error.
  void checkArrival(const std::array<bool, 4>& moved, const std::array<int32_t, 4>& targets);
  // Stops all axes, clears the homed flag (the position can no longer be trusted) and raises
  // MotionError naming the axis.
  [[noreturn]] void axisFault(int axis, const std::string& what);
  int32_t readCountsLocked(int axis, bool& ok);
  void homeWait(int axis, uint32_t limitMs, const std::string& timeoutText,
                const std::function<bool()>& finished);
  // homeAxis without the failure handling of homeAxis.
  void findHome(int axis, bool reverse, double speed, double acceleration, double stop);
  // The X and Y steps of homeAllAxes: both homed, the system fiducial looked at, X and Y
  // zeroed at the working origin.
  void homeXYToOrigin();

  const DevicesContext& ctx_;
  MotionBoard& board_;
  IoCard& card_;
  Tpp& run_;
  MotionLock& lock_;
  std::atomic<bool>& homed_;
  FiducialCheck (MotionLayer::*fiducialCheck_)();
  bool setsHomedFlag_;
  // Set while homing moves X and Y to the system fiducial and the working origin: the moves
  // that set the origin cannot wait for it.
  bool findingOrigin_ = false;
  AxisTable axes_;
  AxisTableReader axisTableReader_;
  std::function<void(const AxisTable&)> onAxisTableLoaded_;
  FiducialFinder* finder_ = nullptr;
  std::function<void()> singleStepEnded_;
};

// The safety monitor's board actions, done through the motion layer. The monitor calls each
// with `motionLock` held (the lock is recursive).
class MotionSafety final : public SafetyMotion {
 public:
  explicit MotionSafety(MotionLayer& motion) : motion_(motion) {}
  void allMotorsOff() override { motion_.allMotorsOff(); }
  void motorsOff() override { motion_.allMotorsOff(); }
  void motorsOn() override;
  void liftZ() override { motion_.quietZMove(6000, 0.0, 5.0, 50.0, 1.0); }

 private:
  MotionLayer& motion_;
};

}  // namespace machine
