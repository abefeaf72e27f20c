#pragma once
// Waiting in a whole-program test for what the safety monitor has seen. The monitor is a worker
// at the lowest priority that advances only while the user-interface thread serves its calls:
// on a loaded computer it falls behind the program by any amount of time. A test that makes the
// machine lose its homing and expects the trip must first know that the monitor saw the machine
// homed (`Running`): a monitor still `Idle` lets the power stay on when homing is lost, by its
// state table. So the tests wait for the state they rely on, pumping messages, never for a time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "machine/devices/safety_monitor.h"
#include "platform/hw/ui_services.h"

namespace machine::testing {

// Serves the user-interface thread's calls until `done` holds. The limit (a minute of real time)
// only turns a monitor that never gets there into a failed expectation instead of a hang.
template <class Done>
bool pumpUntil(platform::hw::UiServices& ui, Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    ui.processMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Until the monitor is in `state`.
inline void waitForMonitor(platform::hw::UiServices& ui, const TSafetyMonitor& monitor,
                           MonitorState state) {
  EXPECT_TRUE(pumpUntil(ui, [&] { return monitor.state() == state; }))
      << "the safety monitor never reached state " << int(state) << "; it is in "
      << int(monitor.state());
}

// The machine is homed and the monitor has seen it so: from here a loss of homing trips it.
inline void waitUntilWatchedHomed(platform::hw::UiServices& ui, const TSafetyMonitor& monitor) {
  ASSERT_TRUE(machineHomed.load());
  waitForMonitor(ui, monitor, MonitorState::Running);
}

// Until the monitor has evaluated the machine as it is now and done what that asks: a whole
// pass begun after this call (the pass in progress may have read the inputs before) has ended.
inline void letMonitorAct(platform::hw::UiServices& ui) {
  const uint64_t passes = safetyMonitorPasses.load();
  EXPECT_TRUE(pumpUntil(ui, [&] { return safetyMonitorPasses.load() >= passes + 2; }))
      << "the safety monitor made no pass";
}

}  // namespace machine::testing
