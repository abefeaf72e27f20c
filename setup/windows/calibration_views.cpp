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
  if (!deactivatedWhileOpen_) Table1.close();
}

void CalTableData::clearComponentValues() {
  activate();
  Table1.checkBrowseMode();
  machine::Tsysdata s;
  machine::readSysdata("CAM2PIX", s);
  cal_.compCamCal.pixPerInchX = s.X;
  cal_.compCamCal.pixPerInchY = s.Y;
  machine::loadCompCamCal(Table1.cursor(), CalLoadMode::reset, cal_.compCamCal);
  afterReset();
}

void CalTableData::clearFiducialValues() {
  activate();
  Table1.checkBrowseMode();
  machine::Tsysdata s;
  machine::readSysdata("CAMPIX", s);
  cal_.fidCamCal.pixPerInchX = s.X;
  cal_.fidCamCal.pixPerInchY = s.Y;
  machine::loadFidCamCal(Table1.cursor(), CalLoadMode::reset, cal_.fidCamCal);
  afterReset();
}

void CalTableData::afterReset() {
  Table1.setFiltered(false);
  // The rows were rewritten beneath the component: show them as they now are.
  Table1.refresh();
}

std::vector<CalPlotPoint> calPlotPoints(const LensCorrection& lens, bool corrected) {
  std::vector<CalPlotPoint> points;
  const DotGridInfo& info = lens.dotGridInfo();
  const int rows = std::min(info.rows, kMaxGridRows);
  const int cols = std::min(info.cols, kMaxGridCols);
  for (int v = 0; v < rows; ++v) {
    for (int u = 0; u < cols; ++u) {
      Point p = lens.dotGrid().at(u, v);
      if (corrected) p = lens.correctPixel(p);
      points.push_back({p.x, p.y, std::to_string(u) + " , " + std::to_string(v)});
    }
  }
  return points;
}

}  // namespace setup
