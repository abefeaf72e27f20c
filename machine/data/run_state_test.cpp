/*
 * Checks the run state's start-up values, then that setRunDefaults resets its own fields and
 * leaves the part number.
 */
#include "machine/data/run_state.h"

#include <gtest/gtest.h>

namespace machine {
namespace {

TEST(RunState, ProgramStartValues) {
  EXPECT_EQ(offsetRecordName, "CAMOFF");
  EXPECT_DOUBLE_EQ(ppData.travelHeight, -0.45);
  EXPECT_TRUE(ppData.nozzleOnHead.empty());

  // The fields to be reset start away from their defaults, so one that setRunDefaults missed would
  // fail below.
  Tpp pp;
  pp.nozzleOnHead = "03";
  pp.demoMode = pp.abortRun = pp.captureComponentImage = true;
  pp.fiducialErrorMode = 2;
  pp.placeAngle = pp.feederAngle = 90;
  pp.travelHeight = 0;
  pp.partNumber = std::string("R1");
  setRunDefaults(pp);
  EXPECT_TRUE(pp.nozzleOnHead.empty());
  EXPECT_FALSE(pp.demoMode || pp.abortRun || pp.captureComponentImage);
  EXPECT_EQ(pp.fiducialErrorMode, 0);
  EXPECT_EQ(pp.placeAngle, 0);
  EXPECT_EQ(pp.feederAngle, 0);
  EXPECT_DOUBLE_EQ(pp.travelHeight, -0.45);
  EXPECT_EQ(pp.partNumber, "R1");  // the rest is the run's to set
}

}  // namespace
}  // namespace machine
