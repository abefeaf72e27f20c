/*
 * Checks how configuration text becomes a `MachineConfig` and which error a malformed text raises.
 * Two table-driven tests hand strings straight to `parseMachineIni`, one for accepted and one for
 * refused texts. Two more go through `readMachineIni`, to cover a missing path, a folder and a
 * file that is really written.
 */
#include "machine/data/machine_ini.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace machine {
namespace {

struct Case {
  const char* text;
  bool offline;
  bool laser, finePitch, glue, conveyor;
};

TEST(MachineIni, ModesAndOptionBits) {
  // 85 is 1 + 4 + 16 + 64, so it sets bits 0, 2, 4 and 6 and declares all four devices; -1 has
  // every bit set and does the same. In the last row the cut after 20 characters leaves 5, which
  // is 1 + 4: laser and camera.
  const Case cases[] = {
      {"SYSTEM\n85\n", false, true, true, true, true},
      {"OFFLINE\r\n85\r\n", true, true, true, true, true},
      {"SYSTEM\n0\n", false, false, false, false, false},
      {"SYSTEM\n2\n", false, false, false, false, false},  // odd bits mean nothing
      {"SYSTEM\n1", false, true, false, false, false},     // no final line break
      {"SYSTEM\n4\n", false, false, true, false, false},
      {"SYSTEM\n16\n", false, false, false, true, false},
      {"SYSTEM\n64\n", false, false, false, false, true},
      {"SYSTEM\n341\n", false, true, true, true, true},  // 256 + 85: higher bits ignored
      {"SYSTEM\n -1 \n", false, true, true, true, true},
      {"OFFLINE\n00000000000000000005junk\n", true, true, true, false,
       false},  // 20 characters read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MachineConfig m = parseMachineIni(c.text);
    EXPECT_EQ(m.offlineMode, c.offline);
    EXPECT_EQ(m.machineOptions.hasLaser, c.laser);
    // The option is stored inverted, so an installed camera reads as 0 here while
    // `componentCamera` becomes 1.
    EXPECT_EQ(m.machineOptions.noFinePitch, c.finePitch ? 0 : 1);
    EXPECT_EQ(m.machineOptions.hasGlue, c.glue);
    EXPECT_EQ(m.machineOptions.hasConveyor, c.conveyor);
    EXPECT_EQ(m.fiducialCamera, 0);
    EXPECT_EQ(m.componentCamera, c.finePitch ? 1 : 0);
  }
}

TEST(MachineIni, FormatErrors) {
  struct Bad {
    const char* text;
    MachineIniError::Kind kind;
  };
  // Blanks around the number are accepted, as " -1 " shows above, but not inside it. 99999999999
  // is all digits and fails because it exceeds 32 bits.
  const Bad cases[] = {
      {"system\n85\n", MachineIniError::Kind::BadMode},
      {" SYSTEM\n85\n", MachineIniError::Kind::BadMode},
      {"SYSTEM \n85\n", MachineIniError::Kind::BadMode},
      {"SYSTEMSYSTEMSYSTEMSYSTEM\n85\n", MachineIniError::Kind::BadMode},
      {"", MachineIniError::Kind::BadMode},
      {"SYSTEM", MachineIniError::Kind::BadOptions},
      {"SYSTEM\n", MachineIniError::Kind::BadOptions},
      {"SYSTEM\n\n", MachineIniError::Kind::BadOptions},
      {"SYSTEM\nabc\n", MachineIniError::Kind::BadOptions},
      {"SYSTEM\n8 5\n", MachineIniError::Kind::BadOptions},
      {"SYSTEM\n$55\n", MachineIniError::Kind::BadOptions},
      {"SYSTEM\n99999999999\n", MachineIniError::Kind::BadOptions},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseMachineIni(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const MachineIniError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      std::string what = e.what();
      if (c.kind == MachineIniError::Kind::BadMode) {
        EXPECT_EQ(what, "Error: Machine ID File format error");
      } else {
        // Searching backwards from position 0 can match only at the start, so this tests a prefix;
        // the line break in it requires the detail to follow on a line of its own.
        EXPECT_EQ(what.rfind("Error: Machine ID File format error\n", 0), 0u) << what;
      }
    }
  }
}

TEST(MachineIni, MissingFile) {
  auto dir = std::filesystem::temp_directory_path();
  try {
    readMachineIni(dir / "no-such-machine.ini");
    ADD_FAILURE() << "accepted";
  } catch (const MachineIniError& e) {
    EXPECT_EQ(e.kind(), MachineIniError::Kind::Missing);
    EXPECT_STREQ(e.what(), "Error: Can not find Machine ID File");
  }
  EXPECT_THROW(readMachineIni(dir), MachineIniError);  // a folder is no file
}

TEST(MachineIni, ReadsTheFile) {
  auto file =
      std::filesystem::temp_directory_path() / ("machine_ini_test_" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read back.
  std::ofstream(file) << "OFFLINE\n5\n";
  MachineConfig m = readMachineIni(file);
  std::filesystem::remove(file);
  EXPECT_TRUE(m.offlineMode);
  EXPECT_TRUE(m.machineOptions.hasLaser);
  EXPECT_EQ(m.componentCamera, 1);
}

}  // namespace
}  // namespace machine
