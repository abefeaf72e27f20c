/*
 * Runs the place table's commands against a simulated machine and dBase files on disk, then reads
 * back rows, axis positions or file bytes to see what each command did. A rig opens the table on
 * the demonstration job and hands the tests the head position, the camera offset and the path of
 * PLACE.DBF. Messages to the operator are queued as expectations before the command that raises
 * them and are checked off at the end. The file tests compare PLACE.DBF byte for byte, because a
 * refused import must leave it exactly as it was.
 */
#include "setup/place/place_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "machine/data/program_profile.h"
#include "machine/run/pick_place_run_cycle.h"
#include "platform/dbase/batch_copy.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/dbase/table.h"
#include "setup/alignment/alignment_test_rig.h"
#include "sim/pick_model.h"

namespace setup {
namespace {

using platform::dataset::KeyValue;
using platform::dataset::Table;
using platform::hw::Answer;

// The table under test has to be the one that works on PLACE.DBF, so the base rig's `place` and
// `main.Table7` are closed before it opens; an import is refused while another cursor holds the
// file. The tests then start on the first row.
struct PlaceRig : testing::AlignRig {
  PlaceRig() {
    place.close();
    main.Table7.close();
    table.open();
    table.Table1.first();
  }
  MarkPoint head() {
    MarkPoint p;
    ctx->motion().readAxis(1, p.x);
    ctx->motion().readAxis(2, p.y);
    return p;
  }
  // Dereferenced without a check, so call it only while SYSSET.DBF still has its CAMOFF row.
  MarkPoint camOff() { return *cameraOffset(); }
  // Asks the open cursor, so the table must be open when this is called.
  std::filesystem::path placeFile() { return table.Table1.cursor().filePath(); }

  // Built after the AlignRig base and destroyed before it, so the alignment form, context and
  // cycle it refers to outlive it.
  PlaceTable table{form, *ctx, *cycle};
};

// The whole file as raw bytes, opened in binary so that nothing is converted. A file that cannot
// be opened gives an empty vector, not an error.
std::vector<uint8_t> bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double field(Table& t, const char* name) {
  return t.fieldByName(name).asFloat();
}

// Registration stores the head position less the camera offset, first converted to board
// coordinates when the job is translated. The stages build on one another: the offset row is
// deleted only after the checks that need it.
TEST(PlaceTable, RegisterUntranslatedTranslatedAndWithoutCameraOffset) {
  PlaceRig rig;
  Table& p = rig.table.Table1;
  rig.lookAt(6.0, 6.5);
  const MarkPoint h = rig.head();
  // Translated (the demonstration job): board coordinates that map back onto the point.
  rig.table.registerCoordinates();
  double x = field(p, "X"), y = field(p, "Y");
  // Converts x and y in place, so the comparison below is a round trip: machine to board in the
  // command, board to machine here.
  machine::boardToMachine(rig.align, x, y, machine::ppData);
  EXPECT_NEAR(x, h.x - rig.camOff().x, 1e-9);
  EXPECT_NEAR(y, h.y - rig.camOff().y, 1e-9);
  // Untranslated: the machine point itself; the menu commands write one coordinate each.
  rig.form.Table1.edit();
  // With TRANSLATED off no board mapping applies, and the stored value can be compared directly
  // with head minus offset.
  rig.form.Table1.fieldByName("TRANSLATED").setAsBoolean(false);
  rig.form.Table1.post();
  rig.table.registerXY(true, false);
  EXPECT_NEAR(field(p, "X"), h.x - rig.camOff().x, 1e-9);
  // Y still holds the board coordinate of the first registration, which shows that the X command
  // left it alone.
  EXPECT_NE(field(p, "Y"), h.y - rig.camOff().y);
  rig.table.registerXY(false, true);
  EXPECT_NEAR(field(p, "Y"), h.y - rig.camOff().y, 1e-9);
  {
    // The scope closes this second handle on SYSSET.DBF before the next registration looks for the
    // offset.
    auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("CAMOFF")));
    settings->deleteRecord();
  }
  rig.table.registerCoordinates();
  // Exact equality is right here: without an offset nothing is subtracted, so the axis reading is
  // stored as it is.
  EXPECT_EQ(field(p, "X"), h.x);
  EXPECT_EQ(field(p, "Y"), h.y);
  // No part number: nothing registered.
  p.edit();
  p.fieldByName("SKU_NBR").setAsString("");
  // X is set to 1, away from the head position, so that a registration which went ahead in spite
  // of the missing part number would show.
  p.fieldByName("X").setAsFloat(1);
  p.post();
  rig.op.expect(PlaceTable::kSelectPartFirst);
  rig.table.registerCoordinates();
  EXPECT_EQ(field(p, "X"), 1);
  EXPECT_TRUE(rig.op.satisfied());
}

