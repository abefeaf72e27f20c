#pragma once
// The older machine program's camera calibration window (TForm300) without its widgets: the
// fine-pitch (component) camera's position and scale, the fiducial camera's offset and scale,
// the calibration target's rows, the system fiducial, and the two automatic runs (by laser and
// by camera). The operator moves a round calibration target step by step with the page buttons;
// the scales come from the area of its image.
//
// The window calls the program's own routines (moves, outputs, the run's pick cycle, the vision
// code linked into the program) and the operator through the UI services. Conventions as in the
// calibration procedures: inches and degrees; what the fiducial camera centres lies at the head
// position minus "CAMOFF"; target centres are pixel offsets from the image centre, y up; the
// component camera looks up, so its x offset enters with sign -1.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/data/run_state.h"
#include "machine/run/pick_place.h"
#include "setup/camera_calibration/cal_interface.h"
#include "setup/camera_calibration/laser_calibration.h"

namespace machine {
class MachineContext;
}

namespace older_machine {

// The window's working values; inches unless said.
struct CalValues {
  double targetX = 0, targetY = 0;  // head with the fiducial camera centred on the target
  double fpCamX = 0, fpCamY = 0;    // head at the fine-pitch camera's centre
  double targetPlaceZ = 0;
  double fidErrX = 0, fidErrY = 0;        // target from the fiducial camera's centre
  double fpErrX = 0, fpErrY = 0;          // picked target from the fine-pitch camera's centre
  double storedCamX = 0, storedCamY = 0;  // "CAM2COORDS" as read
  double storedOffX = 0, storedOffY = 0;  // "CAMOFF" as read
  double fidPpiX = 0, fidPpiY = 0, fpPpiX = 0, fpPpiY = 0;
  double smallRadius = -1, largeRadius = -1;
  double placedX = 0, placedY = 0;  // where the target went down
  double calcOffX = 0, calcOffY = 0;
  // What this window has measured or done since the program started: a save writes only these.
  bool fpMeasured = false;   // "Find Center Of Camera" on the fine-pitch page
  bool fidMeasured = false;  // "Find Center Of Camera" on the fiducial page
  bool targetPlaced = false;
};

// The results the two runs share.
struct RunResults {
  double centredX = 0, centredY = 0;
  double calResultDx = 0, calResultDy = 0;
  double fpCentreX = 0, fpCentreY = 0;
  double fpMarkX = 0, fpMarkY = 0;
  // A result not yet applied to "CAMOFF"; the camera run's camera values.
  bool pending = false;
  bool cameraValues = false;
};

// Tags of PageControl1 and of the inner PageControl2.
inline constexpr int kFinePitchPage = 0, kFiducialPage = 1, kCoordinatesPage = 3,
                     kSysFiducialPage = 4, kByLaserPage = 5, kByCameraPage = 6;
inline constexpr int kCameraCenterPage = 1, kReferenceMarkPage = 2;

// Messages of the window's own checks.
inline constexpr const char* kCalibrationCaption = "Calibration";
inline constexpr const char* kNoTargetFound = "No Target found!";
inline constexpr const char* kCameraOffsetNotFound = "Camera Offset Not Found";
inline constexpr const char* kNoTargetDiameter = "No Target Diameter";
inline constexpr const char* kNoCameraScale = "Camera Scale Not Found";
inline constexpr const char* kPlaceTargetFirst = "Place Calibration Target first";
inline constexpr const char* kNothingMeasured = "No Measurement to Save";
// Measuring or putting down the target with nothing on the nozzle; each box goes on to say what
// was not done and what to do again.
inline constexpr const char* kNoTargetOnNozzle = "No calibration target on the nozzle";
// Added to the box that asks for the target on its pick point, on the simulated machine.
inline constexpr const char* kSimulatedLaysTargetBack =
    "\nOn the simulated machine OK lays it there.";
// How far a measured scale may lie from the stored one before it is taken for something other
// than the target (the bare nozzle, a wrong diameter): a lens does not change by a quarter.
inline constexpr double kScaleTolerance = 0.25;

class CalibrationForm {
 public:
  // `mainTables`: the main window's part and package tables and the System Settings window's
  // settings table, as the run's cycle reads them.
  CalibrationForm(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                  machine::RunTables mainTables, machine::Tpp& pp = machine::ppData);
  ~CalibrationForm();

