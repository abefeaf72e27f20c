/*
 * Checks the XY planning arithmetic on its own, then runs whole moves on the simulated machine.
 * The planning tests call planXY and peakVelocityFactor with made-up axis values. The move tests
 * share a fixture that starts the rig with the head at the origin, and they compare positions,
 * elapsed machine time and error texts. Where a move has to fail, they also let machine time pass
 * afterwards to show that the axes stay still.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "machine/motion/motion.h"
#include "machine/motion/motion_test_rig.h"

namespace {

using machine::MotionError;
using machine::TaxisParm;
using machine::XYPlan;

TaxisParm axisParm(double vel, double acc, double jerk) {
  TaxisParm p;
  p.vel = vel;
  p.acc = acc;
  p.jerk = jerk;
  return p;
}

// X and Y have different table values, so a ratio applied to the wrong axis would show. For 3 and
// 0.1 the plain ratio of 0.033 is raised to 0.05.
TEST(PlanXY, ShortAxisScaledNeverBelowFivePercent) {
  const TaxisParm x = axisParm(20, 200, 9000), y = axisParm(10, 100, 8000);
  struct Case {
    double dx, dy;
    double rx, ry;
  };
  const Case cases[] = {
      {0, 0, 0, 0},    {0, 2, 0, 1},      {2, 0, 1, 0},      {1, 4, 0.25, 1},
      {4, 1, 1, 0.25}, {3, 0.1, 1, 0.05}, {0.1, 3, 0.05, 1}, {2.5, 2.5, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    const XYPlan p = machine::planXY(x, y, c.dx, c.dy);
    EXPECT_EQ(p, (XYPlan{20 * c.rx, 10 * c.ry, 200 * c.rx, 100 * c.ry, 9000 * c.rx, 8000 * c.ry}));
  }
}

// Full speed needs 10 * (100 / 9000 + 10 / 100), about 1.11 inches: 0.5 stays below it and 2 is
// beyond it.
TEST(PeakVelocityFactor, ShortMovesDoNotReachFullSpeed) {
  const TaxisParm p = axisParm(10, 100, 9000);
  const double short05 = machine::peakVelocityFactor(p, 0.5);
  const double rampTime = 100.0 / 9000;
  const double peak = (-100 * rampTime + 100 * std::sqrt(rampTime * rampTime + 4 * 0.5 / 100)) / 2;
  EXPECT_DOUBLE_EQ(short05, peak / 10);
  EXPECT_LT(short05, 1);
  EXPECT_DOUBLE_EQ(machine::peakVelocityFactor(p, 2), 1);
  EXPECT_DOUBLE_EQ(machine::peakVelocityFactor(p, 0), 0);
  // No division by a zero jerk: taken as unlimited jerk.
  const double noJerk = machine::peakVelocityFactor(axisParm(10, 100, 0), 0.5);
  EXPECT_TRUE(std::isfinite(noJerk));
  // Without the jerk term the peak is sqrt(acc * d), here sqrt(50) or about 7.07, which makes the
  // factor about 0.707.
  EXPECT_DOUBLE_EQ(noJerk, std::sqrt(100 * 0.5) / 10);
}

// Googletest builds a new fixture for each test, so clock, tables and axis positions do not carry
// over from one to the next.
struct SCurveMoves : ::testing::Test, machine::testing::MotionRig {
  void SetUp() override { start(); }
};

TEST_F(SCurveMoves, XYMovesEndOnTheirTargets) {
  // Each move begins where the last one ended. The second leaves Y alone, and the fourth asks X
  // for 0.0001 inch, which is under the travel threshold: X stays put and is still within the
  // tolerance.
  const double targets[][2] = {{3.0, -2.0}, {3.4, -2.0}, {-1.25, 6.5}, {-1.2499, 6.5}, {0, 0}};
  for (const auto& t : targets) {
    SCOPED_TRACE(testing::Message() << t[0] << ", " << t[1]);
    motion.Move_XY(8000, t[0], t[1], 1);
    EXPECT_NEAR(read(1), t[0], 1.0 / 8000);
    EXPECT_NEAR(read(2), t[1], 1.0 / 8000);
  }
  motion.Move_XY(8000, 4, 4, 2);
  EXPECT_NEAR(read(1), 4, 1.0 / 8000);
  EXPECT_NEAR(read(2), 4, 1.0 / 8000);
}

TEST_F(SCurveMoves, ATinyXDistanceStartsYOnly) {
  motion.Move_XY(8000, 0.0001, 2, 1);
  // Exactly 0, not merely near it: X was never given a move.
  EXPECT_DOUBLE_EQ(read(1), 0);
  EXPECT_NEAR(read(2), 2, 1.0 / 8000);
}

TEST_F(SCurveMoves, DivisorSlowsXYOnly) {
  auto duration = [&](double divisor, double x) {
    const uint32_t t0 = clock.ticks();
    motion.Move_XY(20000, x, 0, divisor);
    return clock.ticks() - t0;
  };
  // The calls run 0 to 6, back to 0, and to 6 again, so all three times are for the same distance.
  const uint32_t full = duration(1, 6);
  const uint32_t half = duration(2, 0);
  // A profile that reaches its speed takes d / v + v / a + a / j. Dividing v, a and j by 2 doubles
  // only the first term, so the time grows by less than double.
  EXPECT_GT(half, full * 3 / 2);
  // A divisor below 1 leaves the plan as it is (no factor either).
  const uint32_t below = duration(0.5, 6);
  EXPECT_NEAR(double(below), double(full), full * 0.1);
}

TEST_F(SCurveMoves, XYZTMovesEndOnTheirTargets) {
  motion.Move_XYZT(1, 8000, 2, 3, -0.7, 5, 50, 90, 360, 3600, 1);
  EXPECT_NEAR(read(1), 2, 1.0 / 8000);
  EXPECT_NEAR(read(2), 3, 1.0 / 8000);
  EXPECT_NEAR(read(3), -0.7, 1.0 / 16000);
  EXPECT_NEAR(read(4), 90, 1.0 / 100);
  // xyFlag 0 and no Z velocity: T only; with no Z acceleration the Z target is not tested.
  motion.Move_XYZT(0, 8000, 9, 9, -5, 0, 0, -45, 360, 3600, 1);
  EXPECT_NEAR(read(1), 2, 1.0 / 8000);
  EXPECT_NEAR(read(2), 3, 1.0 / 8000);
  EXPECT_NEAR(read(3), -0.7, 1.0 / 16000);
  EXPECT_NEAR(read(4), -45, 1.0 / 100);
}

TEST_F(SCurveMoves, DoorOpenedMidMoveStopsTheAxesLiftsZAndRaises) {
  motion.moveZTo(-0.6);
  // The door signal changes at the next move the card counts, which puts the opening inside the
  // Move_XY below.
  sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, sim.ioCard().moves() + 1, false);
  EXPECT_THROW(motion.Move_XY(8000, 10, 10, 1), machine::DoorError);
  EXPECT_NEAR(read(3), 0, 1.0 / 16000);
  EXPECT_LT(read(1), 9.9);
  // Time to come to rest; the two seconds after it must then show no motion at all.
  idle(500);
  const double x = physical(1), y = physical(2);
  idle(2000);
  EXPECT_DOUBLE_EQ(physical(1), x);
  EXPECT_DOUBLE_EQ(physical(2), y);
}

TEST_F(SCurveMoves, AnAxisThatMustMoveWithoutAUsableJerkIsAnErrorAndNothingMoves) {
  struct Case {
    int axis;
    double jerk;
    double x, y;
    const char* message;
  };
  // In the third case X alone would be fine, yet it must not start because Y is refused. In the
  // fourth the jerk is above 0 but too small to give a usable count.
  const Case cases[] = {
      {1, 0, 3, 0, "X Axis: the jerk of the move is too small for the motion board"},
      {2, 0, 0, 2, "Y Axis: the jerk of the move is too small for the motion board"},
      {2, 0, 3, 2, "Y Axis: the jerk of the move is too small for the motion board"},
      {1, 1e-6, 3, 0, "X Axis: the jerk of the move is too small for the motion board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const double jerk = motion.axisTable()[c.axis].jerk;
    motion.axisTable()[c.axis].jerk = c.jerk;
    try {
      motion.Move_XY(8000, c.x, c.y, 1);
      ADD_FAILURE() << "the move reported success";
    } catch (const MotionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    idle(1000);
    EXPECT_DOUBLE_EQ(physical(1), 0);
    EXPECT_DOUBLE_EQ(physical(2), 0);
    // Put back so that the next case fails only for its own axis.
    motion.axisTable()[c.axis].jerk = jerk;
  }
  // An axis that stays where it is needs no jerk.
  motion.axisTable()[2].jerk = 0;
  motion.Move_XY(8000, 3, 0, 1);
  EXPECT_NEAR(read(1), 3, 1.0 / 8000);
}

TEST_F(SCurveMoves, TimeOutNamesTheFirstAxisNotDoneAndStopsEverything) {
  struct Case {
    int xyFlag;
    double x, z, zv, t, tv;
    const char* message;
  };
  // 50 ms is far too short for each: Z needs at least 1.5 s for 1.5 inches at 1, and T 70 s for
  // 700 degrees at 10.
  const Case cases[] = {
      {1, 10, 0, 0, 0, 0, "Move_XY timeout error on X axis"},
      {0, 0, -1.5, 1, 0, 0, "Move_XY timeout error on Z1 axis"},
      {0, 0, 0, 0, 700, 10, "Move_XY timeout error on T1 axis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // Y is sent to where it already stands, so it counts as done and cannot be the axis named.
      motion.Move_XYZT(c.xyFlag, 50, c.x, read(2), c.z, c.zv, 10, c.t, c.tv, 100, 1);
      ADD_FAILURE() << "no error";
    } catch (const MotionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    idle(500);
    const double before[4] = {physical(1), physical(2), physical(3), physical(4)};
    idle(2000);
    for (int a = 1; a <= 4; ++a) EXPECT_DOUBLE_EQ(physical(a), before[a - 1]) << "axis " << a;
  }
  try {
    // X has no distance here, which leaves Y as the first axis not done.
    motion.Move_XY(20, read(1), read(2) + 5, 1);
    ADD_FAILURE() << "no error";
  } catch (const MotionError& e) {
    EXPECT_STREQ(e.what(), "Move_XY timeout error on Y axis");
  }
}

}  // namespace
