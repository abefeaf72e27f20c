/*
 * Measures alignment marks, panel marks and offsets with the camera, stores them in tables and
 * moves the head back to them. A measurement reads the axes, consults the vision when it is on and
 * subtracts the camera offset; a move passes the stored point through addCameraOffset before
 * travelling. The constructor ties table events to the methods here, so inserting, posting or
 * deleting a row also numbers panels, removes their offsets or packs the file. Some work runs on
 * separately opened copies of the same files, after which the shown tables are refreshed. The
 * flags keyNumbering, packing_ and relocateState decide what an event or call may do at a given
 * moment.
 */
#include "setup/alignment/alignment_setup.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "machine/data/place_translation.h"
#include "machine/program/main_tables.h"
#include "machine/run/pick_place.h"
#include "machine/run/vision_link.h"
#include "machine/vision_link/select_vp_object.h"
#include "platform/dataset/float_format.h"
#include "platform/dbase/engine_services.h"
#include "vision/vision.h"

namespace setup {

using platform::dataset::DatasetError;
using platform::dataset::Field;
using platform::dataset::FieldType;
using platform::dataset::KeyValue;
using platform::dataset::Table;
using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMmPerInch = 25.4;

// Parallel to kMarkFields: mark tag 1 to 4 selects entry tag - 1 in both. Tags 3 and 4 are also
// the global marks, found in kGlobalFields at tag - 3, so the order of the three arrays must stay
// in step.
const char* const kMarkKeys[] = {"A1", "A2", "G1", "G2"};
const char* const kMarkFields[][2] = {
    {"BA1X", "BA1Y"}, {"BA2X", "BA2Y"}, {"GF1X", "GF1Y"}, {"GF2X", "GF2Y"}};
const char* const kGlobalFields[][2] = {{"X1_GLOBAL", "Y1_GLOBAL"}, {"X2_GLOBAL", "Y2_GLOBAL"}};

// Refuses a tag outside 1 to 4 before it is used as an index. Callers run it first and then read
// kMarkFields[tag - 1] without a further check; tag 3 gives "G1".
const char* checkTag(int tag) {
  if (tag < 1 || tag > 4) throw DatasetError("no alignment mark " + std::to_string(tag));
  return kMarkKeys[tag - 1];
}

std::string fixed4(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// The calculated distance and angle of a line between two stored points; the angle stays
// empty for a vertical line.
void lineFields(Table& t, const char* x1, const char* y1, const char* x2, const char* y2) {
  // The sign of the differences does not matter, because the squares and the quotient cancel it.
  // Points (3, 4) and (0, 0) give distance 5 and an angle of about 53.13 degrees, in either order.
  const double dx = t.fieldByName(x1).asFloat() - t.fieldByName(x2).asFloat();
  const double dy = t.fieldByName(y1).asFloat() - t.fieldByName(y2).asFloat();
  t.fieldByName("distance").setAsFloat(std::sqrt(dx * dx + dy * dy));
  // The test on dx also prevents a division by zero. The arc tangent of the quotient lies between
  // -90 and 90 degrees, so it tells the slope of the line but not which end comes first.
  if (dx != 0) t.fieldByName("angle").setAsFloat(std::atan(dy / dx) * 180 / kPi);
}

// Both tables get the same two field names, which lets lineFields fill either of them from
// different coordinate columns.
void addLineFields(Table& t) {
  t.addCalculatedField("distance", FieldType::Float).setDisplayFormat("#.000");
  t.addCalculatedField("angle", FieldType::Float).setDisplayFormat("#.000");
}

}  // namespace

// --- texts -----------------------------------------------------------------------------------

void installLengthTexts(Field& f) {
  // A null length shows as empty text instead of zero. The unit flag is read at every call, so a
  // change of units takes effect without installing the handlers again.
  f.setOnGetText([](const Field& field, bool) {
    return field.isNull() ? std::string()
                          : machine::packageLengthText(field.asFloat(), machine::inchUnits);
  });
  f.setOnSetText([](Field& field, const std::string& text) {
    field.setAsFloat(machine::packageLengthValue(text, machine::inchUnits));
  });
}

// The first letter of the typed text decides, so that the word the column shows, typed back
// ("Yes", "Auto"), keeps its meaning instead of turning into its opposite.
bool startsWithOneOf(const std::string& text, std::string_view letters) {
  // Leading blanks and tabs are skipped, so "  yes" counts as Y; empty or blank text matches
  // nothing. The cast to unsigned char is needed because toupper is undefined for negative
  // character values.
  const auto first = text.find_first_not_of(" \t");
  return first != std::string::npos &&
         letters.find(char(std::toupper(static_cast<unsigned char>(text[first])))) !=
             std::string_view::npos;
}

// The stored boolean is the opposite of the word shown: true reads "No" and false reads "Yes".
// Text beginning with Y or T stores false, any other text stores true. Code that sets such a field
// directly must use the stored sense.
void installEnableTexts(Field& f) {
  f.setOnGetText(
      [](const Field& field, bool) { return std::string(field.asBoolean() ? "No" : "Yes"); });
  f.setOnSetText([](Field& field, const std::string& text) {
    field.setAsBoolean(!startsWithOneOf(text, "YT"));
  });
}

// Here true means "Manual" and false "Auto". Typing "auto", "yes" or "true" stores false; other
// text, such as "Manual", stores true.
void installFiducialModeTexts(Field& f) {
  f.setOnGetText(
      [](const Field& field, bool) { return std::string(field.asBoolean() ? "Manual" : "Auto"); });
  f.setOnSetText([](Field& field, const std::string& text) {
    field.setAsBoolean(!startsWithOneOf(text, "YTA"));
  });
}

// Expects inches whatever the display unit is. An input of 1 gives "1.0000" in inch mode and
// "25.4000" otherwise.
std::string relocationText(double inches) {
  return fixed4(machine::inchUnits ? inches : inches * kMmPerInch);
}

double dialogNumber(const std::string& text) {
  size_t used = 0;
  double v = 0;
  try {
    // stod stops quietly at the first character it cannot use, so the number of characters
    // consumed is compared with the length below. "1.5" passes and "1.5x" is refused. A text
    // without a number, or one out of range, makes stod throw and ends in the same DatasetError.
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size()) {
    throw DatasetError("'" + text + "' is not a valid floating point value");
  }
  return v;
}

// --- vision rows and settings ----------------------------------------------------------------

void checkVisionObject(const std::string& objRef, const std::string& objType, Table& table,
                       double errorLimit, double minArea, double sizeX, double sizeY) {
  if (!table.active()) table.open();
  const std::string fname = objRef == "C" ? "Comp" : objRef;
  // An existing row keeps its limits, sizes and centre and has just its FNAME renewed, so adjusted
  // settings survive repeated checks. The values passed in serve as starting values for a row that
  // is missing.
  if (table.locate("OBJ_REF", objRef)) {
    table.edit();
    table.fieldByName("FNAME").setAsString(fname);
    table.post();
    return;
  }
  table.insert();
  table.fieldByName("OBJ_REF").setAsString(objRef);
  table.fieldByName("OBJ_TYPE").setAsString(objType);
  table.fieldByName("AREA").setAsFloat(minArea);
  table.fieldByName("ERROR").setAsFloat(errorLimit);
  table.fieldByName("THRESHOLD").setAsFloat(128);
  table.fieldByName("XC").setAsFloat(320);
  table.fieldByName("YC").setAsFloat(240);
  table.fieldByName("XL").setAsFloat(sizeX);
  table.fieldByName("YL").setAsFloat(sizeY);
  table.fieldByName("FNAME").setAsString(fname);
  table.post();
}

// An empty result means the settings table has no offset record, which differs from a record
// holding zeros. The caller decides whether the user hears about it.
std::optional<MarkPoint> cameraOffset() {
  auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  if (!settings->findKey(std::string(machine::offsetRecordName))) return std::nullopt;
  return MarkPoint{settings->getDouble("X"), settings->getDouble("Y")};
}

// --- the module --------------------------------------------------------------------------------

AlignmentSetup::AlignmentSetup(machine::AlignmentTables& t, machine::MachineContext& context,
                               machine::PlacementCycle& head)
    : tables(t),
      Table1(t.Table1),
      Table2(t.Table2),
      Table3(t.Table3),
      Table5(t.Table5),
      DataSource2(t.DataSource2),
      ctx_(context),
      head_(head) {
  Table4.setDatabaseName("work");
  Table4.setTableName("REPEATS.DBF");
  Table4.setIndexName("KEY");
  Table4.setTag(2);
  DataSource1.setTable(&Table1);
  DataSource3.setTable(&Table3);
  DataSource4.setTable(&Table4);
  DataSource5.setTable(&Table5);
  // The calculated fields exist before the tables are first opened.
  for (Table* table : {&Table1, &Table2}) {
    // A table that arrives open is closed while its fields are added and then opened again. The
    // findField test keeps a table that already has the fields from receiving them twice.
    const bool was = table->active();
    if (was) table->close();
    if (!table->findField("distance")) addLineFields(*table);
    if (was) table->open();
  }
  Table1.setOnCalcFields([](Table& a) { lineFields(a, "GF1X", "GF1Y", "GF2X", "GF2Y"); });
  Table2.setOnCalcFields(
      [](Table& p) { lineFields(p, "X1_GLOBAL", "Y1_GLOBAL", "X2_GLOBAL", "Y2_GLOBAL"); });
  installEvents();
}

void AlignmentSetup::open() {
  // The tables are opened before installTexts, which looks up their fields by name.
  tables.open();
  if (!Table4.active()) Table4.open();
  installTexts();
}

std::string AlignmentSetup::caption() {
  return std::string(kCaption) + "    " +
         (machine::inchUnits ? "Units in Inches" : "Units in Milimeters");
}

void AlignmentSetup::installTexts() {
  // open() runs at each activation without the jog panel, so this flag keeps the handlers from
  // being installed again.
  if (textsInstalled_) return;
  textsInstalled_ = true;
  for (const auto& pair : kMarkFields) {
    for (const char* name : pair) installLengthTexts(Table1.fieldByName(name));
  }
  for (const auto& pair : kGlobalFields) {
    for (const char* name : pair) installLengthTexts(Table2.fieldByName(name));
  }
  installEnableTexts(Table2.fieldByName("DONE"));
  installFiducialModeTexts(Table2.fieldByName("TRANSLATED"));
  for (const char* name : {"ROW_SPACE", "COL_SPACE"}) installLengthTexts(Table4.fieldByName(name));
  for (const char* name : {"X1", "Y1", "X2", "Y2"}) installLengthTexts(Table5.fieldByName(name));
  installEnableTexts(Table5.fieldByName("ENABLE"));
}

void AlignmentSetup::installEvents() {
  Table1.setAfterPost([this](Table&) { machine::readBoardThickness(tables); });
  // Rows are deleted one by one through Table2, so that its own delete events run and remove the
  // offsets of each panel. The loop goes back to the first row every time because the after-delete
  // event closes, packs and reopens the table.
  Table1.setBeforeDelete([this](Table&) {
    while (!Table2.isEmpty()) {
      Table2.first();
      Table2.deleteRecord();
    }
  });
  // The number is worked out before the new row exists and is picked up by the new-record event
  // below. FiducialArrayBuild turns keyNumbering off because it writes KEY itself.
  Table2.setBeforeInsert([this](Table&) { nextPanelKey = computeNextPanelKey(); });
  Table2.setOnNewRecord([this](Table& p) {
    // False in these two fields is shown as "Yes" and "Auto", so a new panel starts out with those
    // settings.
    p.fieldByName("DONE").setAsBoolean(false);
    p.fieldByName("TRANSLATED").setAsBoolean(false);
    if (keyNumbering) p.fieldByName("KEY").setAsInteger(nextPanelKey);
  });
  // This must happen before the deletion, while the KEY of the panel can still be read from the
  // row.
  Table2.setBeforeDelete(
      [this](Table& p) { deletePanelOffsets(int(p.fieldByName("KEY").asInteger())); });
  Table2.setAfterDelete([this](Table&) { afterPanelDelete(); });
  Table3.setOnNewRecord([](Table& f) {
    f.fieldByName("XC").setAsFloat(320);
    f.fieldByName("YC").setAsFloat(240);
    f.fieldByName("XL").setAsFloat(150);
    f.fieldByName("YL").setAsFloat(150);
  });
  Table5.setOnNewRecord([](Table& o) { o.fieldByName("ENABLE").setAsBoolean(false); });
}

// Takes the key of the last row in KEY order plus one, so gaps are not filled: panels 1, 2 and 5
// give 6. An empty table gives 1.
int AlignmentSetup::computeNextPanelKey() {
  auto panels = platform::dbase::openDbaseTable("WORK", "PANEL.DBF", "KEY", "");
  if (panels->isEmpty()) return 1;
  panels->last();
  return int(panels->getInt("KEY")) + 1;
}

void AlignmentSetup::deletePanelOffsets(int key) {
  auto offsets = platform::dbase::openDbaseTable("WORK", "OFFSET.DBF", "KEY", "");
  // With both ends of the range on the same key, isEmpty speaks of this panel's rows alone, and
  // the loop ends while offsets of other panels remain.
  offsets->setRange(KeyValue(double(key)), KeyValue(double(key)));
  while (!offsets->isEmpty()) {
    offsets->first();
    offsets->deleteRecord();
  }
}

void AlignmentSetup::afterPanelDelete() {
  // The deleted rows leave the file at once, as every deletion of this table does.
  if (packing_) return;
  // The flag stops this handler from running inside itself. The table is closed for the packing,
  // and on failure it is opened again before the error goes on, so that the form is not left with
  // a closed table.
  packing_ = true;
  try {
    Table2.close();
    Table2.pack();
    Table2.open();
  } catch (...) {
    packing_ = false;
    if (!Table2.active()) Table2.open();
    throw;
  }
  packing_ = false;
  // The offsets of the deleted panel were removed through another open copy of the file, so the
  // shown table has to read them anew.
  if (Table5.active()) Table5.refresh();
}

// Returns true as long as the coordinates have not been translated. With the jog panel showing,
// the tables, the vision rows and the camera preset are left as they are.
bool AlignmentSetup::activate(bool jogPanelShowing) {
  keyNumbering = true;
  ctx_.motion().delayMs(600);
  if (jogPanelShowing) return !tables.translated();
  open();
  // The inserted row is not posted here, so Table1 can stay in the insert state; getAlignPoint
  // allows for that.
  if (Table1.isEmpty()) Table1.insert();
  checkFiducialTypes();
  if (!keepVision) head_.presetVision(kFiducialCamera, "G1", &Table3.cursor());
  return !tables.translated();
}

void AlignmentSetup::closed() {
  keepVision = false;
  // A relocation with one or both marks measured is dropped here, so old measurements cannot be
  // applied after the form is opened again.
  relocateState = 0;
}

void AlignmentSetup::checkFiducialTypes() {
  if (!Table3.active()) Table3.open();
  const bool hadRow = !Table3.isEmpty();
  // checkVisionObject moves the current row by locating and inserting, so the place is remembered
  // and restored at the end. A table that was empty has no row to return to.
  const auto here = Table3.bookmark();
  Table3.disableControls();
  try {
    checkVisionObject("A1", "Alignment 1", Table3, 1500, 100, 150, 150);
    checkVisionObject("A2", "Alignment 2", Table3, 1500, 100, 150, 150);
    checkVisionObject("C", "Component", Table3, 1000, 100, 100, 100);
    checkVisionObject("G1", "Global 1", Table3, 2500, 500, 150, 150);
    checkVisionObject("G2", "Global 2", Table3, 2500, 500, 150, 150);
    if (hadRow && Table3.bookmarkValid(here)) Table3.gotoBookmark(here);
  } catch (...) {
    Table3.enableControls();
    throw;
  }
  Table3.enableControls();
}

// --- measuring and moving ----------------------------------------------------------------------

MarkPoint AlignmentSetup::measureMark(const std::string& key, bool tellMissingOffset) {
  // The order matters: the camera is preset for this mark, the axes are read, the vision is given
  // that position, and the camera offset comes off last. With an axis value of 10.5 and an offset
  // of 0.5 the result is 10.0. Without an offset record the point is returned uncorrected.
  machine::MotionLayer& motion = ctx_.motion();
  if (!Table3.active()) Table3.open();
  head_.presetCamera(kFiducialCamera, key, &Table3.cursor());
  MarkPoint p;
  motion.readAxis(1, p.x);
  motion.readAxis(2, p.y);
  if (visionOn) {
    vision::getCenter(p.x, p.y);
    vision::LiveVideo(kFiducialCamera);
  }
  if (const auto off = cameraOffset()) {
    p.x -= off->x;
    p.y -= off->y;
  } else if (tellMissingOffset) {
    ctx_.ui().showMessage("Camera Offset Not Found");
  }
  return p;
}

MarkPoint AlignmentSetup::measureAlignMark(const std::string& key) {
  return measureMark(key, false);
}

bool AlignmentSetup::getAlignPoint(int tag) {
  const char* key = checkTag(tag);
  const MarkPoint p = measureAlignMark(key);
  const auto& names = kMarkFields[tag - 1];
  // After activate() an empty table may already be in the insert state, and a second insert is
  // then avoided.
  if (Table1.isEmpty() && Table1.state() != platform::dataset::TableState::Insert) Table1.insert();
  const double sx = Table1.fieldByName(names[0]).asFloat();
  const double sy = Table1.fieldByName(names[1]).asFloat();
  // Coordinates that sum to zero count as not yet measured, so a fresh row is filled without a
  // question. Any answer but Yes leaves the row unchanged and returns false without moving the
  // head.
  if (sx + sy != 0 &&
      ctx_.ui().messageBox(BoxKind::Warning, "Do you wish to overwrite existing data ?", "",
                           Buttons::YesNo) != Answer::Yes) {
    return false;
  }
  Table1.edit();
  Table1.fieldByName(names[0]).setAsFloat(p.x);
  Table1.fieldByName(names[1]).setAsFloat(p.y);
  Table1.post();
  // Marks 3 and 4 are the global marks, so they are also written to the current panel row: tag 3
  // goes to X1_GLOBAL and Y1_GLOBAL, tag 4 to the second pair.
  if (tag >= 3) {
    const auto& g = kGlobalFields[tag - 3];
    Table2.edit();
    Table2.fieldByName(g[0]).setAsFloat(p.x);
    Table2.fieldByName(g[1]).setAsFloat(p.y);
    Table2.post();
  }
  moveToAlignMark(tag);
  return true;
}

void AlignmentSetup::moveToAlignMark(int tag) {
  const char* key = checkTag(tag);
  const auto& names = kMarkFields[tag - 1];
  double x = Table1.fieldByName(names[0]).asFloat();
  double y = Table1.fieldByName(names[1]).asFloat();
  head_.presetVision(kFiducialCamera, key, &Table3.cursor());
  // Once the tables are translated the stored mark is in board coordinates and must be turned back
  // into machine coordinates. This comes before the camera offset, which belongs to the machine
  // axes.
  if (tables.translated()) machine::boardToMachine(tables, x, y, machine::ppData);
  head_.addCameraOffset(x, y);
  liftAndMoveXY(ctx_, x, y, 5000, true);
}

void liftAndMoveXY(machine::MachineContext& ctx, double x, double y, uint32_t timeoutMs,
                   bool viaXYZT) {
  machine::MotionLayer& motion = ctx.motion();
  // Z is sent to 0 before the travel in X and Y is commanded; keep this order so that the head is
  // not driven sideways while lowered.
  motion.moveZTo(0);
  if (viaXYZT) {
    motion.Move_XYZT(1, timeoutMs, x, y, 0, 0, 0, 0, 0, 0, 1.0);
  } else {
    motion.Move_XY(timeoutMs, x, y, 1.0);
  }
}

// --- translation ---------------------------------------------------------------------------------

bool AlignmentSetup::translateCoordinates(Table& placeTable) {
  // No and Cancel have the same effect: nothing is touched and the result is false. A true result
  // means the question was answered with Yes, even if the tables turned out to be translated
  // already.
  if (ctx_.ui().messageBox(
          BoxKind::Confirmation,
          "Have you completed the Board Angle and First and Second Fiducial measurements ?", "",
          Buttons::YesNoCancel) != Answer::Yes) {
    return false;
  }
  // A translation a killed program left half done is finished (or dropped) first, so that it
  // is never applied a second time.
  if (!placeTable.active()) placeTable.open();
  const std::filesystem::path folder = placeTable.cursor().filePath().parent_path();
  // A count above zero means that the recovery changed files on disk, so Table1 is read again
  // before translated() is asked.
  if (machine::finishInterruptedTranslation(folder) > 0 && Table1.active()) Table1.refresh();
  if (!tables.translated()) ApplyTranslation(placeTable);
  return true;
}

void AlignmentSetup::ApplyTranslation(Table& place) {
  if (Table1.active()) Table1.checkBrowseMode();
  tables.CoordArray();
  // A copy of the shared array, so that the marks and every place row are converted with the same
  // values.
  const machine::TalignArray a = machine::alignArray;
  auto board = [&](double x, double y) {
    const machine::Point p = machine::translateToBoard(a, {x, y});
    return std::pair{p.x, p.y};
  };
  // The marks go through the same conversion as the places, which keeps both in one coordinate
  // system after the translation.
  const machine::Point ba1 = machine::translateToBoard(a, {a.BA1X, a.BA1Y});
  const machine::Point ba2 = machine::translateToBoard(a, {a.BA2X, a.BA2Y});
  const machine::Point gf1 = machine::translateToBoard(a, {a.GF1X, a.GF1Y});
  const machine::Point gf2 = machine::translateToBoard(a, {a.GF2X, a.GF2Y});
  const machine::AlignmentMarks marks = {ba1.x, ba1.y, ba2.x, ba2.y, gf1.x, gf1.y, gf2.x, gf2.y};

  // The place rows are written as a new table that replaces the old one, the alignment row
  // after it (machine/data/place_translation): the place table is closed meanwhile.
  if (!place.active()) place.open();
  place.checkBrowseMode();
  // The path is taken while the table is still open, because it comes from the table's cursor.
  const std::filesystem::path file = place.cursor().filePath();
  place.close();
  try {
    machine::translatePlaceFile(file, board, marks);
  } catch (...) {
    // After a failure the caller gets the table back open on its first row, and the error is
    // passed on.
    place.open();
    place.first();
    throw;
  }
  place.open();
  place.first();
  if (Table1.active()) {
    Table1.refresh();
    Table1.first();
  }
}

// --- panels --------------------------------------------------------------------------------------

MarkPoint AlignmentSetup::measureGlobalMark(int index) {
  // Unlike the alignment marks, a missing camera offset is reported to the user here.
  return measureMark(index == 0 ? "G1" : "G2", true);
}

void AlignmentSetup::storeGlobalPoint(MarkPoint p, int index) {
  const auto& g = kGlobalFields[index == 0 ? 0 : 1];
  Table2.edit();
  Field& fx = Table2.fieldByName(g[0]);
  Field& fy = Table2.fieldByName(g[1]);
  bool write = true;
  // The question is asked when both fields show text; a half-filled point is completed without
  // asking. The message lists the new values, and after No the post below still ends the edit with
  // the old ones.
  if (!fx.text().empty() && !fy.text().empty()) {
    const std::string text =
        "Do you wish to overwright existing data ?\nX = " + platform::dataset::shortestFloat(p.x) +
        "\n" + "Y = " + platform::dataset::shortestFloat(p.y);
    write = ctx_.ui().messageBox(BoxKind::Information, text, "", Buttons::YesNo) == Answer::Yes;
  }
  if (write) {
    fx.setAsFloat(p.x);
    fy.setAsFloat(p.y);
  }
  Table2.post();
}

void AlignmentSetup::getPanelFiducial(int index) {
  storeGlobalPoint(measureGlobalMark(index), index);
  // The move reads the point back from the table, so after a refused overwrite the head goes to
  // the old position.
  moveToGlobal(index);
}

void AlignmentSetup::moveToGlobal(int index) {
  const auto& g = kGlobalFields[index == 0 ? 0 : 1];
  head_.presetVision(kFiducialCamera, index == 0 ? "G1" : "G2", &Table3.cursor());
  double x = Table2.fieldByName(g[0]).asFloat();
  double y = Table2.fieldByName(g[1]).asFloat();
  head_.addCameraOffset(x, y);
  liftAndMoveXY(ctx_, x, y, 6000, false);
  machine::settleXY(ctx_, 1000, x, y);
}

void AlignmentSetup::panelQuickSetup(const std::function<bool()>& dialog) {
  if (!Table4.active()) Table4.open();
  // The row must exist before the dialog, which then has a record to work on. It is already posted
  // at that point, so cancelling the dialog drops the edits but leaves the row.
  if (!Table4.findKey(KeyValue(std::string("PANEL")))) {
    Table4.insert();
    Table4.fieldByName("KEY").setAsString("PANEL");
    Table4.post();
  }
  if (!dialog()) {
    Table4.cancel();
    return;
  }
  // FiducialArrayBuild reads its counts and spacings from this row, so the edits are posted first.
  Table4.post();
  FiducialArrayBuild();
}

void AlignmentSetup::FiducialArrayBuild() {
  if (!Table4.active()) Table4.open();
  if (!Table4.findKey(KeyValue(std::string("PANEL")))) {
    Table4.insert();
    Table4.fieldByName("KEY").setAsString("PANEL");
    Table4.post();
  }
  // No rows or no columns build no panel: every panel from KEY 1 on is deleted.
  const int64_t rows = Table4.fieldByName("ROWS").asInteger();
  const int64_t cols = Table4.fieldByName("COLS").asInteger();
  const double rowSpace = Table4.fieldByName("ROW_SPACE").asFloat();
  const double colSpace = Table4.fieldByName("COL_SPACE").asFloat();

  // Panel 1 is the base of the grid, or the first row if there is no panel 1. Its coordinates are
  // copied to locals because the loop rewrites that row.
  if (!Table2.findKey(KeyValue(1.0))) Table2.first();
  double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
  if (!Table2.isEmpty()) {
    bx1 = Table2.fieldByName("X1_GLOBAL").asFloat();
    by1 = Table2.fieldByName("Y1_GLOBAL").asFloat();
    bx2 = Table2.fieldByName("X2_GLOBAL").asFloat();
    by2 = Table2.fieldByName("Y2_GLOBAL").asFloat();
  }
  keyNumbering = false;
  Table2.disableControls();
  int64_t n = 1;
  try {
    for (int64_t r = 0; r < rows; ++r) {
      // Numbers run along the columns first. With 2 rows and 3 columns, r = 1 and c = 0 give panel
      // 4, named "B4", at the base X and one row spacing further in Y. Existing panels are updated
      // in place, so their offsets stay.
      for (int64_t c = 0; c < cols; ++c, ++n) {
        if (Table2.findKey(KeyValue(double(n)))) {
          Table2.edit();
        } else {
          Table2.insert();
          Table2.fieldByName("KEY").setAsInteger(n);
        }
        Table2.fieldByName("NAME").setAsString("B" + std::to_string(n));
        Table2.fieldByName("X1_GLOBAL").setAsFloat(bx1 + c * colSpace);
        Table2.fieldByName("Y1_GLOBAL").setAsFloat(by1 + r * rowSpace);
        Table2.fieldByName("X2_GLOBAL").setAsFloat(bx2 + c * colSpace);
        Table2.fieldByName("Y2_GLOBAL").setAsFloat(by2 + r * rowSpace);
        Table2.post();
      }
    }
    keyNumbering = true;
    // Here n is one past the last panel built, 7 for a 2 by 3 grid. Higher numbers are deleted
    // until one is missing, and each deletion also removes that panel's offsets through the table
    // events.
    for (int64_t k = n; Table2.findKey(KeyValue(double(k))); ++k) Table2.deleteRecord();
  } catch (...) {
    keyNumbering = true;
    Table2.enableControls();
    throw;
  }
  Table2.enableControls();
  Table2.first();
}

// --- offsets -------------------------------------------------------------------------------------

void AlignmentSetup::getOffset() {
  machine::MotionLayer& motion = ctx_.motion();
  double x = 0, y = 0;
  motion.readAxis(1, x);
  motion.readAxis(2, y);
  if (const auto off = cameraOffset()) {
    x -= off->x;
    y -= off->y;
  }
  // Offsets are kept in board coordinates, so the machine position is converted after the camera
  // offset has been taken off.
  machine::machineToBoard(tables, x, y);
  // An existing row is overwritten without a question; a new one is made when there is none.
  if (Table5.isEmpty()) {
    Table5.insert();
  } else {
    Table5.edit();
  }
  Table5.fieldByName("X1").setAsFloat(x);
  Table5.fieldByName("Y1").setAsFloat(y);
  Table5.post();
}

void AlignmentSetup::moveToOffset() {
  vision::showCur();
  double x = Table5.fieldByName("X1").asFloat();
  double y = Table5.fieldByName("Y1").asFloat();
  if (tables.translated()) machine::boardToMachine(tables, x, y, machine::ppData);
  head_.addCameraOffset(x, y);
  liftAndMoveXY(ctx_, x, y, 5000, true);
  machine::settleXY(ctx_, 500, x, y);
}

void AlignmentSetup::offsetQuickSetup(const std::function<bool()>& dialog) {
  if (Table5.isEmpty()) {
    ctx_.ui().showMessage("The first offset needs to be defined");
    return;
  }
  if (dialog()) buildOffsetGrid();
}

void AlignmentSetup::buildOffsetGrid() {
  if (Table5.isEmpty()) return;
  Table5.first();
  // The first row is held in memory because every row, including this one, is deleted before the
  // grid is written.
  struct TOffsetRecord {
    int64_t KEY;
    std::string NAME;
    bool ENABLE;
    double X1, Y1;
  } first{Table5.fieldByName("KEY").asInteger(), Table5.fieldByName("NAME").asString(),
          Table5.fieldByName("ENABLE").asBoolean(), Table5.fieldByName("X1").asFloat(),
          Table5.fieldByName("Y1").asFloat()};
  Table5.disableControls();
  try {
    while (!Table5.isEmpty()) {
      Table5.first();
      Table5.deleteRecord();
    }
    // Counts below 1 are raised to 1, so the grid has at least one row. With 2 rows, 2 columns and
    // spacings of 10 in X and 20 in Y, the fourth entry "B4" lies at X1 + 10, Y1 + 20.
    const int rows = std::max(1, offsetRows), cols = std::max(1, offsetCols);
    int m = 1;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c, ++m) {
        Table5.insert();
        // KEY is the number of the panel the offsets belong to, not a running number, so all
        // entries share it.
        Table5.fieldByName("KEY").setAsInteger(first.KEY);
        Table5.fieldByName("NAME").setAsString("B" + std::to_string(m));
        Table5.fieldByName("X1").setAsFloat(first.X1 + (c - 1) * offsetSpaceX);
        Table5.fieldByName("Y1").setAsFloat(first.Y1 + (r - 1) * offsetSpaceY);
        Table5.post();
      }
    }
  } catch (...) {
    Table5.enableControls();
    throw;
  }
  Table5.enableControls();
  Table5.first();
}

