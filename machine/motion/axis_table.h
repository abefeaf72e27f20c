#pragma once
// The per-axis motion parameters of MOTION.DBF and the conversions from machine units
// (inches, T in degrees) to the motion board's counts.
//
// Every conversion refuses a result that is not a finite 32-bit value with MotionError, so a
// zero scale, a zero divisor or a runaway parameter can never reach the board as NaN,
// infinity or a wrapped integer.

#include <array>
#include <cstdint>
#include <string>

#include "machine/motion/motion_errors.h"

namespace platform::dbase {
class Cursor;
}

namespace machine {

inline constexpr int kAxisX = 1;
inline constexpr int kAxisY = 2;
inline constexpr int kAxisZ = 3;
inline constexpr int kAxisT = 4;

// The board's servo sample period, seconds.
inline constexpr double sampleTime = 0.0004;
// I/O base of motion board 1.
inline constexpr uint16_t motionBoardBase = 0x310;
// Indexed by axis number; 0 is "No Axis".
extern const std::array<std::string, 5> axisNames;

// One MOTION.DBF row. Lengths in inches (T in degrees), per second, squared, cubed.
struct TaxisParm {
  double vel = 0;
  double acc = 0;
  double jerk = 0;
  double hiLimit = 0;
  double loLimit = 0;
  double scale = 0;  // encoder counts per inch (per degree)
  int16_t kp = 0, ki = 0, kd = 0, il = 0, kvff = 0;
  int32_t maxError = 0;
};

class AxisTable {
 public:
  // Axis 1..4; anything else is a programming error (std::out_of_range).
  TaxisParm& operator[](int axis);
  const TaxisParm& operator[](int axis) const;

  // Rounded to the nearest integer, halves to even.
  int32_t posToCounts(int axis, double x) const;
  int32_t velToCounts(int axis, double v) const;
  int32_t accToCounts(int axis, double a) const;
  int32_t jerkToCounts(int axis, double j) const;

 private:
  std::array<TaxisParm, 5> axes_{};
};

// Reads the first four rows of an open MOTION.DBF cursor (physical order: X, Y, Z, T) and
// leaves the cursor on its first row. Fewer than four rows, a SCALE or an ACC of 0, a value
// that is not finite or a filter value beyond 16 bits raise MotionError naming the axis and
// the field.
AxisTable readAxisTable(platform::dbase::Cursor& motionTable);

}  // namespace machine
