#pragma once
// `TvpForm`, the vision library's set-up window "Fiducial Camera Setup", and the image control
// it draws its picture on. What the controls do lives in TvpFormData (vp_form_data.h); this
// class lays the controls out under the names the machine program looks up (PageControl1,
// TabSheet1..3, RadioGroup1, RadioGroup2, DataSource1) and routes their events.

#include <QDialog>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "vision/vp_form_data.h"
#include "platform/widgets/form.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QRubberBand;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace platform::widgets {
class DbEdit;
class DbGrid;
class DbNavigator;
class DbText;
}  // namespace platform::widgets

namespace vision {

// The 640 x 480 picture with its drawings, shown through the zoom rectangle; a click picks, a
// drag with the left button zooms.
class VpImage : public QWidget {
  Q_OBJECT
 public:
  explicit VpImage(TvpFormData& data, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {kImageWidth, kImageHeight}; }
  void endRubberBand();
  std::function<void(int x, int y, bool shift)> clicked;
  std::function<void(QPoint from, QPoint to)> zoomed;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TvpFormData& data_;
  QRubberBand* band_ = nullptr;
  QPoint anchor_;
  bool dragging_ = false;
};

class TvpForm : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TvpForm(TvpFormData& data, QWidget* parent = nullptr);
  ~TvpForm() override;

  TvpFormData& data() { return data_; }
  // VPShowModal without the modal loop: caption, page (1 to 3; others keep the page) and which
  // pages are shown with their tabs.
  void prepareShow(const std::string& caption, int page, bool showRef, bool showSetup,
                   bool showCapture);
  // The window's texts and controls from its data part.
  void refresh();
  // The menu commands ask here for their files; a QFileDialog unless replaced.
  FileChooser chooseFile;

  VpImage* Image1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QSlider* TrackBar1 = nullptr;
  platform::widgets::DbEdit* DBEdit3 = nullptr;
  QPushButton* BitBtn3 = nullptr;   // "Clear"
  QPushButton* BitBtn11 = nullptr;  // jog panel
  QPushButton* BitBtn9 = nullptr;   // "Live Video"
  QPushButton* LiveVideoBtn = nullptr;
  QPushButton* BitBtn6 = nullptr;  // "1:1"
  QToolButton* up = nullptr;
  QToolButton* Down = nullptr;
  QToolButton* Left = nullptr;
  QToolButton* Right = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // shrink
  QToolButton* SpeedButton2 = nullptr;  // grow
  QToolButton* SpeedButton3 = nullptr;  // "Size" / "Move"
  QSpinBox* UpDown1 = nullptr;          // with its box Edit1
  QGroupBox* RadioGroup1 = nullptr;
  QGroupBox* RadioGroup2 = nullptr;
  QGroupBox* RadioGroup3 = nullptr;
  QButtonGroup* polarityButtons = nullptr;
  QButtonGroup* cameraButtons = nullptr;
  QButtonGroup* videoButtons = nullptr;
  platform::widgets::DbText* DBText1 = nullptr;
  platform::widgets::DbEdit* DBEdit1 = nullptr;
  platform::widgets::DbEdit* DBEdit2 = nullptr;
  platform::widgets::DbNavigator* DBNavigator1 = nullptr;
  platform::widgets::DbGrid* DBGrid1 = nullptr;
  QPushButton* BitBtn5 = nullptr;  // "Make Reference"
  QPushButton* BitBtn4 = nullptr;  // "Analyze Image"
  QLabel* xcLabel = nullptr;
  QLabel* ycLabel = nullptr;
  QLabel* areaLabel = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* statusLabel = nullptr;
  platform::widgets::DbEdit* DBEdit5 = nullptr;
  platform::widgets::DbNavigator* DBNavigator2 = nullptr;
  QPushButton* BAnalyze = nullptr;
  QPushButton* BitBtn12 = nullptr;  // "Memory Analyze"
  QPushButton* BitBtn2 = nullptr;   // "Draw to Video Monitor"
  QPushButton* BitBtn1 = nullptr;   // "Display Memory"
  QRadioButton* RadioButton1 = nullptr;  // "0"
  QRadioButton* RadioButton2 = nullptr;  // "90"
  QToolButton* SpeedButton4 = nullptr;   // "Test Mode Analyze"

  // The older variant's controls; nullptr in the library's own window.
  QMenu* PopupMenu1 = nullptr;
  QAction* debugCaptureOn = nullptr;
  QAction* debugCaptureOff = nullptr;
  QPushButton* GetReferenceBtn = nullptr;  // "Get Reference"
  QPushButton* VerifyBtn = nullptr;        // "Verify"
  QLineEdit* FidLookUp = nullptr;          // fiducial name look-up
  QPushButton* TestAnalyzeBtn = nullptr;   // "Test Analyze"
  QGroupBox* ComponentAngle = nullptr;     // "Component  Angle": 0, 90, 180, 270
  QButtonGroup* componentAngleButtons = nullptr;
  QPushButton* CenterCursorBtn = nullptr;  // "Center Cursor"

  // Activation as the window system reports it; also callable directly.
  void activated();

 protected:
  bool event(QEvent* e) override;
  void formClose() override;

 private:
  QWidget* buildReferencePage();
  QWidget* buildSetupPage();
  QWidget* buildCapturePage();
  void buildMenu();
  void buildPopupMenu();
  void bindOlderControls();
  void bindControls();
  void closing();

  TvpFormData& data_;
  int stepBoxBefore_ = 10;
  bool closing_ = false;
};

}  // namespace vision