TEST(PlaceTable, MultiPointTeaching) {
  PlaceRig rig;
  Table& p = rig.table.Table1;
  // Untranslated, so that the taught centre ends up in the row less the camera offset and nothing
  // else.
  rig.form.Table1.edit();
  rig.form.Table1.fieldByName("TRANSLATED").setAsBoolean(false);
  rig.form.Table1.post();
  const MarkPoint off = rig.camOff();
  rig.table.multiPoint([&](MultiPointTeach& d) {
    EXPECT_EQ(d.partLine.rfind("Part REF: ", 0), 0u);
    // False selects 2-point teaching: the centre is the midpoint, x = (1 + 3) / 2 = 2 and y = (1 +
    // 5) / 2 = 3. The third point is far away, so counting it would shift the result visibly.
    d.setMode(false);
    d.points[0] = {"1", "1"};
    d.points[1] = {"3", "5"};
    d.points[2] = {"100", "100"};  // not in use for 2 points
    d.registerCenter();
    EXPECT_EQ(d.result[0], "2");
    EXPECT_EQ(d.result[1], "3");
  });
  // `multiPoint` takes the camera offset off the dialog's centre before writing it, so the row
  // gets 2 - off.x and not 2.
  EXPECT_NEAR(field(p, "X"), 2 - off.x, 1e-9);
  EXPECT_NEAR(field(p, "Y"), 3 - off.y, 1e-9);
  EXPECT_NEAR(rig.head().x, 2, 1e-3);  // "Find Center" moved there
  // Four points; the dialog closed by its frame afterwards writes nothing.
  rig.table.multiPoint([&](MultiPointTeach& d) {
    d.setMode(true);
    // The corners of a rectangle: the centre is x = (1 + 3 + 3 + 1) / 4 = 2 and y = (1 + 1 + 4 +
    // 4) / 4 = 2.5. Only `findCenter` is called, not `registerCenter`, so there is nothing
    // registered to write.
    d.points = {{{"1", "1"}, {"3", "1"}, {"3", "4"}, {"1", "4"}}};
    d.findCenter();
    EXPECT_EQ(d.result[0], "2");
    EXPECT_EQ(d.result[1], "2.5");
  });
  EXPECT_NEAR(field(p, "X"), 2 - off.x, 1e-9);
  // Get XY into the highlighted point; points 3 and 4 give way in 2-point teaching.
  MultiPointTeach d(*rig.ctx);
  d.setMode(true);
  // Points count from 0, so this highlights the fourth one, which is selectable only in 4-point
  // teaching.
  d.enterPoint(3);
  d.getXY();
  // The head still stands at x = 2 from the last "Find Center"; `getXY` stores it as text with
  // four decimals.
  EXPECT_EQ(d.points[3][0], "2.0000");
  d.setMode(false);
  // The highlight was on point index 3, which 2-point teaching disables, so it falls back to the
  // first point.
  EXPECT_EQ(d.highlighted, 0);
  EXPECT_FALSE(d.pointEnabled(2));
  // A coordinate that is no number must raise the error before any axis moves, hence the exact
  // comparison of the head position afterwards.
  d.points[0] = {"x", "1"};
  d.points[1] = {"1", "1"};
  const MarkPoint before = rig.head();
  EXPECT_THROW(d.findCenter(), platform::dataset::DatasetError);
  EXPECT_EQ(rig.head().x, before.x);
  d.clear();
  // Clearing empties the points that the current mode does not use as well.
  EXPECT_EQ(d.points[3][0], "");
  EXPECT_TRUE(d.cancel());
  EXPECT_FALSE(multiPointDone);
}

