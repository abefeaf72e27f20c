#pragma once
// Calibration by laser: the fiducial camera centres itself on the calibration target lying at
// its pick point, the head picks the target where that says it lies, and the laser sensor
// measures where the target sits on the nozzle at T 0 and T 90 degrees. The nozzle's laser
// centre minus the measured centre, less the pick error, is the correction of "CAMOFF".

#include <functional>
#include <string>

#include "machine/data/run_state.h"
#include "platform/hw/ui_services.h"
#include "setup/camera_calibration/cal_interface.h"

namespace setup {

class CalibrationByLaser {
 public:
  CalibrationByLaser(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                     TCalInterFace& cal, CalibrationTables& tables,
                     machine::Tpp& pp = machine::ppData);

  // The tab's check boxes.
  bool putNozzleManually = false;
  bool moveToTargetAutomatically = true;
  bool showProcessingMessages = true;
  bool saveResultAutomatically = false;
  bool saveEnabled = false;
  std::string statusBar1 = "Laser:";
  std::string imageError = "Image Error:", pickupError = "Pickup Error:";
  // Clears the nozzle put on by hand before the run (the vacuum pulses); none: no pulses.
  std::function<void()> purgeVacuum;

  double laserTargetX = 0, laserTargetY = 0;
  double laserDxAt0 = 0, laserDyAt90 = 0;

  void runLaserCalibration();  // "Start"
  void saveClick();            // "Save"
  int pickTargetForLaser(double& dx, double& dy, int mode);
  int placeTargetForLaser();

 private:
  // The scan's centre of channel 0; false (shown in the status bar) when there is none.
  bool laserCentre(double& centre);
  void run(bool& manualNozzle);

  machine::MachineContext& m_;
  machine::PickPlaceCycle& cycle_;
  TCalInterFace& cal_;
  CalibrationTables& t_;
  machine::Tpp& pp_;
  bool resultSaved_ = true;
};

}  // namespace setup
