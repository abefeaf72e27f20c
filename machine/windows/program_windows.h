#pragma once
// The machine program `Harnwick` as one object: start-up in its order (unit start-up, the
// configuration read, the context, the windows in their creation order, the main window's
// activation), the message loop and the end. `main` runs it on Qt; the whole-program tests run
// it with a scripted operator and a virtual clock.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/data/installation.h"
#include "machine/program/machine_context.h"
#include "machine/program/startup.h"

namespace platform::dataset {
class Table;
}

namespace setup {
class TFCalTable;
class TFCalPlot;
class AlignmentSetup;
class PlaceTable;
class TForm8;
class TForm4;
class TForm10;
class TForm5;
class TForm12;
class TForm500;
class TFormsql;
struct FeederWindowData;
struct FeederWindowHooks;
class TForm1;
class Tfrm_lead;
class Tfrm_inventory;
class NozzleEditor;
class Tfrm_noz_editor;
class Tfrm_nozzle;
class Tfrm_lsr_cal;
class CalibrationWindowData;
class TfCalibration;
}  // namespace setup

namespace machine {

class Tform6;
class Tfrm_retry_options;
class RetryOptionsTables;
class TFrm_jog;
class TForm11;
class Tfrm_conveyer;
class Tfrm_conveyer_status;
class TForm13;
class TForm15;
class TForm7;
class Tfrm_motion_config;
class Tfrm_iotest;
class Tfrm_motion_test;
class Tfrm_about;
class TForm19;
class TForm14;
class TForm16;
class TForm310;
class Tfrm_timing;
class Tfrm_ass_options;
class Tfrm_load_board;
struct RunParts;
class HarnwickProgram;

// The older program's calibration window ("TForm300"), which its own library provides: the
// program makes it at its place in the creation order and the main window's commands reach it
// through these. Until a program installs one, the window is not part of it and the commands
// that need it are disabled.
struct OlderCalibrationWindow {
  std::function<std::unique_ptr<QDialog>(HarnwickProgram& program, QWidget* parent)> make;
  // Shows the window modally on its page "Fine Pitch Calibration".
  std::function<void(QDialog& window)> showOnFinePitchPage;
  // Its system fiducial table (the table of its DataSource2), which "Vision" > "System" binds
  // the vision set-up window to.
  std::function<platform::dataset::Table*(QDialog& window)> fiducialTable;
};
// Installed by the older program's main before the program starts; an empty one removes it.
void setOlderCalibrationWindow(OlderCalibrationWindow window);
const OlderCalibrationWindow& olderCalibrationWindow();

class HarnwickProgram {
 public:
  HarnwickProgram();
  ~HarnwickProgram();
  HarnwickProgram(const HarnwickProgram&) = delete;
  HarnwickProgram& operator=(const HarnwickProgram&) = delete;

  // Everything up to the message loop: false when the program must end at once (the
  // configuration or the port bus failed; the operator has been told). Needs a QApplication and
  // the installation's aliases.
  bool start(const Installation& installation, MachineContext::Seams seams);
  // The message loop until the main window closes; its exit code.
  int exec();
  // The main window's destruction and the end of the devices.
  void finish();