TEST(PlaceTable, LookUpTypeAheadAndPick) {
  PlaceRig rig;
  Table parts{"LukUp", "Parts"};
  parts.setDatabaseName("system");
  parts.setTableName("SKULIB.DBF");
  // The type-ahead needs the parts in part-number order, which this index supplies.
  parts.setIndexName("PARTNBR");
  parts.open();
  LookUpDialog d;
  d.lookupTable = &parts;
  d.targetTable = &rig.table.Table1;
  d.sourceField = d.targetField = "SKU_NBR";
  d.activate();
  d.searchText = "old";
  d.keyPress('q', false);  // the first key replaces the box
  EXPECT_EQ(d.searchText, "q");
  EXPECT_TRUE(lookUpTyping);
  // The typed letter is lower case and the part number upper case: the search ignores case and
  // lands on a part that begins with the text.
  EXPECT_EQ(parts.fieldByName("SKU_NBR").asString(), "Q2N7002");
  d.keyPress('x', false);
  // A further key in the box is appended; only the first key after activation replaces what stood
  // there.
  EXPECT_EQ(d.searchText, "qx");
  d.keyPress('u', true);  // any key in the grid starts again
  EXPECT_EQ(d.searchText, "u");
  EXPECT_EQ(parts.fieldByName("SKU_NBR").asString(), "U358");
  // Copies `sourceField` of the current parts row into `targetField` of the target table's current
  // row, here SKU_NBR in both.
  d.pick();
  EXPECT_EQ(rig.table.Table1.fieldByName("SKU_NBR").asString(), "U358");
  d.deactivate();
  EXPECT_FALSE(lookUpTyping);
  EXPECT_EQ(d.searchText, "");
  // Through the place table: OK writes the chosen part.
  rig.table.LookUp(parts, [&](LookUpDialog& dialog) {
    EXPECT_EQ(dialog.caption, "Select a Part Number");
    dialog.keyPress('c', false);
    // True stands for OK; the part the dialog left current is then written into the place row.
    return true;
  });
  EXPECT_EQ(rig.table.Table1.fieldByName("SKU_NBR").asString(), "C100N");
}

// A part chosen through the look-up while several rows are selected: the older program writes
// it into each of them, the machine program into the current row only.
TEST(PlaceTable, LookUpIntoTheSelectedRows) {
  for (const auto program : {machine::Program::harnwick, machine::Program::tessarund}) {
    // The profile is switched before the rig is built, so that everything in this pass is set up
    // and run under the same program.
    machine::ScopedProgramProfile profile(machine::ProgramProfile::forProgram(program));
    const bool older = program == machine::Program::tessarund;
    PlaceRig rig;
    Table parts{"LukUp", "Parts"};
    parts.setDatabaseName("system");
    parts.setTableName("SKULIB.DBF");
    parts.setIndexName("PARTNBR");
    parts.open();
    Table& p = rig.table.Table1;
    // No index means record order, and the look-up into SKU_NBR cannot move rows about while they
    // are compared by record number.
    p.setIndexName("");
    // Reading a row this way moves the table onto it, which is why the current row is set again
    // before the look-up.
    auto partOf = [&](uint32_t recno) {
      p.gotoBookmark(platform::dataset::Bookmark{recno});
      return p.fieldByName("SKU_NBR").asString();
    };
    const std::string before1 = partOf(1), before3 = partOf(3);
    // Row 1 is current but not among the selected rows 2 and 4, so the two behaviours touch
    // different rows and can be told apart.
    p.gotoBookmark(platform::dataset::Bookmark{1});
    rig.table.LookUp(
        parts,
        [&](LookUpDialog& dialog) {
          dialog.keyPress('u', false);
          return true;
        },
        {platform::dataset::Bookmark{2}, platform::dataset::Bookmark{4}});
    EXPECT_FALSE(p.controlsDisabled());
    EXPECT_EQ(partOf(1), older ? before1 : "U358");
    // One check for both programs: the older one must have written U358 here, the other must not.
    // The second half relies on the demonstration row holding some other part to begin with.
    EXPECT_EQ(partOf(2) == "U358", older);
    EXPECT_EQ(partOf(4) == "U358", older);
    // Row 3 lies between the selected rows and must stay as it was under both programs.
    EXPECT_EQ(partOf(3), before3);
  }
}

