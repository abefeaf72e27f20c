#pragma once
// The measuring procedures behind the calibration window: picking and putting back the
// calibration target, showing it to the component camera, centring a camera on it by repeated
// measurement, the nozzle's centre of rotation, the automatic camera calibration that gives the
// camera-to-head offset ("CAMOFF") and the component camera position ("CAM2COORDS"), and the
// fine-pitch reference mark ("FPFIDUCIAL"). The machine is reached only through the calibration
// interface record; the operator through the UI services.
//
// Conventions: inches and degrees; machine position of what the fiducial camera centres =
// head position - "CAMOFF"; target centres are pixel offsets from the image centre, y up. The
// component camera looks up, so a head move in +X moves the image +x and a move in +Y moves it
// -y: its X offset enters with sign -1.

#include <array>
#include <functional>
#include <string>

#include "platform/hw/ui_services.h"
#include "setup/camera_calibration/cal_interface.h"

namespace setup {

struct TargetPickPoint {
  std::array<double, 2> commanded{};
  std::array<double, 2> readBack{};
};

class CameraCalibrationProcedures {
 public:
  CameraCalibrationProcedures(TCalInterFace& cal, CalibrationTables& tables,
                              platform::hw::UiServices& ui, machine::Tpp& pp = machine::ppData);

  // --- the window's state ---
  bool abortFlag = false;
  double calZOffset = 0;
  TargetPickPoint targetPickPoint;
  std::string caption = "Calibration ";
  std::string label2 = "0.0000", label3 = "0.0000";  // change of "CAMOFF" X and Y
  // Called after every message pump of the measuring loops (where "Abort" gets in) and at each
  // read of a settle wait: the window shows the caption and labels as they go.
  std::function<void()> pumped;
  // Where a picked target goes back (its holder), recorded before the pick moves; the program
  // installs the cycle's record (run state and installation), without it the run state only.
  std::function<void(machine::PutBackPlace, const std::string& what, double x, double y, double z,
                     double t)>
      recordPutBack;

  // --- target handling ---
  int pickTarget();
  int putBackTarget();
  void moveTargetToCompCam(std::array<double, 2>& xy);

  // --- measuring ---
  void centreFidCamOnTarget(std::array<double, 2>& p, int sign);
  void centreTargetOnCompCam(std::array<double, 2>& p, int sign);
  void findCentreOfRotation(std::array<double, 2>& p);
  void autoCalibrate();
  void measureFpFiducial();

  // --- button handlers ---
  void abortClick();                 // "Abort"
  void autoCalibrationClick();       // "Auto Calibration"
  int pickUpTargetClick();           // "Pick Up Target"
  void replaceTargetClick();         // "Replace Target" / "Replace"
  // "Move To Camera" (row "CALA") and "Move to Cam" (row "CALGRID"): the target in hand shown
  // to the component camera at the dot plate's orientation.
  void moveToCameraClick(const std::string& visionRow);
  int pickDotTargetClick();  // "Pick Target": the dot plate of row 4
  void findCentreOfRotationClick();  // "Find Center Of Rotation"
  void registerCoordinateClick();    // "Register Coordinate"
  void moveToCoordinateClick();      // "Move To Coordinate"
  // "Calibration Coordinates": item 0 the pick point (row 2), 1 the place point (row 3);
  // `camera`: "Center on:" "Camera" (the camera is centred on the target, not the nozzle).
  void saveXYClick(int item, bool camera);  // "Save X,Y"
  void saveZClick(int item);                // "Save Z"
  void moveToClick(int item, bool camera);  // "Move To"
  void saveCameraCoordinatesClick();        // "Save Camera Coordinates"
  // "Target Location" of row 4 (the dot plate); `head`: "Center On" "Head".
  void saveTargetLocationXYClick();           // "Save XY"
  void saveTargetLocationZClick();            // "Save Z"
  void moveToTargetLocationClick(bool head);  // "Move To"

  // Row R of the system FIDTYPES.DBF into the record's vision and the library's set-up.
  void presetRow(const std::string& objRef);

 private:
  // Where the target on the nozzle goes back, through recordPutBack when installed.
  void putBack(machine::PutBackPlace place, double x, double y, double z);
  void pump();
  void settleWait(double x, double y, double tolerance,
                  const std::function<void(const std::array<double, 2>&)>& show);
  // Sums `count` target centres; a sample without a target fails the measurement.
  std::array<double, 2> sampleTargets(int count, const std::function<void(int)>& before);
  // Moves onto p and measures again until the target is centred: p a head position, or with
  // `cameraPoint` a camera position (carried to the head for the move and back after).
  void centreOnTarget(std::array<double, 2>& p, int sign, bool cameraPoint);
  void camOffToRecord(double x, double y);
  // The component camera's position in force at once, in the library too.
  void storeCompCamPosition(const std::array<double, 2>& xy);
  // Travel never starts with the nozzle below the calibration's travel height.
  void liftForTravel();

  TCalInterFace& cal_;
  CalibrationTables& t_;
  platform::hw::UiServices& ui_;
  machine::Tpp& pp_;
};

}  // namespace setup
