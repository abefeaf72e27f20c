#pragma once
// The data module of the "Place Table" window (TForm4): the job's PLACE.DBF with its texts,
// positions taught with the head and the fiducial camera (registered, multi-point, the local
// component fiducial), the moves onto a row, flags set for every row, the sort order, the
// part-number look-up, the test placement of one row, and import and export as dBase files.
//
// Every XY move lifts Z to the top first, as a placement move does.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/program/machine_context.h"
#include "machine/run/placement_cycle.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "setup/alignment/alignment_setup.h"
#include "setup/place/place_dialogs.h"

namespace setup {

// PLACED: "Placed" for True, "Not Placed" for False; "Yes", "y" or "Y" store True.
void installPlacedTexts(platform::dataset::Field& f);

class PlaceTable {
 public:
  static constexpr const char* kSelectPartFirst = "Select Part Number first";
  static constexpr const char* kNotValidPart = "Not Valid Part Number";
  static constexpr const char* kNoPackage = "No associated package found for the part number";

  PlaceTable(AlignmentSetup& alignment, machine::MachineContext& context,
             machine::PlacementCycle& head);
  PlaceTable(const PlaceTable&) = delete;
  PlaceTable& operator=(const PlaceTable&) = delete;

  platform::dataset::Table Table1{"Form4", "Table1"};  // PLACE.DBF
  platform::dataset::DataSource DataSource1{"DataSource1"};
  // What the grid shows under "List" "Assembly File".
  platform::dataset::DataSource DataSource2{"DataSource2"};

  bool keepVision = false;
  bool centerOnCamera = true;  // "Center on:" "Camera" (else "Head")
  bool testPlaceEnabled = true;
  bool putAwayEnabled = false;

  void open();
  // Four blanks and the units.
  static std::string caption();
  // The activation after the window's own: HEADHGT Z as the travel height, the fiducial
  // camera preset unless kept.
  void activate();
  void closed() { keepVision = false; }

  // "Register X,Y Coordinates" (a part number required), "Register X Coordinate",
  // "Register Y Coordinate".
  void registerCoordinates();
  void registerXY(bool x, bool y);
  void registerComponentFiducial();
  void moveToComponentFiducial();
  // "||" and a double click on "Rec"; "<<" and ">>" step first.
  void moveToPlace();
  void stepPrior();
  void stepNext();
  // "Multi Point": `show` runs the dialog modally; its result, when registered, is written.
  void multiPoint(const std::function<void(MultiPointTeach&)>& show);

  enum class SetAll { Yes, No, Opposite };
  void setAllPlace(SetAll how);
  void setAllGlue(bool yes);
  // "List": "Assembly File" shows the main window's assembly table on index PLACEKEY, and no
  // test placement is offered meanwhile; "Master File" shows the place table again.
  void listAssembly(platform::dataset::Table& assembly);
  void listMaster();
  bool assemblyListed() const { return DataSource2.table() != nullptr; }
  // "Sort By": 0 "Part Number", 1 "Record Number", 2 "Ref Number".
  void sortBy(int item);
  // The ellipsis of "Part Number": `show` runs the dialog over the parts table; OK writes the
  // chosen part number; where the grid selects several rows, into each of `selected` (the
  // current row when none is selected).
  void LookUp(platform::dataset::Table& parts, const std::function<bool(LookUpDialog&)>& show,
              const std::vector<platform::dataset::Bookmark>& selected = {});
  // Text `value` into `field` of every row of `rows`, one edit and post each, the controls
  // disabled meanwhile.
  void setFieldOnSelection(const std::vector<platform::dataset::Bookmark>& rows,
                           const std::string& field, const std::string& value);
  // A double click on "Place ?" or "Glue ?".
  void toggle(const std::string& field);
  // A double click on "Part Number": the package of the part, or the reason there is none.
  std::optional<std::string> packageOf(platform::dataset::Table& parts,
                                       platform::dataset::Table& packages);

  // "Panel:" and "Offset:".
  std::vector<std::string> panelKeys();
  std::vector<std::string> offsetNames();
  void choosePanel(int key);
  void chooseOffset(const std::string& name);

  // "Test Place". `placeItSingle` places the current row of the table it is given;
  // `feeders` is the feeder set-up's table (index switched to SKU meanwhile). The clean-up
  // runs whatever happens.
  void testPlace(const std::function<void(platform::dataset::Table&)>& placeItSingle,
                 platform::dataset::Table* feeders);
  // "Put Away Nozzel" and "Exit".
  void putAway();
  void exitTable();

  // "Import Place File": the file is checked and read whole before PLACE.DBF is replaced in
  // one piece; false, with the reason told and PLACE.DBF as it was, on any failure.
  bool importPlaceFile(const std::filesystem::path& file);
  // "Export": a new file renamed over the target; a table in use is refused.
  bool exportPlaceFile(const std::filesystem::path& file);

 private:
  void writeBoardPoint(double x, double y, bool setX, bool setY);
  void afterDelete();

  AlignmentSetup& form8_;
  machine::MachineContext& ctx_;
  machine::PlacementCycle& head_;
  bool textsInstalled_ = false;
  bool packing_ = false;
};

}  // namespace setup
