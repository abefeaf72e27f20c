/*
 * Checks the settings table's logic without its window: the laser-type texts, the choice of a
 * setting by tag, the storing of head positions and the vacuum pulses. The table tests work on a
 * fresh installation and mostly follow one pattern: choose a setting to stand on its row, act,
 * then read the row back by key. Some change the same file through a second table and refresh the
 * first before going on. The travel height in ppData is shared by the whole program, so a test
 * that checks it first brings it to a known value.
 */
#include "machine/program/system_settings.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/devices/motion_board.h"
#include "machine/motion/motion.h"
#include "platform/hw/clock.h"
#include "sim/io_card.h"
#include "sim/machine.h"

namespace machine {
namespace {

// Matching is exact in both directions: a different case, or a stored code given where the shown
// name is expected, yields an empty text.
TEST(SystemSettingsTexts, LaserType) {
  EXPECT_EQ(laserTypeText("LP"), "Low Profile Laser");
  EXPECT_EQ(laserTypeText("HD"), "High Density Laser");
  EXPECT_EQ(laserTypeText("XX"), "");
  EXPECT_EQ(laserTypeText(""), "");
  EXPECT_EQ(laserTypeValue("Low Profile Laser"), "LP");
  EXPECT_EQ(laserTypeValue("High Density Laser"), "HD");
  EXPECT_EQ(laserTypeValue("low profile laser"), "");
  EXPECT_EQ(laserTypeValue("LP"), "");
}

// Page tags and setting tags are separate numberings: page 3 leads to setting 12, while no setting
// has tag 3.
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
    // Deletes the row through a second table on the same file, in a scope that closes it before
    // the window's table is refreshed.
    auto t = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    if (t->findKey(std::string("LASERSET"))) t->deleteRecord();
  }
  s.Table1.refresh();
  const SettingView* v = s.chooseSetting(100);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(s.Table1.fieldByName("ID").asString(), "LASERSET");
  // The appended row holds only its ID, so the blank S1 goes through laserTypeText and shows as
  // empty.
  EXPECT_EQ(s.Table1.fieldByName("S1").displayText(), "");
  s.Table1.edit();
  // setText runs the handler that open() installed, so the shown name is stored as its code;
  // asString below returns the stored code, not the shown text.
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
  EXPECT_EQ(s.Table1.fieldByName("ID").asString(), "LASERSET");
}

TEST(SystemSettingsTables, ReadStoresTheHeadAsEachSettingTakesIt) {
  testing::FreshInstallation inst;
  SystemSettingsTables s;
  s.open();
  platform::hw::ScriptedOperator op;
  const SystemSettingsTables::HeadPosition head{3.0, 2.0, -0.4};
  struct Case {
    int tag;
    const char* key;
    double X, Y, Z, T;  // the row afterwards; a new installation's CAMOFF is (1.5, 0.5)
  };
  // With the camera offset taken off, the head at (3.0, 2.0) gives 3.0 - 1.5 = 1.5 and 2.0 - 0.5 =
  // 1.5 for tags 7 and 11. Columns a setting does not write keep what the installation had, such
  // as X and Y of "GLUEOFF" and Z of "CAM2COORDS".
  for (const Case& c :
       {Case{5, "BRDBASE", 0, 0, -0.4, 0}, Case{6, "GLUEOFF", 1.0, -1.0, 0, -0.4},
        Case{7, "TRASHCORD", 1.5, 1.5, -0.4, 0}, Case{11, "PARKHEAD", 1.5, 1.5, -0.4, 0},
        Case{13, "CAM2COORDS", 3.0, 2.0, -0.9, 0},
        // Homing takes this as where the head stands to see the mark.
        Case{20, "SYSFIDUCIAL", 3.0, 2.0, -0.4, 0}, Case{101, "HEADHGT", 0, 0, -0.4, 0}}) {
    SCOPED_TRACE(c.key);
    // Needed before each store: storeHeadPosition writes into the current row and does not look
    // for the row of its tag.
    s.chooseSetting(c.tag);
    ASSERT_TRUE(s.storeHeadPosition(c.tag, head, op));
    const auto r = s.read(c.key);
    EXPECT_DOUBLE_EQ(r.X, c.X);
    EXPECT_DOUBLE_EQ(r.Y, c.Y);
    EXPECT_DOUBLE_EQ(r.Z, c.Z);
    EXPECT_DOUBLE_EQ(r.T, c.T);
  }
  // Only tag 101 copies the head's Z into the travel height.
  EXPECT_DOUBLE_EQ(ppData.travelHeight, -0.4);
  EXPECT_FALSE(s.storeHeadPosition(1, head, op));  // "CAMOFF" has no Read
  EXPECT_TRUE(op.satisfied());

  // Without a camera offset the head position itself is stored, after the message.
  {
    auto t = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(t->findKey(std::string("CAMOFF")));
    t->deleteRecord();
  }
  s.Table1.refresh();
  op.expect("Camera Offset Not Found");
  s.chooseSetting(11);
  ASSERT_TRUE(s.storeHeadPosition(11, head, op));
  // A missing offset row reads as zeros, so the subtraction leaves 3.0 and 2.0 unchanged.
  EXPECT_DOUBLE_EQ(s.read("PARKHEAD").X, 3.0);
  EXPECT_DOUBLE_EQ(s.read("PARKHEAD").Y, 2.0);
  EXPECT_TRUE(op.satisfied());
}