  // --- what the window shows ---
  int page = kFinePitchPage;
  int innerPage = kCameraCenterPage;
  CalValues cal;
  RunResults results;
  // Fine-pitch page: "Caculated Coordinates", "Pixels/inch", "Difference", "Stored Coordinates".
  std::array<std::string, 2> fpCalculated{}, fpPixels{}, fpDifference{}, fpStored{};
  // Fiducial page: "Caculated Offset", "Difference", "Pixels/inch", "Stored Offset".
  std::array<std::string, 2> fidCalculated{}, fidDifference{}, fidPixels{}, fidStored{};
  std::string targetDiameterText;  // the fiducial page's "Target Diameter" box when not bound
  std::string referenceMarkText;   // what "Register Coordinate" says on the reference-mark page
  // "Calibration Coordinates": RadioGroup6 (0 "Pick Point", 1 "Place Point"), "Center on:".
  int calibrationPoint = 0;
  bool centerOnCamera = false;

  // "Calibration by Laser".
  bool chk_move = true, chk_save = false, chk_msg = true, chk_picknoz_laser = false;
  bool btn_start_laser_enabled = true, btn_save_laser_enabled = false;
  bool laserBarsVisible = true;
  // "Calibration by Camera".
  bool chk_move_to_target = true, chk_move_to_fine_pitch_camera = true, chk_show_msg = true,
       chk_save_data = false, chk_place = true, chk_nozzle = false;
  bool btn_start_camera_enabled = true, btn_save_enabled = false;
  bool cameraBarsVisible = true;
  std::array<std::string, 2> StatusBar3{"At 0:", "At 180:"};
  std::array<std::string, 2> StatusBar4{"Image Error:", "Pickup Error:"};
  std::string StatusBar5 = "Fine Pitch Camer Center:";
  // The laser page's bars live in the laser run.
  const std::string& StatusBar1() const { return laser_->statusBar1; }
  std::array<std::string, 2> StatusBar2() const {
    return {laser_->imageError, laser_->pickupError};
  }

  // --- the window's hooks ---
  std::function<void()> showJogWindow;  // the jog window, beside this one
  std::function<void()> closeJogWindow;
  // The vision set-up window on this window's FIDTYPES.DBF at row `row`, modal.
  std::function<void(const std::string& caption, const std::string& row)> showVisionSetup;
  // Binds the vision set-up window to this window's FIDTYPES.DBF (true) or back to the
  // alignment window's fiducial rows (false).
  std::function<void(bool own)> bindVisionSetup;
  // Called after every message pump of the runs (the window repaints its bars).
  std::function<void()> pumped;

  // --- handlers ---
  void FormActivate();
  // Every activation of the window, also when it comes back from another one: the vision set-up
  // window on this window's rows.
  void activated();
  void FormDeactivate();
  void FormClose();
  void PageControl1Change(int tag);
  void PageControl2Change(int tag);
  void BitBtn8Click();   // "Pick Calibration Target"
  void BitBtn16Click();  // fine-pitch "Move To Camera"
  void BitBtn17Click();  // fine-pitch "Find Center Of Camera"
  void BitBtn1Click();   // "Retrieve Camera Coordinates"
  void BitBtn12Click();  // "Put Away Nozzle" (also BitBtn5)
  void BitBtn4Click();   // "Save Fine Pitch Measurements"
  void BitBtn21Click();  // reference mark "Register Coordinate"
  void BitBtn23Click();  // reference mark "Vision Processor"
  void BitBtn11Click();  // "Place Calibration Target"
  void BitBtn3Click();   // fiducial "Move To Camera"
  void BitBtn2Click();   // fiducial "Find Center Of Camera"
  void BitBtn14Click();  // "Save Fiducial Measurements"
  void RadioGroup6Click();
  void TabSheet4Enter();
  void BitBtn9Click();   // "Save X,Y"
  void BitBtn7Click();   // "Save Z"
  void BitBtn10Click();  // "Move To"
  // SpeedButton1: after the look-up dialog's OK on part `sku`.
  void SpeedButton1Click(const std::string& sku);
  void BitBtn6Click();   // system fiducial "Register Coordinate"
  void BitBtn15Click();  // "Move To Coordinate"
  void BitBtn20Click();  // "Vision Processor"
  void jogClick();
  void LiveVideoClick();
  void chk_msgClick();
  void chk_show_msgClick();
  void btn_start_laserClick();
  void btn_save_laserClick();
  void btn_start_cameraClick();
  void btn_saveClick();

