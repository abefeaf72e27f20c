// The lead definition window's logic: "Duplicate First Row" on one, six and no rows, the side
// texts while it is active, the two view modes and what closing restores.

#include "setup/packages/lead_definition.h"

#include <gtest/gtest.h>

#include "machine/data/fresh_installation_test.h"
#include "platform/dataset/field.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"

namespace setup {
namespace {

// The members are built in the order they are declared, and each later one holds on to earlier
// ones: the editor takes tables and ui, and lead takes the editor. Reordering them would hand out
// objects that do not exist yet.
class LeadDefinitionTest : public ::testing::Test {
 protected:
  LeadDefinitionTest() {
    // The main tables are opened first, as the editor is set up on top of them.
    tables.openCreationTables();
    editor.create();
  }
  // The units flag is global and one test switches it to millimetres. Resetting it here also works
  // when that test stops at a failed assertion.
  ~LeadDefinitionTest() override { machine::inchUnits = true; }
  platform::dataset::Table& leads() { return tables.Table2; }
  // Length and width are derived from the pitch so that a copied row can be traced to its source:
  // pitch 50 gives length 51 and width 52. PKG_TYPE is not set here; the link to the current
  // package supplies it.
  void addLeadRow(double row, double pitch) {
    leads().append();
    leads().fieldByName("ROW").setAsFloat(row);
    leads().fieldByName("LEAD_PITCH").setAsFloat(pitch);
    leads().fieldByName("LEADLENGTH").setAsFloat(pitch + 1);
    leads().fieldByName("LEADWIDTH").setAsFloat(pitch + 2);
    leads().fieldByName("REAL_NBR").setAsFloat(8);
    leads().fieldByName("DUMMY_NBR").setAsString("3 5");
    leads().post();
  }
  // ROW and LEAD_PITCH of every lead row of the package, in order.
  std::vector<std::pair<double, double>> rows() {
    // The walk leaves the cursor past the last row, so a test has to position it again before
    // reading fields.
    std::vector<std::pair<double, double>> out;
    for (leads().first(); !leads().eof(); leads().next())
      out.push_back({leads().fieldByName("ROW").asFloat(),
                     leads().fieldByName("LEAD_PITCH").asFloat()});
    return out;
  }
  machine::testing::FreshInstallation inst;
  machine::MainTables tables;
  platform::hw::ScriptedOperator ui;
  PackageEditor editor{tables, ui, false};
  LeadDefinition lead{editor};
};

TEST_F(LeadDefinitionTest, DuplicateFirstRowOnOneRow) {
  ASSERT_TRUE(tables.Table1.findKey(std::string("0805")));
  addLeadRow(1, 50);
  lead.Button1Click();
  using Rows = std::vector<std::pair<double, double>>;
  EXPECT_EQ(rows(), (Rows{{1, 50}, {2, 50}, {3, 50}, {4, 50}}));
  // The last row is one that the button appended, so these values can only come from the copy.
  leads().last();
  EXPECT_EQ(leads().fieldByName("DUMMY_NBR").asString(), "3 5");
  EXPECT_EQ(leads().fieldByName("REAL_NBR").asFloat(), 8);
  EXPECT_EQ(leads().fieldByName("LEADWIDTH").asFloat(), 52);
  // PKG_TYPE is not among the copied fields; the appended row gets it from the package link.
  EXPECT_EQ(leads().fieldByName("PKG_TYPE").asString(), "0805");
}

TEST_F(LeadDefinitionTest, DuplicateFirstRowOnSixRowsLeavesTheLastTwo) {
  ASSERT_TRUE(tables.Table1.findKey(std::string("0805")));
  // The six rows carry ROW 1, 9, 9, 9, 9, 9 and pitches 10 to 60. The button renumbers the second
  // to fourth and gives them pitch 10, while 9/50 and 9/60 stay.
  for (int i = 1; i <= 6; ++i) addLeadRow(i == 1 ? 1 : 9, 10 * i);
  lead.Button1Click();
  using Rows = std::vector<std::pair<double, double>>;
  EXPECT_EQ(rows(), (Rows{{1, 10}, {2, 10}, {3, 10}, {4, 10}, {9, 50}, {9, 60}}));
}

TEST_F(LeadDefinitionTest, DuplicateFirstRowWithoutRowsMakesSidesTwoToFour) {
  ASSERT_TRUE(tables.Table1.findKey(std::string("0805")));
  ASSERT_TRUE(leads().isEmpty());
  lead.Button1Click();
  using Rows = std::vector<std::pair<double, double>>;
  // With no first row there is nothing to copy and side 1 is not made. The pitch reads as 0 here,
  // so the null check below tells an empty field from a stored zero.
  EXPECT_EQ(rows(), (Rows{{2, 0}, {3, 0}, {4, 0}}));
  leads().first();
  EXPECT_TRUE(leads().fieldByName("LEAD_PITCH").isNull());
}

TEST_F(LeadDefinitionTest, RowTextsOnlyWhileActive) {
  ASSERT_TRUE(tables.Table1.findKey(std::string("0805")));
  addLeadRow(0, 50);
  // Appended before activate() installs the new-record handler, so ROW stays empty instead of
  // becoming the next side.
  leads().append();
  leads().fieldByName("LEAD_PITCH").setAsFloat(20);
  leads().post();
  lead.open();
  lead.activate();
  EXPECT_TRUE(lead.gridBound);
  EXPECT_EQ(lead.caption, "Package Type 0805    Units in mills");
  leads().first();
  EXPECT_EQ(leads().fieldByName("ROW").displayText(), "Top");  // ROW 0
  leads().next();
  EXPECT_EQ(leads().fieldByName("ROW").displayText(), "Top");  // empty ROW
  lead.activate();  // again: the units text is not repeated
  EXPECT_EQ(lead.caption, "Package Type 0805    Units in mills");
  lead.deactivate();
  EXPECT_FALSE(lead.gridBound);
  leads().first();
  EXPECT_EQ(leads().fieldByName("ROW").displayText(), "0");
  // A navigator button takes the new package's name.
  tables.Table1.last();
  // The caption is a stored string: neither the package move nor the new unit shows until the
  // navigator click composes it again.
  machine::inchUnits = false;
  lead.DBNavigator1Click();
  EXPECT_EQ(lead.caption, "Package Type SOT23    Units in milimeters");
}

TEST_F(LeadDefinitionTest, ShowAllTypesThenClosing) {
  ASSERT_TRUE(tables.Table1.findKey(std::string("SOIC8")));
  lead.activate();
  ASSERT_EQ(editor.vision.recordCount(), 1u);
  lead.RadioGroup1Click(LeadDefinition::kAllTypes);
  EXPECT_FALSE(tables.DataSource1.enabled());
  // A second, unlinked view of the same file gives the full row count to compare with.
  const uint32_t all =
      platform::dbase::openDbaseTable("system", "VISION.DBF", "", "")->recordCount();
  EXPECT_GT(all, 1u);
  EXPECT_EQ(editor.vision.recordCount(), all);  // every package's vision row
  // The lead grid follows the vision row chosen below.
  ASSERT_TRUE(editor.vision.locate("OBJ_REF", std::string("SOT23")));
  EXPECT_EQ(tables.Table2.recordCount(), 2u);
  EXPECT_EQ(tables.Table2.fieldByName("PKG_TYPE").asString(), "SOT23");
  ASSERT_TRUE(editor.vision.locate("OBJ_REF", std::string("0805")));
  // This package has no lead rows in the fresh installation, so the detail table is empty.
  EXPECT_EQ(tables.Table2.recordCount(), 0u);

  // Closing goes through RadioGroup1Click(kSelectedType), which links both tables to the package
  // again.
  lead.deactivate();
  EXPECT_EQ(lead.viewMode, LeadDefinition::kSelectedType);
  EXPECT_TRUE(tables.DataSource1.enabled());
  // Choosing vision rows moved only the lead rows; the package table is still on SOIC8.
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "SOIC8");
  EXPECT_EQ(tables.Table2.recordCount(), 2u);
  EXPECT_EQ(tables.Table2.fieldByName("PKG_TYPE").asString(), "SOIC8");
  tables.Table1.last();  // SOT23
  EXPECT_EQ(tables.Table2.fieldByName("PKG_TYPE").asString(), "SOT23");
  EXPECT_EQ(editor.vision.recordCount(), 1u);
  EXPECT_EQ(editor.vision.fieldByName("OBJ_REF").asString(), "SOT23");
}

TEST_F(LeadDefinitionTest, VisionProcessorGoesToTheRowsPackage) {
  std::string called;
  editor.componentSetup = [&](const std::string& pkg, const std::string&, int,
                              platform::dataset::Table&) { called = pkg; };
  // Starts on another package, so the test passes only if the button moves Table1 to the vision
  // row's package.
  ASSERT_TRUE(tables.Table1.findKey(std::string("0805")));
  lead.RadioGroup1Click(LeadDefinition::kAllTypes);
  ASSERT_TRUE(editor.vision.locate("OBJ_REF", std::string("SOIC8")));
  lead.BitBtn1Click();
  EXPECT_EQ(called, "SOIC8");
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "SOIC8");
  lead.deactivate();
}

}  // namespace
}  // namespace setup
