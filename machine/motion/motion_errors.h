#pragma once
// The motion layer's exceptions. Each carries only its message: callers decide by the type
// (a door is asked about, a homing time-out is reported, anything else ends the work).

#include <stdexcept>

namespace machine {

// Soft limit, time-out, board not responding, emergency stop, motor power off, a move whose
// parameters the board cannot be given.
class MotionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts of a move stopped by the machine's state.
inline constexpr const char* kEmergencyStopText = "Emergency Stop Switch pressed";
inline constexpr const char* kMotorPowerOffText = "Motor Power is off";
// An axis fault reads the axis's name, then this, then what was wrong.
inline constexpr const char* kAxisFaultText = " fault: ";
// A stop the motion board did not answer: the power was cut as the safety monitor's trip cuts it.
inline constexpr const char* kBoardSilentText =
    "The motion board does not answer: the motors are switched off.";
// A move asked of a machine whose axes do not count from the working origin.
inline constexpr const char* kNotHomedText =
    "The machine is not homed.\nHome it with \"Initialize Motors\".";

// The door was open before or opened during a move or homing.
class DoorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An axis did not reach or leave its home switch in time.
class HomeTimeOut : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operator aborted single-step mode ("Single Step Aborted"); passes on to the
// application's error box.
class SingleStep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace machine
