/*
 * Builds four Qt dialogs for calibration and nozzle location, and connects their widgets to data
 * objects that do the work. The windows hold layout and choices; results, captions and status
 * texts live in the data objects and are copied into the widgets. Most button clicks run an
 * operation inside guarded and then redraw, and two of the windows also set hooks so that a long
 * run can update its status texts before the click returns. Showing a window activates or opens
 * its data. The nozzle windows share the table cursor of a NozzleEditor with the component that
 * displays it, so pending edits are settled before some operations and the table is refreshed
 * after them.
 */
#include "setup/windows/calibration_windows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "machine/run/vision_link.h"
#include "machine/vision_link/select_vp_object.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"

namespace setup {

using platform::widgets::DbEdit;
using platform::widgets::DbGrid;
using platform::widgets::DbNavigator;
using platform::widgets::guarded;
using platform::widgets::NavButton;

// Searches the whole child tree, not just direct children, and compares the caption exactly, case
// included. Captions are not unique: the calibration window has two buttons "Move To" and two
// "Vision Processor", and the first one in Qt's child order is returned. The result is null when
// no caption matches.
QPushButton* findButton(const QWidget& window, const QString& caption) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

namespace {

QPushButton* plainButton(const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  // In a QDialog push buttons are auto-default unless told otherwise, so Enter in an edit field
  // could press one of them. Here that could start a machine operation, hence the explicit false.
  b->setAutoDefault(false);
  return b;
}

// The parent owns the edit, so callers keep the pointer only if they rebind it later, as
// coordinatesPage does with the diameter field.
DbEdit* fieldEdit(platform::dataset::DataSource* source, const char* field, QWidget* parent) {
  auto* e = new DbEdit(parent);
  e->setDataSource(source);
  e->setDataField(field);
  return e;
}

// Two radio buttons in a titled group, the first checked.
std::pair<QRadioButton*, QRadioButton*> radioPair(const QString& title, const QString& first,
                                                  const QString& second, QWidget* parent,
                                                  QLayout* into) {
  // Radio buttons exclude each other among siblings of one parent. A group box for each pair keeps
  // several pairs on the same page independent.
  auto* box = new QGroupBox(title, parent);
  auto* row = new QHBoxLayout(box);
  auto* a = new QRadioButton(first, box);
  auto* b = new QRadioButton(second, box);
  // Set before the caller can connect to toggled, so this starting choice reaches no handler.
  a->setChecked(true);
  row->addWidget(a);
  row->addWidget(b);
  into->addWidget(box);
  return {a, b};
}

}  // namespace

// --- TfCalibration ---------------------------------------------------------------------------

namespace {
// The pages in their order with their Tags.
constexpr int kPageTags[] = {1, 2, 3, 5, 3, 0};
}  // namespace

// The data object is used, not owned, by the window. The two show functions may be empty and are
// tested before each call. The pages are created first because the signal handlers and hooks
// connected afterwards write to widgets that the page builders make.
TfCalibration::TfCalibration(CalibrationWindowData& data, std::function<void()> showCalTable,
                             std::function<void()> showCalPlot, QWidget* parent)
    : Form(parent),
      data_(data),
      showCalTable_(std::move(showCalTable)),
      showCalPlot_(std::move(showCalPlot)) {
  setObjectName("fCalibration");
  setWindowTitle("Calibration ");
  auto* page = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  // The order of these addTab calls must match kPageTags, because pageTag looks the tag up by tab
  // index. Inserting or moving a page means changing both.
  PageControl1->addTab(autoPage(), "Auto Camera Calibration");
  PageControl1->addTab(coordinatesPage(), "Calibration Coordinates");
  PageControl1->addTab(targetPage(), "Target Functions");
  PageControl1->addTab(pixelPage(), "Pix/Inch Cal");
  PageControl1->addTab(sysFiducialPage(), "Sys Fiducial");
  PageControl1->addTab(laserPage(), "Calibration by laser");
  page->addWidget(PageControl1);
  // Connected only after all pages exist: adding the first tab already changes the current index,
  // and the handler would run while saveLaser_ and the status bars were not yet built.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    guarded([&] { data_.pageChanged(pageTag(index)); });
    showResults();
  });

  auto* bottom = new QHBoxLayout;
  auto [fid, comp] = radioPair("Select Camera", "Fiducial", "Component", this, bottom);
  fiducialCamera = fid;
  componentCamera = comp;
  // radioPair has checked Fiducial; the window starts on Component instead. As toggled is not
  // connected yet, chooseCamera is not called here, and showEvent hands the choice to the data
  // object.
  componentCamera->setChecked(true);
  // One connection serves both buttons. Choosing Component unchecks Fiducial, so toggled arrives
  // with false and selects camera 1; choosing Fiducial arrives with true and selects camera 0.
  connect(fiducialCamera, &QRadioButton::toggled, this,
          [this](bool on) { guarded([&] { data_.chooseCamera(on ? 0 : 1); }); });
  bottom->addStretch();
  QPushButton* jog = plainButton("Jog", this);
  jog->setToolTip("Get Jog Panel");
  connect(jog, &QPushButton::clicked, this, [] {
    guarded([] {
      // jogForm is looked up at the click, not when the window is built, so it may be set later;
      // while it is empty the button does nothing.
      if (getCalInterFace().jogForm) getCalInterFace().jogForm();
    });
  });
  bottom->addWidget(jog);
  page->addLayout(bottom);
  resize(920, 540);
  // A calibration runs for minutes: its caption and status bars follow it as it goes.
  data_.procedures().pumped = [this] { showStatus(); };
  data_.laser().statusChanged = [this] { showStatus(); };
}

