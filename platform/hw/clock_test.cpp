#include "platform/hw/clock.h"

#include <gtest/gtest.h>

using platform::hw::VirtualClock;

TEST(VirtualClock, SleepAndPollAdvanceTime) {
  VirtualClock clock(100, 500);
  EXPECT_EQ(clock.ticks(), 100u);
  clock.sleep(10000);
  EXPECT_EQ(clock.ticks(), 10100u);
  // A busy loop on a deadline ends: each poll moves time on.
  const uint32_t deadline = clock.ticks() + 3;
  int polls = 0;
  while (clock.ticks() < deadline) clock.poll(), ++polls;
  EXPECT_EQ(polls, 6);
}
