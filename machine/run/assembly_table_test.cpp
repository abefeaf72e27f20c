/*
 * Runs the assembly table commands on the real tables of a temporary installation. A test first
 * shapes panels and offsets, then builds, then applies reset, skip or optimize, and compares plain
 * copies of the rows with values worked out by hand. Since the build empties the table, offsets
 * have to be added before it. The last test stands apart and checks how settings rows become
 * machine values, with and without the glue rows.
 */
#include "machine/run/assembly_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "machine/data/program_profile.h"
#include "machine/run/run_installation_test.h"
#include "machine/run/system_values.h"
#include "platform/dbase/engine_services.h"

namespace machine {
namespace {

using platform::dataset::KeyValue;
using platform::dataset::Table;

// The index name is set before opening; by default there is none. The table is left open.
Table& workTable(Table& t, const char* file, const char* index = "") {
  t.setDatabaseName("work");
  t.setTableName(file);
  t.setIndexName(index);
  t.open();
  return t;
}

// The demonstration job (two panels KEY 1 and 2, twelve placements) and the run window's tables.
class AssemblyTableTest : public ::testing::Test {
 protected:
  // Only the assembly table is opened here. The other three are merely pointed at their files, so
  // that the build has to open them itself.
  AssemblyTableTest() {
    workTable(assembly, "ASSEMBLY.DBF");
    panels.setDatabaseName("work");
    panels.setTableName("PANEL.DBF");
    offsets.setDatabaseName("work");
    offsets.setTableName("OFFSET.DBF");
    offsets.setIndexName("KEY");
    place.setDatabaseName("work");
    place.setTableName("PLACE.DBF");
  }
  // Opens and closes the table around one row, so the build finds it closed. Among calls with the
  // same key, the first becomes image 1 and the next image 2.
  void addOffset(int key, double x1, double y1, bool enable) {
    workTable(offsets, "OFFSET.DBF", "KEY");
    offsets.insert();
    offsets.fieldByName("KEY").setAsFloat(key);
    offsets.fieldByName("X1").setAsFloat(x1);
    offsets.fieldByName("Y1").setAsFloat(y1);
    offsets.fieldByName("ENABLE").setAsBoolean(enable);
    offsets.post();
    offsets.close();
  }
  void build() { buildAssemblyTable(assembly, panels, offsets, place); }
  // (NBR, OFFSET, X, Y, PLACE, GLUE) of the row with reference `ref` on image (nbr, offset).
  struct Row {
    int64_t nbr, offset;
    double x, y, cx1;
    bool place, glue, placed, glued;
    std::string key, ref;
  };
  // Copies the rows into plain values; a result does not follow later changes, so call it again
  // after every command.
  std::vector<Row> rows() {
    std::vector<Row> out;
    assembly.forEachRow([&](uint32_t) {
      auto& f = assembly;
      out.push_back({f.fieldByName("NBR").asInteger(), f.fieldByName("OFFSET").asInteger(),
                     f.fieldByName("X").asFloat(), f.fieldByName("Y").asFloat(),
                     f.fieldByName("CX1").asFloat(), f.fieldByName("PLACE").asBoolean(),
                     f.fieldByName("GLUE").asBoolean(), f.fieldByName("PLACED").asBoolean(),
                     f.fieldByName("GLUED").asBoolean(), f.fieldByName("KEY").asString(),
                     f.fieldByName("REF").asString()});
    });
    return out;
  }