void AlignmentSetup::buildOffsets() {
  if (ctx_.ui().messageBox(BoxKind::Information,
                           "Do you want to duplicate the first offset data to all fiducial marks?",
                           "", Buttons::YesNo) != Answer::Yes) {
    return;
  }
  Table2.first();
  if (Table2.isEmpty()) return;
  const int64_t firstKey = Table2.fieldByName("KEY").asInteger();
  struct Image {
    std::string name;
    double x1, y1;
    bool enable;
  };
  std::vector<Image> images;
  auto offsets = platform::dbase::openDbaseTable("WORK", "OFFSET.DBF", "KEY", "");
  offsets->setRange(KeyValue(double(firstKey)), KeyValue(double(firstKey)));
  for (offsets->first(); !offsets->eof(); offsets->next()) {
    images.push_back({offsets->getString("NAME"), offsets->getDouble("X1"),
                      offsets->getDouble("Y1"), offsets->getBool("ENABLE")});
  }
  // The range is lifted because the loop below deletes and appends rows under other keys, once the
  // first panel's rows are in memory.
  offsets->cancelRange();
  if (images.empty()) {
    ctx_.ui().showMessage("No Offset data on the first set fiducial marks");
    return;
  }
  // Each other panel by its own number; the first panel's rows are only read.
  std::vector<int64_t> keys;
  auto panels = platform::dbase::openDbaseTable("WORK", "PANEL.DBF", "KEY", "");
  for (panels->first(); !panels->eof(); panels->next()) {
    const int64_t k = panels->getInt("KEY");
    if (k != firstKey) keys.push_back(k);
  }
  for (const int64_t k : keys) {
    // The old offsets of the panel go first, so repeating the command does not pile up duplicates.
    // If the first panel has 3 offsets, each other panel ends up with those 3.
    deletePanelOffsets(int(k));
    for (const Image& im : images) {
      offsets->append();
      offsets->setInt("KEY", k);
      offsets->setString("NAME", im.name);
      offsets->setDouble("X1", im.x1);
      offsets->setDouble("Y1", im.y1);
      offsets->setBool("ENABLE", im.enable);
      offsets->post();
    }
  }
  Table5.refresh();
}

