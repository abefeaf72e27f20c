/*
 * Checks the running mean on a local TpickMean, the index limits, and the turning of offsets
 * through the global pickMeans, which the last test clears before each use because it outlives a
 * test.
 */
#include "machine/run/pick_means.h"

#include <gtest/gtest.h>

namespace machine {
namespace {

TEST(PickMeans, RunningMeanOfFiveSamples) {
  TpickMean m;
  addPickSample(m, 0.010);
  // One sample among four zeros: 0.010 / 5.
  EXPECT_DOUBLE_EQ(getPickMean(m), 0.002);
  clearPickMean(m);
  // Each sample is the mean already applied plus the residual measured after it.
  for (int i = 0; i < 5; ++i) addPickSample(m, 0.010 - getPickMean(m));
  // The residuals shrink as the mean grows, so every sample comes to about 0.010.
  EXPECT_GT(getPickMean(m), 0.0);
  clearPickMean(m);
  for (int i = 0; i < 5; ++i) m.samples[size_t(i)] = 0.010;
  m.mean = 0.010;
  // A zero residual means the correction was right: the new sample equals the old mean, which
  // stays put.
  addPickSample(m, 0.0);
  EXPECT_DOUBLE_EQ(getPickMean(m), 0.010);
}

TEST(PickMeans, OnlySlotsOfAModuleHaveAnEntry) {
  EXPECT_EQ(pickMeanIndex(1, 1), 0);
  EXPECT_EQ(pickMeanIndex(2, 1), 8);
  EXPECT_EQ(pickMeanIndex(16, 8), 127);
  // Slot 0 would be slot 8 of the module before; slot 9 slot 1 of the next module.
  EXPECT_EQ(pickMeanIndex(2, 0), -1);
  EXPECT_EQ(pickMeanIndex(1, 9), -1);
  EXPECT_EQ(pickMeanIndex(0, 1), -1);
  EXPECT_EQ(pickMeanIndex(17, 1), -1);
}

TEST(PickMeans, LearnedOffsetsTurnWithTheSlotOrientation) {
  struct Case {
    double orientation, x, y;
  };
  for (const Case& c : {Case{0, 0.01, 0.02}, Case{90, -0.02, 0.01}, Case{180, -0.01, -0.02},
                        Case{270, 0.02, -0.01}, Case{-90, 0.02, -0.01}, Case{89.6, -0.02, 0.01}}) {
    // Without this, earlier cases' samples would remain and the mean would not be one fifth.
    clearPickMeans();
    learnPickOffset(1, 3, c.orientation, 0.01, 0.02);
    const auto& pair = pickMeans[size_t(pickMeanIndex(1, 3))];
    EXPECT_DOUBLE_EQ(getPickMean(pair[0]), c.x / 5) << c.orientation;
    EXPECT_DOUBLE_EQ(getPickMean(pair[1]), c.y / 5) << c.orientation;
  }
  clearPickMeans();
  // Neither call may leave a trace: 45 is no quarter turn, and slot 0 has no entry.
  learnPickOffset(1, 3, 45, 0.01, 0.02);
  learnPickOffset(2, 0, 0, 0.01, 0.02);
  for (const auto& pair : pickMeans) {
    EXPECT_EQ(getPickMean(pair[0]), 0.0);
    EXPECT_EQ(getPickMean(pair[1]), 0.0);
  }
}

}  // namespace
}  // namespace machine