// Both hooks capture this window. They are cleared so that a run reporting progress after the
// window is gone does not call into a destroyed object.
TfCalibration::~TfCalibration() {
  data_.procedures().pumped = nullptr;
  data_.laser().statusChanged = nullptr;
}

// Turns a tab index into the page's tag. Index 3 gives 5, while indexes 2 and 4 both give 3, so a
// tag does not identify one page. An index outside the array, such as the -1 of a tab widget
// without a current page, gives -1.
int TfCalibration::pageTag(int index) const {
  if (index < 0 || index >= int(std::size(kPageTags))) return -1;
  return kPageTags[index];
}

// Makes a button whose click runs the operation under guarded and then calls showResults, so page
// builders need no refresh code of their own. The handler does not return until run does; until
// then only the pumped and statusChanged hooks update the window. The button starts as a child of
// the window and moves to its page when added to a layout there.
QPushButton* TfCalibration::action(const QString& caption, std::function<void()> run) {
  QPushButton* b = plainButton(caption, this);
  connect(b, &QPushButton::clicked, this, [this, run = std::move(run)] {
    guarded(run);
    showResults();
  });
  return b;
}

QWidget* TfCalibration::autoPage() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->addWidget(action("Auto Calibration", [this] { data_.procedures().autoCalibrationClick(); }),
                  0, 0);
  grid->addWidget(action("Abort", [this] { data_.procedures().abortClick(); }), 1, 0);
  auto* offsets = new QGroupBox("Camera offset change", w);
  auto* og = new QGridLayout(offsets);
  og->addWidget(new QLabel("dx"), 0, 1);
  og->addWidget(new QLabel("dy"), 0, 2);
  og->addWidget(new QLabel("Head 1"), 1, 0);
  // The zeros are only a starting text: showStatus overwrites both labels with label2 and label3
  // of the procedures.
  Label2 = new QLabel("0.0000");
  Label3 = new QLabel("0.0000");
  og->addWidget(Label2, 1, 1);
  og->addWidget(Label3, 1, 2);
  grid->addWidget(offsets, 0, 1, 2, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(2, 1);
  return w;
}

