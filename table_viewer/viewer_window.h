#pragma once
// The viewer's one window, "Data Base Viewer": folder and file choice on the left, the shown
// table in an editable grid on the right, the index switch, and the "Function" menu's commands.
// Everything it does is delegated to ViewerTables; errors of a command go to the program's
// error box (platform::widgets::reportError) instead of through Qt's event loop.

#include <QMainWindow>
#include <filesystem>
#include <optional>

#include "platform/hw/ui_services.h"
#include "platform/widgets/hourglass_cursor.h"
#include "table_viewer/table_files.h"
#include "table_viewer/viewer_tables.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace platform::widgets {
class DbGrid;
class DbNavigator;
}  // namespace platform::widgets

namespace table_viewer {

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // Pack messages go to `ui`.
  explicit TForm1(platform::hw::UiServices& ui, QWidget* parent = nullptr);
  ~TForm1() override;

  // Makes `folder` the current folder (as the folder list does); errors go to the error box.
  void setFolder(const std::filesystem::path& folder);
  const std::filesystem::path& folder() const { return tables_.folder(); }
  ViewerTables& tables() { return tables_; }

  // The window's commands, as its buttons and menu items run them.
  void displayTable();  // "Display Table": the file at the cursor of the file list
  void selectAll();     // "Select All"
  void indexTables();   // "Function" / "Index"
  void packTables();    // "Function" / "Pack"
  void closeTables();   // "Function" / "Close"

  QComboBox* DriveComboBox1 = nullptr;
  QLabel* DirectoryLabel = nullptr;  // the current folder's path above the folder list
  QListWidget* DirectoryListBox1 = nullptr;
  QListWidget* FileListBox1 = nullptr;
  QComboBox* FilterComboBox1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QButtonGroup* RadioGroup1 = nullptr;
  QRadioButton* IndexOn = nullptr;
  QRadioButton* IndexOff = nullptr;
  platform::widgets::DbGrid* DBGrid1 = nullptr;
  platform::widgets::DbNavigator* DBNavigator1 = nullptr;
  QPushButton* BitBtn2 = nullptr;  // "Display Table"
  QPushButton* BitBtn5 = nullptr;  // "Select All"
  QAction* IndexItem = nullptr;
  QAction* PackItem = nullptr;
  QAction* CloseItem = nullptr;

 private:
  void buildMenus();
  QWidget* buildFolderSide();
  void fillFolderLists();
  void fillIndexList();
  void clearIndexChoice();
  std::vector<std::string> selectedFiles() const;
  void setBusy(bool on);

  ViewerTables tables_;
  std::optional<platform::widgets::HourglassCursor> hourglass_;
  bool filling_ = false;  // the lists are being refilled: their signals are not the operator's
};

}  // namespace table_viewer
