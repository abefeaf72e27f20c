/*
 * Checks the unit conversions on tables built in memory, then the reader on a real MOTION.DBF in a
 * temporary folder. The file tests reach that folder through the "system" alias, which the fixture
 * sets before each test and removes afterwards. Faults are written through one cursor and read
 * back through a new one, and the exact error text is compared because it must name the right axis
 * and field.
 */
#include "machine/motion/axis_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "machine/motion/motion_test_rig.h"
#include "platform/dbase/engine_services.h"

namespace {

using machine::AxisTable;
using machine::MotionError;

// Only the scale is filled in, as the conversions use no other field.
AxisTable tableWithScale(double scale) {
  AxisTable t;
  for (int axis = 1; axis <= 4; ++axis) t[axis].scale = scale;
  return t;
}

TEST(AxisConversions, BoardUnitsFromMachineUnits) {
  const AxisTable t = tableWithScale(10000);
  EXPECT_EQ(t.posToCounts(1, 0.5), 5000);
  EXPECT_EQ(t.velToCounts(1, 1.0), 262144);
  EXPECT_EQ(t.accToCounts(1, 100.0), 10486);  // from 10485.76
  const double jerk = 9000.0 * 10000 * std::pow(0.0004, 3) * 4294967296.0;
  EXPECT_EQ(t.jerkToCounts(1, 9000.0), int32_t(std::nearbyint(jerk)));
  // Guards the example itself: at 2^31 or more the conversion would throw instead of returning a
  // value.
  EXPECT_LT(jerk, 2147483648.0);
}

TEST(AxisConversions, HalvesRoundToEven) {
  // With scale 1 the counts equal the input, so only the rounding shows: 2.5 gives 2, where
  // rounding halves away from zero would give 3.
  const AxisTable t = tableWithScale(1);
  EXPECT_EQ(t.posToCounts(2, 2.5), 2);
  EXPECT_EQ(t.posToCounts(2, 3.5), 4);
  EXPECT_EQ(t.posToCounts(2, -2.5), -2);
}

TEST(AxisConversions, ValuesTheBoardCannotTakeAreRefused) {
  const AxisTable t = tableWithScale(8000);
  // The finite case, 1e6 in at scale 8000, is 8e9 counts, beyond the 32-bit limit of 2147483647.
  const double cases[] = {std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 1e6};
  for (double v : cases) {
    SCOPED_TRACE(v);
    EXPECT_THROW(t.posToCounts(1, v), MotionError);
    EXPECT_THROW(t.velToCounts(1, v * 1e6), MotionError);
  }
  // A zero divisor upstream becomes an infinite velocity here.
  EXPECT_THROW(t.velToCounts(3, 10.0 / 0.0), MotionError);
}

struct AxisTableFile : ::testing::Test {
  platform::dbase::testing::TestFolder folder;
  void SetUp() override {
    machine::testing::createSystemTable(folder.path(), "MOTION.DBF");
    platform::dbase::setAlias("system", folder.path());
  }
  void TearDown() override { platform::dbase::removeAlias("system"); }
  std::unique_ptr<platform::dbase::Cursor> open() {
    return platform::dbase::openDbaseTable("system", "Motion.DBF", "", "");
  }
  void setField(int row, const char* field, double value) {
    auto t = open();
    // Rows count from 1 and a new cursor starts on the first, so row 2, the Y axis, takes one
    // step.
    for (int i = 1; i < row; ++i) t->next();
    t->edit();
    t->setDouble(field, value);
    t->post();
  }
};

TEST_F(AxisTableFile, ReadsFourAxesInPhysicalOrder) {
  auto t = open();
  const AxisTable axes = machine::readAxisTable(*t);
  EXPECT_DOUBLE_EQ(axes[1].vel, 20);
  EXPECT_DOUBLE_EQ(axes[1].hiLimit, 12.4);
  EXPECT_DOUBLE_EQ(axes[2].loLimit, -8.0);
  EXPECT_DOUBLE_EQ(axes[3].scale, 16000);
  EXPECT_DOUBLE_EQ(axes[4].acc, 3600);
  EXPECT_DOUBLE_EQ(axes[4].jerk, 9000);
  EXPECT_EQ(axes[1].kp, 200);
  EXPECT_EQ(axes[2].kd, 1000);
  EXPECT_EQ(axes[3].maxError, 2000);
  // Four rows were stepped through, so this holds only if the reader rewinds the cursor.
  EXPECT_EQ(t->recordNumber(), 1u);
}

TEST_F(AxisTableFile, FaultyTablesAreClearErrors) {
  struct Case {
    const char* field;
    int row;
    double value;
    const char* message;
  };
  // 40000 is refused because filter values must fit 16 bits, at most 32767.
  const Case cases[] = {
      {"SCALE", 2, 0, "Y Axis in MOTION.DBF: SCALE is 0"},
      {"ACC", 3, 0, "Z Axis in MOTION.DBF: ACC is 0"},
      {"KP", 1, 40000, "X Axis in MOTION.DBF: KP out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new folder per case keeps the faults apart: rows are read in order, so a Y scale of 0 left
    // from the first case would hide the Z fault of the second.
    platform::dbase::testing::TestFolder fresh;
    machine::testing::createSystemTable(fresh.path(), "MOTION.DBF");
    platform::dbase::setAlias("system", fresh.path());
    setField(c.row, c.field, c.value);
    auto t = open();
    try {
      machine::readAxisTable(*t);
      ADD_FAILURE() << "no error";
    } catch (const MotionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(AxisTableFile, FewerThanFourRows) {
  {
    // The inner block closes this cursor before the table is opened again for reading.
    auto t = open();
    t->last();
    t->deleteRecord();
  }
  auto t = open();
  try {
    machine::readAxisTable(*t);
    ADD_FAILURE() << "no error";
  } catch (const MotionError& e) {
    EXPECT_STREQ(e.what(), "MOTION.DBF holds fewer than four axis rows");
  }
}

}  // namespace