QWidget* TfCalibration::coordinatesPage() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  auto* choices = new QHBoxLayout;
  auto [pick, place] =
      radioPair("Calibration", "Pick Point   (Small Dia)", "Place Point (Large Dia)", w, choices);
  pickPoint = pick;
  placePoint = place;
  auto [camera, head] = radioPair("Center on:", "Camera", "Head", w, choices);
  // Only the Camera button is kept, since the pair is exclusive and an unchecked Camera means
  // Head.
  centerOnCamera = camera;
  (void)head;
  column->addLayout(choices);
  auto* diameter = fieldEdit(&data_.DataSource2, "PKG_WIDTH", w);
  // Switches the calibration item and the diameter's field together: Pick is item 0 with
  // PKG_WIDTH, Place is item 1 with PKG_LENGTH. If chooseCalibration throws, the field name stays
  // as it was. The edit is created on PKG_WIDTH because Pick is checked before this connection
  // exists.
  connect(pickPoint, &QRadioButton::toggled, this, [this, diameter](bool on) {
    guarded([&] {
      data_.chooseCalibration(on ? 0 : 1);
      diameter->setDataField(on ? "PKG_WIDTH" : "PKG_LENGTH");
    });
  });
  auto* form = new QFormLayout;
  form->addRow("X Coordinate", fieldEdit(&data_.DataSource1, "PP_X", w));
  form->addRow("Y Coordinate", fieldEdit(&data_.DataSource1, "PP_Y", w));
  form->addRow("Z Height", fieldEdit(&data_.DataSource1, "PP_Z", w));
  form->addRow("Part Number", fieldEdit(&data_.DataSource1, "SKU_NBR", w));
  form->addRow("Target Diameter", diameter);
  form->addRow("Target Thickness", fieldEdit(&data_.DataSource2, "PKG_THICK", w));
  auto* fields = new QHBoxLayout;
  fields->addLayout(form);
  auto* navs = new QVBoxLayout;
  // The fields of this page come from two data sources, so each gets its own navigator. Posting
  // one does not post the other; the upper one belongs to the diameter and thickness.
  for (auto* source : {&data_.DataSource2, &data_.DataSource1}) {
    auto* nav = new DbNavigator(w);
    nav->setDataSource(source);
    nav->setVisibleButtons({NavButton::Post});
    navs->addWidget(nav);
  }
  navs->addStretch();
  fields->addLayout(navs);
  column->addLayout(fields);
  auto* buttons = new QHBoxLayout;
  // Evaluated at each click, so the buttons follow the current choice. The numbers are those
  // passed to chooseCalibration: 0 for Pick, 1 for Place.
  auto item = [this] { return pickPoint->isChecked() ? 0 : 1; };
  buttons->addWidget(action("Save X,Y", [this, item] {
    data_.procedures().saveXYClick(item(), centerOnCamera->isChecked());
  }));
  buttons->addWidget(action("Save Z", [this, item] { data_.procedures().saveZClick(item()); }));
  buttons->addWidget(action("Move To", [this, item] {
    data_.procedures().moveToClick(item(), centerOnCamera->isChecked());
  }));
  column->addLayout(buttons);
  column->addStretch();
  return w;
}

QWidget* TfCalibration::targetPage() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->addWidget(action("Pick Up Target", [this] { data_.procedures().pickUpTargetClick(); }), 0,
                  0);
  // The string names the target to move. The pixel page calls the same method with "CALGRID",
  // while Replace Target is the same call without a name on both pages.
  grid->addWidget(
      action("Move To Camera", [this] { data_.procedures().moveToCameraClick("CALA"); }), 1, 0);
  grid->addWidget(action("Replace Target", [this] { data_.procedures().replaceTargetClick(); }), 2,
                  0);
  grid->addWidget(action("Save Camera Coordinates",
                         [this] { data_.procedures().saveCameraCoordinatesClick(); }),
                  0, 1);
  grid->addWidget(action("Vision Processor", [this] { data_.visionProcessor(); }), 1, 1);
  grid->addWidget(
      action("Find Center Of Rotation", [this] { data_.procedures().findCentreOfRotationClick(); }),
      2, 1);
  grid->setRowStretch(3, 1);
  return w;
}

