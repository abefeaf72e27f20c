#pragma once
// The fiducial camera's scale, lens distortion and rotation from rows of one calibration dot:
// the head steps over the dot along X and along Y, the dot's pixel position is measured at each
// step, and cubic fits of pixels against head offsets give the camera's pixel-to-inch and
// inch-to-pixel rows, its pixels per inch ("CAMPIX") and its rotation ("CAMCORDS" T). Also the
// component camera's dot-grid calibration from the last analysis of the dot plate.
//
// The machine is reached through the calibration interface record. The measured rows are
// written as DotsX.txt and DotsY.txt into the installation's folder given at construction.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/vision_link/lens_correction.h"
#include "platform/hw/ui_services.h"
#include "setup/camera_calibration/cal_interface.h"
#include "setup/camera_calibration/camera_calibration.h"

namespace setup {

// One measured dot: its centre in pixels from the image centre (y up) and the head's offset
// from the row's start position, inches.
struct DotSample {
  double x = 0, y = 0;
  double headX = 0, headY = 0;
  bool found = false;
};

inline constexpr int kMaxDotSamples = 101;

// What "Calibrate Component" tells the operator when it stores no grid, and why.
std::string dotGridRefusedText(const std::string& why);

class DotRowCalibration {
 public:
  // Kept for the program's life: the taught position and the fits outlive the window.
  DotRowCalibration(TCalInterFace& cal, platform::hw::UiServices& ui, std::filesystem::path folder);

  std::array<double, 2> dotTargetPos{};
  std::vector<DotSample> dotTable;
  // The fits of the last complete "Calibrate Fiducial", held until "Save Results".
  machine::camera::TcalCoef pixToInchX, pixToInchY, inchToPixX, inchToPixY, line;
  bool completed = false;

  // One row of n dots (at most kMaxDotSamples) along axis 1 (X) or 2 (Y) over `span` inches,
  // written to `fileName`; false when a dot was not found.
  bool measureDotRow(int axis, int n, const std::string& fileName, double span);
  // The sums of the first n dots: cubic kinds 0 pixel x / head X, 1 pixel y / head Y, 2 head X
  // / pixel x, 3 head Y / pixel y; line kinds 0 pixel y over pixel x, 1 pixel x over pixel y.
  machine::camera::FitSums sumCubicFit(int n, int kind) const;
  machine::camera::FitSums sumLineFit(int n, int kind) const;

  void setTargetPositionClick();     // "Set Target Position"
  void moveToTargetPositionClick();  // "Move To Target Position"
  // "Calibrate Fiducial", presetting "CALDOT" through the window's procedures.
  void calibrateFiducialClick(CameraCalibrationProcedures& procedures);
  // "Save Results" into the window's settings table and cameraParm.DBF.
  void saveResultsClick(CalibrationTables& tables);
  // "Calibrate Component": the blobs of the last analysis as the component camera's dot grid;
  // false (told to the operator, FPCAM.DBF and the correction in force kept) when they make no
  // grid that gives a lens correction, or the stored grid does not load back. The component
  // camera's reference mark ("FPFIDUCIAL" of the window's settings table) is carried into the new
  // correction.
  bool calibrateComponentClick(CalibrationTables& tables);

 private:
  static void carryReferenceMark(const machine::camera::LensCorrection& previous,
                                 const machine::camera::LensCorrection& current,
                                 platform::dbase::Cursor& settings);

  TCalInterFace& cal_;
  platform::hw::UiServices& ui_;
  std::filesystem::path folder_;
};

}  // namespace setup