  // Declared before the tables, so the installation exists before they are constructed and is
  // destroyed after them.
  testing::RunInstallation inst;
  Table assembly{"TestRun", "Assembly"};
  Table panels{"TestRun", "Panels"};
  Table offsets{"TestRun", "Offsets"};
  Table place{"TestRun", "Place"};
};

TEST_F(AssemblyTableTest, PanelsWithoutOffsetsAreOneImageEach) {
  build();
  const auto r = rows();
  // Two panels of twelve placements, one image each. Rows 0 to 11 belong to panel 1 and rows 12 to
  // 23 to panel 2, so row 13 is the second placement of panel 2.
  ASSERT_EQ(r.size(), 24u);
  EXPECT_EQ(r[0].nbr, 1);
  EXPECT_EQ(r[12].nbr, 2);
  for (const auto& row : r) {
    EXPECT_EQ(row.offset, 1);
    EXPECT_FALSE(row.place);
    EXPECT_TRUE(row.glue);  // the demonstration job wants no glue
    EXPECT_FALSE(row.placed);
  }
  EXPECT_DOUBLE_EQ(r[0].x, 0.40);
  EXPECT_DOUBLE_EQ(r[0].y, 0.50);
  // The place row's key and reference come along, on every image.
  EXPECT_EQ(r[0].key, "0001");
  EXPECT_EQ(r[0].ref, "R1");
  EXPECT_EQ(r[13].key, "0002");
  EXPECT_EQ(r[13].ref, "R2");
  // The tables the build opened are closed again; the assembly table keeps its index.
  EXPECT_FALSE(panels.active());
  EXPECT_FALSE(place.active());
  EXPECT_EQ(assembly.indexName(), "");
}

TEST_F(AssemblyTableTest, ImagesDisplacedFromTheFirstOffsetOfTheWholeTable) {
  // Panel 1 deleted, a panel KEY 7 added: the rows carry the panels' keys.
  workTable(panels, "PANEL.DBF", "KEY");
  // findKey searches by the KEY index chosen when the table was opened.
  ASSERT_TRUE(panels.findKey(KeyValue(1.0)));
  panels.deleteRecord();
  panels.insert();
  panels.fieldByName("KEY").setAsFloat(7);
  // A finished panel switches its image off although its offset row below does not.
  panels.fieldByName("DONE").setAsBoolean(true);
  panels.post();
  panels.close();
  // Added first on purpose: the reference must still be the first row of KEY 2, at (2.0, 1.0),
  // because the lowest KEY counts and not the order of entry.
  addOffset(7, 9.0, 9.0, false);
  addOffset(2, 2.0, 1.0, false);
  addOffset(2, 3.5, 1.25, true);  // switched off
  build();
  // The set folds the rows of an image into one entry; an image whose rows disagreed on PLACE
  // would show up as an extra entry.
  std::set<std::tuple<int64_t, int64_t, bool>> images;
  for (const auto& r : rows()) images.insert({r.nbr, r.offset, r.place});
  EXPECT_EQ(images, (std::set<std::tuple<int64_t, int64_t, bool>>{
                        {2, 1, false}, {2, 2, true}, {7, 1, true}}));
  // The first row of every image is R1 at (0.40, 0.50) plus the image's displacement, its
  // local fiducial (0, 0) displaced with it.
  std::set<std::pair<int64_t, int64_t>> seen;
  for (const auto& r : rows()) {
    if (r.place) {
      EXPECT_TRUE(r.glue);
    }
    // Only the first row of each image is compared; insert reports the later ones as already seen.
    if (!seen.insert({r.nbr, r.offset}).second) continue;
    // Offsets less the reference (2.0, 1.0): panel 7 gives 9 - 2 = 7 and 9 - 1 = 8, the second
    // image of panel 2 gives 3.5 - 2 = 1.5 and 1.25 - 1 = 0.25, and its first image gives zero.
    const double dx = r.nbr == 7 ? 7.0 : (r.offset == 2 ? 1.5 : 0.0);
    const double dy = r.nbr == 7 ? 8.0 : (r.offset == 2 ? 0.25 : 0.0);
    EXPECT_NEAR(r.x, 0.40 + dx, 1e-9) << r.nbr << "/" << r.offset;
    EXPECT_NEAR(r.y, 0.50 + dy, 1e-9) << r.nbr << "/" << r.offset;
    EXPECT_NEAR(r.cx1, dx, 1e-9);
  }
  EXPECT_EQ(countFinishedImages(assembly), 0);
}

TEST_F(AssemblyTableTest, ResetByTheGlueAndPlaceChecks) {
  struct Case {
    bool glue, place, placed, glued;
  };
  // Each line holds the two menu checks, then the PLACED and GLUED they must produce. The last
  // line equals the one for "Place" alone.
  const Case cases[] = {{true, true, false, false},
                        {true, false, true, false},
                        {false, true, false, true},
                        {false, false, false, true}};
  addOffset(1, 0, 0, false);
  addOffset(1, 1, 0, true);  // panel 1's second image is switched off
  build();
  // The cases share one table, so each reset also has to undo the flags of the case before: the
  // second leaves PLACED True and the third must clear it.
  for (const auto& c : cases) {
    resetAssemblyTable(assembly, c.glue, c.place);
    for (const auto& r : rows()) {
      if (r.place && r.glue) {
        // Reset passes over these rows, so they still hold the False written by the build.
        EXPECT_FALSE(r.placed);
        EXPECT_FALSE(r.glued);
      } else {
        EXPECT_EQ(r.placed, c.placed);
        EXPECT_EQ(r.glued, c.glued);
      }
    }
  }
}

// Both checks are passed as False because a reset by choices would then set GLUED True; finding it
// False shows that the arguments were ignored.
TEST_F(AssemblyTableTest, TheOlderProgramsResetClearsEveryRow) {
  ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
  addOffset(1, 0, 0, false);
  addOffset(1, 1, 0, true);  // panel 1's second image is switched off
  build();
  // The build leaves both flags False, so they are set first to make the clearing visible.
  assembly.forEachRow([&](uint32_t) {
    assembly.edit();
    assembly.fieldByName("PLACED").setAsBoolean(true);
    assembly.fieldByName("GLUED").setAsBoolean(true);
    assembly.post();
  });
  // The menu's choices play no part.
  resetAssemblyTable(assembly, false, false);
  const auto all = rows();
  ASSERT_FALSE(all.empty());
  // Makes sure that switched-off rows are present, or the loop below would prove nothing about
  // them.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Row& r) { return r.place && r.glue; }));
  for (const auto& r : all) {
    EXPECT_FALSE(r.placed);
    EXPECT_FALSE(r.glued);
  }
}

TEST_F(AssemblyTableTest, FinishedImagesAndSkippedPanel) {
  addOffset(1, 0, 0, false);
  addOffset(1, 1, 0, true);  // switched off: never finished
  build();
  resetAssemblyTable(assembly, true, true);
  EXPECT_EQ(countFinishedImages(assembly), 0);
  // Skipping panel 2 marks its rows done for this board; the current row stays.
  assembly.first();
  assembly.next();
  // The second row belongs to panel 1, away from the rows being skipped, so an unchanged record
  // number shows that the position was brought back.
  const auto here = assembly.recordNumber();
  skipBoard(assembly, 2);
  EXPECT_EQ(assembly.recordNumber(), here);
  EXPECT_EQ(assembly.indexName(), "");
  // Done with, but not finished: a skipped panel does not count towards the board total.
  EXPECT_EQ(countFinishedImages(assembly), 0);
  for (const auto& r : rows()) {
    if (r.nbr == 2) {
      EXPECT_TRUE(r.placed && r.glued);
    }
    if (r.nbr == 1) {
      EXPECT_FALSE(r.placed);
    }
  }
  // The next board places it again, and then it is finished like any other.
  resetAssemblyTable(assembly, true, true);
  for (const auto& r : rows()) EXPECT_FALSE(r.placed);
  for (assembly.first(); !assembly.eof(); assembly.next()) {
    if (assembly.fieldByName("NBR").asInteger() != 2) continue;
    // A mark left behind would make the row count as skipped again once PLACED is set, and the
    // image would never be finished.
    EXPECT_EQ(assembly.fieldByName("FEEDER").asString(), "");
    assembly.edit();
    assembly.fieldByName("PLACED").setAsBoolean(true);
    assembly.post();
  }
  // Only the single image of panel 2 counts: the first image of panel 1 is not placed and its
  // second is switched off.
  EXPECT_EQ(countFinishedImages(assembly), 1);
}

TEST_F(AssemblyTableTest, OptimizeSortsByTheKey) {
  build();
  // Both are left closed; optimizing opens them.
  Table parts{"TestRun", "Parts"}, packages{"TestRun", "Packages"};
  parts.setDatabaseName("system");
  parts.setTableName("SKULIB.DBF");
  packages.setDatabaseName("system");
  packages.setTableName("CMPLIB.DBF");
  optimizeAssemblyTable(assembly, parts, packages);
  EXPECT_EQ(assembly.indexName(), "PLACEKEY");
  // Starts empty, so the first comparison holds for whatever key comes first. Equal neighbours
  // pass too, as only a falling key breaks the order.
  std::string last;
  for (assembly.first(); !assembly.eof(); assembly.next()) {
    const std::string key = assembly.fieldByName("KEY").asString();
    EXPECT_FALSE(key.empty());
    EXPECT_LE(last, key);
    last = key;
  }
}

TEST(SystemValues, SettingsRowsAndTheirDefaults) {
  testing::FreshInstallation inst;
  auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  // Writes a row whether or not the installation already has it; the ID is set only on a new row.
  auto set = [&](const char* id, double x, double y, double z, double t) {
    if (!settings->findKey(std::string(id))) {
      settings->append();
      settings->setString("ID", id);
    } else {
      settings->edit();
    }
    settings->setDouble("X", x);
    settings->setDouble("Y", y);
    settings->setDouble("Z", z);
    settings->setDouble("T", t);
    settings->post();
  };
  set("BRDBASE", 0, 0, -0.9, 0);
  set("GLUESET", 0.01, 40, 50, -0.8);
  set("GLUEOFF", 1.25, -0.5, 0, 0.3);
  set("HEADHGT", 0, 0, -0.4, 0);
  Tpp pp;
  Tassembly as;
  getSystemValues(*settings, pp, as);
  EXPECT_DOUBLE_EQ(pp.brdBase, -0.9);
  EXPECT_DOUBLE_EQ(pp.travelHeight, -0.4);
  EXPECT_DOUBLE_EQ(as.dotHeight, 0.01);
  EXPECT_EQ(as.dotTime, 40);
  // The stored 50 is a percentage and becomes the fraction 0.5.
  EXPECT_DOUBLE_EQ(as.glueHeadSpeed, 0.5);
  EXPECT_DOUBLE_EQ(as.glueBaseHeight, -0.8);
  EXPECT_DOUBLE_EQ(as.glueOffsetX, 1.25);
  EXPECT_DOUBLE_EQ(as.glueOffsetY, -0.5);
  // The T value of GLUEOFF is a height above the glue base: 0.3 over -0.8 gives -0.5.
  EXPECT_DOUBLE_EQ(as.glueTravelHeight, 0.3 - 0.8);
  EXPECT_EQ(pp.trashZ, 0);

  // Without the glue rows: defaults from the board base.
  for (const char* id : {"GLUESET", "GLUEOFF"}) {
    // Stops the test if the row is not found, before the delete could hit some other row.
    ASSERT_TRUE(settings->findKey(std::string(id)));
    settings->deleteRecord();
  }
  // The same two structures are used again, so the defaults must replace the earlier values, such
  // as a dot time of 40 by 100.
  getSystemValues(*settings, pp, as);
  EXPECT_EQ(as.dotTime, 100);
  EXPECT_DOUBLE_EQ(as.glueHeadSpeed, 1.0);
  EXPECT_DOUBLE_EQ(as.glueBaseHeight, -0.9);
  EXPECT_DOUBLE_EQ(as.glueOffsetX, 0);
  // The base is now the board base of -0.9, and the default clearance of 0.5 above it gives -0.4.
  EXPECT_DOUBLE_EQ(as.glueTravelHeight, -0.9 + 0.5);
}

}  // namespace
}  // namespace machine
