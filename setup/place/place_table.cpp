/*
 * Maintains the rows of PLACE.DBF and moves the head to them. Taught positions start as machine
 * coordinates, lose the camera offset if there is one, and are converted to board coordinates
 * before they are stored; the move methods go the opposite way. The alignment form lends its
 * panel, offset and coordinate tables, and their current rows act as the selection. Bulk edits and
 * the test placement suspend the controls and restore them on success and on failure alike. Import
 * and export work on the table file itself, so they depend on when Table1 is open or closed.
 */
#include "setup/place/place_table.h"

#include <system_error>

#include "machine/data/program_profile.h"
#include "machine/data/settings.h"
#include "machine/program/main_tables.h"
#include "machine/run/pick_place.h"
#include "machine/run/system_values.h"
#include "platform/dbase/batch_copy.h"
#include "platform/dbase/engine_services.h"
#include "vision/vision.h"

namespace setup {

using platform::dataset::Field;
using platform::dataset::FieldType;
using platform::dataset::KeyValue;
using platform::dataset::Table;
using platform::dataset::TableState;

namespace {
constexpr int kFiducialCamera = AlignmentSetup::kFiducialCamera;
}

// The match is exact: Yes, y and Y store true and other texts store false.
void installPlacedTexts(Field& f) {
  f.setOnGetText([](const Field& field, bool) {
    return std::string(field.asBoolean() ? "Placed" : "Not Placed");
  });
  f.setOnSetText([](Field& field, const std::string& text) {
    field.setAsBoolean(text == "Yes" || text == "y" || text == "Y");
  });
}

PlaceTable::PlaceTable(AlignmentSetup& alignment, machine::MachineContext& context,
                       machine::PlacementCycle& head)
    : form8_(alignment), ctx_(context), head_(head) {
  Table1.setDatabaseName("work");
  Table1.setTableName("PLACE.DBF");
  Table1.setTag(0);
  DataSource1.setTable(&Table1);
  // Calculated from the record number for each row, not stored in the file.
  Table1.addCalculatedField("rNbr", FieldType::Integer).setDisplayLabel("Rec");
  Table1.setOnCalcFields(
      [](Table& t) { t.fieldByName("rNbr").setAsInteger(int64_t(t.recordNumber())); });
  // A new part is not glued until asked for.
  Table1.setOnNewRecord([](Table& t) { t.fieldByName("GLUE").setAsBoolean(true); });
  Table1.setAfterDelete([this](Table&) { afterDelete(); });
}

void PlaceTable::open() {
  if (!Table1.active()) Table1.open();
  // activate() calls open() each time; the flag keeps the text handlers from being installed
  // again.
  if (textsInstalled_) return;
  textsInstalled_ = true;
  for (const char* name : {"X", "Y"}) installLengthTexts(Table1.fieldByName(name));
  for (const char* name : {"PLACE", "GLUE"}) {
    Field& f = Table1.fieldByName(name);
    f.setOnGetText(
        [](const Field& field, bool) { return machine::partPlaceText(field.asBoolean()); });
    f.setOnSetText([](Field& field, const std::string& text) {
      field.setAsBoolean(machine::partPlaceValue(text));
    });
  }
  installPlacedTexts(Table1.fieldByName("PLACED"));
}

std::string PlaceTable::caption() {
  return std::string("    ") + (machine::inchUnits ? "Units in Inches" : "Units in Milimeters");
}

void PlaceTable::activate() {
  open();
  {
    auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    // The block ends the life of the settings handle before the vision preset. The Z of the
    // HEADHGT entry becomes the travel height in the shared ppData.
    machine::Tsysdata s;
    machine::getSysdata("HEADHGT", s, *settings);
    machine::ppData.travelHeight = s.Z;
  }
  if (!keepVision) head_.presetVision(kFiducialCamera, "G1", &form8_.Table3.cursor());
}

// Shows an assembly in the second grid and bars test placement until listMaster() detaches it. The
// index is chosen before the table is opened.
void PlaceTable::listAssembly(Table& assembly) {
  assembly.setIndexName("PLACEKEY");
  if (!assembly.active()) assembly.open();
  DataSource2.setTable(&assembly);
  testPlaceEnabled = false;
}

void PlaceTable::listMaster() {
  DataSource2.setTable(nullptr);
  testPlaceEnabled = true;
}

// Packing is done with the table closed, so the table has to be opened again on both ways out.
// packing_ makes a nested call return at once, and a failed pack still reaches the caller as an
// exception after the reopening.
void PlaceTable::afterDelete() {
  // A deleted part leaves the file at once.
  if (packing_) return;
  packing_ = true;
  const std::string index = Table1.indexName();
  try {
    Table1.close();
    Table1.pack();
  } catch (...) {
    packing_ = false;
    Table1.open();
    throw;
  }
  packing_ = false;
  Table1.open();
}

// --- registering -------------------------------------------------------------------------------

void PlaceTable::writeBoardPoint(double x, double y, bool setX, bool setY) {
  // The offset is a machine distance, so it comes off before the conversion: with the axis at 120
  // and an offset of 30, 90 is converted.
  if (const auto off = cameraOffset()) {
    x -= off->x;
    y -= off->y;
  }
  machine::machineToBoard(form8_.tables, x, y);
  Table1.edit();
  // The conversion takes the pair even when just one coordinate is stored; the other field keeps
  // its old value.
  if (setX) Table1.fieldByName("X").setAsFloat(x);
  if (setY) Table1.fieldByName("Y").setAsFloat(y);
  Table1.post();
}

void PlaceTable::registerCoordinates() {
  // The empty table is tested first, so the part number is read only when there is a row.
  if (Table1.isEmpty() || Table1.fieldByName("SKU_NBR").asString().empty()) {
    ctx_.ui().showMessage(kSelectPartFirst);
    return;
  }
  registerXY(true, true);
}

// Takes the current head position, axis 1 as X and axis 2 as Y, and leaves offset, conversion and
// storing to writeBoardPoint().
void PlaceTable::registerXY(bool setX, bool setY) {
  double x = 0, y = 0;
  ctx_.motion().readAxis(1, x);
  ctx_.motion().readAxis(2, y);
  writeBoardPoint(x, y, setX, setY);
}

// Measures the part's own mark at the current head position. The axes are read before the camera
// is set up, and the centre then gets the same offset and board conversion as in
// writeBoardPoint(). Setting FIDUCIAL along with the coordinates is what lets
// moveToComponentFiducial() use them later.
void PlaceTable::registerComponentFiducial() {
  double x = 0, y = 0;
  ctx_.motion().readAxis(1, x);
  ctx_.motion().readAxis(2, y);
  head_.presetCamera(kFiducialCamera, "C", &form8_.Table3.cursor());
  vision::getCenter(x, y);
  vision::LiveVideo(kFiducialCamera);
  if (const auto off = cameraOffset()) {
    x -= off->x;
    y -= off->y;
  }
  machine::machineToBoard(form8_.tables, x, y);
  Table1.edit();
  Table1.fieldByName("CX1").setAsFloat(x);
  Table1.fieldByName("CY1").setAsFloat(y);
  Table1.fieldByName("FIDUCIAL").setAsBoolean(true);
  Table1.post();
}

void PlaceTable::moveToComponentFiducial() {
  // Without the flag CX1 and CY1 hold no taught mark, so the head stays where it is.
  if (!Table1.fieldByName("FIDUCIAL").asBoolean()) return;
  head_.presetVision(kFiducialCamera, "C", &form8_.Table3.cursor());
  double x = Table1.fieldByName("CX1").asFloat();
  double y = Table1.fieldByName("CY1").asFloat();
  // Stored values are board coordinates. If the tables are not translated they go to the motion
  // unchanged; the camera offset is added after the conversion, in machine coordinates.
  if (form8_.tables.translated()) machine::boardToMachine(form8_.tables, x, y, machine::ppData);
  if (centerOnCamera) head_.addCameraOffset(x, y);
  liftAndMoveXY(ctx_, x, y, 5000, true);
}

void PlaceTable::moveToPlace() {
  vision::showCur();
  double x = Table1.fieldByName("X").asFloat();
  double y = Table1.fieldByName("Y").asFloat();
  if (form8_.tables.translated()) {
    machine::offsetBoardToMachine(form8_.tables, x, y, machine::ppData);
  }
  if (centerOnCamera) head_.addCameraOffset(x, y);
  liftAndMoveXY(ctx_, x, y, 5000, true);
  // Settling gets the same target as the move, including the camera offset if one was added.
  machine::settleXY(ctx_, 500, x, y);
}

void PlaceTable::stepPrior() {
  Table1.prior();
  moveToPlace();
}

void PlaceTable::stepNext() {
  Table1.next();
  moveToPlace();
}

void PlaceTable::multiPoint(const std::function<void(MultiPointTeach&)>& show) {
  // The dialog object lives only for this call, so show must not keep a reference to it.
  MultiPointTeach dialog(ctx_);
  dialog.partLine = "Part REF: " + Table1.fieldByName("REF").asString() +
                    ", SKU #: " + Table1.fieldByName("SKU_NBR").asString();
  // A dialog closed by its frame must not bring back the last teaching's result.
  multiPointDone = false;
  show(dialog);
  // The mean is still a machine position, so it takes the same path to the row as a directly read
  // one. Without a registered result the row is left alone.
  if (multiPointDone) writeBoardPoint(multiPointX, multiPointY, true, true);
}

// --- flags, order, look-up ---------------------------------------------------------------------

void PlaceTable::setAllPlace(SetAll how) {
  // The controls stay off during the walk, and the catch block turns them on again before passing
  // the error on. Rows posted before a failure keep their new value.
  Table1.disableControls();
  try {
    for (Table1.first(); !Table1.eof(); Table1.next()) {
      Field& f = Table1.fieldByName("PLACE");
      // The stored flag is the reverse of the choice: Yes writes false, No writes true, and the
      // remaining choice flips each row's own value.
      const bool v = how == SetAll::Yes ? false : how == SetAll::No ? true : !f.asBoolean();
      Table1.edit();
      f.setAsBoolean(v);
      Table1.post();
    }
  } catch (...) {
    Table1.enableControls();
    throw;
  }
  Table1.enableControls();
  // The walk ends past the last row; the cursor goes to the first row, not back to where it was.
  Table1.first();
  Table1.refresh();
}

void PlaceTable::setAllGlue(bool yes) {
  Table1.disableControls();
  try {
    for (Table1.first(); !Table1.eof(); Table1.next()) {
      Table1.edit();
      // Reversed like PLACE: yes stores false. New rows start with true, which means not glued.
      Table1.fieldByName("GLUE").setAsBoolean(!yes);
      Table1.post();
    }
  } catch (...) {
    Table1.enableControls();
    throw;
  }
  Table1.enableControls();
  Table1.first();
  Table1.refresh();
}

void PlaceTable::sortBy(int item) {
  static const char* const kIndexes[] = {"SKU_NBR", "", "REF"};
  // An item outside 0..2 leaves the order as it is; 0 sorts by SKU_NBR and 2 by REF.
  if (item < 0 || item > 2) return;
  Table1.setIndexName(kIndexes[item]);
}

void PlaceTable::LookUp(Table& parts, const std::function<bool(LookUpDialog&)>& show,
                        const std::vector<platform::dataset::Bookmark>& selected) {
  LookUpDialog dialog;
  dialog.lookupTable = &parts;
  dialog.targetTable = &Table1;
  dialog.sourceField = "SKU_NBR";
  dialog.targetField = "SKU_NBR";
  dialog.pickVisible = true;
  dialog.caption = "Select a Part Number";
  // A false return ends the look-up here, but a Pick made inside the dialog has already posted its
  // value to the current row.
  if (!show(dialog)) return;
  // The choice is whatever row the dialog left the parts table on.
  const std::string chosen = parts.fieldByName("SKU_NBR").asString();
  // Both the profile setting and a selection are needed to change several rows; otherwise the
  // current row gets the part.
  if (machine::programProfile().placeGridMultiSelect && !selected.empty()) {
    setFieldOnSelection(selected, "SKU_NBR", chosen);
    return;
  }
  Table1.edit();
  Table1.fieldByName("SKU_NBR").setAsString(chosen);
  Table1.post();
}

// Writes one value into the bookmarked rows, posting each separately, so a failure midway keeps
// the rows already done. The cursor ends on the last bookmarked row.
void PlaceTable::setFieldOnSelection(const std::vector<platform::dataset::Bookmark>& rows,
                                     const std::string& field, const std::string& value) {
  Table1.disableControls();
  try {
    for (const auto& row : rows) {
      Table1.gotoBookmark(row);
      Table1.edit();
      Table1.fieldByName(field).setAsString(value);
      Table1.post();
    }
  } catch (...) {
    Table1.enableControls();
    throw;
  }
  Table1.enableControls();
}

void PlaceTable::toggle(const std::string& field) {
  Table1.edit();
  Field& f = Table1.fieldByName(field);
  f.setAsBoolean(!f.asBoolean());
  Table1.post();
}

// Follows the part number to its package type in two steps, with a separate message for each that
// fails. It moves the cursors of both tables: on success they stand on the part and its package.
std::optional<std::string> PlaceTable::packageOf(Table& parts, Table& packages) {
  const std::string part = Table1.fieldByName("SKU_NBR").asString();
  if (!parts.locate("SKU_NBR", part)) {
    ctx_.ui().showMessage(kNotValidPart);
    return std::nullopt;
  }
  const std::string type = parts.fieldByName("PKG_TYPE").asString();
  if (!packages.locate("PKG_TYPE", type)) {
    ctx_.ui().showMessage(kNoPackage);
    return std::nullopt;
  }
  return type;
}

// --- panels and offsets --------------------------------------------------------------------------

std::vector<std::string> PlaceTable::panelKeys() {
  std::vector<std::string> keys;
  auto panels = platform::dbase::openDbaseTable("WORK", "PANEL.DBF", "KEY", "");
  for (panels->first(); !panels->eof(); panels->next()) {
    keys.push_back(std::to_string(panels->getInt("KEY")));
  }
  return keys;
}

std::vector<std::string> PlaceTable::offsetNames() {
  std::vector<std::string> names;
  Table& o = form8_.Table5;
  if (!o.active() || o.isEmpty()) return names;
  // The current row of this table is the chosen offset, as chooseOffset() sets it, so listing the
  // names must put it back.
  const auto here = o.bookmark();
  for (o.first(); !o.eof(); o.next()) names.push_back(o.fieldByName("NAME").asString());
  o.gotoBookmark(here);
  return names;
}

void PlaceTable::choosePanel(int key) {
  form8_.Table2.findKey(KeyValue(double(key)));
}

void PlaceTable::chooseOffset(const std::string& name) {
  form8_.Table5.locate("NAME", name);
}

// --- test placement ------------------------------------------------------------------------------

void PlaceTable::testPlace(const std::function<void(Table&)>& placeItSingle, Table* feeders) {
  machine::MotionLayer& motion = ctx_.motion();
  head_.loadCalTargets();
  testPlaceEnabled = false;
  machine::ppData.stepText.clear();
  Table& panels = form8_.Table2;
  // Both orders are changed for the test, so their names are kept for cleanUp. feeders may be null
  // and is checked at each use.
  const std::string placeIndex = Table1.indexName();
  const std::string feederIndex = feeders ? feeders->indexName() : std::string();
  panels.disableControls();
  // Runs after success and after an exception, so the buttons, controls, sort orders, vacuum and
  // camera end up the same either way. An edit left open is cancelled before the index is changed.
  auto cleanUp = [&] {
    putAwayEnabled = true;
    testPlaceEnabled = true;
    panels.enableControls();
    if (Table1.state() == TableState::Edit || Table1.state() == TableState::Insert) Table1.cancel();
    Table1.setIndexName(placeIndex);
    if (feeders) feeders->setIndexName(feederIndex);
    ctx_.ioCard().setVacuum1(false);
    head_.presetVision(kFiducialCamera, "G1", &form8_.Table3.cursor());
  };
  try {
    motion.moveZTo(0);
    // Ties the current part to the current panel, before the switch to the PLACEKEY order.
    Table1.edit();
    Table1.fieldByName("NBR").setAsInteger(panels.fieldByName("KEY").asInteger());
    Table1.post();
    machine::ppData.assemblyTable = &Table1;
    if (feeders) feeders->setIndexName("SKU");
    Table1.setIndexName("PLACEKEY");
    ctx_.ioCard().setCamera(kFiducialCamera);
    form8_.tables.CoordArray();
    motion.delayMs(400);
    // Offline the marks are not measured and the panel row keeps its stored global coordinates.
    if (!ctx_.config().offlineMode) {
      for (int i = 0; i < 2; ++i) {
        form8_.moveToGlobal(i);
        // visionOn belongs to the alignment form, so it is forced on just for the measurement and
        // restored even when that throws.
        const bool vision = form8_.visionOn;
        form8_.visionOn = true;
        MarkPoint p;
        try {
          p = form8_.measureGlobalMark(i);
        } catch (...) {
          form8_.visionOn = vision;
          throw;
        }
        form8_.visionOn = vision;
        panels.edit();
        // The first pass fills X1_GLOBAL and Y1_GLOBAL, the second X2_GLOBAL and Y2_GLOBAL.
        panels.fieldByName(i == 0 ? "X1_GLOBAL" : "X2_GLOBAL").setAsFloat(p.x);
        panels.fieldByName(i == 0 ? "Y1_GLOBAL" : "Y2_GLOBAL").setAsFloat(p.y);
        panels.post();
      }
    }
    vision::LiveVideo(1);
    motion.delayMs(400);
    {
      auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
      machine::getSystemValues(*settings, machine::ppData, machine::assemblyData);
    }
    placeItSingle(Table1);
    motion.moveZTo(0);
    // With Z at 0 again the head returns to the row's position, before cleanUp restores the order.
    moveToPlace();
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

void PlaceTable::putAway() {
  head_.putAwayNozzle();
  head_.moveToPark();
  // The next test placement enables it again through cleanUp.
  putAwayEnabled = false;
}

void PlaceTable::exitTable() {
  ctx_.ioCard().setVacuum1(false);
  head_.putAwayNozzle();
  head_.moveToPark();
}

// --- import and export ---------------------------------------------------------------------------

namespace {

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // The error_code form returns false instead of throwing, for example when the export target does
  // not exist yet.
  return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

bool PlaceTable::importPlaceFile(const std::filesystem::path& file) {
  if (!Table1.active()) Table1.open();
  // The path comes from the open cursor, so it must be taken before the table is closed.
  const std::filesystem::path own = Table1.cursor().filePath();
  auto refuse = [&](const std::string& why) {
    ctx_.ui().showMessage("The place file " + file.filename().string() + " was not imported.\n" +
                          why);
    return false;
  };
  if (sameFile(file, own)) return refuse("It is the job's own place table.");
  std::vector<uint8_t> records;
  try {
    // The file is read and matched to the table's fields while Table1 is still open, so a file
    // that fails here leaves the table untouched.
    const platform::dbase::TableImage source = platform::dbase::readTableImage(file);
    records = platform::dbase::matchRecords(source, Table1.cursor().fields());
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  const std::string index = Table1.indexName();
  // Closed so that its own cursor does not stand in the way of the exclusive opening below.
  Table1.close();
  bool done = false;
  std::string why;
  try {
    platform::dbase::OpenOptions o;
    o.mode = platform::dbase::OpenMode::Exclusive;
    auto target = platform::dbase::Cursor::openFile(own, o);
    target->replaceAllRows(records);
    done = true;
  } catch (const std::exception& e) {
    // The reason is kept instead of returning, because the table must be reopened first. By then
    // the exclusive cursor, local to the try block, is gone.
    why = e.what();
  }
  Table1.open();
  Table1.first();
  if (!done) return refuse(why);
  return true;
}

bool PlaceTable::exportPlaceFile(const std::filesystem::path& chosen) {
  // The import dialog lists only ".dbf" files: a bare name would never be found again.
  std::filesystem::path file = chosen;
  // The ending is added to the whole name: board becomes board.dbf, while board.txt stays as
  // chosen.
  if (!file.has_extension()) file += ".dbf";
  if (!Table1.active()) Table1.open();
  const std::filesystem::path own = Table1.cursor().filePath();
  auto refuse = [&](const std::string& why) {
    ctx_.ui().showMessage("The place table was not exported to " + file.filename().string() +
                          ".\n" + why);
    return false;
  };
  if (sameFile(file, own)) return refuse("The table is in use.");
  try {
    Table1.checkBrowseMode();
    // A table another cursor holds is in use: the new file would pull it from under it.
    std::unique_ptr<platform::dbase::Cursor> held;
    if (std::filesystem::exists(file)) {
      platform::dbase::OpenOptions o;
      o.mode = platform::dbase::OpenMode::Exclusive;
      try {
        // held outlives the inner try, so the exclusive hold lasts until the new file has been
        // written.
        held = platform::dbase::Cursor::openFile(file, o);
      } catch (const platform::dbase::DbError&) {
        return refuse("The table is in use.");
      }
    }
    // The own table is read completely before the target is written.
    platform::dbase::writeTableImage(file, platform::dbase::readTableImage(own));
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  return true;
}

}  // namespace setup