// --- relocation ----------------------------------------------------------------------------------

void AlignmentSetup::relocateGet(int index) {
  const int i = index == 0 ? 0 : 1;
  // The new position is kept in memory while the old one is read from the current panel row. The
  // table itself stays unchanged until relocateFiducials.
  relocateNew[size_t(i)] = measureGlobalMark(i);
  const auto& g = kGlobalFields[i];
  relocateOld[size_t(i)] = {Table2.fieldByName(g[0]).asFloat(), Table2.fieldByName(g[1]).asFloat()};
  // The states are 0 for nothing measured, 1 for the first mark, 2 for the second and 3 for both,
  // in either order. Measuring the same mark again replaces its values and leaves the state alone.
  if (relocateState == 0) {
    relocateState = i == 0 ? 1 : 2;
  } else if ((relocateState == 1 && i == 1) || (relocateState == 2 && i == 0)) {
    relocateState = 3;
  }
}

void AlignmentSetup::moveToRelocatePoint(int index) {
  const int i = index == 0 ? 0 : 1;
  head_.presetVision(kFiducialCamera, i == 0 ? "G1" : "G2", &Table3.cursor());
  // The target is the newly measured point in memory, not the one in the panel table.
  double x = relocateNew[size_t(i)].x, y = relocateNew[size_t(i)].y;
  head_.addCameraOffset(x, y);
  liftAndMoveXY(ctx_, x, y, 6000, false);
  machine::settleXY(ctx_, 1000, x, y);
}

