#pragma once
// The feeder windows: the feeder set-up window `TForm5`, the tray window `TForm500` with its
// "Tray setup Configuration" dialog `TForm18`, the feeder system map `TForm12` and the feeder
// list `TFormsql`. Each is a thin view over its data part in setup/feeders.

#include <QDialog>
#include <QPixmap>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "setup/feeders/feeder_map.h"
#include "setup/feeders/test_pick.h"
#include "setup/feeders/tray.h"
#include "platform/widgets/form.h"

class QAction;
class QBoxLayout;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace platform::widgets {
class DbEdit;
class DbGrid;
class DbRadioGroup;
}  // namespace platform::widgets

namespace setup {

class LivePicture;

// The pictures the windows draw: a missing file is a null picture, drawn as a plain cell or lamp.
struct FeederPictures {
  QPixmap ledOn, ledOff;
  QPixmap good, bad, empty;
  QPixmap goodSelected, badSelected, emptySelected;  // blue and white swapped
  static FeederPictures load(const std::string& lampOn, const std::string& lampOff,
                             const std::string& workFolder);
};

// What the feeder windows open of the rest of the program; a control whose hook is empty stays
// off.
struct FeederWindowHooks {
  platform::dataset::Table* parts = nullptr;             // the main window's SKULIB.DBF
  platform::dataset::DataSource* partsSource = nullptr;  // and its data source
  std::function<void()> showJogPanel;
  std::function<void()> closeJogPanel;
  // The multi-point window, modally: true when it registered a point (multiPointX, Y).
  std::function<bool()> multiPoint;
  // Live video of the fiducial camera.
  std::function<void()> liveVideo;
};

// The multi-point window with empty boxes, modally; true when it registered a point.
bool showMultiPointWindow(machine::MachineContext& machine, std::function<void()> showJogPanel,
                          QWidget* parent);

// The data parts behind the feeder windows, as the program keeps them for its whole run.
struct FeederWindowData {
  // `repeats` and its source: the alignment window's REPEATS.DBF, where trays keep their geometry.
  FeederWindowData(machine::MachineContext& machine, platform::dataset::Table& repeats,
                   platform::dataset::DataSource& repeatsSource);
  machine::OwnRunTables runTables;
  machine::PickPlaceCycle cycle;
  FeederSetup feeders;
  FeederTestPick checks;
  TraySetup tray;
  FeederMap map;
  FeederList list;
  FeederPictures pictures;
};

// What the feeder set-up and tray windows share: the controls that open the rest of the program
// through the hooks, the "Function", "Units" and "Nozzle" menus, and the activation each time
// the window shows.
class PickPointWindow : public platform::widgets::Form {
  Q_OBJECT
 public:
  QPushButton* btn_multipoint = nullptr;
  QPushButton* SpeedButton24 = nullptr;  // the part look-up
  QPushButton* BitBtn19 = nullptr;       // "Live Video"
  QAction* PutAwayNozzle1 = nullptr;
  LivePicture* livePicture = nullptr;  // the fiducial camera while "Live Video" is on
  FeederWindowHooks hooks;

  // Called when the window becomes active (also from tests).
  virtual void activated() = 0;

 protected:
  PickPointWindow(FeederTestPick* checks, QWidget* parent);
  void showEvent(QShowEvent* e) override;
  // The menu bar over `top` with "Function" (its package editor item, returned, off until the
  // program gives the editor) and "Units" (`metric` names the metric item).
  QMenuBar* addMenus(QBoxLayout* top, const char* metric, QAction*& packageEditor);
  void addNozzleMenu(QMenuBar* menu);
  // The jog panel, live video, move to camera and multi-point buttons; `pointTaken` follows a
  // point the multi-point window registered.
  void connectHookedButtons(QPushButton* jog, QPushButton* moveToCamera,
                            std::function<void()> pointTaken);
  // Each control whose hook is there is on.
  void enableHookedButtons();
  // The part look-up over the main window's part table; OK puts the chosen part into the
  // current row.
  void partLookUp();
  FeederTestPick* checks_;

 private:
  virtual void setUnits(bool inch) = 0;
  QPushButton* jog_ = nullptr;
};

class TForm5 : public PickPointWindow {
  Q_OBJECT
 public:
  TForm5(FeederSetup& data, machine::MachineContext& machine, FeederTestPick* checks,
         const FeederPictures& pictures, QWidget* parent = nullptr);