// The left side serves the fiducial camera; the inner tabs on the right serve the component camera
// and the location of its grid target. Both sides use action, so their results appear through the
// same showResults as on the other pages.
QWidget* TfCalibration::pixelPage() {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  auto* fiducial = new QGroupBox("Fiducial Camera", w);
  auto* fc = new QVBoxLayout(fiducial);
  fc->addWidget(
      action("Set Target Position", [this] { data_.dots().setTargetPositionClick(); }));
  fc->addWidget(
      action("Move To Target Position", [this] { data_.dots().moveToTargetPositionClick(); }));
  fc->addWidget(action("Calibrate Fiducial", [this] { data_.calibrateFiducial(); }));
  fc->addWidget(action("Save Results", [this] { data_.saveResults(); }));
  fc->addWidget(action("Show Calibration Data", [this] {
    // Calling an empty std::function throws, so a window built without this function must be
    // caught here.
    if (showCalTable_) showCalTable_();
  }));
  fc->addStretch();
  row->addWidget(fiducial);

  auto* inner = new QTabWidget(w);
  auto* calibrate = new QWidget;
  auto* cg = new QVBoxLayout(calibrate);
  auto* component = new QGroupBox("Component Camera", calibrate);
  auto* cc = new QGridLayout(component);
  cc->addWidget(action("Pick Target",
                       [this] {
                         // The selection comes first and in the same guarded call: if it throws,
                         // the pickup does not start.
                         machine::selectVpObject("SYSTEM", "CALGRID");
                         data_.procedures().pickDotTargetClick();
                       }),
                0, 0);
  cc->addWidget(action("Move to Cam", [this] { data_.procedures().moveToCameraClick("CALGRID"); }),
                1, 0);
  cc->addWidget(action("Replace", [this] { data_.procedures().replaceTargetClick(); }), 2, 0);
  cc->addWidget(action("Vision Processor", [this] { data_.gridVisionProcessor(); }), 0, 1);
  cc->addWidget(action("Calibrate Component", [this] { data_.calibrateComponent(); }), 1, 1);
  cc->addWidget(action("Plot Cal Points",
                       [this] {
                         // Selects the same object as Pick Target does, so the plot does not
                         // depend on which object was selected before the click.
                         machine::selectVpObject("SYSTEM", "CALGRID");
                         if (showCalPlot_) showCalPlot_();
                       }),
                2, 1);
  cg->addWidget(component);
  cg->addStretch();
  inner->addTab(calibrate, "Calibrate");

  auto* location = new QWidget;
  auto* lc = new QVBoxLayout(location);
  auto* form = new QFormLayout;
  form->addRow("X", fieldEdit(&data_.DataSource4, "PP_X", location));
  form->addRow("Y", fieldEdit(&data_.DataSource4, "PP_Y", location));
  form->addRow("Z", fieldEdit(&data_.DataSource4, "PP_Z", location));
  form->addRow("Thick", fieldEdit(&data_.DataSource4, "PITCH", location));
  form->addRow("Orentation", fieldEdit(&data_.DataSource4, "ORENTATION", location));
  lc->addLayout(form);
  auto* nav = new DbNavigator(location);
  nav->setDataSource(&data_.DataSource4);
  nav->setVisibleButtons({NavButton::Post});
  lc->addWidget(nav);
  auto [camera, head] = radioPair("Center On", "Camera", "Head", location, lc);
  (void)camera;
  // Here the Head button is kept, because moveToTargetLocationClick is passed true for Head.
  // moveToClick on the coordinates page is passed true for Camera; mixing up the two senses would
  // centre the wrong device.
  targetCenterOnHead = head;
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(action("Save XY", [this] { data_.procedures().saveTargetLocationXYClick(); }));
  buttons->addWidget(action("Save Z", [this] { data_.procedures().saveTargetLocationZClick(); }));
  buttons->addWidget(action("Move To", [this] {
    data_.procedures().moveToTargetLocationClick(targetCenterOnHead->isChecked());
  }));
  lc->addLayout(buttons);
  lc->addStretch();
  inner->addTab(location, "Target Location");
  row->addWidget(inner, 1);
  return w;
}

QWidget* TfCalibration::sysFiducialPage() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  auto* form = new QFormLayout;
  form->addRow("X Coordinate", fieldEdit(&data_.DataSource3, "X", w));
  form->addRow("Y Coordinate", fieldEdit(&data_.DataSource3, "Y", w));
  column->addLayout(form);
  auto* buttons = new QHBoxLayout;
  // Neither button passes a value from this page; the procedures take no arguments, and the edits
  // are tied to DataSource3 alone.
  buttons->addWidget(
      action("Register Coordinate", [this] { data_.procedures().registerCoordinateClick(); }));
  buttons->addWidget(
      action("Move To Coordinate", [this] { data_.procedures().moveToCoordinateClick(); }));
  column->addLayout(buttons);
  column->addStretch();
  return w;
}

QWidget* TfCalibration::laserPage() {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  chk_picknoz_laser = new QCheckBox("Put Nozzle Manually", w);
  chk_move = new QCheckBox("Move to The Target Automatically", w);
  chk_msg = new QCheckBox("Show Processing Messages", w);
  chk_save = new QCheckBox("Save the Result Automatically", w);
  chk_move->setChecked(true);
  chk_msg->setChecked(true);
  for (QCheckBox* c : {chk_picknoz_laser, chk_move, chk_msg, chk_save}) column->addWidget(c);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(action("Start", [this] {
    // The checkboxes are copied once, before the run starts. They have no handlers of their own,
    // so a box changed during a run counts from the next Start.
    readLaserChecks();
    data_.laser().runLaserCalibration();
  }));
  saveLaser_ = action("Save", [this] { data_.laser().saveClick(); });
  // Disabled until showStatus finds saveEnabled set in the laser data. That may happen during a
  // run, through the statusChanged hook.
  saveLaser_->setEnabled(false);
  buttons->addWidget(saveLaser_);
  buttons->addStretch();
  column->addLayout(buttons);
  column->addStretch();
  StatusBar2 = new QStatusBar(w);
  // The bars sit inside a tab page, not at the window's corner, so a size grip would be out of
  // place.
  StatusBar2->setSizeGripEnabled(false);
  StatusBar1 = new QStatusBar(w);
  StatusBar1->setSizeGripEnabled(false);
  column->addWidget(StatusBar2);
  column->addWidget(StatusBar1);
  StatusBar2->showMessage("Image Error:    Pickup Error:");
  StatusBar1->showMessage("Laser:");
  return w;
}

