#include "sim/glue_dispenser.h"

#include <gtest/gtest.h>

#include "sim/machine.h"

namespace sim {
namespace {

TEST(GlueDispenser, LogsADotWhereTheNeedleStandsWhilePressureIsOn) {
  platform::hw::VirtualClock clock{1000, 0};
  Machine m{clock};
  m.glueDispenser().setNeedleOffset({1.0, -1.0});
  m.motionBoard().placeAxis(1, 0);
  m.ioCard().writeByte(3, 0x89);  // A and B outputs
  m.ioCard().writeByte(1, 0x10);  // glue vacuum: no dot
  EXPECT_TRUE(m.glueDispenser().dots().empty());
  m.ioCard().writeByte(1, 0x08);  // pressure on
  clock.sleep(40);
  m.ioCard().writeByte(1, 0x18);  // still on (vacuum back): the same dot
  clock.sleep(10);
  m.ioCard().writeByte(1, 0x10);  // off
  const auto dots = m.glueDispenser().dots();
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_NEAR(dots[0].position.x, -1.0, 1e-9);  // the head at 0: the needle at -offset
  EXPECT_NEAR(dots[0].position.y, 1.0, 1e-9);
  EXPECT_EQ(dots[0].startMs, 1000u);
  EXPECT_EQ(dots[0].durationMs, 50u);
  m.glueDispenser().clear();
  EXPECT_TRUE(m.glueDispenser().dots().empty());
}

}  // namespace
}  // namespace sim
