#pragma once
// The main window's table components: the program's shared views of the package, lead, part,
// vision, assembly, feeder, placement and panel tables. The editors work through these and
// their data sources rather than opening copies, so every window sees the same current row.
// Plain C++ (the window `Tform6` only shows them), so tests use them without a display.

#include <functional>
#include <memory>
#include <string>

#include "machine/data/package_rename.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace machine {

// The program-wide display switch of lengths: inches (set) or millimetres. The tables always
// hold inches.
extern bool inchUnits;

// The window name the main window's components carry in the table registry and in messages.
inline constexpr const char* kMainWindowName = "Form6";

// --- field texts (each pair: the text shown, the value stored for an entered text) ----------

// Package lengths: inches as stored, or millimetres.
std::string packageLengthText(double inches, bool inch);
double packageLengthValue(const std::string& text, bool inch);
// Package speed factor, shown in percent; an empty text counts as "0.00".
std::string packageSpeedText(double factor);
double packageSpeedValue(const std::string& text);
// Lead dimensions, stored in thousandths of an inch: shown as stored, or in millimetres.
std::string leadLengthText(double mils, bool inch);
double leadLengthValue(const std::string& text, bool inch);
// The side of a lead row: 0 or 1 "Top", 2 "Right", 3 "Bottom", 4 "Left", other values "".
std::string leadRowText(double row);
// The lead row an entered text stores: an empty text 1, any other text leaves `current`.
double leadRowValue(const std::string& text, double current);
// PLACE of the part library is inverted: True "No", False "Yes"; "Yes", "y", "Y" store False.
std::string partPlaceText(bool place);
bool partPlaceValue(const std::string& text);
// PLACED of the assembly table: True "Placed", False "No"; "y" or "t" store True.
std::string assemblyPlacedText(bool placed);
bool assemblyPlacedValue(const std::string& text);

// The lead table window shows the side of each row while it is active; it installs these on
// `Table2`'s ROW field and removes them again.
void installLeadRowTexts(platform::dataset::Field& row);
void removeLeadRowTexts(platform::dataset::Field& row);

// What keeps a package name from being posted: the message, or "" when the name may be used.
// No empty name, no leading blank, and no name that another row (`recno` is the row's own, 0 for
// a new one) already has, compared as stored.
std::string packageNameProblem(const std::string& name, uint32_t recno);
// The name the package row `recno` has in the file (what a pending edit may have changed).
std::string storedPackageName(uint32_t recno);
inline constexpr const char* kEmptyPackageName = "Error: Empty Package Name Field";
inline constexpr const char* kLeadingBlank = "Error: No Space allow at the begining.";
inline constexpr const char* kPackageNameUsed = "Error: The package name has been used";

class MainTables {
 public:
  MainTables();
  ~MainTables();
  MainTables(const MainTables&) = delete;
  MainTables& operator=(const MainTables&) = delete;

  platform::dataset::Table Table1{kMainWindowName, "Table1"};  // CMPLIB.DBF, packages
  platform::dataset::Table Table2{kMainWindowName, "Table2"};  // RLEADS.DBF, leads of Table1's row
  platform::dataset::Table Table5{kMainWindowName, "Table5"};  // SKULIB.DBF, parts
  platform::dataset::Table Table3{kMainWindowName, "Table3"};  // VISION.DBF
  platform::dataset::Table Table4{kMainWindowName, "Table4"};  // assembly.dbf
  platform::dataset::Table Table6{kMainWindowName, "Table6"};  // FEEDER2.DBF of the job
  platform::dataset::Table Table7{kMainWindowName, "Table7"};  // PLACE.DBF
  platform::dataset::Table Table8{kMainWindowName, "Table8"};  // PANEL.DBF
  platform::dataset::DataSource DataSource1{"DataSource1"};    // of Table1
  platform::dataset::DataSource DataSource2{"DataSource2"};    // of Table2
  platform::dataset::DataSource DataSource5{"DataSource5"};    // of Table5

  // The main window's creation opens these four; the others follow with openAllTables.
  void openCreationTables();

  // The part library's duplicate check runs against this table while the Inventory Editor is
  // open: the button creates it (alias "SYSTEM", SKULIB.DBF, index PARTNBR) and frees it after.
  void createInventoryTable();
  void freeInventoryTable();
  platform::dataset::Table* inventoryTable() const { return inventoryTable_.get(); }
  // 0 closes the inventory table, 1 opens it again, other modes do nothing.
  void openInventory(int mode);

  // Called when the current package changes while the package editor is showing; the package
  // editor installs its redraw here when it exists.
  std::function<void()> onPackageChanged;

 private:
  class FieldSetup;
  void installHandlers();
  std::unique_ptr<platform::dataset::Table> inventoryTable_;
  std::string renamedFrom_;  // the stored name of the package row being posted, when it changes
  HeldNote pendingRename_;   // its note, from before the row's post until the rows followed
  PackageRenameRows renameRows_;  // the rows that follow, locked before the note is written
  std::vector<std::unique_ptr<FieldSetup>> setups_;
};

}  // namespace machine
