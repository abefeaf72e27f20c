/*
 * Runs two tables on a temporary folder, packages as master and leads as detail, and checks that
 * the detail's visible rows follow the master's current row. The fixture links them by PKG_TYPE
 * through a DataSource; the tests then move, insert, close, rebind and delete, and read the leads
 * left in range with leadRows().
 */
#include <gtest/gtest.h>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/dataset/test_tables.h"

namespace platform::dataset {
namespace {

class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.makePackages("CMPLIB.DBF", {{"SOIC8", 0.2}, {"QFP44", 0.5}, {"R0603", 0.06}});
    folder.makeLeads("RLEADS.DBF", {{"QFP44", 1}, {"SOIC8", 1}, {"QFP44", 2}, {"QFP44", 3}});
    open(packages, "CMPLIB.DBF");
    source.setTable(&packages);
    // The link is set while leads is still closed, so its open() applies the range and the first
    // rows read are already those of the master's row.
    leads.setMasterSource(&source);
    leads.setMasterFields("PKG_TYPE");
    open(leads, "RLEADS.DBF");
  }
  void open(Table& t, const char* file) {
    t.setDatabaseName(folder.alias());
    t.setTableName(file);
    t.setIndexName("CMPTYPE");
    t.open();
  }
  std::vector<int> leadRows() {
    std::vector<int> rows;
    leads.forEachRow(
        [&](uint32_t) { rows.push_back(static_cast<int>(leads.fieldByName("ROW").asInteger())); });
    return rows;
  }

  // Members are destroyed in reverse order, so both tables are gone before the folder that holds
  // their files.
  testing::TempAlias folder;
  Table packages{"Tform6", "Table1"};
  DataSource source{"DataSource1"};
  Table leads{"Tform6", "Table2"};
};

TEST_F(MasterDetailTest, DetailFollowsTheMasterRow) {
  // The CMPTYPE tag orders the packages by name, not as created: QFP44, R0603, SOIC8.
  ASSERT_EQ(packages.fieldByName("PKG_TYPE").asString(), "QFP44");
  EXPECT_EQ(leadRows(), (std::vector<int>{1, 2, 3}));
  packages.next();  // R0603 has no leads
  EXPECT_TRUE(leads.isEmpty());
  packages.next();
  EXPECT_EQ(leadRows(), (std::vector<int>{1}));
  EXPECT_EQ(leads.recordCount(), 1u);
}

TEST_F(MasterDetailTest, NewDetailRowsGetTheLinkValue) {
  packages.next();  // R0603
  leads.insert();
  leads.fieldByName("ROW").setAsInteger(4);
  leads.post();
  EXPECT_EQ(leads.fieldByName("PKG_TYPE").asString(), "R0603");
  EXPECT_EQ(leadRows(), (std::vector<int>{4}));
  packages.first();
  EXPECT_EQ(leadRows(), (std::vector<int>{1, 2, 3}));
}

TEST_F(MasterDetailTest, MasterWithoutARowShowsNoDetailsAndUnbindingShowsAll) {
  packages.insert();
  EXPECT_TRUE(leads.isEmpty());
  packages.cancel();
  EXPECT_EQ(leads.recordCount(), 3u);
  packages.close();
  EXPECT_TRUE(leads.isEmpty());
  packages.open();
  EXPECT_EQ(leads.recordCount(), 3u);

  leads.setMasterSource(nullptr);
  EXPECT_EQ(leads.recordCount(), 4u);

  // Re-bound at run time to another window's data source on the same package table.
  Table other("TForm1", "Table1");
  open(other, "CMPLIB.DBF");
  DataSource otherSource;
  otherSource.setTable(&other);
  other.last();
  leads.setMasterSource(&otherSource);
  EXPECT_EQ(leadRows(), (std::vector<int>{1}));
}

TEST_F(MasterDetailTest, DeletingAPackageFirstDeletesItsLeads) {
  // The handler runs while packages still stands on QFP44, so leads.isEmpty() speaks only of that
  // package's leads and the loop ends with the SOIC8 lead untouched. Enable also runs when
  // deleteRecord() throws.
  packages.setBeforeDelete([this](Table&) {
    leads.disableControls();
    struct Enable {
      Table& t;
      ~Enable() { t.enableControls(); }
    } enable{leads};
    while (!leads.isEmpty()) leads.deleteRecord();
  });
  packages.deleteRecord();  // QFP44
  leads.setMasterSource(nullptr);
  EXPECT_EQ(leadRows(), (std::vector<int>{1}));
}

TEST_F(MasterDetailTest, AnIndexSwitchKeepsTheLinkAndTheRow) {
  leads.next();
  const uint32_t row = leads.recordNumber();
  leads.setIndexName("CMPTYPE");
  EXPECT_EQ(leads.recordNumber(), row);
  EXPECT_EQ(leads.recordCount(), 3u);
  // Without an index there is no key to hold the range, so applyMasterRange() throws.
  EXPECT_THROW(leads.setIndexName(""), DatasetError);
}

}  // namespace
}  // namespace platform::dataset