  MachineContext& context() { return *context_; }
  ProgramData& data() { return *data_; }
  Tform6& form6() { return *form6_; }
  TForm13& form13() { return *form13_; }
  TForm15& form15() { return *form15_; }
  TForm7& form7() { return *form7_; }
  TFrm_jog& frmJog() { return *frmJog_; }
  // nullptr until the jog window has been created.
  TFrm_jog* frmJogIfCreated() { return frmJog_.get(); }
  TForm11& form11() { return *form11_; }
  Tfrm_conveyer& frmConveyer() { return *frmConveyer_; }
  Tfrm_conveyer_status& frmConveyerStatus() { return *frmConveyerStatus_; }
  Tfrm_motion_config& frmMotionConfig() { return *frmMotionConfig_; }
  Tfrm_retry_options& frmRetryOptions() { return *frmRetryOptions_; }
  RetryOptionsTables& retryOptions() { return *retryOptions_; }
  Tfrm_iotest& frmIotest() { return *frmIotest_; }
  Tfrm_motion_test& frmMotionTest() { return *frmMotionTest_; }
  Tfrm_about& frmAbout() { return *frmAbout_; }
  TForm19& form19() { return *form19_; }
  setup::TForm1& form1() { return *form1_; }
  setup::Tfrm_lead& frmLead() { return *frmLead_; }
  setup::Tfrm_inventory& frmInventory() { return *frmInventory_; }
  // The package editor and the inventory editor, modal, as every opener shows them; the
  // inventory editor's part-number table lives only while it is shown.
  void showPackageEditor();
  // The package editor on `package` when the package table has it.
  void showPackage(const std::string& package);
  void showInventoryEditor();
  // Live video on a camera from the program's side: online, camera 0 or 1 (2 = no change).
  void showLiveVideo(int camera);
  TForm16& form16();
  TForm14& form14();
  TForm310& form310();
  Tfrm_timing& frmTiming();
  Tfrm_ass_options& frmAssOptions();
  Tfrm_load_board& frmLoadBoard();
  // The run's objects behind its windows (engine, cycle, tables).
  RunParts& run() { return *run_; }
  RunParts* runIfCreated() { return run_.get(); }
  // A part of the not-placed list double-clicked: the feeder set-up on its one feeder node, the
  // tray window on its one tray, else the feeder list.
  void openPartFeeders(const std::string& part);
  // Glue delay, tray format, board thickness: the first activation reads them.
  void readRunSettings();
  // The job's fiducial vision rows and board thickness, at every main-window activation.
  void checkJobAlignment();
  // The nozzle changer's windows and the camera calibration window with their units.
  setup::NozzleEditor& nozzleEditor() { return *nozzleEditor_; }
  setup::Tfrm_noz_editor& frmNozEditor() { return *frmNozEditor_; }
  setup::Tfrm_nozzle& frmNozzle() { return *frmNozzle_; }
  setup::Tfrm_lsr_cal& frmLsrCal() { return *frmLsrCal_; }
  setup::CalibrationWindowData& calibrationData() { return *calibrationData_; }
  setup::TfCalibration& fCalibration() { return *fCalibration_; }
  // nullptr in the program whose window set has no camera calibration window of this kind.
  setup::TfCalibration* fCalibrationIfCreated() { return fCalibration_.get(); }
  // The calibration interface record filled from the machine (every main-window activation and
  // before the calibration window opens).
  void initCalInterFace();
  // nullptr in a build without the calibration windows.
  setup::TFCalTable* fCalTable();
  setup::TFCalPlot* fCalPlot();
  // The fiducial alignment and place table windows and their modules.
  setup::TForm8& form8() { return *form8_; }
  setup::TForm4& form4() { return *form4_; }
  setup::TForm10& form10() { return *form10_; }
  setup::AlignmentSetup& alignmentSetup() { return *alignSetup_; }
  setup::PlaceTable& placeTable() { return *placeTable_; }
  // The feeder windows (nullptr until created).
  setup::TForm5* form5() { return form5_; }
  setup::TForm12* form12() { return form12_; }
  setup::TForm500* form500() { return form500_; }
  setup::TFormsql* formsql() { return formsql_; }
  setup::FeederWindowData* feederData() { return feederData_.get(); }
  // The older program's calibration window; nullptr when the program has none.
  QDialog* form300() { return form300_.get(); }
  // The vision set-up window's data controls on the job's fiducial table (the alignment
  // window's DataSource3): what the older program's activation binds.
  void bindSetupWindowToAlignment();
  // The job's "G1" threshold and polarity as the fiducial camera's live settings; online the
  // camera preset with them and live.
  void presetFiducialFromJob();
  // Runs work that needs the job's feeder file alone: the program's other cursors on it let go
  // meanwhile and take it up again afterwards, also when work raises.
  void withFeederFileFree(const platform::dataset::Table& keep, const std::function<void()>& work);
  // The windows created, by class name, in creation order.
  const std::vector<std::string>& createdWindows() const { return created_; }

 private:
  void createWindows();
  void createJobEditors(std::string_view name);
  setup::FeederWindowHooks feederWindowHooks();
  std::unique_ptr<MachineContext> context_;
  std::unique_ptr<setup::FeederWindowData> feederData_;
  setup::TForm5* form5_ = nullptr;
  setup::TForm12* form12_ = nullptr;
  setup::TForm500* form500_ = nullptr;
  setup::TFormsql* formsql_ = nullptr;
  std::unique_ptr<ProgramData> data_;
  std::unique_ptr<Tform6> form6_;
  std::unique_ptr<TForm13> form13_;
  std::unique_ptr<TForm15> form15_;
  std::unique_ptr<TForm7> form7_;
  std::unique_ptr<Tfrm_conveyer> frmConveyer_;
  std::unique_ptr<Tfrm_conveyer_status> frmConveyerStatus_;
  // Held as dialogs: the calibration windows are part of some builds only.
  std::unique_ptr<QDialog> fCalTable_;
  std::unique_ptr<QDialog> fCalPlot_;
  std::unique_ptr<Tfrm_motion_config> frmMotionConfig_;
  // The retry options stay open from start-up; the pick cycle reads them through this table.
  std::unique_ptr<RetryOptionsTables> retryOptions_;
  std::unique_ptr<Tfrm_retry_options> frmRetryOptions_;
  std::unique_ptr<Tfrm_iotest> frmIotest_;
  std::unique_ptr<Tfrm_motion_test> frmMotionTest_;
  std::unique_ptr<Tfrm_about> frmAbout_;
  std::unique_ptr<TForm19> form19_;
  std::unique_ptr<TFrm_jog> frmJog_;
  std::unique_ptr<TForm11> form11_;
  std::unique_ptr<RunParts> run_;
  std::unique_ptr<setup::AlignmentSetup> alignSetup_;
  std::unique_ptr<setup::PlaceTable> placeTable_;
  std::unique_ptr<setup::TForm4> form4_;
  std::unique_ptr<setup::TForm8> form8_;
  std::unique_ptr<setup::TForm10> form10_;
  std::unique_ptr<setup::Tfrm_lead> frmLead_;
  std::unique_ptr<setup::Tfrm_inventory> frmInventory_;
  std::unique_ptr<setup::TForm1> form1_;
  std::unique_ptr<QDialog> form300_;
  bool visionWindows_ = false;
  std::unique_ptr<setup::NozzleEditor> nozzleEditor_;
  std::unique_ptr<setup::Tfrm_noz_editor> frmNozEditor_;
  std::unique_ptr<setup::Tfrm_nozzle> frmNozzle_;
  std::unique_ptr<setup::Tfrm_lsr_cal> frmLsrCal_;
  std::unique_ptr<setup::CalibrationWindowData> calibrationData_;
  std::unique_ptr<setup::TfCalibration> fCalibration_;
  std::vector<std::string> created_;
  bool finished_ = false;
};

}  // namespace machine
