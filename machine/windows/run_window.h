#pragma once
// The run window `TForm16` ("Run Program") with its assembly options `Tfrm_ass_options` and the
// load-board wait `Tfrm_load_board`. The logic is RunProgram's (machine/run/run_program.h);
// these classes only lay out the controls and route their events.

#include <QDialog>
#include <QTimer>
#include <functional>

#include "machine/run/load_board_wait.h"
#include "machine/run/run_program.h"
#include "platform/dataset/data_source.h"
#include "platform/widgets/form.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace platform::widgets {
class DbGrid;
}

namespace machine {

class Tfrm_ass_options : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_ass_options(QWidget* parent = nullptr);

  QCheckBox* chk_single_step = nullptr;
  QCheckBox* chk_timing = nullptr;
  QCheckBox* chk_demo = nullptr;
  QRadioButton* rbtn_parallel_mode = nullptr;  // both nullptr without the mode choice
  QRadioButton* rbtn_serial_mode = nullptr;
  QRadioButton* fiducialModes[3] = {};  // RadioGroup1 "Fiducial Error Mode"
  QCheckBox* chk_capture = nullptr;
  QPushButton* Button1 = nullptr;  // "Done"

  // The switches into the controls.
  void FormActivate();

 protected:
  void showEvent(QShowEvent* e) override;
};

class Tfrm_load_board : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_load_board(LoadBoardWait& wait, QWidget* parent = nullptr);

  QPushButton* Button1 = nullptr;  // "Abort"
  QTimer Timer1;                   // closes the window once the wait is over
  QTimer Timer2;                   // the door

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  LoadBoardWait& wait_;
};

class TForm16 : public platform::widgets::Form {
  Q_OBJECT
 public:
  TForm16(RunProgram& run, MachineContext& context, platform::dataset::Table& assembly,
          Tfrm_ass_options& options, QWidget* parent = nullptr);
  ~TForm16() override;

  RunProgram& run() { return run_; }

  QPushButton* Assemble = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Optimize"
  QPushButton* BitBtn2 = nullptr;  // "Build New Assembly File"
  QPushButton* BitBtn3 = nullptr;  // "Reset Existing Assembly File"
  QPushButton* BitBtn4 = nullptr;  // "ABORT"
  QCheckBox* chk_conveyer = nullptr;
  QLineEdit* txt_total_count = nullptr;
  QLineEdit* txt_board_count = nullptr;
  QPushButton* btn_reset_count = nullptr;
  QLabel* rate = nullptr;  // parts per hour of the last board
  QRadioButton* fiducialOn = nullptr;   // RadioGroup2 "On"
  QRadioButton* fiducialOff = nullptr;  // RadioGroup2 "Off"
  // Without the "Fiducial" group: "Global Fiducial Locations" and "Fiducial Error Mode".
  QPushButton* BitBtn10 = nullptr;
  QRadioButton* RadioGroup1[3] = {};
  // "Global Fiducial Locations" shows the global fiducial window without waiting.
  std::function<void()> showGlobalFiducials;
  QAction* mnu_show = nullptr;
  QAction* setOptions = nullptr;  // "Set Options", or "&Options" itself without the menu
  QAction* glueItem = nullptr;    // the checks: nullptr without the "&Options" menu
  QAction* placeItem = nullptr;
  QAction* putAwayItem = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void formClose() override;
  void reject() override;  // Esc presses "ABORT" while a run is going
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void setRunning(bool running);
  void narrowKeyColumn();

  RunProgram& run_;
  MachineContext& ctx_;
  Tfrm_ass_options& options_;
  platform::dataset::DataSource source_{"DataSource1"};
  platform::widgets::DbGrid* grid_ = nullptr;
  QWidget* buttonPanel_ = nullptr;
  std::vector<QWidget*> conveyorControls_;
};

}  // namespace machine