void TfCalibration::readLaserChecks() {
  CalibrationByLaser& l = data_.laser();
  l.putNozzleManually = chk_picknoz_laser->isChecked();
  l.moveToTargetAutomatically = chk_move->isChecked();
  l.showProcessingMessages = chk_msg->isChecked();
  l.saveResultAutomatically = chk_save->isChecked();
}

// Full redraw after a click, a page change or an activation. With the tables closed it returns at
// once, leaving the status texts untouched as well. Otherwise the views are refreshed before the
// texts are copied.
void TfCalibration::showResults() {
  if (!data_.tablesOpen()) return;
  guarded([this] { data_.refreshViews(); });
  showStatus();
}

// Copies texts and the Save state without touching the tables, which is why the progress hooks
// call this and not showResults. The two laser messages are joined with four spaces: "Image
// Error:" and "Pickup Error:" give the text that laserPage shows at the start.
void TfCalibration::showStatus() {
  CameraCalibrationProcedures& p = data_.procedures();
  setWindowTitle(QString::fromStdString(p.caption));
  Label2->setText(QString::fromStdString(p.label2));
  Label3->setText(QString::fromStdString(p.label3));
  CalibrationByLaser& l = data_.laser();
  saveLaser_->setEnabled(l.saveEnabled);
  StatusBar2->showMessage(QString::fromStdString(l.imageError + "    " + l.pickupError));
  StatusBar1->showMessage(QString::fromStdString(l.statusBar1));
}

void TfCalibration::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Set before activate, so that activation changes are handled from here on; changeEvent ignores
  // them while this is false.
  opened_ = true;
  guarded([this] { data_.activate(pageTag(PageControl1->currentIndex())); });
  // Passes on the camera choice that the constructor made without a signal: 1 for Component, 0 for
  // Fiducial. It also restores the visible choice at each later showing.
  data_.selectCamera = componentCamera->isChecked() ? 1 : 0;
  showResults();
}

// A modal window is active from the moment it is shown; some window systems (the offscreen
// one) never say so, hence both.
void TfCalibration::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Only activation changes between showing and formClose count. Without the opened_ test, losing
  // or regaining activation while closing could activate the data again.
  if (e->type() != QEvent::ActivationChange || !isVisible() || !opened_) return;
  if (isActiveWindow()) {
    // Runs each time the window comes back to the front, and may follow showEvent within the same
    // showing, so data_.activate has to tolerate repeated calls.
    guarded([this] { data_.activate(pageTag(PageControl1->currentIndex())); });
    showResults();
  } else {
    data_.deactivate(false);
  }
}

void TfCalibration::formClose() {
  // Cleared before the data is closed, so an activation change arriving during the close does
  // nothing.
  opened_ = false;
  data_.close();
}

// --- Tfrm_noz_editor -------------------------------------------------------------------------

