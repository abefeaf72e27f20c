/*
 * Checks the version texts, the About box and the table list against their exact wording. The
 * version and About tests take the number from versionNumber() itself, so they hold for whatever
 * usable version the build carries, as long as the program profile sets no fixed text. The table
 * list test makes two tables of its own on a fresh installation and looks for their lines.
 */
#include "machine/program/service_texts.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>

#include "machine/data/fresh_installation_test.h"
#include "platform/dataset/table.h"

namespace machine {
namespace {

TEST(FourPartVersion, PadsToFourNumbersAndRefusesOthers) {
  struct Case {
    const char* project;
    std::optional<std::string> expected;
  };
  // 65535 is the largest part accepted and 65536 the first refused; the other refusals are a fifth
  // part, no text at all, an empty part and a trailing letter.
  for (const Case& c : {Case{"0.1", "0.1.0.0"}, Case{"2.3.4.5", "2.3.4.5"}, Case{"7", "7.0.0.0"},
                        Case{"1.65535", "1.65535.0.0"}, Case{"1.65536", std::nullopt},
                        Case{"1.2.3.4.5", std::nullopt}, Case{"", std::nullopt},
                        Case{"1..2", std::nullopt}, Case{"1.2b", std::nullopt}}) {
    SCOPED_TRACE(c.project);
    EXPECT_EQ(fourPartVersion(c.project), c.expected);
  }
}

TEST(VersionText, FromTheBuildWithTwoLineFeeds) {
  const std::string number = versionNumber();
  ASSERT_FALSE(number.empty());
  EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 3);
  // Starting from other text shows that versionText replaces the string instead of appending to
  // it.
  std::string text = "before";
  versionText(text);
  EXPECT_EQ(text, "Version " + number + "\n\n");
}

TEST(AboutBox, VersionOnceAndTheOptions) {
  TmachineOptions o;
  o.hasLaser = true;
  o.noFinePitch = 0;
  o.hasGlue = false;
  o.hasConveyor = true;
  const AboutBox box = aboutBox(o);
  EXPECT_EQ(box.versionLabel, "Version: " + versionNumber());
  EXPECT_TRUE(box.laserAlign);
  EXPECT_TRUE(box.finePitchCamera);
  EXPECT_FALSE(box.glue);
  EXPECT_TRUE(box.conveyer);
  o.noFinePitch = 1;
  EXPECT_FALSE(aboutBox(o).finePitchCamera);
}

TEST(TableList, OneSortedLinePerTableComponent) {
  testing::FreshInstallation inst;
  platform::dataset::Table motion("frm_motion_config", "Table1");
  motion.setDatabaseName("system");
  motion.setTableName("Motion.DBF");
  motion.open();
  // This table is never opened, yet it must be listed, as Closed.
  platform::dataset::Table vision("vpForm", "Table1");
  vision.setDatabaseName("SYSTEM");
  vision.setTableName("FIDTYPES.DBF");
  vision.setTag(2);
  const std::vector<std::string> lines = tableListLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "frm_motion_config  system   Table1   Motion.DBF    0    Open"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "vpForm  SYSTEM   Table1   FIDTYPES.DBF    2    Closed"),
            lines.end());
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }));
}

}  // namespace
}  // namespace machine