  QGroupBox* Panel18 = nullptr;
  QGroupBox* Panel1 = nullptr;
  std::array<QPushButton*, 8> slots_{};
  std::array<QPushButton*, 8> lanes_{};
  std::array<QPushButton*, 8> advance_{};
  QPushButton* BitBtn2 = nullptr;
  QLabel* Pnl_feeder_msg = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QPushButton* BitBtn5 = nullptr;
  QPushButton* BitBtn6 = nullptr;
  QPushButton* BitBtn8 = nullptr;
  QRadioButton* centreOnCamera = nullptr;
  QPushButton* SpeedButton23 = nullptr;
  QPushButton* SpeedButton25 = nullptr;
  QCheckBox* chk_pickerr = nullptr;
  QLabel* pitchLabel = nullptr;
  platform::widgets::DbEdit* txt_pitch = nullptr;
  QAction* AccessComponentLibrary1 = nullptr;
  QPushButton* BitBtn7 = nullptr;
  std::vector<QWidget*> dataControls;

  void activated() override;
  void showPitch(bool on);
  // "Access Component Package Editor" shows the program's package editor on the package of the
  // current row's part ("No Associated Package" when it has none), then refreshes the rows.
  void setPackageEditor(std::function<void(const std::string& package)> show);
 protected:
  void changeEvent(QEvent* e) override;
  void formClose() override;

 private:
  void colourPanels();
  void chooseSlot(int slot);
  void showLeds(const std::array<bool, 8>& leds);
  // "Drop the Part" and "Move To Camera" shown only while a part is held on the nozzle.
  void followHeldPart();
  void setUnits(bool inch) override;
  FeederSetup& data_;
  machine::MachineContext& machine_;
  const FeederPictures& pictures_;
  QString baseCaption_;
};

class TForm18 : public platform::widgets::Form {
  Q_OBJECT
 public:
  TForm18(platform::dataset::DataSource& repeats, QWidget* parent = nullptr);
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  std::array<platform::widgets::DbEdit*, 4> edits{};
};

class TForm500 : public PickPointWindow {
  Q_OBJECT
 public:
  TForm500(TraySetup& data, FeederSetup& feeders, FeederTestPick* checks,
           const FeederPictures& pictures, QWidget* parent = nullptr);

  QTableWidget* StringGrid1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn11 = nullptr;
  QPushButton* BitBtn12 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QPushButton* BitBtn5 = nullptr;
  QPushButton* BitBtn6 = nullptr;
  QPushButton* BitBtn9 = nullptr;
  QPushButton* BitBtn7 = nullptr;
  QPushButton* BitBtn8 = nullptr;
  QPushButton* BitBtn13 = nullptr;
  QRadioButton* centreOnCamera = nullptr;
  QAction* EmptyTray1 = nullptr;
  QAction* AccessComponentEditor1 = nullptr;
  TForm18* form18 = nullptr;

  void activated() override;
  void fillGrid();
  // "Function" / "Access Component Package Editor" (usable while the tray is editable): the
  // program's package editor, then the pockets refreshed and the selected cell redrawn.
  void setPackageEditor(std::function<void()> show);

 protected:
  void formClose() override;

 private:
  void drawCell(int col, int row);
  void batch(TrayBatch kind);
  void setUnits(bool inch) override;
  // "TRAY" + node, the units and the selected pocket's component and nozzle.
  void showCaption();
  TraySetup& data_;
  FeederSetup& feeders_;
  const FeederPictures& pictures_;
  int selCol_ = 1, selRow_ = 1;
};

class TForm12 : public platform::widgets::Form {
  Q_OBJECT
 public:
  TForm12(FeederMap& data, std::function<void()> showFeederSetup, std::function<void()> showTray,
          std::function<void()> showRetryOptions, QWidget* parent = nullptr);

  QGroupBox* GroupBox1 = nullptr;
  QFrame* Shape1 = nullptr;
  std::map<int, QPushButton*> nodePanels;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* btn_add_qfp_v = nullptr;
  QPushButton* btn_add_qfp_h = nullptr;
  QPushButton* BitBtn5 = nullptr;
  QPushButton* btn_add_all_qfp = nullptr;
  QPushButton* BitBtn6 = nullptr;
  QPushButton* BitBtn7 = nullptr;
  QCheckBox* chkbox_tray_format = nullptr;

  // Shows the model's panels as they are now.
  void refresh();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  FeederMap& data_;
};

class TFormsql : public platform::widgets::Form {
  Q_OBJECT
 public:
  TFormsql(FeederList& data, std::function<void()> showFeederSetup, std::function<void()> showTray,
           QWidget* parent = nullptr);
  platform::widgets::DbGrid* DBGrid1 = nullptr;
  FeederWindowHooks hooks;
  // The "Feeder Number" button of the current row.
  void feederNumberClicked();
  // The "Package" button of a row shows the program's package editor on the row's package.
  void setPackageEditor(std::function<void(const std::string& package)> show);

 protected:
  void showEvent(QShowEvent* e) override;
  void formClose() override;

 private:
  FeederList& data_;
  std::function<void()> showFeederSetup_, showTray_;
};

}  // namespace setup
