#pragma once
// "Calibration Data" `TFCalTable`: the coefficient rows of cameraParm.DBF in a grid, and the
// reset of either camera's rows to the defaults of its present scale. Shown modally by the
// calibration window. The table and the resets are CalTableData's (calibration_views.h).

#include <QDialog>

#include "setup/windows/calibration_views.h"
#include "platform/widgets/form.h"

class QPushButton;

namespace platform::widgets {
class DbGrid;
}

namespace setup {

class TFCalTable : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TFCalTable(machine::CameraCalibration& cal, QWidget* parent = nullptr);

  CalTableData& data() { return data_; }

  platform::widgets::DbGrid* DBGrid1 = nullptr;
  QPushButton* clearComponent = nullptr;  // "Clear component values and use default values"
  QPushButton* clearFiducial = nullptr;   // "Clear fiducial values and use default values"

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  CalTableData data_;
};

}  // namespace setup
