/*
 * Sets up eight tables and the rules that run when their rows are shown, edited, posted or
 * deleted. The constructor names the file and index of each, links them through data sources and
 * calls installHandlers; the field texts follow when a table first becomes active. Stored numbers
 * pass through free functions on their way to the screen and back, with the handlers reading the
 * shared inchUnits at each conversion. A package post runs through two handlers that share the
 * rename members: the first checks, locks and writes the note, the second carries the dependent
 * rows along.
 */
#include "machine/program/main_tables.h"

#include <cerrno>
#include <cstdlib>

#include "machine/data/settings.h"
#include "platform/dataset/field.h"
#include "platform/dataset/float_format.h"
#include "platform/dbase/engine_services.h"

namespace machine {

using platform::dataset::DatasetError;
using platform::dataset::Field;
using platform::dataset::FieldType;
using platform::dataset::Table;

// Read at each conversion, so a change shows the next time a field's text is asked for; the stored
// values stay as they are.
bool inchUnits = true;

namespace {

constexpr double kMmPerInch = 25.4;

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Accepts a text only when strtod consumes all of it: "12.5 " gives 12.5, "12.5x" throws. Blank
// text and a number out of range throw too; errno is cleared first so that an older ERANGE cannot
// fail a good number.
double parseNumber(const std::string& text) {
  const std::string t = trim(text);
  char* end = nullptr;
  errno = 0;
  const double v = t.empty() ? 0.0 : std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE) {
    throw DatasetError("'" + text + "' is not a valid floating point value");
  }
  return v;
}

std::string shortest(double v) {
  return platform::dataset::shortestFloat(v);
}

// Installs a pair of handlers that map the stored number through `show` and an entered text
// through `store`.
void numberTexts(Field& f, std::function<std::string(double)> show,
                 std::function<double(const std::string&)> store) {
  // A null field shows as empty text, not as 0.
  f.setOnGetText([show](const Field& field, bool) {
    return field.isNull() ? std::string() : show(field.asFloat());
  });
  f.setOnSetText([store](Field& field, const std::string& text) { field.setAsFloat(store(text)); });
}

void boolTexts(Field& f, std::string (*show)(bool), bool (*store)(const std::string&)) {
  f.setOnGetText([show](const Field& field, bool) { return show(field.asBoolean()); });
  f.setOnSetText(
      [store](Field& field, const std::string& text) { field.setAsBoolean(store(text)); });
}

}  // namespace

// Lengths are stored in inches: 0.5 shows as 0.5 in inch mode and as 12.7 in millimetre mode.
std::string packageLengthText(double inches, bool inch) {
  return shortest(inch ? inches : inches * kMmPerInch);
}
double packageLengthValue(const std::string& text, bool inch) {
  const double v = parseNumber(text);
  return inch ? v : v / kMmPerInch;
}
std::string packageSpeedText(double factor) {
  return shortest(factor * 100);
}
// A percentage is typed and a factor stored: "50" gives 0.5. Blank text counts as 0 here, where
// parseNumber alone would throw.
double packageSpeedValue(const std::string& text) {
  return parseNumber(trim(text).empty() ? "0.00" : text) / 100;
}
// The stored unit is a thousandth of an inch: 50 shows as 50 in inch mode and as 50 * 25.4 / 1000
// = 1.27 in millimetre mode.
std::string leadLengthText(double mils, bool inch) {
  return shortest(inch ? mils : mils * kMmPerInch / 1000);
}
double leadLengthValue(const std::string& text, bool inch) {
  const double v = parseNumber(text);
  return inch ? v : v * 1000 / kMmPerInch;
}
std::string leadRowText(double row) {
  if (row == 0 || row == 1) return "Top";
  if (row == 2) return "Right";
  if (row == 3) return "Bottom";
  if (row == 4) return "Left";
  return "";
}
double leadRowValue(const std::string& text, double current) {
  return text.empty() ? 1 : current;
}
std::string partPlaceText(bool place) {
  return place ? "No" : "Yes";
}
// The stored flag is the reverse of the shown word, matching partPlaceText: "Yes" or "y" stores
// false, "No" stores true.
bool partPlaceValue(const std::string& text) {
  return !(text == "Yes" || text == "y" || text == "Y");
}
std::string assemblyPlacedText(bool placed) {
  return placed ? "Placed" : "No";
}
bool assemblyPlacedValue(const std::string& text) {
  return text == "y" || text == "t";
}

