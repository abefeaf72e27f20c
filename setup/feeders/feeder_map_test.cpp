// The feeder map and the feeder list over the feeder table of a new installation.

#include "setup/feeders/feeder_map.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/data/program_profile.h"
#include "machine/program/main_tables.h"
#include "machine/run/system_values.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/dbase/table.h"
#include "setup/feeders/feeder_rig_test.h"

namespace setup {
namespace {

using platform::hw::Answer;

// Runs a FeederMap against the feeder table of a fresh simulated installation, with op as the
// scripted operator. Tests add rows first, then activate the map and compare its panels, nodeTable
// and the rows left in the table.
class MapTest : public testing::FeederRig {
 protected:
  // The members are already built when this body runs. The tray format is a program-wide value, so
  // it is put back to 0, low density, for each test; the table has to be open before addRow can
  // append to it.
  MapTest() {
    machine::trayFormat = 0;
    feeders.open();
  }
  ~MapTest() override { machine::trayFormat = 0; }

  // Writes one posted row keyed as the set-up window keys it: node 3, slot 1 gives ID 10301, tray
  // node 52, pocket 0 gives 520000. STAT "0" is an enabled slot and "N" a disabled one; COUNT 5
  // keeps the slot from counting as empty.
  void addRow(int node, int slot, const std::string& part, const std::string& stat = "0") {
    platform::dataset::Table& t = feeders.Table1;
    t.append();
    t.fieldByName("ID").setAsInteger(feederKey(node, slot));
    t.fieldByName("NODE").setAsInteger(node);
    t.fieldByName("SLOT").setAsInteger(slot);
    t.fieldByName("SKU_NBR").setAsString(part);
    t.fieldByName("STAT").setAsString(stat);
    t.fieldByName("COUNT").setAsInteger(5);
    t.post();
  }
  int rowsOf(int node) {
    int n = 0;
    platform::dataset::Table& t = feeders.Table1;
    for (t.first(); !t.eof(); t.next()) n += t.fieldByName("NODE").asInteger() == node;
    return n;
  }
  std::vector<int> visibleNodes() {
    std::vector<int> v;
    for (const MapPanel& p : map.panels)
      if (p.visible) v.push_back(p.tag);
    return v;
  }

