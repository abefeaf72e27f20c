/*
 * Runs the alignment module on the simulated machine and checks what it stores in the job tables
 * and where it leaves the head. Each test builds its own rig, brings the tables to a known state,
 * scripts the operator's answers before the call that asks for them, and then calls the module as
 * the window would. The longest test follows one job from measuring the marks through translation
 * to a moved carrier, where the place rows must land on the parts again. The others take single
 * rules: overwriting, a missing camera offset, rollback after a failure, field texts and lifting Z
 * before a move.
 */
#include "setup/alignment/alignment_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/dbase/engine_services.h"
#include "setup/alignment/alignment_test_rig.h"

namespace setup {
namespace {

using machine::alignArray;
using platform::dataset::KeyValue;
using platform::dataset::Table;
using platform::hw::Answer;
using testing::AlignRig;

// Allowance for positions that went through the camera or the motion axes; checks of pure
// arithmetic use 1e-9 instead.
constexpr double kTol = 0.001;

// Parts of the board as taught (machine coordinates of the board lying as when the job was
// made), with a local fiducial beside the last one.
const sim::Point kParts[] = {{5.6, 5.4}, {6.9, 6.2}, {7.1, 7.6}};
const sim::Point kLocalFiducial{7.3, 7.5};
// A1 and A2 share Y 4.8, so their line is level on the board as designed and any slope measured
// between them is the angle of the board. G1 and G2 are the two global fiducials.
const sim::Point kA1{5.0, 4.8}, kA2{9.0, 4.8}, kG1{5.2, 5.1}, kG2{7.4, 7.9};

// Reads the row the table's cursor is on, so a caller must have positioned the table first.
double field(Table& t, const char* name) {
  return t.fieldByName(name).asFloat();
}

// Posts one place row with `ref` as both REF and KEY, so each call in a test needs its own
// reference. FIDUCIAL, CX1 and CY1 are written only for a row with a local fiducial.
void addPlaceRow(Table& place, sim::Point at, const std::string& ref, bool fiducial = false,
                 sim::Point fid = {}) {
  place.insert();
  place.fieldByName("SKU_NBR").setAsString("PART");
  place.fieldByName("REF").setAsString(ref);
  place.fieldByName("KEY").setAsString(ref);
  place.fieldByName("X").setAsFloat(at.x);
  place.fieldByName("Y").setAsFloat(at.y);
  if (fiducial) {
    place.fieldByName("FIDUCIAL").setAsBoolean(true);
    place.fieldByName("CX1").setAsFloat(fid.x);
    place.fieldByName("CY1").setAsFloat(fid.y);
  }
  place.post();
}

// The whole teach: marks measured on a board at an offset and 2 degrees, the job translated,
// the carrier moved and turned, the panel's fiducials measured again: every place row lands on
// the real part.
TEST(AlignmentSetup, TaughtJobFollowsTheMovedCarrier) {
  AlignRig rig;
  rig.untaughtJob();
  sim::BoardFixture board({{0.3, -0.2}, 2.0, {5.2, 5.1}});
  board.addAlignmentMark(kA1);
  board.addAlignmentMark(kA2);
  board.addGlobalFiducial(kG1);
  board.addGlobalFiducial(kG2);
  board.addLocalFiducial(kLocalFiducial);
  board.placeOn(rig.sim.scene());
  rig.form.activate(false);

  // Marks 1 and 3 with vision from a jog that missed by a few thousandths, 2 and 4 without.
  const sim::Point marks[] = {kA1, kA2, kG1, kG2};
  for (int tag = 1; tag <= 4; ++tag) {
    // The array is in tag order, A1, A2, G1, G2, so tag 3 looks up kG1.
    const sim::Point real = board.where(marks[tag - 1]);
    rig.form.visionOn = tag % 2 == 1;
    if (rig.form.visionOn) {
      // The miss is several times kTol, so these marks pass the checks below only if the camera
      // measurement corrects the jog.
      rig.lookAt(real.x + 0.006, real.y - 0.004);
    } else {
      // With vision off nothing corrects the head position, so the jog has to be exact here.
      rig.lookAt(real);
    }
    // No overwrite question is scripted: untaughtJob() zeroed all eight coordinates, and a zero
    // point is stored without asking.
    ASSERT_TRUE(rig.form.getAlignPoint(tag));
  }
  EXPECT_NEAR(field(rig.form.Table1, "GF1X"), board.where(kG1).x, kTol);
  EXPECT_NEAR(field(rig.form.Table1, "BA1Y"), board.where(kA1).y, kTol);
  // Measuring a global mark fills the panel table too: G2 taught through tag 4 shows up as the
  // panel's second fiducial.
  EXPECT_NEAR(field(rig.form.Table2, "X2_GLOBAL"), board.where(kG2).x, kTol);

  // The place rows registered on the board where it lies.
  for (size_t i = 0; i < 3; ++i) {
    // Only the third row carries the local fiducial, and the digit in REF lets the check below
    // find the matching part.
    addPlaceRow(rig.place, board.where(kParts[i]), "R" + std::to_string(i + 1), i == 2,
                board.where(kLocalFiducial));
  }
  rig.op.expect(testing::kTranslateQuestion, Answer::Yes);
  ASSERT_TRUE(rig.form.translateCoordinates(rig.place));
  EXPECT_TRUE(rig.align.translated());
  // Translation makes the first global fiducial the origin of the board coordinates and turns the
  // line from A1 to A2 level, which is why both its ends must now have the same Y.
  EXPECT_NEAR(field(rig.form.Table1, "GF1X"), 0, 1e-9);
  EXPECT_NEAR(field(rig.form.Table1, "GF1Y"), 0, 1e-9);
  EXPECT_NEAR(field(rig.form.Table1, "BA1Y"), field(rig.form.Table1, "BA2Y"), 1e-9);

  // The carrier moved and turned the other way; the panel's fiducials measured on it.
  board.setPlacement({{-0.15, 0.25}, -1.5, {6.0, 6.0}});
  board.placeOn(rig.sim.scene());
  rig.form.visionOn = true;
  for (int i = 0; i < 2; ++i) {
    const sim::Point real = board.where(i == 0 ? kG1 : kG2);
    rig.lookAt(real.x - 0.005, real.y + 0.005);
    // Both panel fiducials hold values from the teaching, so each of the two measurements asks
    // once before it overwrites.
    rig.op.expectPrefix(testing::kOverwritePanelPrefix, Answer::Yes);
    rig.form.getPanelFiducial(i);
  }
  machine::Tpp pp;
  for (rig.place.first(); !rig.place.eof(); rig.place.next()) {
    // The part index comes from REF and not from the row order: "R3" gives '3' - '1' = 2.
    const int i = rig.place.fieldByName("REF").asString()[1] - '1';
    double x = field(rig.place, "X"), y = field(rig.place, "Y");
    // The conversion rewrites x and y in place, so they hold board coordinates before the call and
    // machine coordinates after it.
    machine::boardToMachine(rig.align, x, y, pp);
    EXPECT_NEAR(x, board.where(kParts[i]).x, kTol) << i;
    EXPECT_NEAR(y, board.where(kParts[i]).y, kTol) << i;
    if (i == 2) {
      double cx = field(rig.place, "CX1"), cy = field(rig.place, "CY1");
      machine::boardToMachine(rig.align, cx, cy, pp);
      EXPECT_NEAR(cx, board.where(kLocalFiducial).x, kTol);
      EXPECT_NEAR(cy, board.where(kLocalFiducial).y, kTol);
    }
  }
  // Machine -> board -> machine returns the input.
  for (const auto& [mx, my] : {std::pair{6.0, 6.5}, {9.25, 4.1}}) {
    // Copies are passed because both conversions overwrite their arguments, and the originals are
    // needed for the comparison.
    double x = mx, y = my;
    machine::machineToBoard(rig.align, x, y);
    machine::boardToMachine(rig.align, x, y, pp);
    EXPECT_NEAR(x, mx, 1e-9);
    EXPECT_NEAR(y, my, 1e-9);
  }
  // Fails when a scripted question was never asked, and prints the dialogue to show where it went
  // astray.
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

// The marks are typed in instead of measured. The alignment line rises 0.2 over a length of 4 and
// GF1 lies away from the origin, so the first translation has both a turn and a shift to apply.
TEST(AlignmentSetup, TranslatingTwiceChangesNothing) {
  AlignRig rig;
  rig.untaughtJob();
  rig.form.Table1.edit();
  for (const auto& [f, v] : {std::pair{"BA1X", 1.0},
                             {"BA1Y", 1.0},
                             {"BA2X", 5.0},
                             {"BA2Y", 1.2},
                             {"GF1X", 2.0},
                             {"GF1Y", 2.0},
                             {"GF2X", 4.0},
                             {"GF2Y", 3.0}}) {
    rig.form.Table1.fieldByName(f).setAsFloat(v);
  }
  rig.form.Table1.post();
  addPlaceRow(rig.place, {3.0, 2.5}, "R1");
  // Two answers are queued because the question is asked even when the job is already translated.
  rig.op.expect(testing::kTranslateQuestion, Answer::Yes);
  rig.op.expect(testing::kTranslateQuestion, Answer::Yes);
  ASSERT_TRUE(rig.form.translateCoordinates(rig.place));
  rig.place.first();
  const double x = field(rig.place, "X"), y = field(rig.place, "Y");
  const double ba2y = field(rig.form.Table1, "BA2Y");
  // The result reports that the operator confirmed, not that rows changed, so it is true here as
  // well. The exact comparisons below allow not even a rounding difference from the second pass.
  ASSERT_TRUE(rig.form.translateCoordinates(rig.place));
  rig.place.first();
  EXPECT_EQ(field(rig.place, "X"), x);
  EXPECT_EQ(field(rig.place, "Y"), y);
  EXPECT_EQ(field(rig.form.Table1, "BA2Y"), ba2y);
  // Any answer but Yes does nothing.
  rig.op.expect(testing::kTranslateQuestion, Answer::Cancel);
  EXPECT_FALSE(rig.form.translateCoordinates(rig.place));
  EXPECT_TRUE(rig.op.satisfied());
}

// A translation that fails leaves every row as it was: with the place table held by another
// cursor it is never replaced; with the alignment row held by another editor the new place
// rows are taken back. Nothing is left beside the tables either way.
TEST(AlignmentSetup, AFailedTranslationLeavesEveryRowAsItWas) {
  AlignRig rig;
  rig.untaughtJob();
  rig.form.Table1.edit();
  // BA1 stays at (0, 0) from untaughtJob(), so these two values alone give the board a slope.
  rig.form.Table1.fieldByName("BA2X").setAsFloat(3);
  rig.form.Table1.fieldByName("BA2Y").setAsFloat(0.1);
  rig.form.Table1.fieldByName("GF1X").setAsFloat(1);
  rig.form.Table1.fieldByName("GF1Y").setAsFloat(1);
  rig.form.Table1.post();
  // The rows get X = 1, 2, 3, 4 in the order of their references, which lets the check below
  // derive the expected X from the row's position.
  for (int i = 1; i <= 4; ++i) addPlaceRow(rig.place, {1.0 * i, 2.0}, "R" + std::to_string(i));
  // Checks everything a half-finished translation could leave behind: the flag, the alignment row,
  // the place rows and their number, a closed place table and a working file in the job directory.
  auto unchanged = [&](const char* when) {
    EXPECT_FALSE(rig.align.translated()) << when;
    EXPECT_EQ(field(rig.form.Table1, "GF1X"), 1) << when;
    int i = 0;
    for (rig.place.first(); !rig.place.eof(); rig.place.next()) {
      ++i;
      EXPECT_EQ(field(rig.place, "X"), 1.0 * i) << when;
      EXPECT_EQ(field(rig.place, "Y"), 2.0) << when;
    }
    EXPECT_EQ(i, 4) << when;
    EXPECT_TRUE(rig.place.active()) << when;
    for (const auto& e : std::filesystem::directory_iterator(rig.inst.work()))
      EXPECT_EQ(e.path().filename().string().find(".translation~"), std::string::npos) << when;
  };
  {
    // The second cursor lives only in this block, so the table is free again before the rows are
    // checked.
    auto holder = platform::dbase::openDbaseTable("WORK", "PLACE.DBF", "", "");
    EXPECT_THROW(rig.form.ApplyTranslation(rig.place), std::runtime_error);
  }
  unchanged("place table held");
  {
    auto holder = platform::dbase::openDbaseTable("WORK", "align.DBF", "", "");
    // The open edit is what holds the alignment row; the failure comes after the place rows were
    // replaced, so this case exercises taking them back.
    holder->edit();
    EXPECT_THROW(rig.form.ApplyTranslation(rig.place), std::runtime_error);
    holder->cancel();
  }
  unchanged("alignment row held");
  // With both holders gone the same call succeeds, so the earlier failures did not block a retry.
  rig.form.ApplyTranslation(rig.place);
  EXPECT_TRUE(rig.align.translated());
}

TEST(AlignmentSetup, OverwriteQuestionAndAnEmptyPoint) {
  AlignRig rig;
  rig.untaughtJob();
  // With vision off the stored point is the head position less the camera offset, so the expected
  // numbers are simply the points looked at.
  rig.form.visionOn = false;
  auto stored = [&] {
    return std::pair{field(rig.form.Table1, "BA1X"), field(rig.form.Table1, "BA1Y")};
  };
  // Without this row the head position itself would be stored and the values expected below would
  // not match.
  const auto off = cameraOffset();
  ASSERT_TRUE(off);
  // X + Y = 0 counts as empty: written without a question.
  rig.form.Table1.edit();
  rig.form.Table1.fieldByName("BA1X").setAsFloat(1.5);
  rig.form.Table1.fieldByName("BA1Y").setAsFloat(-1.5);
  rig.form.Table1.post();
  rig.lookAt(4.0, 4.5);
  EXPECT_TRUE(rig.form.getAlignPoint(1));
  EXPECT_NEAR(stored().first, 4.0, 1e-3);
  // A stored point: No keeps it, Yes overwrites it.
  rig.lookAt(5.0, 4.5);
  rig.op.expect("Do you wish to overwrite existing data ?", Answer::No);
  // False tells the caller that the operator kept the old point; the stored X must still be 4.0
  // although the head is over 5.0.
  EXPECT_FALSE(rig.form.getAlignPoint(1));
  EXPECT_NEAR(stored().first, 4.0, 1e-3);
  rig.op.expect("Do you wish to overwrite existing data ?", Answer::Yes);
  EXPECT_TRUE(rig.form.getAlignPoint(1));
  EXPECT_NEAR(stored().first, 5.0, 1e-3);
  EXPECT_TRUE(rig.op.satisfied());
}

TEST(AlignmentSetup, WithoutACameraOffsetTheHeadPositionIsTaken) {
  AlignRig rig;
  rig.untaughtJob();
  rig.form.visionOn = false;
  rig.lookAt(4.0, 4.5);
  double hx = 0, hy = 0;
  // Axis 1 is X and axis 2 is Y. The head stands at (4.0, 4.5) plus the camera offset, which is
  // the value expected once the offset can no longer be subtracted.
  rig.ctx->motion().readAxis(1, hx);
  rig.ctx->motion().readAxis(2, hy);
  {
    // The row is deleted through a cursor of its own, closed at the end of the block before the
    // module looks the offset up again.
    auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("CAMOFF")));
    settings->deleteRecord();
  }
  // The alignment marks fall back to the head position without a message, unlike the panel's
  // fiducials further down.
  const MarkPoint p = rig.form.measureAlignMark("A1");
  EXPECT_EQ(p.x, hx);
  EXPECT_EQ(p.y, hy);
  // The panel pages say so.
  rig.op.expect("Camera Offset Not Found");
  const MarkPoint g = rig.form.measureGlobalMark(0);
  EXPECT_EQ(g.x, hx);
  EXPECT_TRUE(rig.op.satisfied());
}

TEST(AlignmentSetup, FiducialRowsAreEnsuredAndKept) {
  AlignRig rig;
  Table& fid = rig.form.Table3;
  // Starting from a single G1 row with a foreign file name and an unusual limit shows both paths:
  // four rows get appended and one is only touched up.
  fid.emptyTable();
  fid.insert();
  fid.fieldByName("OBJ_REF").setAsString("G1");
  fid.fieldByName("FNAME").setAsString("OTHER");
  fid.fieldByName("ERROR").setAsFloat(77);
  fid.post();
  // The cursor stands on the G1 row, and the check must return to it after visiting and appending
  // the others.
  const auto here = fid.bookmark();
  rig.form.checkFiducialTypes();
  EXPECT_EQ(fid.bookmark(), here);
  EXPECT_EQ(fid.recordCount(), 5u);
  struct Row {
    const char* ref;
    const char* type;
    double error, area, size;
    const char* fname;
  };
  // The defaults of the four appended rows; G1 is left out because it existed before and is
  // checked separately at the end.
  const Row rows[] = {{"A1", "Alignment 1", 1500, 100, 150, "A1"},
                      {"A2", "Alignment 2", 1500, 100, 150, "A2"},
                      {"C", "Component", 1000, 100, 100, "Comp"},
                      {"G2", "Global 2", 2500, 500, 150, "G2"}};
  for (const Row& r : rows) {
    ASSERT_TRUE(fid.locate("OBJ_REF", std::string(r.ref))) << r.ref;
    EXPECT_EQ(fid.fieldByName("OBJ_TYPE").asString(), r.type);
    EXPECT_EQ(field(fid, "ERROR"), r.error);
    EXPECT_EQ(field(fid, "AREA"), r.area);
    EXPECT_EQ(field(fid, "XL"), r.size);
    EXPECT_EQ(field(fid, "YL"), r.size);
    EXPECT_EQ(field(fid, "THRESHOLD"), 128);
    EXPECT_EQ(field(fid, "XC"), 320);
    EXPECT_EQ(field(fid, "YC"), 240);
    EXPECT_EQ(fid.fieldByName("FNAME").asString(), r.fname);
  }
  // An existing row keeps its values; only its file name is rewritten.
  ASSERT_TRUE(fid.locate("OBJ_REF", std::string("G1")));
  EXPECT_EQ(field(fid, "ERROR"), 77);
  EXPECT_EQ(fid.fieldByName("FNAME").asString(), "G1");
}

// Posting the alignment row must also refresh the program-wide thickness value, which is separate
// from the table field.
TEST(AlignmentSetup, BoardThicknessFollowsEveryPost) {
  AlignRig rig;
  rig.form.Table1.first();
  rig.form.Table1.edit();
  rig.form.Table1.fieldByName("THICKNESS").setAsFloat(0.062);
  rig.form.Table1.post();
  EXPECT_DOUBLE_EQ(machine::boardThickness, 0.062);
}

TEST(AlignmentSetup, TextsOfTheTables) {
  AlignRig rig;
  Table& p = rig.form.Table2;
  ASSERT_TRUE(p.findKey(KeyValue(1.0)));
  struct Case {
    const char* field;
    const char* typed;
    bool stored;
    const char* shown;
  };
  // The shown word typed back keeps its meaning.
  const Case cases[] = {{"DONE", "y", false, "Yes"},           {"DONE", "t", false, "Yes"},
                        {"DONE", "No", true, "No"},            {"DONE", "Yes", false, "Yes"},
                        {"DONE", "", true, "No"},              {"TRANSLATED", "a", false, "Auto"},
                        {"TRANSLATED", "Y", false, "Auto"},    {"TRANSLATED", "M", true, "Manual"},
                        {"TRANSLATED", "Manual", true, "Manual"},
                        {"TRANSLATED", " Auto", false, "Auto"}};
  // Each case goes through the whole path of an edit: text typed, row posted, stored value read,
  // text shown again. Typing "t" into DONE stores False and shows "Yes"; empty text matches none
  // of the letters for False and so stores True, shown as "No".
  for (const Case& c : cases) {
    p.edit();
    p.fieldByName(c.field).setText(c.typed);
    p.post();
    EXPECT_EQ(p.fieldByName(c.field).asBoolean(), c.stored) << c.field << " " << c.typed;
    EXPECT_EQ(p.fieldByName(c.field).displayText(), c.shown) << c.field << " " << c.typed;
  }
  p.edit();
  p.fieldByName("X1_GLOBAL").setText("2.5");
  p.post();
  EXPECT_EQ(p.fieldByName("X1_GLOBAL").displayText(), "2.5");
  // Only the text depends on the unit. The field keeps inches: 2.5 shows as 63.5, and 25.4 typed
  // as millimetres is stored as 1.0.
  machine::inchUnits = false;
  EXPECT_EQ(p.fieldByName("X1_GLOBAL").displayText(), "63.5");
  p.edit();
  p.fieldByName("X1_GLOBAL").setText("25.4");
  p.post();
  // The unit flag is global, so it has to be put back before the caption is checked and before
  // another test runs.
  machine::inchUnits = true;
  EXPECT_DOUBLE_EQ(field(p, "X1_GLOBAL"), 1.0);
  EXPECT_EQ(AlignmentSetup::caption(), "Fiducial Alignment Setup    Units in Inches");
  // Distance and angle of the fiducial line.
  p.edit();
  p.fieldByName("X1_GLOBAL").setAsFloat(1);
  p.fieldByName("Y1_GLOBAL").setAsFloat(1);
  p.fieldByName("X2_GLOBAL").setAsFloat(4);
  p.fieldByName("Y2_GLOBAL").setAsFloat(5);
  p.post();
  // The points are 3 apart in X and 4 in Y, so the distance is 5 and the angle atan(4/3), about
  // 53.13 degrees.
  EXPECT_DOUBLE_EQ(field(p, "distance"), 5.0);
  EXPECT_EQ(p.fieldByName("distance").displayText(), "5.000");
  EXPECT_NEAR(field(p, "angle"), std::atan(4.0 / 3.0) * 180 / 3.14159265358979323846, 1e-9);
}

TEST(AlignmentSetup, EveryMoveLiftsZFirst) {
  AlignRig rig;
  rig.form.visionOn = false;
  rig.form.Table2.first();
  // Gives moveToOffset() a row to go to.
  rig.form.Table5.insert();
  rig.form.Table5.fieldByName("X1").setAsFloat(0.5);
  rig.form.Table5.fieldByName("Y1").setAsFloat(0.5);
  rig.form.Table5.post();
  rig.form.relocateNew[0] = {6.0, 6.0};
  // One answer is enough, because getPanelFiducial(0) is the only command in the list that stores
  // a point.
  rig.op.expectPrefix(testing::kOverwritePanelPrefix, Answer::Yes);
  const std::function<void()> commands[] = {
      [&] { rig.form.moveToAlignMark(3); }, [&] { rig.form.moveToGlobal(1); },
      [&] { rig.form.getPanelFiducial(0); }, [&] { rig.form.moveToOffset(); },
      [&] { rig.form.moveToRelocatePoint(0); }};
  for (const auto& command : commands) {
    // Z goes down again before each command, since the one before has lifted it. The log is
    // cleared afterwards so that it holds this command's travel alone.
    rig.lowerZ(-0.4);
    rig.sim.motionBoard().clearTravelLog();
    command();
    EXPECT_NEAR(rig.head(3), 0, 1e-4);
    EXPECT_GE(rig.lowestTravel(), -1e-6);
  }
  EXPECT_TRUE(rig.op.satisfied());
}

}  // namespace
}  // namespace setup
