#pragma once
// What the calibration window holds beside its controls: its tables (the calibration targets of
// the system feeder table with their packages, the settings, the dot plate's row), the opening
// and closing around them, the page changes, the vision set-up of the calibration rows, and the
// procedures its buttons run. The main window's "Find Nozzle Center of Rotation" runs through
// here too, with the window closed.

#include <functional>
#include <memory>
#include <string>

#include "machine/data/run_state.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "setup/camera_calibration/cal_interface.h"
#include "setup/camera_calibration/camera_calibration.h"
#include "setup/camera_calibration/dot_calibration.h"
#include "setup/camera_calibration/laser_calibration.h"

namespace machine {
class MachineContext;
class PickPlaceCycle;
}  // namespace machine

namespace setup {

class CalibrationWindowData {
 public:
  CalibrationWindowData(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                        machine::Tpp& pp = machine::ppData);
  ~CalibrationWindowData();

  // The window's data-aware tables, all of "system".
  platform::dataset::Table Table1{"fCalibration", "Table1"};  // FEEDER2.DBF, IDFEED
  platform::dataset::Table Table2{"fCalibration", "Table2"};  // CMPLIB.DBF, detail on SKU_NBR
  platform::dataset::Table Table6{"fCalibration", "Table6"};  // Sysset.dbf, ID
  platform::dataset::Table Table7{"fCalibration", "Table7"};  // FEEDER2, row 4 only
  platform::dataset::DataSource DataSource1{"DataSource1"};
  platform::dataset::DataSource DataSource2{"DataSource2"};
  platform::dataset::DataSource DataSource3{"DataSource3"};
  platform::dataset::DataSource DataSource4{"DataSource4"};

  // Installed by the program: the vacuum pulses before a nozzle put on by hand.
  std::function<void()> purgeVacuum;

  int selectCamera = 1;       // "Select Camera": 0 fiducial, 1 component
  int calibrationChoice = 0;  // "Calibration": 0 pick point, 1 place point

  // Opening (tables and the "CALB" preset once per opening), deactivation (another window over
  // it), closing.
  void activate(int pageTag);
  void deactivate(bool stillActive);
  void close();
  bool tablesOpen() const { return procedures_ != nullptr; }

  void pageChanged(int tag);
  void chooseCalibration(int item);  // "Calibration" radio group
  void chooseCamera(int item);       // "Select Camera": live video of that camera
  // "Vision Processor" of "Target Functions" and of the component camera panel.
  void visionProcessor();
  void gridVisionProcessor();

  CameraCalibrationProcedures& procedures();
  CalibrationByLaser& laser();
  DotRowCalibration& dots() { return dots_; }
  // The dot buttons of "Pix/Inch Cal" and of the component camera on the window's tables and
  // procedures.
  void calibrateFiducial();
  void saveResults();
  void calibrateComponent();  // "Calibrate Component"
  CalibrationTables& tables();
  // The window's tables show what the procedures posted through their own cursors.
  void refreshViews();

  // The main window's "Find Nozzle Center of Rotation", also with the window closed: nozzle
  // "10" fetched, the centre of rotation found, and whatever happens the head up, the nozzle
  // put away, the head parked and the required nozzle as it was.
  void findNozzleCentreOfRotation();

 private:
  void openTables();
  void closeTables();
  void ensureTargetRow(int id);
  void showSetup(const std::string& row, int camera);

  machine::MachineContext& m_;
  machine::PickPlaceCycle& cycle_;
  machine::Tpp& pp_;
  bool keepOpen_ = false;
  std::unique_ptr<CalibrationTables> tables_;
  std::unique_ptr<CameraCalibrationProcedures> procedures_;
  std::unique_ptr<CalibrationByLaser> laser_;
  DotRowCalibration dots_;
};

}  // namespace setup
