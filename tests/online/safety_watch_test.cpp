// The safety monitor keeps watching while nobody touches the program: Harnwick started online on
// the simulated machine with the real Qt services and the steady clock, its user-interface loop
// left idle, acts on the door and the emergency stop by itself.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "machine/data/fresh_installation_test.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/data/run_state.h"
#include "machine/devices/safety_monitor.h"
#include "platform/hw/clock.h"
#include "platform/widgets/qt_test_app.h"
#include "platform/widgets/qt_ui_services.h"
#include "sim/machine.h"

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

using Clock = std::chrono::steady_clock;

// Waits on the calling (non user-interface) thread until `done` holds or `limit` passes.
template <class Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(SafetyWatch, DoorAndEmergencyStopAreActedOnWhileTheProgramIsIdle) {
  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
  platform::hw::SteadyClock clock;
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  platform::widgets::QtUiServices ui;
  HarnwickProgram program;
  machineHomed = false;
  // A box nobody answers would hold the test for ever: close any after a long while, so that a
  // fault shows as a failed expectation instead.
  QTimer boxWatch;
  boxWatch.setInterval(60000);
  QObject::connect(&boxWatch, &QTimer::timeout, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  boxWatch.start();
  ASSERT_TRUE(program.start(inst.installation(), {&ui, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);

  auto motorsOn = [&](bool on) {
    for (int a = 1; a <= 4; ++a)
      if (sim.motionBoard().axis(a).motorOn != on) return false;
    return true;
  };
  ASSERT_TRUE(motorsOn(true));

  // The machine's world changes on a thread of its own; the user-interface thread only runs
  // its idle loop. Generous limits: a monitor pass is a few milliseconds, a lost wake-up is
  // forever.
  std::atomic<bool> doorActed{false}, doorClosedActed{false}, stopActed{false};
  QEventLoop loop;
  // The door pauses only a machine the monitor watches as homed (opened before, it trips), so the
  // world waits for that state, not for a time.
  const TSafetyMonitor& monitor = program.context().safetyMonitor();
  std::atomic<bool> watched{false};
  std::thread world([&] {
    watched =
        waitFor([&] { return monitor.state() == MonitorState::Running; }, std::chrono::seconds(30));
    sim.ioCard().setDoorClosed(false);
    doorActed = waitFor([&] { return motorsOn(false); }, std::chrono::seconds(30));
    sim.ioCard().setDoorClosed(true);
    doorClosedActed =
        waitFor([&] { return motorsOn(true) && monitor.state() == MonitorState::Running; },
                std::chrono::seconds(30));
    sim.ioCard().setEStopReleased(false);
    stopActed = waitFor([&] { return !sim.ioCard().powerPatternOn() && !machineHomed; },
                        std::chrono::seconds(30));
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  world.join();

  EXPECT_TRUE(watched);
  EXPECT_TRUE(doorActed);
  EXPECT_TRUE(doorClosedActed);
  EXPECT_TRUE(stopActed);
  EXPECT_FALSE(machineHomed);

  // Released again, the machine ends without a question (it is no longer homed).
  sim.ioCard().setEStopReleased(true);
  program.context().safetyMonitor().stop();
  ui.shutdown();
  program.form6().close();
  program.form6().life().destroy();
  program.finish();
  machineHomed = false;
}

}  // namespace
}  // namespace machine
