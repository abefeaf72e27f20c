#include "machine/data/simulated_truth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/installation.h"

namespace machine {
namespace {

// A new installation's machine is off its settings by amounts a calibration can see and an
// uncalibrated demonstration run can bear; the file reads back as written.
TEST(SimulatedTruth, NewInstallationSeedsAMachineOffItsSettingsAndReadsItBack) {
  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  const auto truth = readSimulatedTruth(simulatedTruthFile(inst.system()));
  ASSERT_TRUE(truth.has_value());
  const SimulatedTruth& t = *truth;
  const auto between = [](double v, double low, double high) {
    return std::fabs(v) >= low - 1e-9 && std::fabs(v) <= high + 1e-9;
  };
  EXPECT_TRUE(between(t.fiducialCamera.x - 1.5, 0.0001, 0.0002)) << t.fiducialCamera.x;
  EXPECT_TRUE(between(t.fiducialCamera.y - 0.5, 0.0001, 0.0002)) << t.fiducialCamera.y;
  EXPECT_TRUE(between(t.fiducialCamera.pixPerInchX - 500, 1.0, 2.0));
  EXPECT_TRUE(between(t.componentCamera.x - 8.0, 0.00005, 0.0001));
  EXPECT_TRUE(between(t.componentCamera.pixPerInchY - 1000, 2.0, 4.0));
  EXPECT_TRUE(between(t.fiducialCamera.rotation, 0.05, 0.1));
  EXPECT_NE(t.fiducialCamera.distortion, 0);
  // Homing finds the mark with the head where "SYSFIDUCIAL" says.
  EXPECT_NEAR(t.systemFiducialX + t.fiducialCamera.x, 11.0, 1e-6);
  EXPECT_NEAR(t.systemFiducialY + t.fiducialCamera.y, 11.0, 1e-6);
  ASSERT_EQ(t.nozzles.size(), 10u);
  EXPECT_EQ(t.nozzles[0].id, "01");
  for (const auto& n : t.nozzles) EXPECT_TRUE(between(n.scanHeight + 0.35, 0.002, 0.006));
  ASSERT_EQ(t.partOffsets.size(), 16u);
  for (const auto& o : t.partOffsets) EXPECT_TRUE(between(std::hypot(o.dx, o.dy), 0.001, 0.003));

  // Written again and read, the same machine (to the file's six decimals).
  const auto copy = inst.home() / "copy.ini";
  writeSimulatedTruth(copy, t);
  const auto back = readSimulatedTruth(copy);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->seed, t.seed);
  EXPECT_NEAR(back->componentCamera.pixPerInchX, t.componentCamera.pixPerInchX, 1e-6);
  EXPECT_NEAR(back->nozzles[9].scanHeight, t.nozzles[9].scanHeight, 1e-6);
  EXPECT_NEAR(back->partOffsets[15].dy, t.partOffsets[15].dy, 1e-6);
  EXPECT_NEAR(back->targetDx, t.targetDx, 1e-6);
}

TEST(SimulatedTruth, MissingFileIsNoneAndABadLineIsAnError) {
  testing::FreshInstallation inst;
  EXPECT_FALSE(readSimulatedTruth(inst.home() / "none.ini").has_value());
  struct Case {
    const char* text;
  };
  for (const Case c : {Case{"fiducial camera = 1 2 3\n"}, Case{"what = 1\n"},
                       Case{"runout = 0 0\n"},  // no cameras
                       Case{"fiducial camera = 1 1 0 500 0 0\ncomponent camera = 1 1 1 1 0 0\n"},
                       Case{"no equals sign\n"}}) {
    const auto file = inst.home() / "bad.ini";
    std::ofstream(file) << c.text;
    EXPECT_THROW(readSimulatedTruth(file), InstallationError) << c.text;
  }
}

}  // namespace
}  // namespace machine
