#include "table_viewer/viewer_tables.h"

#include <cctype>
#include <stdexcept>
#include <system_error>

#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"

namespace table_viewer {

namespace db = platform::dbase;
namespace fs = std::filesystem;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Shows the hourglass for the life of a command, also when the command ends in an error.
class BusyScope {
 public:
  explicit BusyScope(const std::function<void(bool)>& busy) : busy_(busy) {
    if (busy_) busy_(true);
  }
  ~BusyScope() {
    if (busy_) busy_(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  const std::function<void(bool)>& busy_;
};

}  // namespace

int packDbaseTable(db::Cursor* cursor, std::string_view tableName, std::string_view driverType) {
  if (cursor == nullptr || !cursor->isOpen()) return db::kPackInvalidHandle;
  if (tableName.empty()) return db::kPackNoTableName;
  if (!equalsIgnoringCase(driverType, kDbaseDriver)) return db::kPackUnknownType;
  // The name must be the cursor's own table: packing is done on the open cursor, so a name that
  // points elsewhere would pack a file other than the one named.
  const fs::path own = cursor->filePath();
  const fs::path named = db::findTableFile(own.parent_path(), tableName);
  std::error_code ec;
  if (!fs::is_regular_file(named, ec) || !fs::equivalent(named, own, ec))
    return db::kPackNoSuchTable;
  if (!cursor->exclusive()) return db::kPackNotExclusive;
  cursor->pack();
  return db::kPackOk;
}

int PackTable(db::Cursor& table, const std::function<void(const std::string&)>& report) {
  const std::string name = table.filePath().filename().string();
  const bool wasExclusive = table.exclusive();
  int code = db::kPackOk;
  table.close();
  table.setExclusive(true);
  try {
    table.open();
    code = packDbaseTable(&table, name, kDbaseDriver);
  } catch (...) {
    table.close();
    table.setExclusive(wasExclusive);
    throw;
  }
  table.close();
  table.setExclusive(wasExclusive);
  // The message waits until the table is closed: a box left open must not keep the table locked
  // against the machine program.
  const std::string text = db::packResultText(code);
  if (!text.empty() && report) report(text);
  return static_cast<uint16_t>(code);
}

ViewerTables::ViewerTables(platform::hw::UiServices& ui, std::function<void(bool)> busy)
    : ui_(ui),
      busy_(std::move(busy)),
      folder_(fs::current_path()),
      table1_("Form1", "Table1"),
      dataSource1_("DataSource1"),
      source_(db::TableLocation{}, db::OpenOptions{.mode = db::OpenMode::Exclusive}),
      dest_(db::TableLocation{}) {
  dataSource1_.setTable(&table1_);
}

ViewerTables::~ViewerTables() {
  try {
    table1_.close();
  } catch (...) {
    // Closing discards; nothing is left to report while the window goes away.
  }
  dataSource1_.setTable(nullptr);
}

void ViewerTables::setFolder(const fs::path& folder) {
  fs::path next = fs::absolute(folder).lexically_normal();
  // Keeps "/a/b/" and "/a/b" one folder for the engine's database name.
  if (next.has_relative_path() && next.filename().empty()) next = next.parent_path();
  // A table of a folder no longer on screen is closed with it, so the grid and the index list
  // never show a table the file list does not hold.
  if (next != folder_ && table1_.active()) closeTables();
  folder_ = std::move(next);
}

fs::path ViewerTables::tablePath(const std::string& file) const {
  if (file.empty()) throw std::invalid_argument("No table file is selected");
  // Only files of the current folder are tables of the viewer; a name with a folder in it
  // would reach outside it.
  const fs::path name(file);
  if (name.has_parent_path() || name == "." || name == "..")
    throw std::invalid_argument("Not a table file name: " + file);
  return folder_ / name;
}

void ViewerTables::displayTable(const std::string& file) {
  closeTables();
  dataSource1_.setEnabled(true);
  indexNames_.clear();
  selectedIndex_.clear();
  choice_ = IndexChoice::None;
  const fs::path path = tablePath(file);
  table1_.setDatabaseName(folder_.string());
  table1_.setTableName(path.filename().string());
  table1_.setIndexName("");
  table1_.open();
  shownFile_ = path.filename().string();
  for (const db::IndexDef& def : table1_.cursor().indexes()) indexNames_.push_back(def.name);
}

void ViewerTables::selectIndexName(const std::string& name) {
  selectedIndex_ = name;
  applyIndexChoice();
}

void ViewerTables::chooseIndex(IndexChoice choice) {
  choice_ = choice;
  applyIndexChoice();
}

void ViewerTables::applyIndexChoice() {
  if (selectedIndex_.empty() || choice_ == IndexChoice::None || !table1_.active()) return;
  table1_.setIndexName(choice_ == IndexChoice::On ? selectedIndex_ : std::string());
}

void ViewerTables::closeTables() {
  // Only what the operator confirmed is in the file: a row still being edited is dropped.
  table1_.close();
  source_.close();
  dest_.close();
  // The index list belongs to the shown table: with none shown there is nothing to choose.
  shownFile_.clear();
  indexNames_.clear();
  selectedIndex_.clear();
  choice_ = IndexChoice::None;
}

void ViewerTables::indexTables(const std::vector<std::string>& files) {
  closeTables();
  BusyScope busy(busy_);
  dataSource1_.setEnabled(false);
  for (const std::string& file : files) {
    const fs::path path = tablePath(file);
    source_.close();
    source_.setFile(path);
    source_.setExclusive(true);
    source_.open();
    try {
      source_.regenerateIndexes();
    } catch (...) {
      // An exclusive lock left behind would keep the machine program out of the table.
      source_.close();
      throw;
    }
    source_.close();
  }
}

std::vector<int> ViewerTables::packTables(const std::vector<std::string>& files) {
  // The table on screen comes back once the command is over, packed or not: an empty grid
  // after a pack looks as if the rows were lost.
  const std::string shown = shownFile_;
  closeTables();
  std::vector<int> codes;
  try {
    BusyScope busy(busy_);
    dataSource1_.setEnabled(false);
    for (const std::string& file : files) {
      const fs::path path = tablePath(file);
      source_.close();
      source_.setFile(path);
      codes.push_back(table_viewer::PackTable(
          source_, [this](const std::string& text) { ui_.showMessage(text); }));
    }
  } catch (...) {
    if (!shown.empty()) {
      try {
        displayTable(shown);
      } catch (...) {
        // The command's own error is the one the operator must see.
      }
    }
    throw;
  }
  if (!shown.empty()) displayTable(shown);
  return codes;
}

}  // namespace table_viewer
