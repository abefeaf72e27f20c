/*
 * Covers the main window's tables at two levels. The text conversions are called directly, with no
 * table open. The fixture tests edit, post and delete rows of a freshly made installation, and so
 * check that the handlers are really installed on the fields and tables. Each fixture test has its
 * own installation and its own MainTables, so rows changed in one test do not reach the next.
 */
#include "machine/program/main_tables.h"

#include <gtest/gtest.h>

#include "platform/dbase/engine_services.h"

#include "machine/data/fresh_installation_test.h"
#include "machine/data/settings.h"
#include "platform/dataset/field.h"

namespace machine {
namespace {

using platform::dataset::DatasetError;

TEST(MainTableTexts, LengthsAndSpeed) {
  struct Case {
    double stored;
    bool inch;
    std::string shown;
  };
  // Every stored value is in inches; the flag changes only the text, so 0.05 shown in millimetres
  // is 0.05 * 25.4 = 1.27.
  for (const Case& c : {Case{1, true, "1"}, Case{1, false, "25.4"}, Case{0.05, false, "1.27"},
                        Case{0.125, true, "0.125"}}) {
    EXPECT_EQ(packageLengthText(c.stored, c.inch), c.shown) << c.stored;
  }
  EXPECT_DOUBLE_EQ(packageLengthValue("25.4", false), 1.0);
  EXPECT_DOUBLE_EQ(packageLengthValue("0.5", true), 0.5);
  // A length must be a number: letters and an empty text both throw, whereas an empty speed below
  // counts as 0.
  EXPECT_THROW(packageLengthValue("abc", true), DatasetError);
  EXPECT_THROW(packageLengthValue("", true), DatasetError);

  EXPECT_EQ(packageSpeedText(0.5), "50");
  EXPECT_DOUBLE_EQ(packageSpeedValue("75"), 0.75);
  EXPECT_DOUBLE_EQ(packageSpeedValue(""), 0.0);

  // Leads are held in thousandths of an inch, so 50 is 0.05 in, or 1.27 mm; reading it as a
  // package length would be wrong by a factor of 1000.
  EXPECT_EQ(leadLengthText(50, true), "50");
  EXPECT_EQ(leadLengthText(50, false), "1.27");
  EXPECT_DOUBLE_EQ(leadLengthValue("1.27", false), 50.0);
  EXPECT_DOUBLE_EQ(leadLengthValue("20", true), 20.0);
}

TEST(MainTableTexts, LeadRowsAndFlags) {
  // A fraction is not rounded to a side: 1.5 gives no text, like the values outside 0 to 4.
  const std::pair<double, const char*> rows[] = {{0, "Top"},    {1, "Top"},  {2, "Right"},
                                                 {3, "Bottom"}, {4, "Left"}, {5, ""},
                                                 {-1, ""},      {1.5, ""}};
  for (const auto& [row, text] : rows) EXPECT_EQ(leadRowText(row), text) << row;
  // Typing cannot choose a side: "Left" would be row 4, yet the current 3 stays. Only clearing the
  // text changes the row, to 1.
  EXPECT_EQ(leadRowValue("", 3), 1);
  EXPECT_EQ(leadRowValue("Left", 3), 3);

  // PLACE of the part library is inverted; only three spellings of yes store False.
  const std::pair<const char*, bool> place[] = {{"Yes", false}, {"y", false}, {"Y", false},
                                                {"yes", true},  {"No", true}, {"", true}};
  for (const auto& [text, stored] : place) EXPECT_EQ(partPlaceValue(text), stored) << text;
  EXPECT_EQ(partPlaceText(true), "No");
  EXPECT_EQ(partPlaceText(false), "Yes");

  // The comparison is case-sensitive here, so "Y" and "T" store False, unlike PLACE, which takes
  // both cases of y.
  const std::pair<const char*, bool> placed[] = {{"y", true},  {"t", true},       {"Y", false},
                                                 {"T", false}, {"Placed", false}, {"", false}};
  for (const auto& [text, stored] : placed) EXPECT_EQ(assemblyPlacedValue(text), stored) << text;
  EXPECT_EQ(assemblyPlacedText(true), "Placed");
  EXPECT_EQ(assemblyPlacedText(false), "No");
}

class MainTablesTest : public ::testing::Test {
 protected:
  // The unit switch is a global of the program; without this, a test that selects millimetres
  // would change the texts seen by later ones.
  void TearDown() override { inchUnits = true; }
  testing::FreshInstallation inst;
  MainTables tables;
};

TEST_F(MainTablesTest, HandlersWorkOnTheOpenTables) {
  tables.openCreationTables();
  inchUnits = false;
  auto& t1 = tables.Table1;
  ASSERT_TRUE(t1.findKey(std::string("0805")));
  EXPECT_EQ(t1.fieldByName("PKG_LENGTH").displayText(), "2.032");  // 0.08 in
  t1.edit();
  // Entered while millimetres are selected, so the handler must divide: 25.4 is stored as 1.0
  // inch.
  t1.fieldByName("PKG_LENGTH").setText("25.4");
  t1.fieldByName("SPEED").setText("");
  t1.post();
  EXPECT_DOUBLE_EQ(t1.fieldByName("PKG_LENGTH").asFloat(), 1.0);
  EXPECT_DOUBLE_EQ(t1.fieldByName("SPEED").asFloat(), 0.0);

  auto& t5 = tables.Table5;
  ASSERT_TRUE(t5.findKey(std::string("R10K")));
  t5.edit();
  // Lower-case "yes" is not one of the accepted spellings, so True is stored and shown as "No".
  t5.fieldByName("PLACE").setText("yes");
  t5.post();
  EXPECT_TRUE(t5.fieldByName("PLACE").asBoolean());
  EXPECT_EQ(t5.fieldByName("PLACE").displayText(), "No");
  EXPECT_EQ(t5.fieldByName("PartType").asString(), "0805");
  EXPECT_EQ(t5.fieldByName("SKU_NBR").displayLabel(), "Stock Part Number");

  auto& t4 = tables.Table4;
  t4.open();
  t4.append();
  t4.fieldByName("SKU_NBR").setAsString("R10K");
  t4.fieldByName("PLACED").setText("t");
  t4.post();
  EXPECT_EQ(t4.fieldByName("PLACED").displayText(), "Placed");
  // The test never sets rNbr; posting the appended row fills in its record number.
  EXPECT_EQ(t4.fieldByName("rNbr").asInteger(), int64_t(t4.recordNumber()));
}

TEST_F(MainTablesTest, DeletingAPackageDeletesItsLeadRows) {
  tables.openCreationTables();
  ASSERT_TRUE(tables.Table1.findKey(std::string("SOIC8")));
  // Table2 shows just the leads of Table1's current row, here two.
  EXPECT_EQ(tables.Table2.recordCount(), 2u);
  tables.Table1.deleteRecord();
  TdbLeadRows rows{};
  // Reads the file through a separate handle, so the result does not depend on which package
  // Table2 is following.
  auto leads = platform::dbase::openDbaseTable("system", "RLEADS.DBF", "CMPTYPE", "");
  EXPECT_EQ(getLeadParm("SOIC8", leads.get(), rows), -1);
  // The leads of another package must survive the delete.
  EXPECT_EQ(getLeadParm("SOT23", leads.get(), rows), 0);
}

TEST_F(MainTablesTest, DuplicatePartNumbersOnlyWhileTheInventoryIsOpen) {
  tables.openCreationTables();
  auto& t5 = tables.Table5;
  ASSERT_TRUE(t5.findKey(std::string("C100N")));
  t5.edit();
  t5.fieldByName("SKU_NBR").setAsString("R10K");
  t5.post();  // no inventory table: not checked
  t5.edit();
  // Puts the old number back, so that the second half starts with unique part numbers again.
  t5.fieldByName("SKU_NBR").setAsString("C100N");
  t5.post();

  tables.createInventoryTable();
  ASSERT_TRUE(t5.findKey(std::string("C100N")));
  t5.edit();
  t5.fieldByName("SKU_NBR").setAsString("R10K");
  try {
    t5.post();
    FAIL() << "duplicate accepted";
  } catch (const skuDups& e) {
    EXPECT_STREQ(e.what(), "Duplicate Part Number entry\nR10K\nDuplication deleted.");
  }
  // The refused post also ends the edit, and the row can still be found under its stored number.
  EXPECT_EQ(t5.state(), platform::dataset::TableState::Browse);
  EXPECT_TRUE(t5.findKey(std::string("C100N")));
  // Posting a row with its own number again is no duplicate.
  t5.edit();
  t5.fieldByName("PKG_VALUE").setAsString("220nF");
  EXPECT_NO_THROW(t5.post());
  tables.freeInventoryTable();
  EXPECT_EQ(tables.inventoryTable(), nullptr);
}

}  // namespace
}  // namespace machine
