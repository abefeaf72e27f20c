#pragma once
// The calibration windows over their plain units in setup/camera_calibration: the camera
// calibration window `TfCalibration`, the nozzle location editor `Tfrm_noz_editor`, the
// automatic pocket location `Tfrm_nozzle` and the nozzles' laser calibration `Tfrm_lsr_cal`.
// Each handler runs through platform::widgets::guarded, so a move that fails reaches the
// operator's error box; the grids and edit boxes are refreshed afterwards, as the procedures
// post through cursors of their own.

#include <QDialog>
#include <functional>
#include <memory>

#include "setup/camera_calibration/calibration_window.h"
#include "setup/camera_calibration/nozzle_calibration.h"
#include "setup/camera_calibration/nozzle_editor.h"
#include "platform/widgets/form.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QLineEdit;
class QGroupBox;
class QMenuBar;

namespace platform::widgets {
class DbGrid;
class DbEdit;
class DbNavigator;
}  // namespace platform::widgets

namespace setup {

// The button of a window by its caption (nullptr when there is none).
QPushButton* findButton(const QWidget& window, const QString& caption);

class TfCalibration : public platform::widgets::Form {
  Q_OBJECT
 public:
  TfCalibration(CalibrationWindowData& data, std::function<void()> showCalTable,
                std::function<void()> showCalPlot, QWidget* parent = nullptr);
  ~TfCalibration() override;

  CalibrationWindowData& data() { return data_; }
  QPushButton* button(const QString& caption) const { return findButton(*this, caption); }
  QTabWidget* PageControl1 = nullptr;
  QLabel* Label2 = nullptr;                    // change of "CAMOFF" X
  QLabel* Label3 = nullptr;                    // and Y
  QRadioButton* pickPoint = nullptr;           // "Calibration": item 0
  QRadioButton* placePoint = nullptr;          // item 1
  QRadioButton* centerOnCamera = nullptr;      // "Center on:" of the coordinates page
  QRadioButton* targetCenterOnHead = nullptr;  // "Center On" of the target location
  QRadioButton* fiducialCamera = nullptr;      // "Select Camera"
  QRadioButton* componentCamera = nullptr;
  QCheckBox* chk_picknoz_laser = nullptr;
  QCheckBox* chk_move = nullptr;
  QCheckBox* chk_msg = nullptr;
  QCheckBox* chk_save = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QStatusBar* StatusBar2 = nullptr;

  // The page's Tag (0 to 5) by its index.
  int pageTag(int index) const;
  // Shows what the procedures left: labels, status bars, the tables' rows.
  void showResults();
  // The caption, labels and status bars alone: shown as the procedures go too.
  void showStatus();

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void formClose() override;

 private:
  QWidget* autoPage();
  QWidget* coordinatesPage();
  QWidget* targetPage();
  QWidget* pixelPage();
  QWidget* sysFiducialPage();
  QWidget* laserPage();
  // A button whose handler runs guarded and is followed by showResults.
  QPushButton* action(const QString& caption, std::function<void()> run);
  void readLaserChecks();

  CalibrationWindowData& data_;
  std::function<void()> showCalTable_, showCalPlot_;
  bool opened_ = false;
  QPushButton* saveLaser_ = nullptr;
};

class Tfrm_lsr_cal;
class Tfrm_nozzle;

class Tfrm_noz_editor : public platform::widgets::Form {
  Q_OBJECT
 public:
  Tfrm_noz_editor(NozzleEditor& data, std::function<void()> showJog, std::function<void()> closeJog,
                  std::function<void()> showAutoLocate, std::function<void()> showLaserCalibration,
                  QWidget* parent = nullptr);

  NozzleEditor& data() { return data_; }
  QPushButton* button(const QString& caption) const { return findButton(*this, caption); }
  platform::widgets::DbGrid* DBGrid1 = nullptr;
  QPushButton* BitBtn3 = nullptr;  // "Get Nozzle" / "Put Nozzle NN"
  QCheckBox* chk_manual = nullptr;
  QRadioButton* centerOnCamera = nullptr;
  QRadioButton* centerOnHead = nullptr;

  // FormActivate: the manual buttons and the test button's caption.
  void formActivate();

 protected:
  void showEvent(QShowEvent* e) override;
  void formClose() override;

 private:
  QPushButton* action(const QString& caption, std::function<void()> run);
  NozzleEditor& data_;
  std::function<void()> closeJog_;
  std::vector<QPushButton*> manual_;
};

class Tfrm_nozzle : public platform::widgets::Form {
  Q_OBJECT
 public:
  Tfrm_nozzle(NozzleEditor& editor, machine::MachineContext& machine, std::function<void()> showJog,
              QWidget* parent = nullptr);

  NozzleLocator& data() { return locator_; }
  QPushButton* button(const QString& caption) const { return findButton(*this, caption); }
  QTableWidget* StringGrid1 = nullptr;
  QCheckBox* chk_vision = nullptr;
  void showGrid();

 protected:
  void formClose() override;

 private:
  NozzleEditor& editor_;
  NozzleLocator locator_;
};

class Tfrm_lsr_cal : public platform::widgets::Form {
  Q_OBJECT
 public:
  Tfrm_lsr_cal(NozzleEditor& editor, machine::MachineContext& machine,
               machine::PickPlaceCycle& cycle, std::function<void()> showJog,
               std::function<void()> afterClose, QWidget* parent = nullptr);

  NozzleLaserCalibration& data() { return lsr_; }
  QPushButton* button(const QString& caption) const { return findButton(*this, caption); }
  platform::widgets::DbGrid* DBGrid1 = nullptr;
  QCheckBox* chk_manual = nullptr;
  QLineEdit* txt_center = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QStatusBar* StatusBar2 = nullptr;
  QPushButton* btn_get_nozzle = nullptr;

  void formActivate();
  void showResults();

 protected:
  void showEvent(QShowEvent* e) override;
  void formClose() override;

 private:
  QPushButton* action(const QString& caption, std::function<void()> run);
  NozzleEditor& editor_;
  NozzleLaserCalibration lsr_;
  std::function<void()> afterClose_;
  std::vector<QPushButton*> manual_;
};

}  // namespace setup
