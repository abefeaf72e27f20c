#pragma once
// The inventory editor's logic (`Tfrm_inventory`): the part library SKULIB.DBF through the
// main window's part table, its sort order, and its import from and export to dBase files.

#include <filesystem>
#include <string>

#include "machine/program/main_tables.h"
#include "platform/hw/ui_services.h"

namespace setup {

class InventoryEditor {
 public:
  enum SortBy { kPartNumber = 0, kPartType = 1, kNone = 2 };  // RadioGroup2's items

  InventoryEditor(machine::MainTables& main, platform::hw::UiServices& ui);

  int sortBy = kPartNumber;

  // Every activation: the part table in edit (a new row on an empty table).
  void activate();
  void RadioGroup2Click(int index);

  // "Import Inventory File" with the chosen file. The file is read and checked whole before
  // anything changes; the rows are then replaced in one new file renamed over the library.
  // False when nothing was imported (the operator has been told why, or answered No).
  bool importInventoryFile(const std::filesystem::path& file);
  // "Export Inventory File" to the chosen path: a new file renamed over it. False when refused.
  bool exportInventoryFile(const std::filesystem::path& file);

 private:
  machine::MainTables& main_;
  platform::hw::UiServices& ui_;
};

}  // namespace setup
