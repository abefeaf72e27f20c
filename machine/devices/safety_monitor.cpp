/*
 * Watches the homed flag, door, emergency stop and power, and switches motors and power when they
 * change. A worker thread first makes an empty call on the user-interface thread, then runs one
 * pass: it samples the inputs, asks a pure transition function for the next state and action, and
 * carries the action out through the motion interface under the shared lock. A trip also clears
 * the homed flag, so the machine must be homed again before it counts as running.
 */
#include "machine/devices/safety_monitor.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>

namespace machine {

std::atomic<bool> machineHomed{false};
std::atomic<uint64_t> safetyMonitorPasses{0};
std::atomic<bool> safetyMonitorWatching{false};

MonitorStep monitorTransition(MonitorState state, const MonitorInputs& in) {
  const bool allGood = in.homed && in.doorClosed && in.eStopReleased && in.power;
  switch (state) {
    case MonitorState::Idle:
      if (allGood) return {MonitorState::Running, MonitorAction::None};
      // Not homed or without power is normal while idle, as before the first homing, and does not
      // trip.
      if (in.eStopReleased && in.doorClosed) return {MonitorState::Idle, MonitorAction::None};
      return {MonitorState::Tripped, MonitorAction::Trip};
    case MonitorState::Running:
      // Tested before the door, so an emergency stop with the door open trips instead of pausing.
      // If the stop is still pressed on the next pass, Idle goes on to Tripped.
      if (!in.eStopReleased || !in.homed) return {MonitorState::Idle, MonitorAction::Trip};
      if (in.doorClosed) return {MonitorState::Running, MonitorAction::None};
      return {MonitorState::DoorPause, MonitorAction::MotorsOff};
    case MonitorState::DoorPause:
      if (!in.eStopReleased || !in.homed) return {MonitorState::Idle, MonitorAction::Trip};
      // Closing the door without power keeps the pause, because the motors could not hold their
      // axes.
      if (in.doorClosed && in.power) return {MonitorState::Running, MonitorAction::MotorsOn};
      return {MonitorState::DoorPause, MonitorAction::None};
    case MonitorState::Tripped:
      if (allGood) return {MonitorState::Running, MonitorAction::None};
      // The usual way out of a trip: the trip cleared the homed flag, so the state returns to Idle
      // until homing sets it again.
      if (in.doorClosed && in.eStopReleased && in.power)
        return {MonitorState::Idle, MonitorAction::None};
      return {MonitorState::Tripped, MonitorAction::None};
  }
  return {state, MonitorAction::None};
}

// --- BoardSafetyMotion ---

void BoardSafetyMotion::allMotorsOff() {
  // Offline nothing is written to the board, whatever motorsOff does.
  if (ctx_.offline) return;
  motorsOff();
}

void BoardSafetyMotion::motorsOff() {
  if (ctx_.offline) return;
  for (int axis = 1; axis <= 4; ++axis) {
    // A refused selection skips that axis only; the others are still switched off.
    if (board_.selectChipAxis(1, axis) == 0) board_.motorOffCommand();
  }
}

void BoardSafetyMotion::motorsOn() {
  if (ctx_.offline) return;
  for (int axis = 1; axis <= 4; ++axis) {
    if (board_.selectChipAxis(1, axis) != 0) continue;
    board_.motorOnCommand();
    // Makes the present position the target, so an axis moved by hand during the pause does not
    // jump back.
    board_.holdPosition();
  }
}

void BoardSafetyMotion::liftZ() {
  if (ctx_.offline) return;
  constexpr double kSampleTime = 0.0004;
  constexpr uint32_t kTimeoutMs = 6000;
  const double velocity = 5.0, acceleration = 50.0;
  // Converts to counts per sample with 16 fraction bits. With 1000 counts per inch, v is 5 * 1000
  // * 0.0004 * 65536 = 131072, or 2 counts per sample, and a rounds to 524.
  int64_t v = int64_t(std::nearbyint(velocity * zScale_ * kSampleTime * 65536.0));
  int64_t a = int64_t(std::nearbyint(acceleration * zScale_ * kSampleTime * kSampleTime * 65536.0));
  if (board_.selectChipAxis(1, 3) != 0) return;
  if (board_.loadTrapezoid(0, v, a) != 0) return;
  board_.applyProfile();
  const uint32_t start = ctx_.clock->ticks();
  while (ctx_.clock->ticks() - start < kTimeoutMs) {
    if (board_.selectChipAxis(1, 3) != 0) return;
    BoardValue<bool> done = board_.motionComplete();
    // A failed read ends the wait as well, since it says nothing about the move. The caller's lock
    // is held for the whole wait.
    if (!done.ok() || done.value) return;
  }
}

// --- TSafetyMonitor ---

TSafetyMonitor::TSafetyMonitor(const DevicesContext& ctx, IoCard& card, SafetyMotion& motion,
                               std::atomic<bool>& homed, MotionLock& lock)
    : ctx_(ctx), card_(card), motion_(motion), homed_(homed), lock_(lock) {}

TSafetyMonitor::~TSafetyMonitor() {
  stop();
}

void TSafetyMonitor::resume() {
  if (thread_.joinable()) {
    if (!finished_.load()) return;
    // A finished thread stays joinable, and assigning a new one over it would end the program, so
    // it is joined first.
    thread_.join();
  }
  // Both flags are cleared before the thread starts; a stop_ left true would end the new worker at
  // once.
  stop_ = false;
  finished_ = false;
  thread_ = std::thread([this] { execute(); });
}

void TSafetyMonitor::stop() {
  stop_ = true;
  if (!thread_.joinable()) return;
  // Joining straight away could deadlock, with the worker waiting for a call that this thread no
  // longer serves.
  while (!finished_.load()) {
    ctx_.ui->processMessages();
    std::this_thread::yield();
  }
  thread_.join();
}

void TSafetyMonitor::pass() {
  MonitorInputs in;
  in.homed = homed_.load();
  in.doorClosed = card_.doorClosed() != 0;
  in.eStopReleased = card_.eStopReleased() != 0;
  in.power = card_.powerIsOn();
  const MonitorStep step = monitorTransition(state(), in);
  switch (step.action) {
    case MonitorAction::None:
      setState(step.next);
      break;
    case MonitorAction::Trip: {
      // State and homed flag change before the lock is awaited, so other threads see the trip even
      // while one of them holds the board.
      setState(step.next);
      homed_ = false;
      {
        std::lock_guard guard(lock_);
        motion_.allMotorsOff();
      }
      card_.setPower(false);
      break;
    }
    case MonitorAction::MotorsOff: {
      {
        std::lock_guard guard(lock_);
        motion_.motorsOff();
      }
      // Set after the motors, so that a port failure leaves the old state and the next pass tries
      // again.
      setState(step.next);
      break;
    }
    case MonitorAction::MotorsOn: {
      {
        std::lock_guard guard(lock_);
        motion_.motorsOn();
        motion_.liftZ();
      }
      setState(step.next);
      break;
    }
  }
}

void TSafetyMonitor::execute() {
  // The lowest normal priority: the monitor only has to keep up with the user-interface
  // thread, which it waits for on every pass anyway. Failure (a restricted system) is
  // harmless.
  setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
  safetyMonitorWatching = true;
  while (!stop_.load()) {
    // Stays true if the call throws, so the pass still runs.
    bool served = true;
    try {
      served = ctx_.ui->synchronize([] {});
    } catch (...) {
      // The call is empty; whatever came back is not the monitor's to handle.
    }
    // The user-interface thread takes no more calls: the program is ending.
    if (!served || stop_.load()) break;
    try {
      pass();
    } catch (...) {
      // A port failure of the real bus: try again on the next pass rather than leave the
      // machine unwatched.
    }
    // Counts passes that ended in an exception too.
    ++safetyMonitorPasses;
    ctx_.clock->sleep(kPassSleepMs);
  }
  // Cleared before finished_, because resume() may start a new worker as soon as that is set, and
  // a late clear would overwrite the new worker's flag.
  safetyMonitorWatching = false;
  finished_ = true;
}

}  // namespace machine