  FeederSetup feeders{*context};
  FeederMap map{feeders, op};
};

// One node of each kind has a row. Tray node 52 is in use from the start but is visible only after
// the switch to high density.
TEST_F(MapTest, NodesWithRowsShowInTheirKindsColourAndTheDensityDecidesHighTrays) {
  addRow(3, 1, "R1");
  addRow(15, 2, "R2");
  addRow(52, 0, "U1");
  map.activate();
  EXPECT_TRUE(map.panel(3)->visible);
  EXPECT_EQ(map.panel(3)->caption, "Module 3");
  EXPECT_EQ(map.panel(3)->colour, kElectricColour);
  EXPECT_TRUE(map.panel(15)->visible);
  // Captions count within the kind: the vibratory nodes start at 13, so node 15 is the third.
  EXPECT_EQ(map.panel(15)->caption, "Vib 3");
  EXPECT_EQ(map.panel(15)->colour, kVibratoryColour);
  EXPECT_FALSE(map.panel(52)->visible);
  // Use and visibility are separate: the hidden tray is still entered as in use, so a change of
  // density can show it without a new row.
  EXPECT_EQ(nodeTable[52].inUse, -1);

  op.expect(kNoTrayFormat);  // a new installation gains the row at start-up
  map.densityClicked(true);
  EXPECT_EQ(map.densityCaption, "High Density");
  EXPECT_TRUE(map.panel(52)->visible);
  EXPECT_EQ(map.panel(52)->colour, kTrayColour);
  EXPECT_TRUE(map.addAllQfpShown);
  EXPECT_FALSE(map.addQfpVShown);
  EXPECT_TRUE(op.satisfied());
}

// In either density no panel of the map lies over another: a covered stick feeder could be
// neither seen nor clicked.
TEST_F(MapTest, NoPanelLiesOverAnotherInEitherDensity) {
  map.activate();
  // A new installation gains the row at start-up; here each switch asks.
  op.expect(kNoTrayFormat);
  // Two messages for three passes: the first pass is already in low density and clicks nothing.
  op.expect(kNoTrayFormat);
  for (const bool high : {false, true, false}) {
    SCOPED_TRACE(high ? "high density" : "low density");
    if (high != map.densityTicked) map.densityClicked(high);
    // Every panel as the map would place it when shown.
    std::vector<const MapPanel*> placed;
    for (const MapPanel& p : map.panels) {
      if (p.width <= 0) continue;
      // trayLayout counts from 0 at node 33, so node 64 reads entry 31.
      if (p.tag >= 33 && !map.trayLayout[size_t(p.tag - 33)].visible) continue;
      placed.push_back(&p);
    }
    for (size_t a = 0; a < placed.size(); ++a) {
      for (size_t b = a + 1; b < placed.size(); ++b) {
        const MapPanel& p = *placed[a];
        const MapPanel& q = *placed[b];
        // The low density's upright and lying trays are alternatives of one place.
        if (p.tag >= 33 && q.tag >= 33) continue;
        // Two rectangles are apart when one ends at or before the other's start on either axis;
        // panels that share an edge pass.
        const bool apart = p.left + p.width <= q.left || q.left + q.width <= p.left ||
                           p.top + p.height <= q.top || q.top + q.height <= p.top;
        EXPECT_TRUE(apart) << p.caption << " and " << q.caption;
      }
    }
  }
  EXPECT_TRUE(op.satisfied());
}

TEST_F(MapTest, TrayFormatIsWrittenToItsSettingsRow) {
  {
    // The row is made first and the table let go at the end of the block. With the row present the
    // map writes to it and shows no message, which the empty script confirms at the end.
    auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    settings->append();
    settings->setString("ID", "TRAYFORMAT");
    settings->post();
  }
  map.activate();
  map.densityClicked(true);
  auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  ASSERT_TRUE(settings->findKey(std::string("TRAYFORMAT")));
  EXPECT_EQ(settings->getDouble("X"), 1);
  // Clearing the shared value means that the 1 seen below has to come from the settings row.
  machine::trayFormat = 0;
  machine::getTrayFormat(op);  // the next program run reads it at start-up
  FeederMap next{feeders, op};
  next.activate();
  EXPECT_EQ(next.trayFormat, 1);
  EXPECT_TRUE(next.densityTicked);
  EXPECT_TRUE(op.satisfied());
}

// Both slots hold the part, but node 7 is enabled with a count of 5, so it needs no fixing and
// stays hidden.
TEST_F(MapTest, AfterAFeederErrorOnlyTheEmptyOrDisabledFeedersOfThePartShow) {
  addRow(4, 1, "C47", "N");
  addRow(7, 2, "C47", "0");
  map.activate();
  // The flag is set to show that the part view clears it; left set, the next activation would
  // redraw the other nodes as well.
  feederMapStale = true;
  map.showPartFeeders("C47");
  EXPECT_EQ(visibleNodes(), std::vector<int>{4});
  EXPECT_FALSE(feederMapStale);
}

TEST_F(MapTest, OpenersLeaveThePanelsForTheNextOpening) {
  addRow(4, 1, "C47", "N");
  addRow(9, 1, "R1");
  map.activate();
  std::vector<int> shown;
  // The panels are read inside the callback, because they are hidden again by the time
  // runFeederEditor returns.
  map.runFeederEditor([&] { shown = visibleNodes(); });
  EXPECT_NE(std::find(shown.begin(), shown.end(), 9), shown.end());
  EXPECT_TRUE(visibleNodes().empty());
  EXPECT_THROW(map.runFeederEditor([] { throw std::runtime_error("motion"); }), std::runtime_error);
  EXPECT_TRUE(visibleNodes().empty());

  map.runFeederErrorFix("C47", [&] {
    map.activate();  // not stale: the part's feeders stay alone
    shown = visibleNodes();
  });
  EXPECT_EQ(shown, std::vector<int>{4});
  // The part view leaves the flag set on its way out, which is what makes the next activate draw
  // node 9 again.
  EXPECT_TRUE(feederMapStale);
  map.activate();
  EXPECT_TRUE(map.panel(9)->visible);

  // The fix walks the table by its IDFEED order and gives the run back its own index, also
  // when the showing raises.
  feeders.Table1.setIndexName("SKU");
  std::string during;
  map.runFeederErrorFix("C47", [&] { during = feeders.Table1.indexName(); });
  EXPECT_EQ(during, "IDFEED");
  EXPECT_EQ(feeders.Table1.indexName(), "SKU");
  EXPECT_THROW(map.runFeederErrorFix("C47", [] { throw std::runtime_error("door"); }),
               std::runtime_error);
  EXPECT_EQ(feeders.Table1.indexName(), "SKU");
  EXPECT_TRUE(feederMapStale);
}

TEST_F(MapTest, DeletingANodeAsksNamingItAndRemovesEveryRow) {
  addRow(6, 1, "R1");
  addRow(6, 2, "R2");
  addRow(5, 1, "R3");
  map.activate();
  map.deleteEnableClicked();
  EXPECT_EQ(map.deleteCaption(), "Delete Enable On");
  op.expect("Delete all feeders on Module 6", Answer::No);
  // In delete mode a click asks and opens no window, whichever answer is given; No leaves both
  // rows.
  EXPECT_EQ(map.panelClicked(6), FeederMap::Opens::Nothing);
  EXPECT_EQ(rowsOf(6), 2);
  op.expect("Delete all feeders on Module 6", Answer::Yes);
  EXPECT_EQ(map.panelClicked(6), FeederMap::Opens::Nothing);
  EXPECT_EQ(rowsOf(6), 0);
  EXPECT_EQ(rowsOf(5), 1);
  EXPECT_FALSE(map.panel(6)->visible);
  EXPECT_EQ(nodeTable[6].inUse, 1);
  EXPECT_FALSE(map.deleteNodeFeeders(9));  // no rows: no question

  map.deleteEnableClicked();
  EXPECT_EQ(map.deleteCaption(), "Delete Enable Off");
  EXPECT_EQ(map.panelClicked(5), FeederMap::Opens::FeederSetup);
  EXPECT_EQ(currentNode, 5);
  EXPECT_EQ(map.panelClicked(40), FeederMap::Opens::Tray);
  EXPECT_TRUE(op.satisfied());
}

// Node 2 is the one node with a row. A button reveals panels of its own kind and hides unused ones
// of the others, so node 2 is still there at the end while nodes 3 and 14 have gone.
TEST_F(MapTest, AddButtonsShowTheirKindAndHideUnusedOthers) {
  addRow(2, 1, "R1");
  map.activate();
  map.addButton(1);
  for (int node = 1; node <= 12; ++node) EXPECT_TRUE(map.panel(node)->visible) << node;
  map.addButton(2);
  for (int node = 13; node <= 32; ++node) EXPECT_TRUE(map.panel(node)->visible) << node;
  EXPECT_TRUE(map.panel(2)->visible);
  EXPECT_FALSE(map.panel(3)->visible);
  map.addButton(3);
  EXPECT_TRUE(map.panel(33)->visible);
  EXPECT_FALSE(map.panel(41)->visible);
  map.addButton(5);
  EXPECT_FALSE(map.panel(14)->visible);
  EXPECT_TRUE(map.panel(2)->visible);
}

TEST_F(MapTest, PackRefusedByAnotherProgramLeavesTheTableOpen) {
  // The child stands for the other program. The ready pipe tells the parent that the child has the
  // file open, and release keeps it open until the refused pack has been checked.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const std::string file = (inst.work() / "FEEDER2.DBF").string();
  const pid_t child = fork();
  if (child == 0) {
    auto held = platform::dbase::Cursor::openFile(file);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) < 0) _exit(2);
    // _exit ends the child without running the test framework or the destructors of the state
    // copied by fork.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child holds the file; packing sooner could succeed and make the test depend
  // on timing.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_ANY_THROW(map.packFeederTable());
  EXPECT_TRUE(feeders.Table1.active());
  EXPECT_FALSE(feeders.Table1.exclusive());
  c = 1;
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  addRow(8, 1, "R1");
  // slotHasRow searches for the slot of currentNode, here key 10801, and leaves the cursor on that
  // row for deleteRecord.
  currentNode = 8;
  ASSERT_TRUE(feeders.slotHasRow(1));
  feeders.Table1.deleteRecord();
  map.packFeederTable();
  EXPECT_TRUE(feeders.Table1.active());
  EXPECT_EQ(rowsOf(8), 0);
}

// Adds a part list with its own Table1 over the same file as feeders.Table1, so a row changed
// through one can be checked through the other.
class ListTest : public MapTest {
 protected:
  FeederList list{feeders};
};

TEST_F(ListTest, EnabledEntriesAndTheWindowsOfTheFeederButton) {
  addRow(32, 3, "LM324");
  addRow(33, 0, "LM324", "N");
  addRow(5, 1, "OTHER");
  list.listPartNumber = "LM324";
  list.activate();
  EXPECT_EQ(list.Table1.recordCount(), 2u);
  EXPECT_EQ(list.columns(), (std::vector<std::string>{"SKU_NBR", "Package", "COUNT", "STAT", "NODE",
                                                      "SLOT", "PP_X", "PP_Y", "PP_Z"}));
  platform::dataset::Field& stat = list.Table1.fieldByName("STAT");
  // A single Y in either case stores "0"; the other entries here, even "yes", store "N".
  struct Case {
    const char* entry;
    const char* stored;
    const char* shown;
  } cases[] = {{"Y", "0", "Yes"}, {"y", "0", "Yes"}, {"n", "N", "No"}, {"yes", "N", "No"}};
  for (const Case& c : cases) {
    list.Table1.first();
    list.Table1.edit();
    stat.setText(c.entry);
    EXPECT_TRUE(list.listModified);
    list.Table1.post();
    EXPECT_EQ(stat.asString(), c.stored) << c.entry;
    EXPECT_EQ(stat.displayText(), c.shown) << c.entry;
  }

  // A pending edit is posted before the tray window opens and changes the pocket itself.
  list.Table1.first();
  while (list.Table1.fieldByName("NODE").asInteger() != 33) list.Table1.next();
  list.Table1.edit();
  list.Table1.fieldByName("COUNT").setAsInteger(9);
  EXPECT_EQ(list.nodeButton(), FeederMap::Opens::Tray);
  EXPECT_EQ(currentNode, 33);
  // Tray node 33, pocket 0 has the key 33 * 10000 + 0. The edit through feeders plays the part of
  // the tray window.
  ASSERT_TRUE(feeders.Table1.findKey(double(330000)));
  feeders.Table1.edit();
  feeders.Table1.fieldByName("COUNT").setAsInteger(1);
  feeders.Table1.post();
  // Closing must not write the list's earlier 9 over the 1 that was stored since.
  list.close();
  ASSERT_TRUE(feeders.Table1.findKey(double(330000)));
  EXPECT_EQ(feeders.Table1.fieldByName("COUNT").asInteger(), 1);

  list.activate();
  list.Table1.first();
  while (list.Table1.fieldByName("NODE").asInteger() != 32) list.Table1.next();
  EXPECT_EQ(list.nodeButton(), FeederMap::Opens::FeederSetup);
  EXPECT_EQ(feeders.selectedSlot, 3);
}

// The list of "LM324" holds its own slots only, not those of "LM3245"; in metric units the
// coordinates show and take millimetres while the table keeps inches.
TEST_F(ListTest, OnePartsSlotsOnlyAndMillimetresTypedInMetric) {
  addRow(5, 1, "LM3245");
  addRow(6, 2, "LM324");
  list.listPartNumber = "LM324";
  list.activate();
  ASSERT_EQ(list.Table1.recordCount(), 1u);
  EXPECT_EQ(list.Table1.fieldByName("NODE").asInteger(), 6);

  machine::inchUnits = false;
  list.Table1.edit();
  // 31.75 / 25.4 is 1.25 inches exactly, while 30 / 25.4 reads back from the file as 1.1811.
  list.Table1.fieldByName("PP_X").setText("31.75");
  list.Table1.fieldByName("PP_Y").setText("30");
  list.Table1.post();
  EXPECT_EQ(list.Table1.fieldByName("PP_X").displayText(), "31.75");
  machine::inchUnits = true;
  EXPECT_EQ(list.Table1.fieldByName("PP_X").displayText(), "1.25");
  list.close();

  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  // An independent reader checks the raw file. The startswith test lets LM3245 through as well, to
  // show that its coordinates stayed blank.
  EXPECT_EQ(py::runPython("import dbfread, sys\n"
                          "for r in dbfread.DBF(sys.argv[1]):\n"
                          "  if r['SKU_NBR'].startswith('LM324'):\n"
                          "    print(r['SKU_NBR'], r['PP_X'], r['PP_Y'])\n",
                          platform::dbase::findTableFile(inst.work(), "FEEDER2.DBF")),
            "LM3245 None None\nLM324 1.25 1.1811\n");
}

TEST_F(ListTest, ThePlaceTablesFeederShowsOnePartsListBetweenOpeningAndClosing) {
  addRow(32, 3, "LM324");
  addRow(5, 1, "OTHER");
  size_t rows = 0;
  list.showForPart("LM324", [&] {
    EXPECT_TRUE(list.Table1.active());
    EXPECT_TRUE(list.Table2.active());
    // showForPart has opened the tables and set the part; the list is activated here as the shown
    // window would do it.
    list.activate();
    rows = list.Table1.recordCount();
  });
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(list.listPartNumber, "LM324");
  EXPECT_FALSE(list.Table1.active());
  EXPECT_FALSE(list.Table2.active());
  EXPECT_THROW(list.showForPart("OTHER", [] { throw std::runtime_error("motion"); }),
               std::runtime_error);
  EXPECT_FALSE(list.Table1.active());
  EXPECT_FALSE(list.Table2.active());
}

TEST_F(ListTest, TheOlderProgramsListAndMap) {
  // The profile has to be in force before the map below is built, as it decides which nodes get
  // panels.
  const machine::ScopedProgramProfile older_program(
      machine::ProgramProfile::forProgram(machine::Program::tessarund));
  FeederMap older{feeders, op};
  EXPECT_EQ(older.panels.back().tag, 48);
  machine::trayFormat = 1;  // whatever is stored: trays lie as in the low density
  addRow(41, 0, "U1");
  older.activate();
  EXPECT_FALSE(older.addAllQfpShown);
  EXPECT_FALSE(older.densityTicked);
  ASSERT_TRUE(older.panel(41)->visible);
  EXPECT_EQ(older.panel(41)->width, 95);  // lying
  older.saveTrayFormat();  // no setting in that program: no message
  addRow(5, 1, "OTHER");
  addRow(2, 1, "LM324");
  list.listPartNumber = "LM324";
  list.activate();
  // Three parts have rows and one of them is LM324, so more than two records means that the part
  // does not narrow the list.
  EXPECT_GT(list.Table1.recordCount(), 2u);  // every slot of the job
  std::string previous;
  for (list.Table1.first(); !list.Table1.eof(); list.Table1.next()) {
    const std::string part = list.Table1.fieldByName("SKU_NBR").asString();
    EXPECT_LE(previous, part);  // in part-number order
    previous = part;
  }
  EXPECT_TRUE(list.Table1.fieldByName("STAT").readOnly());
  EXPECT_EQ(list.columns(), (std::vector<std::string>{"SKU_NBR", "Package", "STAT", "NODE", "SLOT",
                                                      "PP_X", "PP_Y", "PP_Z"}));
  EXPECT_TRUE(op.satisfied());
}

}  // namespace
}  // namespace setup