  // --- routines of the unit ---
  int placeCalTarget();
  void retrieveCamCoords();
  void loadSmallTargetRadius();
  void loadLargeTargetRadius();
  void setupFiducialPage();
  void setupFinePitchPage();
  // 0, or 1 with "Camera Offset Not Found" told when the key is missing.
  int readCamOff(double& x, double& y);
  bool measureFpMark();
  bool getTargetNozzleType(std::string& nozzle);
  void runLaserCalibration();
  void runCameraCalibration();

  // The window's tables: FEEDER2.DBF (Table1), FIDTYPES.DBF (Table2) of "system".
  platform::dbase::Cursor& Table1() { return tables_.feeders(); }
  platform::dbase::Cursor& Table2() { return tables_.fidTypes(); }
  platform::dbase::Cursor& settings() { return *main_.settings; }
  const machine::Tpp& runState() const { return pp_; }

 private:
  // The record the laser run moves through, filled from the machine as it is now.
  void refillCalRecord();
  // The vision set-up window on this window's rows, modally, kept bound to them while shown.
  void showOwnVisionSetup(const std::string& caption, const std::string& row);
  bool showingVisionSetup_ = false;
  void presetRow(const std::string& row);
  void loadCursorWindow();
  void saveCursorWindow();
  void liveVideo();  // on the selected camera
  void selectCamera(int camera);
  void pump();
  static std::string fixed4(double v);  // "%.4f", never "-0.0000"
  void ensureSetting(const std::string& id);
  void showStored(double x, double y, std::array<std::string, 2>& labels);
  double loadTargetRadius(const char* column);
  // Target centre and area of `row` after the preset; false (told) when the area is below
  // 5000 pixels.
  bool searchTarget(const std::string& row, double& x, double& y);
  // After `waitMs`, the head position into `at` (when given) and the target's offset from the
  // image centre in inches at the camera's pixels per inch; false (told) without a target.
  bool lookAtTarget(const std::string& row, uint32_t waitMs, double scaleX, double scaleY,
                    std::array<double, 2>* at, double& dx, double& dy);
  // Five looks, each but the last followed by a move of the head by what it saw (X times
  // `xSign`: the component camera looks up); `h` and (dx, dy) as the last look left them,
  // `looked` called after each look. False (told) when a look found no target.
  bool centreInPasses(const std::string& row, uint32_t waitMs, double scaleX, double scaleY,
                      int xSign, std::array<double, 2>& h, double& dx, double& dy,
                      const std::function<void()>& looked);
  // Pixels per inch of "CAMPIX" or "CAM2PIX"; false (told) when missing or zero.
  bool cameraScale(const std::string& id, double& x, double& y);
  // Vacuum 1 on and, where the nozzle senses it, something on it.
  bool targetOnNozzle();
  // Sums over samples of the target: its centre x, y, its area and its spreads along x and y.
  struct TargetSums {
    double x = 0, y = 0, area = 0, xx = 0, yy = 0;
  };
  // `count` samples of the target; false (told) when one has no target.
  bool sampleTarget(int count, const std::function<void(int)>& before, TargetSums& sum);
  // The camera's pixels per inch in X and Y from `count` samples of a round target of `radius`:
  // the area gives their product, the spreads their ratio. False (told, nothing changed) when
  // they lie far from what "CAMPIX" or "CAM2PIX" (`key`) holds: what was measured is not the
  // target.
  bool scaleOfTarget(const TargetSums& sum, int count, double radius, const std::string& key,
                     double& ppiX, double& ppiY);
  bool findFeederRow(int id);
  // The target's row, current in Table1: its Z and part number into the run state, and a full
  // count with a clear status, so that picking the target never finds its feeder empty.
  void takeTargetRow();
  void saveCalResult(bool cameraValues);
  void runCamera(bool& manualNozzle);

  machine::MachineContext& m_;
  machine::PickPlaceCycle& cycle_;
  machine::RunTables main_;
  machine::Tpp& pp_;
  setup::CalibrationTables tables_;
  setup::TCalInterFace calRecord_;
  std::unique_ptr<setup::CalibrationByLaser> laser_;
};

}  // namespace older_machine
