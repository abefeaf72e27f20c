#pragma once
// The safety monitor: a low-priority worker thread that watches the door, the emergency
// stop, the machine power and the homed flag, and switches the motors and the power. The
// moves test the door themselves; the monitor is the second line that also acts between
// moves.
//
// Each pass first makes a synchronised call on the user-interface thread, so the monitor
// advances only while that thread handles messages. It never holds `motionLock` while it
// waits for that call.

#include <atomic>
#include <cstdint>
#include <thread>

#include "machine/devices/devices_context.h"
#include "machine/devices/io_card.h"
#include "machine/devices/motion_board.h"
#include "machine/devices/motion_lock.h"

namespace machine {

// Set when homing of all axes completes: the axes count from the working origin it sets.
// Cleared as soon as that no longer holds: the monitor's trip, an axis fault, a single-axis
// home of X or Y, a homing that failed after it moved X or Y.
extern std::atomic<bool> machineHomed;
// The passes the monitor's worker has completed, and whether one runs. What waits for the
// monitor to act (the motors switched on again after a door pause) counts its passes: the
// worker runs at the lowest priority and on a busy computer falls behind any clock.
extern std::atomic<uint64_t> safetyMonitorPasses;
extern std::atomic<bool> safetyMonitorWatching;

enum class MonitorState : int32_t { Idle = 0, Running = 1, DoorPause = 2, Tripped = 3 };

struct MonitorInputs {
  bool homed = false;
  bool doorClosed = false;
  bool eStopReleased = false;
  bool power = false;
};

enum class MonitorAction { None, Trip, MotorsOff, MotorsOn };

struct MonitorStep {
  MonitorState next;
  MonitorAction action;
  bool operator==(const MonitorStep&) const = default;
};

// The transition table: what the monitor does in `state` with these inputs.
MonitorStep monitorTransition(MonitorState state, const MonitorInputs& in);

// What the monitor needs from the motion layer. The monitor calls each with `motionLock`
// held.
class SafetyMotion {
 public:
  virtual ~SafetyMotion() = default;
  // Trip: all four motors off.
  virtual void allMotorsOff() = 0;
  // Door pause: axes 1..4 of board 1 off.
  virtual void motorsOff() = 0;
  // Door closed again: axes 1..4 of board 1 on, each holding its present position.
  virtual void motorsOn() = 0;
  // After motors on: Z to 0.0 quietly (6000 ms, velocity 5, acceleration 50, divisor 1).
  virtual void liftZ() = 0;
};

// SafetyMotion straight on the board driver, for use until the motion layer plugs in its
// own. Z's counts per inch convert the lift's velocity and acceleration.
class BoardSafetyMotion final : public SafetyMotion {
 public:
  BoardSafetyMotion(const DevicesContext& ctx, MotionBoard& board, double zCountsPerInch)
      : ctx_(ctx), board_(board), zScale_(zCountsPerInch) {}
  void allMotorsOff() override;
  void motorsOff() override;
  void motorsOn() override;
  void liftZ() override;

 private:
  const DevicesContext& ctx_;
  MotionBoard& board_;
  double zScale_;
};

class TSafetyMonitor {
 public:
  // Milliseconds the worker sleeps between passes.
  static constexpr uint32_t kPassSleepMs = 40;

  TSafetyMonitor(const DevicesContext& ctx, IoCard& card, SafetyMotion& motion,
                 std::atomic<bool>& homed = machineHomed, MotionLock& lock = motionLock);
  // Stops the worker (see stop()).
  ~TSafetyMonitor();
  TSafetyMonitor(const TSafetyMonitor&) = delete;
  TSafetyMonitor& operator=(const TSafetyMonitor&) = delete;

  // Starts the worker; no effect while it runs.
  void resume();
  // Ends the worker after the pass in progress. Call on the user-interface thread: it pumps
  // messages until the worker is out, so a worker waiting for its synchronised call is
  // never left hanging, whether or not the user-interface services still take calls.
  void stop();
  bool isRunning() const { return thread_.joinable() && !finished_.load(); }

  // One evaluation with its action: what the worker does after its synchronised call.
  void pass();

  MonitorState state() const { return MonitorState(state_.load()); }

 private:
  void execute();
  void setState(MonitorState s) { state_.store(int32_t(s)); }

  const DevicesContext& ctx_;
  IoCard& card_;
  SafetyMotion& motion_;
  std::atomic<bool>& homed_;
  MotionLock& lock_;
  std::atomic<int32_t> state_{int32_t(MonitorState::Idle)};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace machine
