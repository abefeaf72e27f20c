#pragma once
// The motion test window's work (`Tfrm_motion_test`): the axis read-outs its 100 ms timer
// refreshes, "Reset", the endless move test of "Run Test" / "Stop Test" and the start of the
// motion board's tuning tool. The move test runs inside the button's click and lets window
// messages through between its moves, so that the second click (which only clears the running
// mark) is seen.

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "machine/motion/motion.h"
#include "platform/hw/ui_services.h"

namespace machine {

inline constexpr const char* kRunTest = "Run Test";
inline constexpr const char* kStopTest = "Stop Test";
inline constexpr const char* kHomeFailureStop = "Home System Failure, Test Stopped";
inline constexpr const char* kMoveTestQuestion = "Do you want to start the move test";
inline constexpr const char* kMoveTestStopped =
    "The Test is stopped, and the System is rest at 0.0, 0.0";

class MotionService {
 public:
  static constexpr int kTimerMs = 100;

  // What the service changes on its window.
  struct View {
    std::function<void(const std::string&)> setTestCaption;  // the "Run Test" button
    std::function<void(bool)> setTimer;                      // the read-out timer on / off
    std::function<void(int)> showCounter;                    // "Counter:" visible, its number
  };
  // The routines the move test calls besides the moves: homing (0 = homed) and live video on
  // a camera.
  struct Routines {
    std::function<int()> homeAll;
    std::function<void(int camera)> showLiveVideo;
  };
  struct Tuning {
    std::filesystem::path program;  // empty: none configured
    std::filesystem::path folder;
  };

  MotionService(MotionLayer& motion, platform::hw::UiServices& ui, int fiducialCamera, View view,
                Routines routines, Tuning tuning);

  struct AxisRow {
    std::string encoder, distance, home, motor;
  };
  // One timer refresh: X, Y, Z, T.
  std::array<AxisRow, 4> axisRows();

  void activated();  // timer on
  void closed();     // timer off
  void reset();      // "Reset"

  // "Run Test" / "Stop Test".
  void runTestClicked();
  bool running() const { return running_; }
  int counter() const { return counter_; }

  // The points of the move test, in the order visited (inches from the working origin).
  static const std::array<Point, 20>& testPoints();

  // "Run Tuning": enabled only with a configured tool.
  bool tuningAvailable() const { return !tuning_.program.empty(); }
  void runTuning();

 private:
  void runTest();
  // Lets window messages through, then tells whether the test goes on.
  bool pump();

  MotionLayer& motion_;
  platform::hw::UiServices& ui_;
  int fiducialCamera_;
  View view_;
  Routines routines_;
  Tuning tuning_;
  bool running_ = false;
  int counter_ = 0;
};

}  // namespace machine
