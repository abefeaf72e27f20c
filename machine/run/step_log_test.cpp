/*
 * Checks the step log's arithmetic, its limits, its switch and the file it writes. Three of the
 * tests use a log of their own; the switch test works on the shared stepLog, recordTiming and
 * clock, and leaves the log empty, the switch off and the clock unset.
 */
#include "machine/run/step_log.h"

#include <gtest/gtest.h>

#include "machine/data/fresh_installation_test.h"
#include "platform/hw/clock.h"

namespace machine {
namespace {

TEST(StepLog, ThreeStepsGiveTheirTimesAndIntervals) {
  StepLog log;
  log.log("A", 1000);
  log.log("B", 1015);
  log.log("C", 1045);
  EXPECT_EQ(timingFileText(log), "A,0, 0\nB,15,15\nC,45,30\n");
  const auto rows = timingRows(log);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].time, "0");
  EXPECT_EQ(rows[0].interval, "");
  EXPECT_EQ(rows[2].time, "45");
  EXPECT_EQ(rows[2].interval, "30");
}

TEST(StepLog, HoldsSixHundredEntriesOfFiftyCharacters) {
  StepLog log;
  // Step 0 makes 6 + 60 = 66 characters, so the cut to 50 shows; i doubles as the tick, so the
  // last tick kept tells which steps were dropped.
  for (int i = 0; i < 700; ++i) log.log("step " + std::to_string(i) + std::string(60, 'x'), i);
  EXPECT_EQ(log.count(), 600u);
  const auto e = log.entries();
  ASSERT_EQ(e.size(), 600u);
  EXPECT_EQ(e.back().ticks, 599u);
  EXPECT_EQ(e.front().name.size(), 50u);
  log.clear();
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(timingFileText(log), "");
}

TEST(StepLog, RecordsOnlyWhileTimingIsOn) {
  platform::hw::VirtualClock clock{500, 0};
  setStepLogClock(&clock);
  clearStepLog();
  recordTiming = false;
  logStep("dropped");
  recordTiming = true;
  logStep("kept");
  recordTiming = false;
  // The clock is a local, so the global pointer to it must go before the test returns.
  setStepLogClock(nullptr);
  const auto e = stepLog.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].name, "kept");
  EXPECT_EQ(e[0].ticks, 500u);
  clearStepLog();
}

TEST(StepLog, TimingFileIsRewritten) {
  const auto folder = testing::makeTempFolder();
  StepLog log;
  log.log("A", 10);
  log.log("B", 12);
  writeTimingFile(folder, log);
  log.clear();
  writeTimingFile(folder, log);  // an empty log empties the file
  EXPECT_EQ(testing::readFileBytes(folder / kTimingFileName), "");
  log.log("C", 3);
  writeTimingFile(folder, log);
  EXPECT_EQ(testing::readFileBytes(folder / kTimingFileName), "C,0, 0\n");
  // A missing folder is not created, so the file cannot be opened and the error is thrown.
  EXPECT_THROW(writeTimingFile(folder / "missing", log), std::filesystem::filesystem_error);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace machine
