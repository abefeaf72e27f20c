// The feeder set-up window's data part on the simulated machine of a new installation.

#include "setup/feeders/feeder_table.h"

#include <gtest/gtest.h>

#include "machine/program/main_tables.h"
#include "machine/run/pick_means.h"
#include "platform/dbase/engine_services.h"
#include "setup/feeders/feeder_rig_test.h"

namespace setup {
namespace {

using testing::FeederRig;

// Deletes the settings row `id` through its own cursor on SYSSET.DBF. A key that is already gone
// is passed over, so a test may call this twice for the same key.
void deleteSetting(const std::string& id) {
  auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  if (settings->findKey(id)) settings->deleteRecord();
}

// A slot or lane key is 10000 + node x 100 + slot: node 5, slot 3 gives 10000 + 500 + 3 = 10503. A
// pocket key is node x 10000 + index: node 40, pocket 7 gives 400007, and index 0 is accepted too.
TEST(FeederKeys, SlotsLanesAndPockets) {
  struct Case {
    int32_t node, slot, key;
  } cases[] = {{5, 3, 10503}, {13, 1, 11301}, {32, 8, 13208}, {40, 7, 400007}, {33, 0, 330000}};
  for (const Case& c : cases) EXPECT_EQ(feederKey(c.node, c.slot), c.key) << c.node;
}

TEST(FeederKeys, OrientationBySideOfTheMachine) {
  struct Case {
    int32_t node;
    double angle;
  } cases[] = {{1, 0},    {3, 0},    {4, -90},  {6, -90},  {7, 180}, {9, 180}, {10, 90}, {12, 90},
               {13, -90}, {17, -90}, {18, 180}, {22, 180}, {23, 90}, {27, 90}, {28, 0},  {32, 0}};
  for (const Case& c : cases) EXPECT_EQ(defaultOrientation(c.node), c.angle) << c.node;
}

// 0x05 has bits 0 and 2 set, which light lanes 1 and 3: lane k goes with bit k - 1.
TEST(FeederKeys, LampsFollowTheLaneBits) {
  const auto leds = feederLeds(0x05);
  EXPECT_EQ(leds, (std::array<bool, 8>{true, false, true, false, false, false, false, false}));
}

class FeederSetupTest : public FeederRig {
 protected:
  FeederSetupTest() { setup.open(); }
  double field(const char* name) { return setup.Table1.fieldByName(name).asFloat(); }
  std::string text(const char* name) { return setup.Table1.fieldByName(name).displayText(); }
  // Sets the slot directly, since `selectSlot` reports false for a slot without a row. The new row
  // is written by the `post` here, and `currentNode` keeps the node afterwards, so what a test
  // does next works on it. A failed assertion leaves only this helper, not the test.
  void addRow(int32_t node, int32_t slot) {
    currentNode = node;
    setup.selectedSlot = slot;
    ASSERT_TRUE(setup.addFeeder());
    setup.Table1.post();
  }
  FeederSetup setup{*context};
};

TEST_F(FeederSetupTest, AddedRowsTakeTheDefaultsOfTheirNode) {
  struct Case {
    int32_t node, slot;
    bool withSetting;
    double z, angle;
  } cases[] = {{2, 1, true, -1.0, 0},  {8, 2, true, -1.0, 180}, {14, 3, true, -1.0, -90},
               {30, 6, true, -1.0, 0}, {8, 4, false, 0, 180},   {21, 5, false, 0, 180}};
  // The cases run in order on one installation. Settings deleted for a case stay deleted for those
  // after it, so the cases without a setting come last: their height falls to 0 while the angle
  // still follows the node.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    if (!c.withSetting) {
      deleteSetting("ELECTRIC1");
      deleteSetting("VIBS1");
    }
    addRow(c.node, c.slot);
    ASSERT_TRUE(setup.selectSlot(c.slot));
    EXPECT_EQ(field("ID"), feederKey(c.node, c.slot));
    EXPECT_EQ(field("NODE"), c.node);
    EXPECT_EQ(field("SLOT"), c.slot);
    EXPECT_EQ(field("PP_Z"), c.z);
    EXPECT_EQ(field("ORENTATION"), c.angle);
    EXPECT_EQ(field("PITCH"), 1);
    // Compared as stored, not as displayed: a new row holds the character "0".
    EXPECT_EQ(setup.Table1.fieldByName("STAT").asString(), "0");
  }
}

