/*
 * Runs the table upgrades on real tables of a new installation and reads the results back through
 * newly opened cursors. The tests cover both sides of each upgrade: old data is changed, while
 * current data or data somebody chose stays as it is. Several tests put their preparation in a
 * block of its own, so that its cursor is gone before the upgrade opens the same table.
 */
#include "machine/data/table_upgrades.h"

#include "platform/dbase/other_program_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "platform/dbase/engine_services.h"

namespace machine {
namespace {
using platform::dbase::Cursor;
using platform::dbase::openDbaseTable;

class TableUpgradesTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so every test starts with its
  // own installation and may change or delete tables freely.
  testing::FreshInstallation fresh;

  static std::string lastField(const char* alias, const char* table) {
    // Opens the table anew each time, so the answer comes from the stored layout and not from a
    // cursor opened before the upgrade.
    return openDbaseTable(alias, table, "", "")->fields().back().name;
  }
  // The contents of both directories in one map. The "work/" prefix keeps tables that exist under
  // both aliases apart: without it the work FIDTYPES.DBF would replace the system one and a change
  // to the latter would be missed.
  std::map<std::string, std::string> tables() const {
    auto all = testing::snapshot(fresh.system());
    for (auto& [name, bytes] : testing::snapshot(fresh.work())) all["work/" + name] = bytes;
    return all;
  }
};

TEST_F(TableUpgradesTest, FirstActivationCompletesANewInstallationOnceOnly) {
  // A new installation starts in the old layout, so the upgrades have work to do.
  EXPECT_EQ(lastField("system", "MOTION.DBF"), "MAX_ERROR");
  EXPECT_EQ(lastField("work", "ASSEMBLY.DBF"), "PLACED");

  {
    auto packages = openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
    runStartUpUpgrades(*packages);
  }
  auto motion = openDbaseTable("system", "MOTION.DBF", "", "");
  EXPECT_EQ(motion->fields().back().name, "JERK");
  EXPECT_EQ(motion->recordCount(), 4u);
  // A newly opened cursor already stands on the first row, so the loop needs no first();
  // afterwards it is at the end and must be moved back before VEL is read.
  for (; !motion->eof(); motion->next()) EXPECT_EQ(motion->getInt("JERK"), 9000);
  motion->first();
  EXPECT_DOUBLE_EQ(motion->getDouble("VEL"), 20);  // other values kept
  motion.reset();
  const auto offset = openDbaseTable("work", "ASSEMBLY.DBF", "", "")->fields().back();
  EXPECT_EQ(offset.name, "OFFSET");
  EXPECT_EQ(offset.type, 'N');
  // Six characters hold the longest 16-bit value, "-32768".
  EXPECT_EQ(offset.length, 6);

  auto fid = openDbaseTable("work", "FIDTYPES.DBF", "OBJ_REF", "");
  ASSERT_TRUE(fid->findKey(std::string("R1")));
  EXPECT_EQ(fid->getString("OBJ_TYPE"), "Rej Mark");
  EXPECT_EQ(fid->getString("FNAME"), "R1");
  EXPECT_EQ(fid->getInt("ERROR"), kRejectMarkErrorLimit);
  EXPECT_EQ(fid->getInt("AREA"), 500);
  EXPECT_EQ(fid->getInt("XL"), 210);
  EXPECT_EQ(fid->getInt("YL"), 220);
  fid.reset();
  auto settings = openDbaseTable("system", "SYSSET.DBF", "ID", "");
  ASSERT_TRUE(settings->findKey(std::string("GLUEDELAY")));
  EXPECT_EQ(settings->getInt("X"), 50);
  EXPECT_EQ(settings->getString("S1"), "Blank");
  ASSERT_TRUE(settings->findKey(std::string("TRAYFORMAT")));
  EXPECT_EQ(settings->getInt("X"), 0);
  EXPECT_EQ(settings->getString("S1"), "Blank");
  settings.reset();

  const auto once = tables();
  {
    auto packages = openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
    runStartUpUpgrades(*packages);
  }
  // The second run finds every field and row in place: JERK is 9000 and so above 100, PIK_ADJ_X is
  // already set, and R1 carries today's limit. A row appended twice or a value written again
  // differently would show up here.
  EXPECT_EQ(tables(), once);
}

// The reject mark's row of an earlier start kept a limit that refused a mark 8 % off its size:
// still exactly as that start wrote it, it takes today's limit; changed in any way (by the
// vision set-up), it keeps what was chosen.
TEST_F(TableUpgradesTest, AnUntouchedRejectMarkRowGetsTodaysLimit) {
  struct Case {
    const char* what;
    const char* column;  // changed from the earlier row, or none
    int value;
    int limitAfter;
  };
  const Case cases[] = {{"as written", nullptr, 0, kRejectMarkErrorLimit},
                        {"its own limit", "ERROR", 300, 300},
                        {"limit kept, window moved", "XL", 180, 100},
                        {"limit kept, threshold changed", "THRESHOLD", 140, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the first pass creates the row. In later passes it exists with a changed column or a
    // limit other than 100, so this call leaves it alone.
    ensureRejectMarkRow();
    {
      // The row as the earlier start wrote it, then changed as the case says.
      auto fid = openDbaseTable("work", "FIDTYPES.DBF", "OBJ_REF", "");
      ASSERT_TRUE(fid->findKey(std::string("R1")));
      fid->edit();
      // All eight numbers are written in every pass, so the change of one case does not reach the
      // next: XL 180 is back at 210 before the threshold case. The first element is spelled as
      // std::pair because the list's type is deduced from it.
      for (const auto& [column, value] : {std::pair{"THRESHOLD", 128},
                                          {"POL", 0},
                                          {"ERROR", 100},
                                          {"AREA", 500},
                                          {"XL", 210},
                                          {"XC", 320},
                                          {"YL", 220},
                                          {"YC", 240}})
        fid->setInt(column, value);
      // Comes after the loop so that the case's value wins; for "its own limit" it replaces the
      // ERROR 100 just written with 300.
      if (c.column) fid->setInt(c.column, c.value);
      fid->post();
    }
    ensureRejectMarkRow();
    auto fid = openDbaseTable("work", "FIDTYPES.DBF", "OBJ_REF", "");
    ASSERT_TRUE(fid->findKey(std::string("R1")));
    // With XL 180 one number differs from the 210 the upgrade writes, so the row counts as chosen
    // and keeps 100. Only the row that matches in every column goes to 2500.
    EXPECT_EQ(fid->getInt("ERROR"), c.limitAfter);
  }
}

TEST_F(TableUpgradesTest, OlderProgramRunsOnlyItsUpgrades) {
  auto packages = openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
  // The older set returns after setDimensionCheckDefaults, so JERK is added but neither OFFSET nor
  // the R1 row.
  runStartUpUpgrades(*packages, UpgradeSet::older);
  EXPECT_EQ(lastField("system", "MOTION.DBF"), "JERK");
  EXPECT_EQ(lastField("work", "ASSEMBLY.DBF"), "PLACED");
  EXPECT_FALSE(openDbaseTable("work", "FIDTYPES.DBF", "OBJ_REF", "")->findKey(std::string("R1")));
}

// A field is added only with the table alone: the program's own cursors let go for it and take
// it up again with the new field; another program's hold stops the upgrade.
TEST_F(TableUpgradesTest, AddingAFieldTakesTheTableFromTheProgramNotFromOthers) {
  {
    platform::dbase::testing::OtherProgramHolds other(
        openDbaseTable("system", "MOTION.DBF", "", "")->filePath());
    ASSERT_TRUE(other.ready());
    // The shared look at the fields still works beside the other program; it is the exclusive open
    // that throws, before any change is made, and the error reaches the caller.
    EXPECT_THROW(addJerkField(), platform::dbase::DbError);
    EXPECT_EQ(lastField("system", "MOTION.DBF"), "MAX_ERROR");
  }
  auto held = openDbaseTable("system", "MOTION.DBF", "", "");
  auto assembly = openDbaseTable("work", "ASSEMBLY.DBF", "", "");
  EXPECT_TRUE(addJerkField());
  EXPECT_TRUE(addAssemblyOffsetField());
  // These are the same cursor objects as before the upgrades. They were closed for the restructure
  // and opened again, and so show the new last field without the test reopening them.
  ASSERT_TRUE(held->isOpen());
  EXPECT_EQ(held->fields().back().name, "JERK");
  ASSERT_TRUE(assembly->isOpen());
  EXPECT_EQ(assembly->fields().back().name, "OFFSET");
  // Once there, the field is seen without asking for the table alone.
  platform::dbase::testing::OtherProgramHolds other(assembly->filePath());
  ASSERT_TRUE(other.ready());
  // Asking for the table alone would throw here, as it did for MOTION.DBF above, so a plain false
  // shows that the shared look was enough.
  EXPECT_FALSE(addAssemblyOffsetField());
}

TEST_F(TableUpgradesTest, AJerkOfAHundredOrLessIsRaisedAtEveryStart) {
  ASSERT_TRUE(addJerkField());
  // The values sit around the limit: 100 is still raised, 101 is the first that stays, and a
  // negative value counts as too low.
  const int64_t stored[] = {0, 100, 101, -5};  // X, Y, Z, T
  {
    auto motion = openDbaseTable("system", "MOTION.DBF", "", "");
    // The table is open without an index, so the values go to the rows in physical order, one for
    // each of the four axes.
    for (int64_t jerk : stored) {
      motion->edit();
      motion->setInt("JERK", jerk);
      motion->post();
      motion->next();
    }
  }
  // False although three rows are rewritten: the result reports only whether the field was added.
  EXPECT_FALSE(addJerkField());  // the field is there: nothing added
  auto motion = openDbaseTable("system", "MOTION.DBF", "", "");
  std::vector<int64_t> after;
  for (; !motion->eof(); motion->next()) after.push_back(motion->getInt("JERK"));
  EXPECT_EQ(after, (std::vector<int64_t>{9000, 9000, 101, 9000}));
}

// Rows in physical order, before and after.
struct PadCase {
  std::vector<std::string> before, after;
};

// Rows come in the cursor's current order, which is physical order when no index was chosen. The
// cursor is left at the end.
std::vector<std::string> column(Cursor& t, const char* field) {
  std::vector<std::string> out;
  for (t.first(); !t.eof(); t.next()) out.push_back(t.getString(field));
  return out;
}

// Sets only the named field of each new row. Callers open the table without an index, so that the
// values keep the order given.
void replaceRows(Cursor& t, const char* field, const std::vector<std::string>& values) {
  while (!t.isEmpty()) t.deleteRecord();
  for (const auto& v : values) {
    t.append();
    t.setString(field, v);
    t.post();
  }
}

TEST_F(TableUpgradesTest, NozzleNumbersArePaddedWhenTheFirstRowIsShort) {
  // The first row decides for the whole table: with "10" in front, the "3" after it stays. One "0"
  // is added whatever the length, so a blank becomes "0" and "7" becomes "07".
  const PadCase cases[] = {{{"3", "10", "7"}, {"03", "10", "07"}},
                           {{"10", "3"}, {"10", "3"}},
                           {{"", "7"}, {"0", "07"}},
                           {{"01", "02"}, {"01", "02"}}};
  for (const auto& c : cases) {
    {
      auto nozzles = openDbaseTable("system", "NozLoc.DBF", "", "");
      replaceRows(*nozzles, "ID", c.before);
    }
    padNozzleIds();
    auto nozzles = openDbaseTable("system", "NozLoc.DBF", "", "");
    EXPECT_EQ(column(*nozzles, "ID"), c.after) << c.before.front();
  }
  {
    auto packages = openDbaseTable("system", "CMPLIB.DBF", "", "");
    replaceRows(*packages, "NOZZEL_TYP", {"2", "12"});
  }
  padNozzleTypes();
  auto packages = openDbaseTable("system", "CMPLIB.DBF", "", "");
  EXPECT_EQ(column(*packages, "NOZZEL_TYP"), (std::vector<std::string>{"02", "12"}));
}

TEST_F(TableUpgradesTest, DimensionCheckDefaultsOnlyForUnsetRows) {
  auto packages = openDbaseTable("system", "CMPLIB.DBF", "", "");
  replaceRows(*packages, "PIK_ADJ_X", {"T", "F", "", "x"});
  for (packages->first(); !packages->eof(); packages->next()) {
    packages->edit();
    // A 5 in every row shows later which rows the upgrade touched, since it writes 100.
    packages->setDouble("PIK_OFF_X", 5);
    packages->post();
  }
  // Starts away from the first row, so that ending there is the upgrade's own doing.
  packages->last();
  setDimensionCheckDefaults(*packages);
  // Read before first() moves the cursor, or the comparison would hold wherever the upgrade had
  // left it.
  const auto leftOn = packages->recordNumber();
  packages->first();
  EXPECT_EQ(leftOn, packages->recordNumber());
  EXPECT_EQ(column(*packages, "PIK_ADJ_X"), (std::vector<std::string>{"T", "F", "F", "F"}));
  std::vector<double> tolerance;
  for (packages->first(); !packages->eof(); packages->next()) {
    tolerance.push_back(packages->getDouble("PIK_OFF_X"));
  }
  // "T" and "F" are settled choices and keep their 5; blank and "x" are both unset and get 100.
  EXPECT_EQ(tolerance, (std::vector<double>{5, 5, 100, 100}));
}

TEST_F(TableUpgradesTest, GluePackageNamesWidenToThePackageLibrarysWidth) {
  // glue.dbf as older installations have it: package names in 15 characters.
  const auto file = fresh.system() / "glue.dbf";
  // Table and index both go, so that the narrow table does not meet an index made for the earlier
  // one.
  std::filesystem::remove(file);
  std::filesystem::remove(fresh.system() / "glue.mdx");
  platform::dbase::createTable(file,
                               {{"PKG_TYPE", 'C', 15}, {"KEY", 'C', 30}, {"ID", 'N', 6},
                                {"X", 'N', 10, 4}, {"Y", 'N', 10, 4}, {"Z", 'N', 10, 4},
                                {"TIME", 'N', 6}, {"HEADSPEED", 'N', 8, 4}},
                               {{"PKG_TYPE", "PKG_TYPE", "", false, false}});
  {
    auto glue = openDbaseTable("system", "glue.dbf", "PKG_TYPE", "");
    // The second name has exactly 15 characters and fills the old column; the first is shorter.
    for (const char* name : {"SOIC16", "QFP100-FINEPITC"}) {
      glue->append();
      glue->setString("PKG_TYPE", name);
      // The byte 255 inside the key is not ASCII, so the comparison after widening also shows that
      // such text comes through unchanged.
      glue->setString("KEY", std::string(name) + char(255) + "1");
      glue->setInt("ID", 1);
      glue->setDouble("X", 0.04);
      glue->setDouble("Y", -0.08);
      glue->setDouble("HEADSPEED", 0.75);
      glue->post();
    }
  }

  EXPECT_TRUE(widenGluePackageField());
  // The column now has 20 characters, which is no longer below the package library's width, so the
  // table is not restructured again.
  EXPECT_FALSE(widenGluePackageField());  // once only

  auto glue = openDbaseTable("system", "glue.dbf", "PKG_TYPE", "");
  EXPECT_EQ(glue->fields()[0].length, 20);
  EXPECT_EQ(glue->recordCount(), 2u);
  // A search by key, so the PKG_TYPE index must work with the widened column too.
  ASSERT_TRUE(glue->findKey(std::string("QFP100-FINEPITC")));
  EXPECT_EQ(glue->getString("KEY"), std::string("QFP100-FINEPITC") + char(255) + "1");
  EXPECT_DOUBLE_EQ(glue->getDouble("Y"), -0.08);
  EXPECT_DOUBLE_EQ(glue->getDouble("HEADSPEED"), 0.75);
  // A name of the full 20 characters is now kept whole and found again.
  glue->append();
  glue->setString("PKG_TYPE", "QFP100-FINEPITCH-XL");
  glue->setInt("ID", 1);
  glue->post();
  EXPECT_TRUE(glue->findKey(std::string("QFP100-FINEPITCH-XL")));
}

}  // namespace
}  // namespace machine
