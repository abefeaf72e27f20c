#pragma once
// "Fiducial and Fine Pitch Camera Calibration" (`TForm300`): the older machine program's
// camera calibration window over its plain unit (CalibrationForm). The data-aware boxes show
// the window's own views of the target rows, the target's package and the two settings rows,
// kept on the rows the unit works on.

#include <QDialog>
#include <array>
#include <memory>
#include <vector>

#include "older_machine/calibration/calibration_form.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/widgets/form.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;

namespace older_machine {

class TForm300 : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TForm300(CalibrationForm& form, QWidget* parent = nullptr);
  ~TForm300() override;
  // The window with its unit and the pick-and-place cycle on tables of its own, owned together:
  // how the program makes it.
  static std::unique_ptr<TForm300> make(machine::MachineContext& context,
                                        QWidget* parent = nullptr);

  CalibrationForm& data() { return form_; }
  QTabWidget* PageControl1 = nullptr;
  QTabWidget* PageControl2 = nullptr;
  QPushButton* button(const QString& name) const;
  // Shows the page whose Tag is `tag`.
  void showPage(int tag);
  // The window's FIDTYPES.DBF of "system" (Table2, DataSource2), for the vision set-up window.
  platform::dataset::Table& Table2() { return fidTypes_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void formClose() override;

 private:
  QPushButton* addButton(const char* name, const QString& caption, std::function<void()> action);
  QWidget* finePitchPage();
  QWidget* fiducialPage();
  QWidget* coordinatesPage();
  QWidget* sysFiducialPage();
  QWidget* laserPage();
  QWidget* cameraPage();
  // After every handler: the labels, bars and buttons from the unit, the views on its rows.
  void refresh();
  void run(const std::function<void()>& handler);
  void lookUpPart();  // SpeedButton1

  struct Parts;
  std::unique_ptr<Parts> owned_;  // when made by make()
  CalibrationForm& form_;
  platform::dataset::Table fidTypes_{"Form300", "Table2"};
  platform::dataset::DataSource DataSource2{"DataSource2"};
  platform::dataset::Table feeders_{"Form300", "Table1"};
  platform::dataset::Table packages_{"Form300", "Packages"};
  platform::dataset::Table sysFiducial_{"Form300", "SysFiducial"};
  platform::dataset::Table fpFiducial_{"Form300", "FpFiducial"};
  platform::dataset::Table parts_{"Form300", "Parts"};
  platform::dataset::DataSource partsSource_{"PartsSource"};
  platform::dataset::DataSource DataSource1{"DataSource1"};
  platform::dataset::DataSource packageSource_{"PackageSource"};
  platform::dataset::DataSource sysFiducialSource_{"SysFiducialSource"};
  platform::dataset::DataSource fpFiducialSource_{"FpFiducialSource"};
  std::vector<QPushButton*> buttons_;
  std::array<QLabel*, 2> fpCalculated_{}, fpPixels_{}, fpDifference_{}, fpStored_{};
  std::array<QLabel*, 2> fidCalculated_{}, fidDifference_{}, fidPixels_{}, fidStored_{};
  QLabel* referenceMark_ = nullptr;
  QLabel* noTarget_ = nullptr;
  std::array<QRadioButton*, 2> point_{}, centerOn_{};
  QCheckBox *chk_move = nullptr, *chk_save = nullptr, *chk_msg = nullptr,
            *chk_picknoz_laser = nullptr;
  QCheckBox *chk_move_to_target = nullptr, *chk_move_to_fine_pitch_camera = nullptr,
            *chk_show_msg = nullptr, *chk_save_data = nullptr, *chk_place = nullptr,
            *chk_nozzle = nullptr;
  QStatusBar *StatusBar1 = nullptr, *StatusBar2 = nullptr, *StatusBar3 = nullptr,
             *StatusBar4 = nullptr, *StatusBar5 = nullptr;
  std::vector<QLabel*> panels_;  // 1, 2 x 2, 3 x 2, 4 x 2, 5 in that order
  int lastTag_ = -1;
};

}  // namespace older_machine
