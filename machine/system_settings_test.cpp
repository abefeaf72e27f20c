/*
 * Checks the system settings: the texts shown for laser codes, the views found by tag or page, and
 * the handling of missing rows. The first two tests are plain lookups. The last one works on a
 * fresh installation and runs from deleting a row through choosing and editing it to reading other
 * keys, so its steps depend on their order.
 */
#include "machine/system_settings.h"

#include <gtest/gtest.h>

#include "platform/dbase/engine_services.h"

#include "machine/fresh_installation_test.h"

namespace machine {
namespace {

TEST(SystemSettingsTexts, LaserType) {
  EXPECT_EQ(laserTypeText("LP"), "Low Profile Laser");
  EXPECT_EQ(laserTypeText("HD"), "High Density Laser");
  EXPECT_EQ(laserTypeText("XX"), "");
  EXPECT_EQ(laserTypeText(""), "");
  EXPECT_EQ(laserTypeValue("Low Profile Laser"), "LP");
  EXPECT_EQ(laserTypeValue("High Density Laser"), "HD");
  // The match is exact: neither a different case nor the code itself is accepted as a text.
  EXPECT_EQ(laserTypeValue("low profile laser"), "");
  EXPECT_EQ(laserTypeValue("LP"), "");
}

TEST(SystemSettingsChoice, TagsAndPages) {
  struct Case {
    int tag;
    const char* key;
    bool read;
  };
  for (const Case& c :
       {Case{1, "CAMOFF", false}, Case{7, "TRASHCORD", true}, Case{13, "CAM2COORDS", true},
        Case{100, "LASERSET", false}, Case{101, "HEADHGT", true}, Case{160, "GLUESET", false}}) {
    const SettingView* v = settingForTag(c.tag);
    ASSERT_NE(v, nullptr) << c.tag;
    EXPECT_STREQ(v->key, c.key);
    EXPECT_EQ(v->read, c.read) << c.key;
  }
  // An unknown tag gives null, so a caller must check the result before using it.
  EXPECT_EQ(settingForTag(3), nullptr);
  EXPECT_TRUE(settingForTag(100)->combo);
  EXPECT_STREQ(settingForTag(160)->labels[3], "HeadSpeed");
  EXPECT_EQ(settingTagOfPage(3), 12);  // the laser page shows the laser angle
  EXPECT_EQ(settingTagOfPage(1), 1);
  EXPECT_EQ(settingTagOfPage(2), 0);
}

TEST(SystemSettingsTables, ChoosingAMissingKeyAppendsIt) {
  testing::FreshInstallation inst;
  SystemSettingsTables s;
  s.open();
  {
    auto t = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    // The row may be absent already; either way chooseSetting then meets a missing key.
    if (t->findKey(std::string("LASERSET"))) t->deleteRecord();
  }
  // The row was deleted through another table, so Table1 is refreshed before the choice.
  s.Table1.refresh();
  const SettingView* v = s.chooseSetting(100);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(s.Table1.fieldByName("ID").asString(), "LASERSET");
  EXPECT_EQ(s.Table1.fieldByName("S1").displayText(), "");
  s.Table1.edit();
  // The field takes the text as shown and stores its code.
  s.Table1.fieldByName("S1").setText("High Density Laser");
  s.Table1.post();
  EXPECT_EQ(s.Table1.fieldByName("S1").asString(), "HD");

  // Reading other keys keeps the window on its row.
  const auto park = s.read("PARKHEAD");
  EXPECT_TRUE(park.found);
  EXPECT_FALSE(s.read("NOSUCHKEY").found);
  EXPECT_EQ(s.read("NOSUCHKEY").S1, "Fail");
  EXPECT_EQ(s.Table1.fieldByName("ID").asString(), "LASERSET");
  EXPECT_DOUBLE_EQ(s.laserType().laserSignX, -1.0);
  // laserType() must also leave the table on the chosen row.
  EXPECT_EQ(s.Table1.fieldByName("ID").asString(), "LASERSET");
}

}  // namespace
}  // namespace machine