Tfrm_noz_editor::Tfrm_noz_editor(NozzleEditor& data, std::function<void()> showJog,
                                 std::function<void()> closeJog,
                                 std::function<void()> showAutoLocate,
                                 std::function<void()> showLaserCalibration, QWidget* parent)
    : Form(parent), data_(data), closeJog_(std::move(closeJog)) {
  setObjectName("frm_noz_editor");
  setWindowTitle("Nozzle Location Editor");
  auto* page = new QVBoxLayout(this);
  DBGrid1 = new DbGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setDataSource(&data_.DataSource1);
  DBGrid1->setColumns({{"ID", "Nozzle Number", 120},
                       {"X_LOC", "X Loc", 90},
                       {"Y_LOC", "Y Loc", 90},
                       {"Z_LOC", "Z Loc", 90},
                       {"LAZER_HGT", "LAZER_HGT", 90, true},
                       {"LAZER_CTR", "LAZER_CTR", 90, true}});
  page->addWidget(DBGrid1, 1);
  page->addWidget(new QLabel("Double Click the  Record to Move to the nozzle."));
  // Double-clicking works whether or not the manual buttons are visible. The handler ignores the
  // cell it is given, and moveToNozzle takes no argument, so the target comes from the editor's
  // own state.
  connect(DBGrid1, &DbGrid::cellDoubleClicked, this,
          [this](int, const QString&) { guarded([this] { data_.moveToNozzle(); }); });

  auto* row = new QHBoxLayout;
  auto [camera, head] = radioPair("Center on:", "Camera", "Head", this, row);
  centerOnCamera = camera;
  centerOnHead = head;
  // Watching Camera alone is enough: choosing Head unchecks it and sends false.
  connect(centerOnCamera, &QRadioButton::toggled, this,
          [this](bool on) { data_.centerOnCamera = on; });
  auto* manual = new QVBoxLayout;
  chk_manual = new QCheckBox("Manual On", this);
  manual->addWidget(chk_manual);
  auto* manualButtons = new QGridLayout;
  // These buttons are created before BitBtn3, which their click handler writes to. That works
  // because the handler runs only on a click, after the constructor has finished.
  manual_ = {action("Get X,Y Coordinate", [this] { data_.getXYCoordinate(); }),
             action("Get Z Coordinate", [this] { data_.getZCoordinate(); }),
             action("Move to Nozzle", [this] { data_.moveToNozzle(); }),
             action("Copy Z to All", [this] { data_.copyZToAll(); })};
  // Fills a grid two buttons wide, row by row: index 0 goes to row 0, column 0, index 1 to row 0,
  // column 1, and index 2 to row 1, column 0.
  for (size_t i = 0; i < manual_.size(); ++i)
    manualButtons->addWidget(manual_[i], int(i / 2), int(i % 2));
  manual->addLayout(manualButtons);
  row->addLayout(manual);
  connect(chk_manual, &QCheckBox::toggled, this, [this](bool on) {
    for (QPushButton* b : manual_) b->setVisible(on);
  });

  auto* test = new QGroupBox("Nozzel Test", this);
  auto* tl = new QVBoxLayout(test);
  BitBtn3 = action("Get Nozzle", [this] { data_.nozzleTest(); });
  tl->addWidget(BitBtn3);
  tl->addWidget(action("Abort", [this] { data_.abortTest(); }));
  row->addWidget(test);
  page->addLayout(row);

  auto* bottom = new QHBoxLayout;
  // The function is moved into the click handler, which becomes its only holder; the constructor
  // parameter must not be used afterwards. An empty function makes the button do nothing.
  bottom->addWidget(action("Auto Locate", [f = std::move(showAutoLocate)] {
    if (f) f();
  }));
  bottom->addWidget(action("Laser Calibration", [f = std::move(showLaserCalibration)] {
    if (f) f();
  }));
  bottom->addStretch();
  QPushButton* jog = action("Jog", [f = std::move(showJog)] {
    if (f) f();
  });
  jog->setToolTip("Get Jog Panel");
  bottom->addWidget(jog);
  page->addLayout(bottom);
  resize(680, 480);
}

// Like the calibration window's action, but the redraw is only the caption of the test button. It
// is copied after each click because the caption belongs to the editor data, not to the button
// pressed.
QPushButton* Tfrm_noz_editor::action(const QString& caption, std::function<void()> run) {
  QPushButton* b = plainButton(caption, this);
  connect(b, &QPushButton::clicked, this, [this, run = std::move(run)] {
    guarded(run);
    BitBtn3->setText(QString::fromStdString(data_.testCaption));
  });
  return b;
}

void Tfrm_noz_editor::formActivate() {
  guarded([this] { data_.activate(); });
  // The checkbox signals only changes, so its current state is applied here at each showing. At
  // the first one this hides the manual buttons, as the box starts unchecked.
  for (QPushButton* b : manual_) b->setVisible(chk_manual->isChecked());
  BitBtn3->setText(QString::fromStdString(data_.testCaption));
}

void Tfrm_noz_editor::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  formActivate();
}

void Tfrm_noz_editor::formClose() {
  // The only thing done at closing is this call, and only if a function was given.
  if (closeJog_) closeJog_();
}

// --- Tfrm_nozzle -----------------------------------------------------------------------------