// Gives the message to show, or an empty string when the name may be used. `recno` is the row
// being posted, so finding that same row is no clash.
std::string packageNameProblem(const std::string& name, uint32_t recno) {
  if (name.empty()) return kEmptyPackageName;
  if (name.front() == ' ') return kLeadingBlank;
  auto packages = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
  // The key holds the name as stored: cut to the column's width, trailing blanks dropped.
  const size_t width = packages->fields()[packages->field("PKG_TYPE")].length;
  std::string key = name.substr(0, width);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (packages->findKey(key) && packages->recordNumber() != recno) return kPackageNameUsed;
  return {};
}

// Opens a cursor of its own, so the name comes from the file and not from an edit that is not
// posted yet.
std::string storedPackageName(uint32_t recno) {
  auto stored = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "", "");
  stored->gotoRecord(recno);
  return stored->getString("PKG_TYPE");
}

void installLeadRowTexts(Field& row) {
  // An empty ROW reads as 0, the top side.
  row.setOnGetText([](const Field& f, bool) { return leadRowText(f.isNull() ? 0 : f.asFloat()); });
  // Empty text stores 1, which shows as "Top"; other text leaves the field unchanged.
  row.setOnSetText([](Field& f, const std::string& text) {
    if (text.empty()) f.setAsFloat(1);
  });
}

void removeLeadRowTexts(Field& row) {
  row.setOnGetText({});
  row.setOnSetText({});
}

// Fields exist only once a table has been opened; their handlers then stay across closes.
// This link installs them when its table first becomes active.
class MainTables::FieldSetup : public platform::dataset::DataLink {
 public:
  FieldSetup(Table& table, std::function<void(Table&)> setup) : setup_(std::move(setup)) {
    source_.setTable(&table);
    setDataSource(&source_);
  }
  // Detaches while source_ still exists: the members go after this body and the base link last,
  // which would otherwise still point at a destroyed source.
  ~FieldSetup() override { setDataSource(nullptr); }
  void stateChanged() override { apply(); }
  void dataChanged(const Field*) override { apply(); }

 private:
  void apply() {
    Table* t = table();
    if (done_ || !t || !t->active()) return;
    // Set before the call, so a notification raised from inside setup_ returns at once instead of
    // running the setup again.
    done_ = true;
    setup_(*t);
  }
  platform::dataset::DataSource source_;
  std::function<void(Table&)> setup_;
  bool done_ = false;
};

MainTables::MainTables() {
  auto set = [](Table& t, const char* alias, const char* table, const char* index, int tag) {
    t.setDatabaseName(alias);
    t.setTableName(table);
    t.setIndexName(index);
    t.setTag(tag);
  };
  set(Table1, "system", "CMPLIB.DBF", "CMPTYPE", 9);
  set(Table2, "system", "RLEADS.DBF", "CMPTYPE", 9);
  set(Table5, "system", "SKULIB.DBF", "PARTNBR", 9);
  set(Table3, "system", "VISION.DBF", "OBJ_REF", 0);
  set(Table4, "work", "assembly.dbf", "PLACEKEY", 0);
  set(Table6, "work", "FEEDER2.DBF", "IDFEED", 1);
  set(Table7, "work", "PLACE.DBF", "", 1);
  set(Table8, "work", "PANEL.DBF", "", 10);

  DataSource1.setTable(&Table1);
  DataSource2.setTable(&Table2);
  DataSource5.setTable(&Table5);
  // Makes the lead rows a detail of the current package, matched by name.
  Table2.setMasterSource(&DataSource1);
  Table2.setMasterFields("PKG_TYPE");

  Table5.addLookupField("PartType", FieldType::String, 20,
                        Field::LookupDef{&Table1, "PKG_TYPE", "PKG_TYPE", "PKG_TYPE"});
  Table4.addCalculatedField("rNbr", FieldType::Integer);
  Table4.setOnCalcFields(
      [](Table& t) { t.fieldByName("rNbr").setAsInteger(static_cast<int64_t>(t.recordNumber())); });

  installHandlers();
}

