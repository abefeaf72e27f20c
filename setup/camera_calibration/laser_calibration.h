#pragma once
// Calibration by laser: the fiducial camera centres itself on the calibration target lying at
// its pick point, the head picks the target where that says it lies, and the laser sensor
// measures where the target sits on the nozzle at T 0 and T 90 degrees. The nozzle's laser
// centre minus the measured centre, less the pick error, is the correction of "CAMOFF".

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/data/run_state.h"
#include "platform/hw/ui_services.h"
#include "setup/camera_calibration/cal_interface.h"

namespace setup {

// The older machine program runs the same calibration from its own window, with its own waits,
// the fiducial camera's scale and camera offset read from the settings, its own target placing
// and its own "Save". The defaults are the machine program's run.
struct LaserRunVariant {
  uint32_t passWaitMs = 100;      // before each centring pass reads the head
  bool liveVideoEachPass = true;  // the fiducial camera's live video at every pass
  bool turnToZeroFirst = true;    // the first reading at T 0, else at the T the pick left
  uint32_t waitAt90Ms = 400, waitBackAt0Ms = 100;
  bool settleAfterReturn = false;
  // The prompt to take a manually put nozzle off also when the run ends early.
  bool askRemoveOnEarlyEnd = true;
  // Called before the live video of the target search and of the return to the pick point.
  std::function<void()> saveCursorWindow;
  // The fiducial camera's pixels per inch; false ends the run (the operator told why). Empty:
  // the camera calibration's scale.
  std::function<bool(double& x, double& y)> fidScale;
  // "CAMOFF"; false ends the run (the operator told why). Empty: read with getSysXY.
  std::function<bool(double& x, double& y)> readCamOff;
  // Places the target at the run state's place point. Empty: placeTargetForLaser.
  std::function<int()> placeTarget;
  // Stores a completed run's result. Empty: saveClick.
  std::function<void()> save;
};

class CalibrationByLaser {
 public:
  CalibrationByLaser(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                     TCalInterFace& cal, CalibrationTables& tables,
                     machine::Tpp& pp = machine::ppData);

  LaserRunVariant variant;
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
  // Called whenever the status lines change during a run: the window shows them as they go.
  std::function<void()> statusChanged;

  double laserTargetX = 0, laserTargetY = 0;
  double laserDxAt0 = 0, laserDyAt90 = 0;
  // The last run went to its end (told "Calibration completed" when both readings were good,
  // else what failed); `measured`: it measured both angles.
  bool completed = false;
  bool measured = false;

  void runLaserCalibration();  // "Start"
  void saveClick();            // "Save"
  int pickTargetForLaser(double& dx, double& dy, int mode);
  int placeTargetForLaser();
  // As placeTargetForLaser, with the head shifted by (-offX, +offY) (the target's offset on the
  // nozzle as the component camera saw it); `placed` := the head read after the wait, shifted
  // back: where the target went down.
  int placeTargetForLaser(double offX, double offY, std::array<double, 2>* placed);

 private:
  // The scan's centre of channel 0; false (shown in the status bar) when there is none.
  bool laserCentre(double& centre);
  // Shows the status lines, then lets the messages through.
  void pump();
  void run(bool& manualNozzle);

  machine::MachineContext& m_;
  machine::PickPlaceCycle& cycle_;
  TCalInterFace& cal_;
  CalibrationTables& t_;
  machine::Tpp& pp_;
  bool resultSaved_ = true;
};

}  // namespace setup