Tfrm_nozzle::Tfrm_nozzle(NozzleEditor& editor, machine::MachineContext& machine,
                         std::function<void()> showJog, QWidget* parent)
    : Form(parent), editor_(editor), locator_(machine, editor.Table1.cursor()) {
  setObjectName("frm_nozzle");
  setWindowTitle("Nozzle Location Defination");
  auto* page = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* memo = new QLabel("Point the Camera to the Nozzle\nLocating Pin, then click Auto Locate.");
  memo->setFrameShape(QFrame::StyledPanel);
  left->addWidget(memo);
  chk_vision = new QCheckBox("Vision", this);
  left->addWidget(chk_vision);
  // The connection keeps its own copies of this and run, so it outlives this local lambda. Each
  // click ends with showGrid, since locating may have filled new rows.
  auto button = [this](const QString& caption, std::function<void()> run) {
    QPushButton* b = plainButton(caption, this);
    connect(b, &QPushButton::clicked, this, [this, run = std::move(run)] {
      guarded(run);
      showGrid();
    });
    return b;
  };
  left->addWidget(button("Auto Locate", [this] { locator_.autoLocate(chk_vision->isChecked()); }));
  left->addWidget(button("Done", [this] {
    // The locator works on the cursor of the same table, so an edit still pending in the component
    // is settled before done is called. This stands before the closing object, so if it throws the
    // window stays open.
    editor_.Table1.checkBrowseMode();
    // Its destructor rejects the dialog when the handler is left, including when done or refresh
    // throws. On the normal path the table is therefore refreshed before the window closes. Done
    // ends with the same dialog result as Cancel.
    struct Closes {
      Tfrm_nozzle& w;
      ~Closes() { w.reject(); }
    } closes{*this};
    locator_.done();
    editor_.Table1.refresh();
  }));
  left->addWidget(button("Cancel", [this] { reject(); }));
  QPushButton* jog = button("Jog", [f = std::move(showJog)] {
    if (f) f();
  });
  jog->setToolTip("Get Jog Panel");
  left->addWidget(jog);
  left->addStretch();
  page->addLayout(left);

  StringGrid1 = new QTableWidget(10, 3, this);
  StringGrid1->setHorizontalHeaderLabels({"", "X", "Y"});
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setDefaultSectionSize(24);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The horizontal scroll bar is off, so all three 70-pixel columns must fit. With a frame width
  // of 1 this gives 210 + 2 + 2 = 214 pixels.
  StringGrid1->setMinimumWidth(3 * 70 + 2 * StringGrid1->frameWidth() + 2);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int c = 0; c < 3; ++c) StringGrid1->setColumnWidth(c, 70);
  page->addWidget(StringGrid1, 1);
  // Qt counts rows from 0 and the locator from 1, so a double-click on the top row asks for row 1,
  // the number showGrid prints there.
  connect(StringGrid1, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { guarded([&] { locator_.moveToRow(row + 1); }); });
  showGrid();
  resize(500, 320);
}

// Rewrites all ten rows from the locator's grid. The row number appears only where the X text is
// filled: index 2 with an X shows 3, without one it stays blank. setItem deletes the item it
// replaces, so repeated calls do not pile up items. The ten here must agree with the row count
// given to StringGrid1.
void Tfrm_nozzle::showGrid() {
  for (int r = 0; r < 10; ++r) {
    const auto& cells = locator_.grid[size_t(r)];
    const QString texts[] = {cells[0].empty() ? QString() : QString::number(r + 1),
                             QString::fromStdString(cells[0]), QString::fromStdString(cells[1])};
    for (int c = 0; c < 3; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem(texts[c]));
  }
}

void Tfrm_nozzle::formClose() {
  // Cleared before the redraw, so a window shown again does not start with the old positions.
  locator_.clear();
  showGrid();
}

// --- Tfrm_lsr_cal ----------------------------------------------------------------------------