TEST(PlaceTable, SetAllTextsAndSort) {
  PlaceRig rig;
  Table& p = rig.table.Table1;
  rig.table.setAllPlace(PlaceTable::SetAll::Yes);
  p.first();
  p.next();
  p.edit();
  p.fieldByName("PLACE").setText("yes");  // only "Yes", "y" and "Y" mean yes
  p.post();
  EXPECT_EQ(p.fieldByName("PLACE").displayText(), "No");
  rig.table.setAllPlace(PlaceTable::SetAll::Opposite);
  std::vector<bool> place, glue;
  for (p.first(); !p.eof(); p.next()) {
    place.push_back(p.fieldByName("PLACE").asBoolean());
    glue.push_back(p.fieldByName("GLUE").asBoolean());
  }
  // Stops the test here if the job has too few rows, since the checks below index three elements.
  ASSERT_GE(place.size(), 3u);
  EXPECT_TRUE(place[0]);
  EXPECT_FALSE(place[1]);
  EXPECT_TRUE(place[2]);
  rig.table.setAllGlue(true);
  for (p.first(); !p.eof(); p.next()) EXPECT_EQ(p.fieldByName("GLUE").displayText(), "Yes");
  // Setting GLUE must not disturb PLACE. The index `i` matches the rows because the sort order has
  // not changed since `place` was collected.
  size_t i = 0;
  for (p.first(); !p.eof(); p.next(), ++i) EXPECT_EQ(p.fieldByName("PLACE").asBoolean(), place[i]);
  // Texts of a new row and of PLACED.
  p.insert();
  EXPECT_EQ(p.fieldByName("GLUE").displayText(), "No");
  p.fieldByName("PLACED").setText("y");
  EXPECT_EQ(p.fieldByName("PLACED").displayText(), "Placed");
  p.fieldByName("PLACED").setText("yes");
  EXPECT_EQ(p.fieldByName("PLACED").displayText(), "Not Placed");
  // Discards the unposted row, so the sort checks below see only the job's own rows.
  p.cancel();
  rig.table.sortBy(2);
  EXPECT_EQ(p.indexName(), "REF");
  rig.table.sortBy(1);
  EXPECT_EQ(p.indexName(), "");
  p.first();
  // Without an index the table runs in record order, so the first row is record 1.
  EXPECT_EQ(p.fieldByName("rNbr").asInteger(), 1);
  // GLUE was set to Yes for every row above, so one toggle must show "No".
  rig.table.toggle("GLUE");
  EXPECT_EQ(p.fieldByName("GLUE").displayText(), "No");
}

