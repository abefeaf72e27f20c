#include "setup/windows/calibration_views.h"

#include <algorithm>

#include "machine/data/settings.h"

namespace setup {

CalTableData::CalTableData(machine::CameraCalibration& cal) : cal_(cal) {
  Table1.setDatabaseName("system");
  Table1.setTableName("cameraParm.DBF");
  Table1.setIndexName("ID");
  Table1.setTag(2);
  DataSource1.setTable(&Table1);
}

void CalTableData::activate() {
  if (!Table1.active()) Table1.open();
}

void CalTableData::deactivate() {
  if (Table1.active()) deactivatedWhileOpen_ = true;
}

void CalTableData::close() {
  // The deactivation counts for this showing only: the next close decides afresh.
  const bool keepOpen = deactivatedWhileOpen_;
  deactivatedWhileOpen_ = false;
  if (!keepOpen) Table1.close();
}

void CalTableData::clearComponentValues() {
  resetCamera("CAM2PIX", cal_.compCamCal, machine::loadCompCamCal);
}

void CalTableData::clearFiducialValues() {
  resetCamera("CAMPIX", cal_.fidCamCal, machine::loadFidCamCal);
}

void CalTableData::resetCamera(const char* scaleKey, machine::camera::TcamCal& camera,
                               const ResetLoader& load) {
  activate();
  Table1.checkBrowseMode();
  machine::Tsysdata s;
  machine::readSysdata(scaleKey, s);
  // Worked on a copy: a reset refused for want of a scale leaves the camera as it was.
  machine::camera::TcamCal reset = camera;
  reset.pixPerInchX = s.X;
  reset.pixPerInchY = s.Y;
  load(Table1.cursor(), machine::camera::CalLoadMode::reset, reset);
  camera = reset;
  // The program's own calibration: the library measures with the new scale at once.
  if (&cal_ == &machine::cameraCalibration()) machine::refreshCameraBlocks();
  afterReset();
}

void CalTableData::afterReset() {
  Table1.setFiltered(false);
  // The rows were rewritten beneath the component: show them as they now are.
  Table1.refresh();
}

std::vector<CalPlotPoint> calPlotPoints(const machine::camera::LensCorrection& lens,
                                        bool corrected) {
  std::vector<CalPlotPoint> points;
  const machine::camera::DotGridInfo& info = lens.dotGridInfo();
  const int rows = std::min(info.rows, machine::camera::kMaxGridRows);
  const int cols = std::min(info.cols, machine::camera::kMaxGridCols);
  for (int v = 0; v < rows; ++v) {
    for (int u = 0; u < cols; ++u) {
      machine::camera::Point p = lens.dotGrid().at(u, v);
      if (corrected) p = lens.correctPixel(p);
      points.push_back({p.x, p.y, std::to_string(u) + " , " + std::to_string(v)});
    }
  }
  return points;
}

}  // namespace setup
