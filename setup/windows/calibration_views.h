#pragma once
// What the calibration data window `TFCalTable` and the plot window `TFCalPlot` show, without
// the windows: the coefficient rows of cameraParm.DBF as a data-aware table with their reset to
// the defaults, and the component camera's dot grid as plot points, raw or lens-corrected.

#include <functional>
#include <string>
#include <vector>

#include "machine/vision_link/lens_correction.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace setup {

// `TFCalTable`'s table component (Table1, Tag 2) and data source.
class CalTableData {
 public:
  explicit CalTableData(machine::CameraCalibration& cal);

  platform::dataset::Table Table1{"TFCalTable", "Table1"};
  platform::dataset::DataSource DataSource1{"DataSource1"};

  // The window's life: activation opens the table; closing closes it, except when the window
  // was deactivated while the table was open during this showing (another window then still
  // works on it).
  void activate();
  void deactivate();
  void close();

  // "Clear component values and use default values": the component camera's scale from
  // "CAM2PIX", then its four rows reset to the defaults of that scale. Without a usable scale
  // it raises setup::CalibrationError and changes neither the rows nor the camera.
  void clearComponentValues();
  // "Clear fiducial values and use default values": the same for the fiducial camera and
  // "CAMPIX".
  void clearFiducialValues();

 private:
  using ResetLoader = std::function<std::string(
      platform::dbase::Cursor&, machine::camera::CalLoadMode, machine::camera::TcamCal&)>;
  void resetCamera(const char* scaleKey, machine::camera::TcamCal& camera, const ResetLoader& load);
  void afterReset();
  machine::CameraCalibration& cal_;
  bool deactivatedWhileOpen_ = false;
};

// One dot of the plot, at its pixel position, labelled column + " , " + row.
struct CalPlotPoint {
  double x = 0;
  double y = 0;
  std::string label;
};

// Every dot of the loaded grid, rows outer and columns inner; each after the lens correction
// when `corrected`. Nothing when no grid is loaded.
std::vector<CalPlotPoint> calPlotPoints(const machine::camera::LensCorrection& lens,
                                        bool corrected);

}  // namespace setup