MainTables::~MainTables() = default;

// The text handlers wait in setups_ until their table is active, while the table events are hooked
// up at once. Fields are looked up with findField so that a missing column is passed over.
void MainTables::installHandlers() {
  setups_.push_back(std::make_unique<FieldSetup>(Table1, [](Table& t) {
    for (const char* name : {"PKG_LENGTH", "PKG_WIDTH", "PKG_THICK", "PKG_TOLL", "LEAD_PITCH",
                             "PLC_OFF_X", "SCANHGT"}) {
      if (Field* f = t.findField(name)) {
        numberTexts(
            *f, [](double v) { return packageLengthText(v, inchUnits); },
            [](const std::string& s) { return packageLengthValue(s, inchUnits); });
      }
    }
    if (Field* f = t.findField("SPEED")) numberTexts(*f, packageSpeedText, packageSpeedValue);
  }));
  setups_.push_back(std::make_unique<FieldSetup>(Table2, [](Table& t) {
    for (const char* name : {"LEAD_PITCH", "LEADLENGTH", "LEADWIDTH"}) {
      if (Field* f = t.findField(name)) {
        numberTexts(
            *f, [](double v) { return leadLengthText(v, inchUnits); },
            [](const std::string& s) { return leadLengthValue(s, inchUnits); });
      }
    }
  }));
  setups_.push_back(std::make_unique<FieldSetup>(Table5, [](Table& t) {
    if (Field* f = t.findField("PLACE")) boolTexts(*f, partPlaceText, partPlaceValue);
    if (Field* f = t.findField("SKU_NBR")) f->setDisplayLabel("Stock Part Number");
    if (Field* f = t.findField("PKG_TYPE")) f->setDisplayLabel("Package Type");
    if (Field* f = t.findField("PKG_VALUE")) f->setDisplayLabel("Component Value");
    for (const char* hidden : {"ID1", "CMP_ID"}) {
      if (Field* f = t.findField(hidden)) f->setVisible(false);
    }
  }));
  setups_.push_back(std::make_unique<FieldSetup>(Table4, [](Table& t) {
    if (Field* f = t.findField("PLACED")) boolTexts(*f, assemblyPlacedText, assemblyPlacedValue);
    if (Field* f = t.findField("NBR")) f->setDisplayLabel("Board #");
    if (Field* f = t.findField("SKU_NBR")) f->setDisplayLabel("Part Number");
  }));

  // A package takes its lead rows with it: the rows stored under its stored name, whatever the
  // boxes hold (a name typed but not posted moves the lead grid onto another package's rows).
  Table1.setBeforeDelete([this](Table& t) {
    const std::string name = storedPackageName(t.recordNumber());
    // An open edit of a lead row is cancelled, not posted, so it cannot write a row back for the
    // package being deleted.
    if (Table2.active() && Table2.state() != platform::dataset::TableState::Browse)
      Table2.cancel();
    auto leads = platform::dbase::openDbaseTable("system", "RLEADS.DBF", "CMPTYPE", "");
    while (leads->findKey(name)) leads->deleteRecord();
    if (Table2.active()) Table2.refresh();
  });

  // Two packages never share a name, whichever way the row is posted; a renamed package takes
  // every row that names it along (lead rows, glue dots, its vision row and its parts' link),
  // or the rename is refused before anything is written. The note written before the package
  // row finishes a rename cut short by a kill (machine/data/package_rename).
  Table1.setBeforePost([this](Table& t) {
    const std::string name = t.fieldByName("PKG_TYPE").asString();
    const bool editing = t.state() == platform::dataset::TableState::Edit;
    // A new row has no stored name, so old equals name and the rename steps are passed over.
    const std::string old = editing ? storedPackageName(t.recordNumber()) : name;
    // What a rename killed elsewhere, or one whose post or carry failed here, left is finished
    // or dropped before another starts.
    const bool pending = !pendingRename_.path().empty();
    // `pending` has to be read before this line, which replaces the note held from an earlier
    // post.
    pendingRename_ = HeldNote();
    renameRows_ = PackageRenameRows();
    if (pending || old != name) finishInterruptedRenames(t.cursor().filePath().parent_path());
    const std::string problem = packageNameProblem(name, t.recordNumber());
    if (!problem.empty()) throw DatasetError(problem);
    renamedFrom_.clear();
    if (editing) {
      if (old != name) {
        const std::string refused = packageRenameProblem(old, name);
        if (!refused.empty()) throw DatasetError(refused);
        try {
          // The rows are locked before the note is written, so a rename that cannot get them
          // leaves no note behind.
          renameRows_ = PackageRenameRows::lock(old, name);
        } catch (const platform::dbase::DbError& e) {
          throw DatasetError(e.what());
        }
        pendingRename_ = notePackageRename(old, name);
        // A name here tells the after-post handler to carry rows, so it is set only once the
        // check, the locks and the note have succeeded.
        renamedFrom_ = old;
      }
    }
  });
  Table1.setAfterPost([this](Table&) {
    if (renamedFrom_.empty()) return;
    renamedFrom_.clear();
    try {
      // Moved into a local so that the held rows are let go on leaving the block, after success or
      // a throw, before the note is dealt with and the views refresh.
      PackageRenameRows rows = std::move(renameRows_);
      rows.carry();
    } catch (...) {
      // The note stays for the next rename or start to finish.
      pendingRename_.release();
      throw;
    }
    // Removed only once carry has succeeded; until then the note is what allows the rename to be
    // finished.
    pendingRename_.remove();
    // These tables may show the old package name. One that is being edited is left alone, so its
    // unposted input is kept.
    for (Table* view : {&Table2, &Table5, &Table3})
      if (view->active() && view->state() == platform::dataset::TableState::Browse)
        view->refresh();
  });

  // While the Inventory Editor is open a part number may not be entered twice.
  Table5.setBeforePost([this](Table& t) {
    // The table exists only between createInventoryTable and freeInventoryTable; without it, or
    // while it is closed, the post goes through unchecked.
    Table* inventory = inventoryTable_.get();
    if (!inventory || !inventory->active()) return;
    const std::string part = t.fieldByName("SKU_NBR").asString();
    const uint32_t recno = t.recordNumber();
    auto other = inventory->lookupValue("SKU_NBR", part, "SKU_NBR");
    if (!other) return;
    // lookupValue does not tell the row; find it to compare record numbers.
    const auto mark = inventory->bookmark();
    // The search moves the current row of the inventory table, so the controls are held still
    // until the bookmark has brought it back.
    inventory->disableControls();
    bool duplicate = false;
    // A hit with the same record number is the row being posted, as when an existing part is
    // edited, and does not count as a duplicate.
    if (inventory->locate("SKU_NBR", part)) duplicate = inventory->recordNumber() != recno;
    if (inventory->bookmarkValid(mark)) inventory->gotoBookmark(mark);
    inventory->enableControls();
    if (!duplicate) return;
    // Drops the entered row before the error is raised, as the message tells the operator; `part`
    // was copied earlier and can still be named.
    t.cancel();
    throw skuDups("Duplicate Part Number entry\n" + part + "\n" + "Duplication deleted.");
  });

  // Fires without looking at which field changed, but only while both tables are open and a
  // callback is set.
  DataSource1.setOnDataChange([this](const Field*) {
    if (Table1.active() && Table2.active() && onPackageChanged) onPackageChanged();
  });
}

void MainTables::openCreationTables() {
  Table1.open();
  Table2.open();
  Table5.open();
  Table8.open();
}

void MainTables::createInventoryTable() {
  auto t = std::make_unique<Table>(kMainWindowName, "inventoryTable");
  t->setDatabaseName("SYSTEM");
  t->setTableName("SKULIB.DBF");
  t->setIndexName("PARTNBR");
  t->open();
  // Stored only after open has succeeded, so a failed open leaves the previous inventory table in
  // place.
  inventoryTable_ = std::move(t);
}

void MainTables::freeInventoryTable() {
  inventoryTable_.reset();
}

// Mode 0 closes and mode 1 opens; other values do nothing. A closed table stays allocated, which
// pauses the duplicate check in Table5's before-post handler until it is opened again.
void MainTables::openInventory(int mode) {
  if (!inventoryTable_) return;
  if (mode == 0) inventoryTable_->close();
  if (mode == 1) inventoryTable_->open();
}

}  // namespace machine