void AlignmentSetup::relocateFiducials() {
  // Both marks must have been measured. The state is cleared at once, so a second call cannot
  // apply the same shift again.
  if (relocateState != 3) return;
  relocateState = 0;
  const MarkPoint o1 = relocateOld[0], o2 = relocateOld[1];
  const MarkPoint n1 = relocateNew[0], n2 = relocateNew[1];
  const double dx = o1.x - o2.x, dy = o1.y - o2.y;
  const double nx = n1.x - n2.x, ny = n1.y - n2.y;
  const double q = dx * dx + dy * dy;
  // Two old marks at the same place give no direction and would divide by zero below.
  if (q == 0) return;
  // c and s are cosine and sine multiplied by the change of scale. If the old difference is (10,
  // 0) and the new one (0, 10), then c = 0 and s = -1, and a point 10 to the right of the first
  // mark ends up 10 above its new position.
  const double c = (dx * nx + dy * ny) / q;
  const double s = (dy * nx - dx * ny) / q;
  // With a change of scale c leaves -1..1; the display then shows the bound, not an angle.
  if (c > 1) {
    relocateAngle = fixed4(1);
  } else if (c < -1) {
    relocateAngle = fixed4(-1);
  } else {
    // The arc cosine lies between 0 and 180 degrees, so the text shows the size of the turn but
    // not its direction.
    relocateAngle = fixed4(std::acos(c) * 180 / kPi);
  }
  // Turns and scales a point about the first old mark and then shifts it to the first new one. The
  // two measured marks therefore land exactly on their new positions, apart from rounding.
  auto moved = [&](double X, double Y) {
    return MarkPoint{n1.x + c * (X - o1.x) + s * (Y - o1.y),
                     n1.y + c * (Y - o1.y) - s * (X - o1.x)};
  };
  Table2.disableControls();
  try {
    for (Table2.first(); !Table2.eof(); Table2.next()) {
      for (const auto& g : kGlobalFields) {
        const MarkPoint p =
            moved(Table2.fieldByName(g[0]).asFloat(), Table2.fieldByName(g[1]).asFloat());
        Table2.edit();
        Table2.fieldByName(g[0]).setAsFloat(p.x);
        Table2.fieldByName(g[1]).setAsFloat(p.y);
        Table2.post();
      }
    }
  } catch (...) {
    Table2.enableControls();
    throw;
  }
  Table2.enableControls();
}