Tfrm_lsr_cal::Tfrm_lsr_cal(NozzleEditor& editor, machine::MachineContext& machine,
                           machine::PickPlaceCycle& cycle, std::function<void()> showJog,
                           std::function<void()> afterClose, QWidget* parent)
    : Form(parent),
      editor_(editor),
      lsr_(machine, editor.Table1.cursor(), cycle),
      afterClose_(std::move(afterClose)) {
  setObjectName("frm_lsr_cal");
  setWindowTitle("Laser Calibration");
  auto* page = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QAction* test = menu->addAction("&Test");
  // The menu entry bypasses action: it neither settles a pending edit nor refreshes the table
  // afterwards. Its progress shows through the statusChanged hook.
  connect(test, &QAction::triggered, this, [this] { guarded([this] { lsr_.testScan(); }); });
  page->setMenuBar(menu);

  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  DBGrid1 = new DbGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setDataSource(&editor_.DataSource1);
  DBGrid1->setColumns({{"ID", "Nozzle Nbr.", 80},
                       {"LAZER_HGT", "Scan Height", 90},
                       {"LAZER_CTR", "Center", 90, true}});
  left->addWidget(DBGrid1, 1);
  auto* nav = new DbNavigator(this);
  nav->setDataSource(&editor_.DataSource1);
  nav->setVisibleButtons({NavButton::Post});
  left->addWidget(nav);
  row->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  auto* centre = new QFormLayout;
  txt_center = new QLineEdit("0.000", this);
  txt_center->setReadOnly(true);
  centre->addRow("Nozzle Center:", txt_center);
  right->addLayout(centre);
  auto* autoBox = new QGroupBox("Auto Funcions:", this);
  auto* ab = new QVBoxLayout(autoBox);
  ab->addWidget(action("Nozzle Center", [this] { lsr_.nozzleCenter(); }));
  ab->addWidget(action("Nozzle Edge", [this] { lsr_.nozzleEdge(); }));
  right->addWidget(autoBox);
  chk_manual = new QCheckBox("Manual On", this);
  right->addWidget(chk_manual);
  manual_ = {action("Find Scan Height", [this] { lsr_.findScanHeight(); }),
             action("Find Center", [this] { lsr_.findCenter(); }),
             action("Save Noz. Hgt.", [this] { lsr_.saveNozzleHeight(); }),
             action("Save Noz. Ctr.", [this] { lsr_.saveNozzleCenter(); })};
  for (QPushButton* b : manual_) right->addWidget(b);
  btn_get_nozzle = action("Get Nozzle", [this] { lsr_.getPutNozzle(); });
  // Matches the unchecked Manual box. From then on only the toggled handler changes its
  // visibility, while formActivate sets just the buttons in manual_.
  btn_get_nozzle->setVisible(false);
  right->addWidget(btn_get_nozzle);
  connect(chk_manual, &QCheckBox::toggled, this, [this](bool on) {
    for (QPushButton* b : manual_) b->setVisible(on);
    btn_get_nozzle->setVisible(on);
  });
  right->addStretch();
  auto* closeRow = new QHBoxLayout;
  QPushButton* jog = action("Jog", [f = std::move(showJog)] {
    if (f) f();
  });
  jog->setToolTip("Get Jog Panel");
  closeRow->addWidget(jog);
  QPushButton* doneButton = plainButton("Done", this);
  // Connected straight to accept, without action, so Done runs no scan operation and does not
  // refresh the table.
  connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
  closeRow->addWidget(doneButton);
  right->addLayout(closeRow);
  row->addLayout(right);
  page->addLayout(row);

  StatusBar1 = new QStatusBar(this);
  StatusBar2 = new QStatusBar(this);
  for (QStatusBar* s : {StatusBar1, StatusBar2}) {
    s->setSizeGripEnabled(false);
    page->addWidget(s);
  }
  // Called once every widget it writes to exists. The hook set below needs no clearing in a
  // destructor, since lsr_ is part of this window and ends with it.
  showResults();
  resize(560, 440);
  // A scan runs for minutes: the status bars follow it as it goes.
  lsr_.statusChanged = [this] { showResults(); };
}

// Wraps a scan operation for a button. The operation works on the cursor beneath Table1, so a
// pending edit is settled first and the component is refreshed afterwards to show changed heights
// and centres. The refresh is skipped if the table is not active, and it has a guarded call of its
// own.
QPushButton* Tfrm_lsr_cal::action(const QString& caption, std::function<void()> run) {
  QPushButton* b = plainButton(caption, this);
  connect(b, &QPushButton::clicked, this, [this, run = std::move(run)] {
    editor_.Table1.checkBrowseMode();
    guarded(run);
    if (editor_.Table1.active()) guarded([this] { editor_.Table1.refresh(); });
    showResults();
  });
  return b;
}

// Copies four texts and touches no table, so it can also serve as the progress hook in the middle
// of a scan.
void Tfrm_lsr_cal::showResults() {
  txt_center->setText(QString::fromStdString(lsr_.txtCenter));
  StatusBar1->showMessage(QString::fromStdString(lsr_.statusBar1));
  StatusBar2->showMessage(QString::fromStdString(lsr_.statusBar2));
  btn_get_nozzle->setText(QString::fromStdString(lsr_.getNozzleCaption));
}

void Tfrm_lsr_cal::formActivate() {
  guarded([this] { editor_.open(); });
  for (QPushButton* b : manual_) b->setVisible(chk_manual->isChecked());
  // The button both fetches and returns a nozzle, so its caption is chosen at each showing: an
  // empty requiredNozzle gives "Get Nozzle", any other value "Put Nozzle". It is set before
  // showResults, which copies it to the button.
  lsr_.getNozzleCaption = machine::ppData.requiredNozzle.empty() ? "Get Nozzle" : "Put Nozzle";
  showResults();
}

void Tfrm_lsr_cal::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  formActivate();
}

void Tfrm_lsr_cal::formClose() {
  // Lets whoever opened the window act on its closing; an empty function is allowed.
  if (afterClose_) afterClose_();
}

}  // namespace setup
