/*
 * Checks the retry-option readers and the window's tab logic against the retry.DBF of a fresh
 * installation. The first three tests read, edit and delete rows through the fixture's own cursor;
 * the last drops that cursor and works through the window's table instead. The expected counts and
 * modes are those the installation starts with.
 */
#include "machine/run/retry_options.h"

#include <gtest/gtest.h>

#include "machine/data/fresh_installation_test.h"
#include "platform/dbase/engine_services.h"

namespace machine {
namespace {

class RetryOptions : public ::testing::Test {
 protected:
  // Declared before the cursor, so the installation exists when the table is opened and outlives
  // the cursor at teardown.
  testing::FreshInstallation inst;
  std::unique_ptr<platform::dbase::Cursor> retry =
      platform::dbase::openDbaseTable("SYSTEM", "retry.DBF", "TYPE", "");
};

TEST_F(RetryOptions, FeederNodesReadTheRowOfTheirKind) {
  struct Case {
    int node;
    const char* kind;
  };
  // Both end nodes of each kind's range, so a limit shifted by one fails here.
  for (const Case& c : {Case{1, "ELECTRIC"}, Case{12, "ELECTRIC"}, Case{13, "STICK"},
                        Case{32, "STICK"}, Case{33, "TRAY"}, Case{64, "TRAY"}}) {
    feederError rec;
    ASSERT_TRUE(readFeederRetry(*retry, rec, c.node)) << c.node;
    EXPECT_EQ(rec.TYPE, c.kind) << c.node;
  }
  feederError untouched;
  // A marker value: a refused node must not write to the record.
  untouched.MODE = "keep";
  EXPECT_FALSE(readFeederRetry(*retry, untouched, 0));
  EXPECT_FALSE(readFeederRetry(*retry, untouched, 65));
  EXPECT_EQ(untouched.MODE, "keep");
}

TEST_F(RetryOptions, AFeederRowCarriesEveryValueAndTheWaitRounded) {
  ASSERT_TRUE(retry->findKey(std::string("TRAY")));
  retry->edit();
  // Tells rounding from truncation: 249.6 must read as 250, not 249.
  retry->setDouble("WAIT", 249.6);
  retry->setBool("NEXTFEEDER", true);
  retry->post();
  feederError rec;
  ASSERT_TRUE(readFeederRetry(*retry, rec, 40));
  EXPECT_EQ(rec.PICK_TIMES, 2);
  EXPECT_EQ(rec.FEED_TIMES, 3);
  EXPECT_EQ(rec.MODE, "PAUSE");
  EXPECT_TRUE(rec.SWITCH);
  EXPECT_TRUE(rec.NEXTFEEDER);
  EXPECT_EQ(rec.WAIT, 250);
}

TEST_F(RetryOptions, InspectionRowsKeepTheirLastValuesWhenTheRowIsGone) {
  // Cleared first, because this global outlives a test and could already hold the expected values.
  laserRetry = {};
  ASSERT_TRUE(readLaserRetry(*retry));
  EXPECT_EQ(laserRetry.PICK_TIMES, 2);
  EXPECT_EQ(laserRetry.MODE, "PAUSE");
  ASSERT_TRUE(retry->findKey(std::string("LASER")));
  retry->deleteRecord();
  EXPECT_FALSE(readLaserRetry(*retry));
  EXPECT_EQ(laserRetry.MODE, "PAUSE");
}

TEST_F(RetryOptions, ChoosingATabAppendsAMissingRowAndShowsItsControls) {
  ASSERT_TRUE(retry->findKey(std::string("LASER")));
  retry->deleteRecord();
  retry.reset();
  RetryOptionsTables window;
  window.open();
  // Tab 3 is LASER, the row just deleted, so this call has to append it.
  RetryTabView laser = window.TabControl1Change(3);
  EXPECT_FALSE(laser.waitAndSwitches);
  EXPECT_FALSE(laser.feedCount);
  EXPECT_EQ(window.Table1.fieldByName("TYPE").asString(), "LASER");
  // The readers find it from then on.
  EXPECT_TRUE(readLaserRetry(window.retry()));

  RetryTabView tray = window.TabControl1Change(2);
  EXPECT_TRUE(tray.waitAndSwitches);
  EXPECT_TRUE(tray.feedCount);
  EXPECT_EQ(tray.feedCountLabel, "Retry Cell Count");
  RetryTabView stick = window.TabControl1Change(1);
  EXPECT_TRUE(stick.waitAndSwitches);
  EXPECT_FALSE(stick.feedCount);
  // The label is set for the stick tab even though its feed count is hidden.
  EXPECT_EQ(stick.feedCountLabel, "Retry Feed Count");
  EXPECT_EQ(window.Table1.fieldByName("TYPE").asString(), "STICK");
}

}  // namespace
}  // namespace machine