TEST(SystemSettingsTables, AFailedReadIsToldAndStoresNothing) {
  testing::FreshInstallation inst;
  SystemSettingsTables s;
  s.open();
  platform::hw::VirtualClock clock{0, 50};
  sim::Machine simMachine(clock);
  platform::hw::ScriptedOperator op;
  DevicesContext ctx{&clock, &simMachine.bus(), &op, false};
  IoCard card(ctx);
  MotionBoard board(ctx);
  Tpp run;
  MotionLock lock;
  std::atomic<bool> homed{false};
  MotionLayer motion(ctx, board, card, run, lock, homed);
  card.initIoCard();
  motion.initMotion();
  // Set only after the motion layer is initialised, so that the failure falls on the position
  // reads and not on the set-up.
  simMachine.motionBoard().setNeverReady(true);
  // A value no earlier step here stores, so a travel height wrongly taken over for tag 101 would
  // show.
  ppData.travelHeight = 0.25;
  // One tag for each way of storing: less the camera offset, as read, and with the travel height
  // copied as well.
  for (int tag : {11, 20, 101}) {
    SCOPED_TRACE(tag);
    s.chooseSetting(tag);
    const std::string key = tag == 11 ? "PARKHEAD" : tag == 20 ? "SYSFIDUCIAL" : "HEADHGT";
    // Taken after chooseSetting, which may itself append the row.
    const SystemSettingsTables::Row before = s.read(key);
    op.expect(kHeadNotRead);
    EXPECT_FALSE(s.readHead(tag, motion, op));
    EXPECT_TRUE(op.satisfied());
    const SystemSettingsTables::Row after = s.read(key);
    EXPECT_DOUBLE_EQ(after.X, before.X);
    EXPECT_DOUBLE_EQ(after.Y, before.Y);
    EXPECT_DOUBLE_EQ(after.Z, before.Z);
  }
  EXPECT_DOUBLE_EQ(ppData.travelHeight, 0.25);
}

TEST(SystemSettingsTables, PurgeVacuumPulsesThreeTimesAndAddsItsCount) {
  testing::FreshInstallation inst;
  SystemSettingsTables s;
  s.open();
  platform::hw::VirtualClock clock;
  sim::Machine simMachine(clock);
  platform::hw::ScriptedOperator op;
  DevicesContext ctx{&clock, &simMachine.bus(), &op, false};
  IoCard card(ctx);
  card.initIoCard();
  // Counted from after the card's initialisation, so its own writes stay out of the difference.
  const uint64_t before = simMachine.ioCard().writes();

  s.purgeVacuum(card);
  EXPECT_EQ(simMachine.ioCard().writes() - before, 6u);  // on and off, three times
  EXPECT_EQ(card.readIoBit(IoCard::PortB, 5), 0);       // the vacuum ends off
  // 10000 is the count purgeVacuum puts into a row it has to append.
  EXPECT_EQ(s.read("VACUUM").X, 10000);

  // An existing count is used as it stands.
  ASSERT_TRUE(s.Table1.findKey(std::string("VACUUM")));
  s.Table1.edit();
  s.Table1.fieldByName("X").setAsFloat(3);
  s.Table1.post();
  s.purgeVacuum(card);
  // The total since the first purge: 6 + 6 writes. The row's count sets how long each half pulse
  // lasts, not how many pulses there are.
  EXPECT_EQ(simMachine.ioCard().writes() - before, 12u);
  EXPECT_EQ(s.read("VACUUM").X, 3);
}

}  // namespace
}  // namespace machine