// Places one row with a stand-alone cycle, then makes the placement throw, and checks that the
// table, the buttons and the outputs come back in both cases.
TEST(PlaceTable, TestPlaceOnTheSimulatedBoardAndItsCleanUp) {
  PlaceRig rig;
  sim::BoardFixture board({{0.03, -0.02}, 0.4, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());
  Table& p = rig.table.Table1;
  p.setIndexName("REF");
  ASSERT_TRUE(p.findKey(KeyValue(std::string("C2"))));
  // The current row of `Table2` is the panel the test placement uses; its number is found again in
  // NBR below.
  rig.form.Table2.findKey(KeyValue(1.0));
  rig.feeders.setIndexName("SKU");
  const std::string feederIndex = rig.feeders.indexName();
  auto place = [&](Table& row) {
    double x = field(row, "X"), y = field(row, "Y");
    machine::offsetBoardToMachine(rig.align, x, y, machine::ppData);
    rig.cycle->placePart(row);
  };
  rig.table.testPlace(place, &rig.feeders);
  ASSERT_EQ(rig.cycle->placements().size(), 1u);
  // The row's position on panel 1 as taught, which `board.where` then carries to where the
  // simulated board really lies. The part must land there, not at the taught point.
  const machine::Point taught = machine::testing::RunRig::taught(1, field(p, "X"), field(p, "Y"));
  const sim::Point truth = board.where({taught.x, taught.y});
  EXPECT_NEAR(rig.cycle->placements()[0].x, truth.x, 0.001);
  EXPECT_NEAR(rig.cycle->placements()[0].y, truth.y, 0.001);
  EXPECT_EQ(p.fieldByName("NBR").asInteger(), 1);
  EXPECT_EQ(p.indexName(), "REF");
  EXPECT_TRUE(rig.table.putAwayEnabled);
  EXPECT_TRUE(rig.table.testPlaceEnabled);

  // A failure inside the placement: everything is put back all the same.
  rig.table.putAwayEnabled = false;
  rig.ctx->ioCard().setVacuum1(true);
  // The clean-up does not swallow the failure: the exception still reaches the caller.
  EXPECT_THROW(
      rig.table.testPlace([](Table&) { throw std::runtime_error("feeder jam"); }, &rig.feeders),
      std::runtime_error);
  EXPECT_TRUE(rig.table.testPlaceEnabled);
  EXPECT_TRUE(rig.table.putAwayEnabled);
  EXPECT_FALSE(rig.form.Table2.controlsDisabled());
  EXPECT_EQ(p.indexName(), "REF");
  EXPECT_EQ(rig.feeders.indexName(), feederIndex);
  EXPECT_EQ(rig.ctx->ioCard().vacuum1IsOn(), 0);
}

// "Test Place" through the run's own single placement and the real pick-and-place cycle: the
// part comes down on the board where the row says, on the panel chosen in the window.
TEST(PlaceTable, TestPlacePutsThePartOnTheBoardWithTheRunsPlacement) {
  PlaceRig rig;
  machine::MotionLayer& motion = rig.ctx->motion();
  // The S-curve moves need the jerk that the start-up upgrade of MOTION.DBF supplies.
  for (int axis : {machine::kAxisX, machine::kAxisY}) motion.axisTable()[axis].jerk = 9000;
  machine::LaserSensor& laser = rig.ctx->laserSensor();
  laser.setSettings({.laserScale = 0.055118});
  laser.setTAxisScale(motion.axisTable()[machine::kAxisT].scale);
  ASSERT_EQ(laser.initLaserSensor(rig.ctx->laserDevice()), 0);
  ASSERT_EQ(rig.ctx->feederNetwork().openFeederPort(rig.ctx->feederDevice()), 0);
  sim::BoardFixture board({{0.037, -0.024}, 0.3, {5.2, 5.1}});
  rig.markDemoBoard(board);
  board.placeOn(rig.sim.scene());

  // `own`, `cycle` and `engine` are declared in the order in which they use one another, so each
  // is destroyed before what it refers to.
  machine::OwnRunTables own;
  machine::PickPlaceRunCycle cycle(*rig.ctx, own.tables());
  machine::RunEngine engine(*rig.ctx,
                            machine::RunEngineTables{rig.main.Table4, rig.main.Table8, rig.align,
                                                     rig.settings.Table1, rig.main.Table5,
                                                     rig.main.Table1, rig.glue, rig.feeders},
                            cycle, rig.ops);
  // Passed to each placement by reference and counted up by it: two placements leave it at 2.
  int32_t counter = 0;
  auto placeItSingle = [&](Table& row) { engine.PlaceItSingle(row, counter); };
  Table& p = rig.table.Table1;
  p.setIndexName("REF");
  // The panel number also serves as the expected count: releases add up in the pick model, so
  // there is 1 after C2 on panel 1 and 2 after U1 on panel 2.
  for (const auto& [ref, panel] : {std::pair{"C2", 1}, std::pair{"U1", 2}}) {
    ASSERT_TRUE(p.findKey(KeyValue(std::string(ref))));
    rig.form.Table2.findKey(KeyValue(double(panel)));
    rig.table.testPlace(placeItSingle, &rig.feeders);
    const auto releases = rig.sim.pickModel().releases();
    ASSERT_EQ(releases.size(), size_t(panel)) << ref;
    const machine::Point taught =
        machine::testing::RunRig::taught(panel, field(p, "X"), field(p, "Y"));
    const sim::Point truth = board.where({taught.x, taught.y});
    // A part let go without being lost is what separates a real placement from a nozzle that
    // merely went to the right spot.
    EXPECT_FALSE(releases.back().lost) << ref;
    EXPECT_NEAR(releases.back().partCentre.x, truth.x, 0.001) << ref;
    EXPECT_NEAR(releases.back().partCentre.y, truth.y, 0.001) << ref;
    EXPECT_EQ(p.fieldByName("NBR").asInteger(), panel);
  }
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(p.indexName(), "REF");
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(PlaceTable, EveryMoveLiftsZFirst) {
  PlaceRig rig;
  Table& p = rig.table.Table1;
  // Gives the current row a local fiducial, without which the move to the component fiducial would
  // have no target.
  p.edit();
  p.fieldByName("FIDUCIAL").setAsBoolean(true);
  p.fieldByName("CX1").setAsFloat(0.2);
  p.fieldByName("CY1").setAsFloat(0.3);
  p.post();
  // The order matters: the step forward and the step back cancel out, so the fiducial move runs on
  // the row that was given one above.
  const std::function<void()> commands[] = {
      [&] { rig.table.moveToPlace(); }, [&] { rig.table.stepNext(); },
      [&] { rig.table.stepPrior(); }, [&] { rig.table.moveToComponentFiducial(); },
      [&] {
        MultiPointTeach d(*rig.ctx);
        d.points[0] = {"6", "6"};
        d.points[1] = {"7", "7"};
        d.moveToPoint(0);
        d.findCenter();
      }};
  for (const auto& command : commands) {
    rig.lowerZ(-0.4);
    // Cleared after Z is lowered, so the log holds only the travel of the command itself.
    rig.sim.motionBoard().clearTravelLog();
    command();
    // Without this, a command that did not move at all would pass the height check.
    EXPECT_FALSE(rig.sim.motionBoard().travelLog().empty());
    // Z is 0 at the top and negative below it; the small margin allows for rounding. A move begun
    // at -0.4 would fail clearly.
    EXPECT_GE(rig.lowestTravel(), -1e-6);
  }
}

// Gives each file test a fresh rig and an exchange directory beside the job.
class PlaceFiles : public ::testing::Test {
 protected:
  PlaceRig rig;
  // Must stay declared after `rig`, because its initialiser asks the rig for the home directory.
  std::filesystem::path dir = rig.inst.home() / "exchange";
  void SetUp() override { std::filesystem::create_directories(dir); }
};

TEST_F(PlaceFiles, ExportThenImportBack) {
  const auto file = dir / "BOARD.DBF";
  const size_t rows = rig.table.Table1.recordCount();
  ASSERT_TRUE(rig.table.exportPlaceFile(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "BOARD.MDX"));
  const auto image = platform::dbase::readTableImage(file);
  EXPECT_EQ(image.rows.size(), rows);
  // The exported table changed elsewhere, then brought back in from a write-protected file
  // that claims a production index it does not have.
  {
    // Edited through a separate cursor in its own scope, so the file is closed again before the
    // import opens it.
    auto c = platform::dbase::Cursor::openFile(file);
    c->first();
    c->edit();
    c->setString("REF", "NEW1");
    c->post();
  }
  platform::dbase::setMdxFlag(file, 1);
  ::chmod(file.c_str(), 0444);
  // Taken after the flag is set, as the import must leave its source untouched, even the false
  // claim of an index.
  const auto source = bytesOf(file);
  ASSERT_TRUE(rig.table.importPlaceFile(file));
  EXPECT_EQ(bytesOf(file), source);
  EXPECT_EQ(rig.table.Table1.recordCount(), rows);
  // Finding NEW1 through REF shows that the index was brought in line with the imported rows, not
  // just the table.
  rig.table.Table1.setIndexName("REF");
  EXPECT_TRUE(rig.table.Table1.findKey(KeyValue(std::string("NEW1"))));
  ::chmod(file.c_str(), 0644);
}

// A name typed without an extension gets ".dbf", the only files the import dialog lists; a
// name with one is kept as typed.
TEST_F(PlaceFiles, ExportToABareNameAddsTheTableExtension) {
  ASSERT_TRUE(rig.table.exportPlaceFile(dir / "BOARD"));
  // The bare name itself must not appear, neither as the target nor as a leftover of the write.
  EXPECT_FALSE(std::filesystem::exists(dir / "BOARD"));
  EXPECT_EQ(platform::dbase::readTableImage(dir / "BOARD.dbf").rows.size(),
            rig.table.Table1.recordCount());
  ASSERT_TRUE(rig.table.exportPlaceFile(dir / "OTHER.DBF"));
  EXPECT_TRUE(std::filesystem::exists(dir / "OTHER.DBF"));
  EXPECT_FALSE(std::filesystem::exists(dir / "OTHER.DBF.dbf"));
}

// The exported table as the independent reader sees it, and a table that the independent
// writer changed imported back.
TEST_F(PlaceFiles, ExportAndImportAgreeWithAnIndependentReader) {
  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread, dbf")) {
    GTEST_SKIP() << "python3-dbfread / python3-dbf not installed";
  }
  const auto file = dir / "BOARD.DBF";
  ASSERT_TRUE(rig.table.exportPlaceFile(file));
  // One line per row in file order; Python writes logical values as True and False, so the C++
  // side spells them the same way.
  const std::string listing = py::runPython(
      "import dbfread, sys\n"
      "for r in dbfread.DBF(sys.argv[1], load=True):\n"
      "  print('%s|%s|%d|%.4f|%.4f|%.4f|%s|%s' % (r['REF'], r['SKU_NBR'], r['NBR'], r['X'],\n"
      "        r['Y'], r['THETA'], r['PLACE'], r['GLUE']))\n",
      file);
  std::string ours;
  Table& p = rig.table.Table1;
  // The outside reader goes through the file in record order, so any index would put the lines in
  // a different order.
  p.setIndexName("");
  for (p.first(); !p.eof(); p.next()) {
    char line[200];
    std::snprintf(line, sizeof line, "%s|%s|%d|%.4f|%.4f|%.4f|%s|%s\n",
                  p.fieldByName("REF").asString().c_str(),
                  p.fieldByName("SKU_NBR").asString().c_str(),
                  int(p.fieldByName("NBR").asInteger()), field(p, "X"), field(p, "Y"),
                  field(p, "THETA"), p.fieldByName("PLACE").asBoolean() ? "True" : "False",
                  p.fieldByName("GLUE").asBoolean() ? "True" : "False");
    ours += line;
  }
  ASSERT_GT(p.recordCount(), 2);
  EXPECT_EQ(listing, ours);

  // Changes one row with the outside library. Character fields come back padded with blanks, hence
  // the strip before comparing the reference.
  const std::string written = py::runPython(
      "import dbf, sys\n"
      "t = dbf.Table(sys.argv[1])\n"
      "t.open(dbf.READ_WRITE)\n"
      "for r in t:\n"
      "  if r.ref.strip() == 'C2':\n"
      "    with r:\n"
      "      r.x = 1.25\n"
      "      r.place = True\n"
      "t.close()\n",
      file);
  ASSERT_EQ(written, "");
  ASSERT_TRUE(rig.table.importPlaceFile(file));
  p.setIndexName("REF");
  ASSERT_TRUE(p.findKey(KeyValue(std::string("C2"))));
  EXPECT_EQ(field(p, "X"), 1.25);
  EXPECT_TRUE(p.fieldByName("PLACE").asBoolean());
  // `ours` holds one line per row exported, so its line breaks give the row count the import must
  // restore.
  EXPECT_EQ(p.recordCount(), int(std::count(ours.begin(), ours.end(), '\n')));
}

// A logical byte that is no truth value, a number dBase filled with '*' or wrote in a form dBase
// never writes, or a row that is neither live nor deleted, is refused naming the row and the
// field, rather than read as "place", as 0, as its value or as a live row.
TEST_F(PlaceFiles, ALogicalByteOrANumberThatIsNoValueIsRefusedNamingRowAndField) {
  const auto good = dir / "GOOD.DBF";
  ASSERT_TRUE(rig.table.exportPlaceFile(good));
  // The cases below patch rows 2 and 3, which must exist.
  ASSERT_GE(rig.table.Table1.recordCount(), 3u);
  const auto before = bytesOf(rig.placeFile());
  const auto fields = platform::dbase::readTableImage(good).fields;
  // One character fills the field; a longer text stands right-aligned in it; no field is the
  // row's deletion flag.
  auto patched = [&](const char* name, int row, const char* field, const std::string& text) {
    std::vector<uint8_t> b = bytesOf(good);
    // A dBase header keeps its own length in bytes 8 and 9 and the record length in bytes 10 and
    // 11, low byte first: 0x61, 0x02 gives 0x61 + 0x200 = 609.
    const size_t header = b[8] | b[9] << 8, length = b[10] | b[11] << 8;
    // Rows count from 1, as in the messages, so row 3 begins two record lengths after the header.
    const size_t record = header + size_t(row - 1) * length;
    if (!field) b[record] = uint8_t(text[0]);
    for (const auto& f : fields) {
      if (!field || f.name != field) continue;
      // The field offset counts from the start of the record, whose first byte is the deletion
      // flag.
      const auto at = b.begin() + long(record + f.offset);
      // "2.5e3" in the 12 characters of X becomes 7 blanks and the 5 characters, as the expected
      // message shows. The text must not be longer than the field.
      if (text.size() == 1)
        std::fill_n(at, f.length, uint8_t(text[0]));
      else
        std::copy(text.begin(), text.end(), std::fill_n(at, f.length - text.size(), uint8_t(' ')));
    }
    const auto file = dir / name;
    // The temporary stream is closed at the end of the statement, so the file is complete when its
    // path is returned.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                std::streamsize(b.size()));
    return file;
  };
  struct Case {
    std::filesystem::path file;
    const char* message;
  } cases[] = {
      {patched("LOGICAL.DBF", 2, "PLACE", "Q"),
       "The place file LOGICAL.DBF was not imported.\nField PLACE holds no logical value: 'Q' "
       "(row 2)"},
      {patched("STARS.DBF", 3, "X", "*"),
       "The place file STARS.DBF was not imported.\nField X holds a number that did not fit: "
       "'************' (row 3)"},
      {patched("EXPONENT.DBF", 3, "X", "2.5e3"),
       "The place file EXPONENT.DBF was not imported.\nField X holds no number: '       2.5e3' "
       "(row 3)"},
      {patched("FLAG.DBF", 2, nullptr, "D"),
       "The place file FLAG.DBF was not imported.\nThe deletion flag is neither blank nor '*': "
       "'D' (row 2)"},
  };
  for (const Case& c : cases) {
    rig.op.expect(c.message);
    EXPECT_FALSE(rig.table.importPlaceFile(c.file)) << c.file;
    // Checked after every refusal, so that a damaged PLACE.DBF is blamed on the case that caused
    // it.
    EXPECT_EQ(bytesOf(rig.placeFile()), before) << c.file;
  }
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
  // The unpatched file still comes in, as the outside reader reads it.
  ASSERT_TRUE(rig.table.importPlaceFile(good));
  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  const char* listing =
      "import dbfread, sys\n"
      "for r in dbfread.DBF(sys.argv[1]):\n"
      "  print(r['REF'], r['X'], r['PLACE'])\n";
  EXPECT_EQ(py::runPython(listing, rig.placeFile()), py::runPython(listing, good));
}

TEST_F(PlaceFiles, AFailedImportLeavesThePlaceTableAsItWas) {
  const auto good = dir / "GOOD.DBF";
  ASSERT_TRUE(rig.table.exportPlaceFile(good));
  const auto before = bytesOf(rig.placeFile());

  // A value that does not fit PLACE.DBF in the third row.
  const auto tooWide = dir / "WIDE.DBF";
  {
    auto fields = platform::dbase::readTableImage(good).fields;
    for (auto& f : fields) {
      // Only the width of REF differs from the place table, so the import gets past the layout and
      // fails on a value.
      if (f.name == "REF") f.length = 40;
    }
    platform::dbase::createTable(tooWide, fields);
    auto c = platform::dbase::Cursor::openFile(tooWide);
    // The first two references fit and the third, with 24 characters, does not. An import that
    // wrote rows as it read them would already have changed PLACE.DBF by then.
    for (const char* ref : {"R1", "R2", "A-REFERENCE-FAR-TOO-LONG"}) {
      c->append();
      c->setString("REF", ref);
      c->post();
    }
  }
  // Another layout; not a table at all.
  const auto other = dir / "OTHER.DBF";
  platform::dbase::createTable(other, {{"X", 'N', 10, 4, 0}, {"Y", 'N', 10, 4, 0}});
  const auto junk = dir / "JUNK.DBF";
  std::ofstream(junk) << "not a table";

  // Besides the bad files, the place table itself as the source and a file that does not exist
  // must be refused too.
  for (const auto& file : {tooWide, other, junk, rig.placeFile(), dir / "MISSING.DBF"}) {
    // Stays empty for the missing file, which has no contents to compare afterwards.
    const auto source = std::filesystem::exists(file) ? bytesOf(file) : std::vector<uint8_t>{};
    rig.op.expectPrefix("The place file");
    EXPECT_FALSE(rig.table.importPlaceFile(file)) << file;
    EXPECT_EQ(bytesOf(rig.placeFile()), before) << file;
    if (!source.empty()) {
      EXPECT_EQ(bytesOf(file), source) << file;
    }
  }
  // After all these refusals the window must still have its table open.
  EXPECT_TRUE(rig.table.Table1.active());
  // Held by another cursor: the place table cannot be replaced, nor an export target.
  auto holder = platform::dbase::openDbaseTable("WORK", "PLACE.DBF", "", "");
  rig.op.expectPrefix("The place file");
  EXPECT_FALSE(rig.table.importPlaceFile(good));
  EXPECT_EQ(bytesOf(rig.placeFile()), before);
  // Releases PLACE.DBF, so the refusals that follow come from the export target and not from this
  // cursor.
  holder.reset();
  auto heldTarget = platform::dbase::Cursor::openFile(good);
  rig.op.expectPrefix("The place table was not exported");
  EXPECT_FALSE(rig.table.exportPlaceFile(good));
  rig.op.expectPrefix("The place table was not exported");
  // The open place table is itself a table in use, so exporting over it is refused as well.
  EXPECT_FALSE(rig.table.exportPlaceFile(rig.placeFile()));
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

}  // namespace
}  // namespace setup