// --- the offsets dialog
// ----------------------------------------------------------------------------

void OffsetsDialog::ok(AlignmentSetup& form) const {
  // The counts are whole numbers of the integer range; anything else is refused, nothing copied.
  auto count = [](const std::string& text) {
    int v = 0;
    // from_chars accepts neither leading blanks nor a plus sign, and the end check refuses
    // anything left over: "3" passes, " 3" and "3x" do not.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      throw DatasetError("'" + text + "' is not a valid integer value");
    return v;
  };
  const int rows = count(txt_row), cols = count(txt_col);
  // All four texts are converted before the first assignment, so an error in one of them leaves
  // the form's earlier values complete.
  const double dy = dialogNumber(txt_offsetY), dx = dialogNumber(txt_offsetX);
  form.offsetCols = cols;
  form.offsetSpaceX = dx;
  form.offsetRows = rows;
  form.offsetSpaceY = dy;
}

// --- vision set-up ---------------------------------------------------------------------------

void AlignmentSetup::visionProcessorSetup(bool withSetupPage) {
  if (!Table3.active()) Table3.open();
  const std::string objRef = Table3.isEmpty() ? "" : Table3.fieldByName("OBJ_REF").asString();
  machine::selectVpObject("WORK", objRef);
  machine::showSetupWindow("Fiducial Setup", 1, true, withSetupPage, true);
}

void AlignmentSetup::activateGlobalList() {
  if (!Table3.active()) Table3.open();
  // The table is placed on the same object that is selected for the vision on the next line, so
  // the list and the vision agree.
  Table3.locate("OBJ_REF", std::string("G1"));
  machine::selectVpObject("WORK", "G1");
  vision::LiveVideo(kFiducialCamera);
}

}  // namespace setup
