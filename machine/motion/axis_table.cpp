/*
 * Loads the four axis rows into a table and turns inches or degrees into the integers the motion
 * board is given. The reader checks each row as it takes it, so a table it returns has a scale and
 * an acceleration other than 0 on all four axes. The conversions fetch the axis's scale through
 * operator[], multiply by the sample period once per power of time, and end in toCounts for
 * rounding and the range test. A table that was never filled has scale 0 and turns every finite
 * value into 0 without an error.
 */
#include "machine/motion/axis_table.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/dbase/table.h"

namespace machine {

const std::array<std::string, 5> axisNames = {"No Axis", "X Axis", "Y Axis", "Z Axis", "T Axis"};

namespace {

int32_t toCounts(double value, int axis, const char* what) {
  const double r = std::nearbyint(value);  // the default rounding mode: halves to even
  // Tested on the double before the cast, since casting a value outside int32_t is undefined. NaN
  // is caught by isfinite alone: both comparisons are false for it.
  if (!std::isfinite(r) || r < double(std::numeric_limits<int32_t>::min()) ||
      r > double(std::numeric_limits<int32_t>::max()))
    throw MotionError(axisNames[size_t(axis)] + ": " + what +
                      " cannot be given to the motion board (out of range)");
  return int32_t(r);
}

}  // namespace

TaxisParm& AxisTable::operator[](int axis) {
  if (axis < 1 || axis > 4) throw std::out_of_range("no axis " + std::to_string(axis));
  return axes_[size_t(axis)];
}

const TaxisParm& AxisTable::operator[](int axis) const {
  if (axis < 1 || axis > 4) throw std::out_of_range("no axis " + std::to_string(axis));
  return axes_[size_t(axis)];
}

int32_t AxisTable::posToCounts(int axis, double x) const {
  return toCounts(x * (*this)[axis].scale, axis, "position");
}

int32_t AxisTable::velToCounts(int axis, double v) const {
  // At scale 10000, 1 in/s is 4 counts per sample, and times 65536 that is 262144.
  return toCounts(v * (*this)[axis].scale * sampleTime * 65536.0, axis, "velocity");
}

int32_t AxisTable::accToCounts(int axis, double a) const {
  return toCounts(a * (*this)[axis].scale * sampleTime * sampleTime * 65536.0, axis,
                  "acceleration");
}

int32_t AxisTable::jerkToCounts(int axis, double j) const {
  // The cubed period is so small that 65536 would leave few digits: 9000 at scale 10000 is 0.00576
  // counts, 24739012 with this factor but only 377 with 65536.
  return toCounts(j * (*this)[axis].scale * sampleTime * sampleTime * sampleTime * 4294967296.0,
                  axis, "jerk");
}

AxisTable readAxisTable(platform::dbase::Cursor& table) {
  AxisTable result;
  table.first();
  // Rewinds before throwing, so the cursor stands on its first row after a refused table too.
  auto fail = [&table](int axis, const std::string& what) {
    table.first();
    throw MotionError(axisNames[size_t(axis)] + " in MOTION.DBF: " + what);
  };
  auto real = [&](int axis, const char* field) {
    const double v = table.getDouble(field);
    if (!std::isfinite(v)) fail(axis, std::string("Invalid ") + field);
    return v;
  };
  auto small = [&](int axis, const char* field) {
    const int64_t v = table.getInt(field);
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
      fail(axis, std::string(field) + " out of range");
    return int16_t(v);
  };
  // Tables from before the jerk field was added are upgraded at start-up; until then their
  // jerk reads 0.
  const bool hasJerk = table.fieldIndex("JERK") >= 0;
  for (int axis = 1; axis <= 4; ++axis) {
    // Tested before the row is read: with three rows, axis 4 ends here instead of reading past the
    // end.
    if (table.eof()) {
      table.first();
      throw MotionError("MOTION.DBF holds fewer than four axis rows");
    }
    TaxisParm& p = result[axis];
    p.vel = real(axis, "VEL");
    p.acc = real(axis, "ACC");
    p.jerk = hasJerk ? real(axis, "JERK") : 0.0;
    p.hiLimit = real(axis, "HI_LIMIT");
    p.loLimit = real(axis, "LO_LIMIT");
    p.scale = real(axis, "SCALE");
    p.kp = small(axis, "KP");
    p.ki = small(axis, "KI");
    p.kd = small(axis, "KD");
    p.il = small(axis, "IL");
    p.kvff = small(axis, "KVFF");
    const int64_t maxError = table.getInt("MAX_ERROR");
    if (maxError < std::numeric_limits<int32_t>::min() ||
        maxError > std::numeric_limits<int32_t>::max())
      fail(axis, "MAX_ERROR out of range");
    p.maxError = int32_t(maxError);
    if (p.scale == 0) fail(axis, "SCALE is 0");
    if (p.acc == 0) fail(axis, "ACC is 0");
    table.next();
  }
  table.first();
  return result;
}

}  // namespace machine