TEST_F(FeederSetupTest, RefusalsTellTheOperatorAndChangeNothing) {
  currentNode = 5;
  const uint32_t before = setup.Table1.recordCount();
  // Both messages are queued before the calls, in the order in which the two refusals come.
  op.expect(kSelectSlotFirst).expect(kNothingSelected);
  EXPECT_FALSE(setup.addFeeder());
  EXPECT_FALSE(setup.deleteFeeder());
  addRow(5, 3);
  op.expect(kAlreadyDefined);
  setup.selectedSlot = 3;
  EXPECT_FALSE(setup.addFeeder());
  // One more than at the start: the row of `addRow` counts, the refused second one does not.
  EXPECT_EQ(setup.Table1.recordCount(), before + 1);
  EXPECT_TRUE(setup.deleteFeeder());  // no question
  EXPECT_FALSE(setup.slotHasRow(3));
  EXPECT_FALSE(trayEditEnabled);
  EXPECT_TRUE(op.satisfied());
}

// Teaching a new pick point also zeroes the learned correction of the slot, because that was
// measured against the old point. The mean is set to 0.004 beforehand so that the clearing shows.
TEST_F(FeederSetupTest, SlotTaughtByCentringTheCameraOnItsPickPoint) {
  addRow(3, 2);
  machine::pickMeans[size_t(machine::pickMeanIndex(3, 2))][0].mean = 0.004;
  centreCameraOn(2.25, -4.125);
  ASSERT_TRUE(setup.registerXY());
  EXPECT_NEAR(field("PP_X"), 2.25, 1e-6);
  EXPECT_NEAR(field("PP_Y"), -4.125, 1e-6);
  EXPECT_EQ(machine::pickMeans[size_t(machine::pickMeanIndex(3, 2))][0].mean, 0);

  ASSERT_EQ(motion().moveZTo(-0.875), 0);
  ASSERT_TRUE(setup.registerZ());
  EXPECT_NEAR(field("PP_Z"), -0.875, 1e-6);
  // Starts away from 0, so that a read which leaves `z` untouched cannot pass for a raised head.
  double z = -1;
  motion().readAxis(machine::kAxisZ, z);
  EXPECT_NEAR(z, 0, 1e-6);
}

TEST_F(FeederSetupTest, TeachWritesOnlyTheChosenSlotsOwnRow) {
  addRow(3, 2);
  setup.Table1.edit();
  setup.Table1.fieldByName("PP_X").setAsFloat(1.0);
  setup.Table1.post();
  const int slot2 = machine::pickMeanIndex(3, 2);
  machine::pickMeans[size_t(slot2)][0].mean = 0.004;
  centreCameraOn(5, 5);

  // The table still stands on slot 2 here, so a teach that trusted the current row instead of the
  // chosen slot would overwrite its PP_X of 1.0.
  setup.selectedSlot = 0;  // row of slot 2 still current
  EXPECT_FALSE(setup.registerXY());
  EXPECT_FALSE(setup.registerZ());
  EXPECT_FALSE(setup.multiPointDone(7, 7));
  setup.selectedSlot = 6;  // a slot without a row
  EXPECT_FALSE(setup.registerXY());
  EXPECT_FALSE(setup.multiPointDone(7, 7));

  ASSERT_TRUE(setup.selectSlot(2));
  EXPECT_EQ(field("PP_X"), 1.0);
  EXPECT_EQ(machine::pickMeans[size_t(slot2)][0].mean, 0.004);
}

TEST_F(FeederSetupTest, WithoutACameraOffsetNothingIsStored) {
  addRow(13, 1);
  deleteSetting("CAMOFF");
  centreCameraOn(1, 1);
  // Expected twice, since the camera teach and the multi-point teach each look up the offset and
  // each tell the operator.
  op.expect(kNoCameraOffset).expect(kNoCameraOffset);
  EXPECT_FALSE(setup.registerXY());
  EXPECT_FALSE(setup.multiPointDone(3, 3));
  EXPECT_EQ(field("PP_X"), 0);
  EXPECT_TRUE(op.satisfied());
}

