#pragma once
// The place table windows over their module (setup/place): TForm4 "Place Table", the
// multi-point teaching dialog Tfrm_multipoint and the look-up dialog TLukUp1.

#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>

#include "setup/place/place_table.h"
#include "platform/widgets/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QComboBox;

namespace platform::widgets {
class DbGrid;
class DbNavigator;
}

namespace setup {

// What the place table asks of the rest of the program: the main window's parts and packages
// tables with the parts' data source, the jog panel, the file dialogs (a file, or nothing when
// cancelled), the glue option, the feeder set-up's table, the single placement of the run and
// the package and inventory editors, shown modally.
struct PlaceHooks {
  platform::dataset::Table* parts = nullptr;
  platform::dataset::DataSource* partsSource = nullptr;
  platform::dataset::Table* packages = nullptr;
  platform::dataset::Table* feeders = nullptr;
  platform::dataset::Table* assembly = nullptr;  // the main window's assembly table
  std::function<void()> showJogPanel;
  std::function<void()> closeJogPanel;
  std::function<std::optional<std::filesystem::path>()> openFile;
  std::function<std::optional<std::filesystem::path>()> saveFile;
  std::function<void(platform::dataset::Table&)> placeItSingle;
  std::function<void()> showPackageEditor;
  std::function<void()> showInventoryEditor;
  // The feeder list of a part, shown modally.
  std::function<void(const std::string& partNumber)> showFeederList;
  // The feeder set-up window's chosen slot forgotten (the place table's activation).
  std::function<void()> clearFeederSlot;
  bool glueInstalled = false;
};

class Tfrm_multipoint : public platform::widgets::Form {
  Q_OBJECT
 public:
  Tfrm_multipoint(MultiPointTeach& teach, std::function<void()> showJogPanel,
                  QWidget* parent = nullptr);
  QPushButton* button(const QString& caption) const;
  std::array<std::array<QLineEdit*, 2>, 4> boxes{};
  std::array<QLineEdit*, 2> resultBoxes{};

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void toDialog();
  void fromDialog();
  void showMode();
  MultiPointTeach& teach_;
  std::vector<QPushButton*> buttons_;
  std::array<QLabel*, 4> labels_{};
  QRadioButton* four_ = nullptr;
};

class TLukUp1 : public platform::widgets::Form {
  Q_OBJECT
 public:
  TLukUp1(LookUpDialog& data, QWidget* parent = nullptr);
  platform::widgets::DbGrid* grid() const { return grid_; }
  QLineEdit* searchBox() const { return search_; }
  QPushButton* pickButton() const { return pick_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  LookUpDialog& data_;
  platform::widgets::DbGrid* grid_ = nullptr;
  platform::widgets::DbNavigator* nav_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPushButton* pick_ = nullptr;
};

class TForm4 : public platform::widgets::Form {
  Q_OBJECT
 public:
  TForm4(PlaceTable& table, AlignmentSetup& form8, machine::MachineContext& context,
         PlaceHooks hooks, QWidget* parent = nullptr);
  PlaceTable& data() { return table_; }
  QPushButton* button(const QString& caption) const;
  platform::widgets::DbGrid* grid() const { return grid_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void formClose() override;

 private:
  QPushButton* addButton(const QString& caption, std::function<void()> action);
  void activate();
  void doubleClicked(const QString& field);
  void lookUp();
  void showList(bool assembly);

  PlaceTable& table_;
  AlignmentSetup& form8_;
  machine::MachineContext& ctx_;
  PlaceHooks hooks_;
  platform::widgets::DbGrid* grid_ = nullptr;
  platform::widgets::DbNavigator* nav_ = nullptr;
  std::vector<QPushButton*> buttons_;
  QPushButton* testPlace_ = nullptr;
  QPushButton* putAway_ = nullptr;
  QComboBox* panels_ = nullptr;
  QComboBox* offsets_ = nullptr;
};

}  // namespace setup
