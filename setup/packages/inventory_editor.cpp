#include "setup/packages/inventory_editor.h"

#include <set>

#include "platform/dataset/table.h"
#include "platform/dataset/table_registry.h"
#include "platform/dbase/batch_copy.h"
#include "platform/dbase/table.h"

namespace setup {

namespace fs = std::filesystem;
namespace db = platform::dbase;
using platform::dataset::Table;

namespace {

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// The source's rows as records of the library: its columns taken by position, each of the
// library's type, every value fitting, no part number twice.
std::vector<uint8_t> inventoryRecords(const fs::path& file, const std::vector<db::FieldDef>& own) {
  db::TableImage source = db::readTableImage(file);
  if (source.fields.size() != own.size())
    throw db::DbError("It has " + std::to_string(source.fields.size()) + " columns instead of " +
                      std::to_string(own.size()) + ".");
  for (size_t i = 0; i < own.size(); ++i) {
    if (source.fields[i].type != own[i].type)
      throw db::DbError("Column " + std::to_string(i + 1) + " (" + source.fields[i].name +
                        ") is of type " + source.fields[i].type + " instead of " + own[i].type +
                        ".");
    source.fields[i].name = own[i].name;
  }
  std::vector<uint8_t> records = db::matchRecords(source, own);

  size_t length = 1;
  for (const db::FieldDef& f : own) length = std::max<size_t>(length, f.offset + f.length);
  const db::FieldDef* part = nullptr;
  for (const db::FieldDef& f : own)
    if (f.name == "SKU_NBR") part = &f;
  if (!part) throw db::DbError("The part library has no SKU_NBR column.");
  std::set<std::string> seen;
  for (size_t at = 0; at + length <= records.size(); at += length) {
    std::string number(reinterpret_cast<const char*>(&records[at + part->offset]), part->length);
    while (!number.empty() && number.back() == ' ') number.pop_back();
    if (!seen.insert(number).second)
      throw db::DbError("The part number " + number + " is in it twice.");
  }
  return records;
}

}  // namespace

InventoryEditor::InventoryEditor(machine::MainTables& main, platform::hw::UiServices& ui)
    : main_(main), ui_(ui) {}

void InventoryEditor::activate() {
  if (!main_.Table5.active()) main_.Table5.open();
  // The grid reads its rows afresh: packages may have been renamed or deleted since it last
  // showed them, and a pending row would keep it from reading any row but that one.
  main_.Table5.refresh();
  main_.Table5.edit();
}

void InventoryEditor::RadioGroup2Click(int index) {
  sortBy = index;
  Table& parts = main_.Table5;
  parts.checkBrowseMode();
  if (index == kPartNumber) parts.setIndexName("PartNBR");
  if (index == kPartType) parts.setIndexName("PKG_TYPE");
  if (index == kNone) parts.setIndexName("");
}

bool InventoryEditor::importInventoryFile(const fs::path& file) {
  Table& parts = main_.Table5;
  if (!parts.active()) parts.open();
  const fs::path own = parts.cursor().filePath();
  auto refuse = [&](const std::string& why) {
    ui_.showMessage("The inventory file " + file.filename().string() + " was not imported.\n" +
                    why);
    return false;
  };
  if (sameFile(file, own)) return refuse("It is the inventory database itself.");
  std::vector<uint8_t> records;
  try {
    records = inventoryRecords(file, parts.cursor().fields());
  } catch (const std::exception& e) {
    return refuse(e.what());
  }

  main_.openInventory(0);
  parts.close();
  bool done = false;
  std::string why;
  const platform::hw::Answer answer = ui_.messageBox(
      platform::hw::BoxKind::Warning,
      "You are about to Overwright the Inventory database\nAre you sure you want to continue ?",
      "", platform::hw::Buttons::YesNo);
  if (answer == platform::hw::Answer::Yes) {
    try {
      // The run's pick cycle, the feeder windows and the calibration hold the library too: they
      // let go for the replacement and take it up again afterwards.
      platform::dataset::withFilesFree({own}, [&] {
        db::OpenOptions o;
        o.mode = db::OpenMode::Exclusive;
        auto target = db::Cursor::openFile(own, o);
        target->replaceAllRows(records);
      });
      done = true;
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  main_.openInventory(1);
  parts.open();
  if (answer != platform::hw::Answer::Yes) return false;
  if (!done) return refuse(why);
  return true;
}

bool InventoryEditor::exportInventoryFile(const fs::path& chosen) {
  // The import dialog lists only ".dbf" files: a bare name would never be found again.
  fs::path file = chosen;
  if (!file.has_extension()) file += ".dbf";
  Table& parts = main_.Table5;
  if (!parts.active()) parts.open();
  const fs::path own = parts.cursor().filePath();
  auto refuse = [&](const std::string& why) {
    ui_.showMessage("The inventory was not exported to " + file.filename().string() + ".\n" +
                    why);
    return false;
  };
  if (sameFile(file, own)) return refuse("The table is in use.");
  try {
    parts.checkBrowseMode();
    // A table another cursor holds is in use: the new file would pull it from under it.
    std::unique_ptr<db::Cursor> held;
    if (fs::exists(file)) {
      db::OpenOptions o;
      o.mode = db::OpenMode::Exclusive;
      try {
        held = db::Cursor::openFile(file, o);
      } catch (const db::DbError&) {
        return refuse("The table is in use.");
      }
    }
    db::writeTableImage(file, db::readTableImage(own));
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  return true;
}

}  // namespace setup