TEST_F(FeederSetupTest, MultiPointStoresThePointLessTheCameraOffset) {
  addRow(2, 4);
  // The expected values follow from an offset of 1.5 in X and 0.5 in Y: 3.5 - 1.5 = 2.0 and 1.5 -
  // 0.5 = 1.0.
  ASSERT_TRUE(setup.multiPointDone(3.5, 1.5));
  EXPECT_NEAR(field("PP_X"), 2.0, 1e-9);
  EXPECT_NEAR(field("PP_Y"), 1.0, 1e-9);
}

TEST_F(FeederSetupTest, PickupCorrectionIsWrittenOnlyByTheOperator) {
  addRow(2, 1);
  setup.pickupCorrectionClicked(true);
  EXPECT_EQ(field("STATE"), 1);
  EXPECT_TRUE(setup.selectSlot(1));
  EXPECT_TRUE(setup.pickupCorrectionShown());
  // With the flag off, a click counts as the program setting the box, and STATE keeps its 1. The
  // flag is global, so it is turned on again at once.
  slotCheckEvents = false;
  setup.pickupCorrectionClicked(false);
  slotCheckEvents = true;
  EXPECT_EQ(field("STATE"), 1);
}

TEST_F(FeederSetupTest, LengthsShownAndEnteredInTheChosenUnits) {
  addRow(2, 1);
  ASSERT_TRUE(setup.selectSlot(1));
  setup.Table1.edit();
  setup.Table1.fieldByName("PP_X").setAsFloat(1.0);
  setup.Table1.post();
  // Rows hold inches whatever is shown: 1.0 displays as 25.4, and an entry of 12.7 is stored as
  // 12.7 / 25.4 = 0.5. The unit switch is global and goes back to inches below.
  machine::inchUnits = false;
  EXPECT_EQ(text("PP_X"), "25.4");
  setup.Table1.edit();
  setup.Table1.fieldByName("PP_Y").setText("12.7");
  setup.Table1.post();
  EXPECT_NEAR(field("PP_Y"), 0.5, 1e-9);
  machine::inchUnits = true;
  EXPECT_EQ(text("PP_X"), "1");

  packageNozzleText = "03";
  // The text shown comes from `packageNozzleText`, not from the row's own nozzle field.
  EXPECT_EQ(text("NOZZEL_TYP"), "03");
  EXPECT_FALSE(setup.selectSlot(2));  // no row: blank fields
  for (const char* name : {"PP_X", "PP_Z", "SKU_NBR", "ORENTATION", "PITCH", "COUNT", "NOZZEL_TYP"})
    EXPECT_EQ(text(name), "") << name;
  EXPECT_EQ(text("STAT"), " ");
}

TEST_F(FeederSetupTest, LaneAdvanceSendsTheCurrentRowsPitch) {
  sim.feederLine()->addNode(0, 0x06);  // lanes 2 and 3
  // The row is that of slot 5 while lane 2 is advanced below: the pitch of 3 comes from the
  // current row, not from the advanced lane's.
  addRow(1, 5);
  ASSERT_TRUE(setup.selectSlot(5));
  setup.Table1.edit();
  setup.Table1.fieldByName("PITCH").setAsInteger(3);
  setup.Table1.post();
  currentNode = 1;
  std::array<bool, 8> leds{};
  EXPECT_EQ(setup.getFeederStatus(leds), machine::feederErrorText(machine::kFeederOk));
  EXPECT_EQ(leds, feederLeds(0x06));
  EXPECT_EQ(setup.advanceLane(2), machine::feederErrorText(machine::kFeederOk));
  // Gives the simulated line time to act before its advances are counted. The line counts from 0,
  // so `lane(0, 1)` is lane 2 of node 1.
  clock.sleep(50);
  EXPECT_EQ(sim.feederLine()->lane(0, 1)->advances, 1);
  EXPECT_EQ(sim.feederLine()->lane(0, 1)->lastPitch, 3);
  // Bit 4 is clear in 0x06, so lane 5 is answered as not installed.
  EXPECT_EQ(setup.advanceLane(5), machine::feederErrorText(machine::kFeederNotInstalled));
  currentNode = 2;  // a module that does not answer
  EXPECT_EQ(setup.getFeederStatus(leds), machine::feederErrorText(machine::kFeederNoReply));
}

}  // namespace
}  // namespace setup
