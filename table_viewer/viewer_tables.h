#pragma once
// The tables and commands of the table viewer, without any window: the displayed table with its
// data source, the table being re-indexed or packed, and the commands that act on a folder's
// tables. The window is a thin view over this; tests drive it directly.
//
// Every table is opened by folder path, never by alias. Re-indexing and packing open a table
// exclusively, which the engine refuses while any other cursor or program has the file open, so
// the viewer and the machine program can never work on one table at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/dbase/table.h"
#include "platform/hw/ui_services.h"

namespace table_viewer {

// The driver name the pack operation takes for dBase tables.
inline constexpr std::string_view kDbaseDriver = "DBASE";

// The engine's pack by table name and driver type on an open cursor: removes deleted rows and
// regenerates the indexes. Returns 0 or one of the engine's result codes (platform::dbase
// kPack...): no cursor or a closed one, no name, a driver other than dBase, a name that is not the
// cursor's table, a cursor not opened exclusively. Engine errors while packing are raised.
int packDbaseTable(platform::dbase::Cursor* cursor, std::string_view tableName,
                   std::string_view driverType);

// Packs a closed or open table: opens it exclusively (an engine error when another cursor or
// program has it, before anything is packed), packs it by name with the dBase driver, closes it
// and restores its exclusive setting, also when an error is raised. The message of a known
// failure code goes to `report` once the table is closed. Returns the 16-bit result code.
int PackTable(platform::dbase::Cursor& table,
              const std::function<void(const std::string&)>& report = {});

// Which button of the index switch is chosen; None until the operator picks one.
enum class IndexChoice { None, On, Off };

class ViewerTables {
 public:
  // Messages of the pack go to `ui`; `busy` (optional) shows and hides the hourglass cursor.
  explicit ViewerTables(platform::hw::UiServices& ui, std::function<void(bool)> busy = {});
  ~ViewerTables();
  ViewerTables(const ViewerTables&) = delete;
  ViewerTables& operator=(const ViewerTables&) = delete;

  // The folder whose tables are shown and acted on (made absolute). Moving to another folder
  // closes the shown table.
  void setFolder(const std::filesystem::path& folder);
  const std::filesystem::path& folder() const { return folder_; }

  // "Display Table": closes the tables as "Close" does, enables the data source and opens `file`
  // of the folder in shared mode with no index; the index list is refilled and the index switch
  // shows no choice. An empty name or a file the engine cannot open raises; nothing is shown
  // then.
  void displayTable(const std::string& file);
  // The tag names of the shown table, in their order; empty when none is shown.
  const std::vector<std::string>& indexNames() const { return indexNames_; }

  // A click in the index list ("" = no name selected) and a click in the index switch. With a
  // name selected, On makes it the shown table's index and Off shows record order; otherwise
  // nothing changes.
  void selectIndexName(const std::string& name);
  void chooseIndex(IndexChoice choice);
  const std::string& selectedIndexName() const { return selectedIndex_; }
  IndexChoice indexChoice() const { return choice_; }

  // The file of the shown table; empty when none is shown.
  const std::string& shownFile() const { return shownFile_; }

  // "Close": closes the shown table, the work table and the spare one, and empties the index
  // list. A row of the shown table still being edited is discarded, not posted: the operator
  // never confirmed it.
  void closeTables();

  // "Index": regenerates every index of each file in turn, each opened exclusively. The first
  // engine error ends the command and reaches the caller; the files before it are done.
  void indexTables(const std::vector<std::string>& files);
  // "Pack": packs each file in turn and returns the result codes; a known failure code shows its
  // message and the command goes on. An engine error (a table in use) ends the command. The
  // table shown before the command is shown again afterwards, also when the command failed.
  std::vector<int> packTables(const std::vector<std::string>& files);

  // The components, for the window to bind its views to.
  platform::dataset::Table& table1() { return table1_; }
  platform::dataset::DataSource& dataSource1() { return dataSource1_; }
  platform::dbase::Cursor& source() { return source_; }

 private:
  std::filesystem::path tablePath(const std::string& file) const;
  void applyIndexChoice();

  platform::hw::UiServices& ui_;
  std::function<void(bool)> busy_;
  std::filesystem::path folder_;
  platform::dataset::Table table1_;
  platform::dataset::DataSource dataSource1_;
  platform::dbase::Cursor source_;
  platform::dbase::Cursor dest_;
  std::string shownFile_;
  std::vector<std::string> indexNames_;
  std::string selectedIndex_;
  IndexChoice choice_ = IndexChoice::None;
};

}  // namespace table_viewer
