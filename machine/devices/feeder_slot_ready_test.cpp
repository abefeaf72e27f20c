/*
 * Runs feederSlotReady against a simulated feeder line on a virtual clock, and checks its result,
 * the number of queries and the gaps between them. The fixture's reply override notes the tick of
 * each status query, then either fails it or leaves the answer to the simulated module. The
 * spacing state is a global that outlives a test, so the constructor resets it.
 */
#include "machine/devices/feeder_slot_ready.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/hw/scripted_operator.h"
#include "sim/feeder_line_device.h"

namespace {

using machine::feederSlotReady;

// The feeder line with module 1 (node index 0) on it; every status query is timed as it
// reaches the line.
class SlotReady : public ::testing::Test {
 protected:
  SlotReady() {
    clock.attach(device);
    device.addNode(0, 0xFF);
    EXPECT_EQ(net.openFeederPort(device.devicePath()), 0);
    device.setReplyOverride([this](const std::string& line) -> std::optional<std::string> {
      // Noted before `silent` is looked at, so failed queries count too.
      if (line.rfind("QS", 0) == 0) queries.push_back(clock.ticks());
      if (silent) return std::string();
      return std::nullopt;
    });
    machine::lastFeederQuery = 0;
  }
  // Detached first, because the members go in reverse order and `device` is destroyed before
  // `clock`.
  ~SlotReady() override { clock.detach(device); }

  int32_t ready(int32_t node, int32_t slot, bool offline = false, bool demo = false) {
    return feederSlotReady(net, clock, offline, demo, node, slot);
  }
  void expectSpaced() const {
    // The wait ends only when the difference exceeds 70, so 71 is the smallest gap.
    for (size_t i = 1; i < queries.size(); ++i)
      EXPECT_GE(queries[i] - queries[i - 1], 71u) << "query " << i;
  }

  platform::hw::VirtualClock base;
  sim::DeviceClock clock{base};
  sim::FeederLineDevice device{clock};
  platform::hw::ScriptedOperator ui;
  machine::FeederNetwork net{clock, ui};
  std::vector<uint32_t> queries;
  bool silent = false;
};

TEST_F(SlotReady, LaneBitsOfTheModule) {
  // 0xFB is every bit except bit 2. Slot 8 lies past the byte and is not ready even with all bits
  // set.
  struct Case {
    uint8_t lanes;
    int32_t slot;
    int32_t expected;
  } cases[] = {{0x04, 2, 0}, {0x00, 2, -1}, {0xFB, 2, -1}, {0x80, 7, 0}, {0xFF, 8, -1}};
  for (const Case& c : cases) {
    device.addNode(0, c.lanes);
    EXPECT_EQ(ready(0, c.slot), c.expected) << int(c.lanes) << " slot " << c.slot;
  }
  // One query for each case: "not ready" is an answer and is not retried, and slot 8 is rejected
  // only after the reply.
  EXPECT_EQ(queries.size(), std::size(cases));
  expectSpaced();
}

TEST_F(SlotReady, NoQueryForNodesOffTheNetworkOfflineOrInDemonstration) {
  EXPECT_EQ(ready(12, 0), 0);  // node 13, a stick feeder
  EXPECT_EQ(ready(40, 3), 0);  // a tray
  // With no lane ready a query would give -1, so the 0 below shows that the module was not asked.
  device.addNode(0, 0x00);
  EXPECT_EQ(ready(0, 0, /*offline=*/true), 0);
  EXPECT_EQ(ready(0, 0, false, /*demo=*/true), 0);
  EXPECT_TRUE(queries.empty());
  EXPECT_EQ(machine::lastFeederQuery, 0u);
}

TEST_F(SlotReady, FourFailedQueriesAreNotReadyAndSpaced) {
  silent = true;
  EXPECT_EQ(ready(0, 0), -1);
  ASSERT_EQ(queries.size(), 4u);
  expectSpaced();
  EXPECT_GE(machine::lastFeederQuery, queries.back());
}

TEST_F(SlotReady, ChecksOfDifferentSlotsBackToBackAreSpacedToo) {
  device.addNode(1, 0xFF);
  // Alternates between two modules, since the spacing holds for the whole line and not for each
  // node.
  for (int32_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(ready(0, slot), 0);
    EXPECT_EQ(ready(1, slot), 0);
  }
  EXPECT_EQ(queries.size(), 8u);
  expectSpaced();
}

TEST_F(SlotReady, AFailedQueryIsFollowedByASpacedRetryThatAnswers) {
  int failures = 2;
  // Takes the place of the fixture's override, so it has to note the queries itself.
  device.setReplyOverride([&](const std::string& line) -> std::optional<std::string> {
    if (line.rfind("QS", 0) == 0) queries.push_back(clock.ticks());
    if (failures-- > 0) return std::string();
    return std::nullopt;
  });
  EXPECT_EQ(ready(0, 5), 0);
  EXPECT_EQ(queries.size(), 3u);
  expectSpaced();
}

}  // namespace
