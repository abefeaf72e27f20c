#include "machine/data/simulated_truth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  EXPECT_NEAR(back->targetX, t.targetX, 1e-6);
  EXPECT_NEAR(back->nozzles[3].laserCentre, t.nozzles[3].laserCentre, 1e-6);
  EXPECT_NEAR(back->referenceMarkY, t.referenceMarkY, 1e-6);
}

// Every new installation draws a machine of its own, from a seed the file names.
TEST(SimulatedTruth, NewInstallationsDrawTheirOwnMachine) {
  std::vector<SimulatedTruth> drawn;
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path home = testing::makeTempFolder();
    const Installation inst = createNewInstallation(home);
    const auto t = readSimulatedTruth(simulatedTruthFile(inst.systemFolder()));
    std::filesystem::remove_all(home);
    ASSERT_TRUE(t.has_value());
    const SimulatedTruth again = seedSimulatedTruth(t->seed);
    EXPECT_NEAR(t->fiducialCamera.x, again.fiducialCamera.x, 1e-6);
    EXPECT_NEAR(t->componentCamera.pixPerInchY, again.componentCamera.pixPerInchY, 1e-6);
    drawn.push_back(*t);
  }
  EXPECT_NE(drawn[0].seed, drawn[1].seed);
}

// A file written before the machine kept its own positions gave them off the default
// settings: read, they are the same places, whatever the settings hold now.
TEST(SimulatedTruth, OlderFileIsReadAgainstTheDefaultSettings) {
  testing::FreshInstallation inst;
  const auto file = inst.home() / "older.ini";
  std::ofstream(file) << "seed = 7\n"
                         "fiducial camera = 1.5 0.5 500 500 0 0\n"
                         "component camera = 8 -3 1000 1000 0 0\n"
                         "target offset = 0.003 -0.004\n"
                         "nozzle 02 = 0.001 -0.002 -0.345\n";
  const auto t = readSimulatedTruth(file);
  ASSERT_TRUE(t.has_value());
  // The defaults: target at (-2, 0), dot plate at (-3, -1), nozzle 02's pocket at (-2.375,
  // 3.375, -1.3) with beam centre 0, the reference mark's pixel (320, 440).
  EXPECT_NEAR(t->targetX, -1.997, 1e-9);
  EXPECT_NEAR(t->targetY, -0.004, 1e-9);
  EXPECT_NEAR(t->dotPlateX, -2.997, 1e-9);
  ASSERT_EQ(t->nozzles.size(), 1u);
  EXPECT_NEAR(t->nozzles[0].pocketX, -2.374, 1e-9);
  EXPECT_NEAR(t->nozzles[0].pocketY, 3.373, 1e-9);
  EXPECT_NEAR(t->nozzles[0].pocketZ, -1.3, 1e-9);
  EXPECT_NEAR(t->nozzles[0].scanHeight, -0.345, 1e-9);
  EXPECT_NEAR(t->nozzles[0].laserCentre, 0.0, 1e-9);
  EXPECT_NEAR(t->referenceMarkX, 0.0, 1e-9);
  EXPECT_NEAR(t->referenceMarkY, 0.2, 1e-9);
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

// A file may be edited to give the simulated machine another geometry, but not one no machine
// can have: such a value is refused, naming its line; a camera turned 3 degrees either way, as
// mounts are, is a machine.
TEST(SimulatedTruth, ValuesNoMachineCanHaveAreRefusedNamingTheirLine) {
  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  const auto file = simulatedTruthFile(inst.system());
  std::ifstream in(file);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NO_THROW(readSimulatedTruth(file));
  struct Case {
    const char* line;   // appended: a later line of a key replaces the earlier one's values
    const char* value;  // what the refusal names, or none: a machine
  };
  const Case cases[] = {{"fiducial camera = 1.5 0.5 500 500 45 0", "45 degrees"},
                        {"fiducial camera = 1.5 0.5 5 500 0 0", "5 pixels per inch"},
                        {"component camera = 8 -3 1000 1000 0 0.4", "0.4"},
                        {"fiducial camera = 30 0.5 500 500 0 0", "30 in"},
                        {"runout = 0.5 0", "0.5 in"},
                        {"nozzle 01 = -2.375 3.5 -1.3 2 0", "2 in"},
                        {"part offset = 0 -0.3", "-0.3 in"},
                        {"target = 40 0", "40 in"},
                        {"reference mark = 0 0.5", "0.5 in"},
                        {"component camera = 8 -3 1000 1000 -3 0", nullptr},
                        {"component camera = 8 -3 1000 1000 3 0", nullptr},
                        {"fiducial camera = 1.5 0.5 510 490 -3 0.002", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(file) << good << c.line << "\n";
    if (!c.value) {
      EXPECT_NO_THROW(readSimulatedTruth(file));
      continue;
    }
    try {
      readSimulatedTruth(file);
      ADD_FAILURE() << "read as a machine";
    } catch (const InstallationError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(std::string("\n") + c.line + "\n"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string(" ") + c.value + " "), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace machine
