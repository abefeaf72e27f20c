/*
 * Puts the calibration procedures of a CalibrationForm on screen and turns clicks, tab changes and
 * activation into calls on that form. Button handlers and page changes go through run, which calls
 * the form and then has refresh copy its texts, flags and current rows back into the widgets. The
 * form also calls refresh through its pumped hook, so the window can change while a handler is
 * still working. The database edits are bound to tables the window opens for itself, and refresh
 * moves these to the rows the form is working on. Pages must be built before the hook is set,
 * because refresh touches widgets on several of them.
 */
#include "older_machine/windows/calibration_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"
#include "setup/place/place_dialogs.h"
#include "setup/windows/place_windows.h"

namespace older_machine {

using namespace platform::widgets;

namespace {

// Maps a tab index of PageControl1 to the page tag the form understands, so the order must match
// the addTab calls in the constructor. Index 4, for example, is the laser page and gives
// kByLaserPage. A tab inserted in one place alone would send the wrong tag for each tab after it.
constexpr int kTags[] = {kFinePitchPage,   kFiducialPage, kCoordinatesPage,
                         kSysFiducialPage, kByLaserPage,  kByCameraPage};

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

// The names are set before open, and the index chosen here is the key that later findKey calls
// search by, such as "ID" for the settings rows.
void openTable(platform::dataset::Table& t, const char* file, const char* index) {
  t.setDatabaseName("system");
  t.setTableName(file);
  t.setIndexName(index);
  t.open();
}

// The source is held by address and must outlive its use by the edit. The widget has no parent
// yet; the layout it is added to gives it one.
DbEdit* boundEdit(platform::dataset::DataSource& source, const char* field, const char* name) {
  auto* e = new DbEdit;
  e->setObjectName(name);
  e->setDataSource(&source);
  e->setDataField(field);
  e->setMaximumWidth(160);
  return e;
}

// Leaves Post as the one visible button: the operator can store an edited field here but gets no
// buttons for moving to another row, since refresh picks the row.
DbNavigator* postNavigator(platform::dataset::DataSource& source, const char* name) {
  auto* nav = new DbNavigator;
  nav->setObjectName(name);
  nav->setDataSource(&source);
  nav->setVisibleButtons({NavButton::Post});
  return nav;
}

// A pair of value labels under a caption.
QGroupBox* valuePair(const QString& caption, std::array<QLabel*, 2>& labels) {
  auto* box = new QGroupBox(caption);
  auto* g = new QGridLayout(box);
  const char* axes[] = {"X:", "Y:"};
  for (int i = 0; i < 2; ++i) {
    g->addWidget(new QLabel(axes[i]), i, 0);
    // The array belongs to the caller, which keeps the pointers so that refresh can write the
    // values. The zero text stays until the form supplies a text that is not empty.
    labels[size_t(i)] = new QLabel("0.0000");
    labels[size_t(i)]->setMinimumWidth(80);
    g->addWidget(labels[size_t(i)], i, 1);
  }
  return box;
}

// Each panel is a starting text and a minimum width. Its label is also appended to out, and
// refresh fills the labels by position in that list, so the order in which bars are created
// matters.
QStatusBar* statusBar(const char* name, std::vector<std::pair<const char*, int>> panels,
                      std::vector<QLabel*>& out) {
  auto* bar = new QStatusBar;
  bar->setObjectName(name);
  bar->setSizeGripEnabled(false);
  for (size_t i = 0; i < panels.size(); ++i) {
    auto* l = new QLabel(panels[i].first);
    l->setMinimumWidth(panels[i].second);
    // The last panel takes what is left, so a long result is not cut off.
    bar->addWidget(l, i + 1 == panels.size() ? 1 : 0);
    out.push_back(l);
  }
  return bar;
}

}  // namespace

// What a window from make owns: run tables, the cycle on them, and the form on both. Members are
// built in this order and destroyed in reverse, so neither the cycle nor the form outlives what it
// was built on. Reordering them would break the constructor.
struct TForm300::Parts {
  explicit Parts(machine::MachineContext& context)
      : cycle(context, tables.tables()), form(context, cycle, tables.tables()) {}
  machine::OwnRunTables tables;
  machine::PickPlaceCycle cycle;
  CalibrationForm form;
};

// Builds a window that owns its form, whereas the public constructor borrows one from the caller.
// The parts live on the heap, so the form's address stays the same when the pointer moves into
// owned_, and the reference the window took remains good.
std::unique_ptr<TForm300> TForm300::make(machine::MachineContext& context, QWidget* parent) {
  auto parts = std::make_unique<Parts>(context);
  auto window = std::make_unique<TForm300>(parts->form, parent);
  window->owned_ = std::move(parts);
  return window;
}

// The borrowed form must outlive the window, whose destructor still writes to it. Tables are
// opened and attached to their sources first, then the pages that bind edits to those sources are
// built.
TForm300::TForm300(CalibrationForm& form, QWidget* parent) : Form(parent), form_(form) {
  setObjectName("Form300");
  setWindowTitle("Fiducial and Fine Pitch Camera Calibration");
  openTable(fidTypes_, "FIDTYPES.DBF", "OBJ_REF");
  fidTypes_.setTag(9);
  DataSource2.setTable(&fidTypes_);
  openTable(feeders_, "FEEDER2.DBF", "IDFEED");
  openTable(packages_, "CMPLIB.DBF", "CMPTYPE");
  // The same settings file is opened twice because each table has one current row: this one stands
  // on "SYSFIDUCIAL" and the next on "FPFIDUCIAL", so both pairs of edits can show their own row
  // at once.
  openTable(sysFiducial_, "SYSSET.DBF", "ID");
  openTable(fpFiducial_, "SYSSET.DBF", "ID");
  openTable(parts_, "SKULIB.DBF", "PARTNBR");
  partsSource_.setTable(&parts_);
  DataSource1.setTable(&feeders_);
  packageSource_.setTable(&packages_);
  sysFiducialSource_.setTable(&sysFiducial_);
  fpFiducialSource_.setTable(&fpFiducial_);

  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(addButton("BitBtn4", "Jog", [this] { form_.jogClick(); }));
  top->addWidget(addButton("BitBtn19", "Live Video", [this] { form_.LiveVideoClick(); }));
  top->addWidget(addButton("BitBtn20", "Vision Processor", [this] { form_.BitBtn20Click(); }));
  top->addStretch();
  outer->addLayout(top);

  PageControl1 = new QTabWidget;
  // The laser page is created before the camera page, and both append to panels_. Swapping the two
  // calls would also require reordering the texts in refresh.
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(finePitchPage(), "Fine Pitch Calibration");
  PageControl1->addTab(fiducialPage(), "Fiducial Calibration");
  PageControl1->addTab(coordinatesPage(), "Calibration Coordinates");
  PageControl1->addTab(sysFiducialPage(), "SysFiducial");
  PageControl1->addTab(laserPage(), "Calibration by Laser");
  PageControl1->addTab(cameraPage(), "Calibration by Camera");
  outer->addWidget(PageControl1);
  // Connected after the tabs are added, because QTabWidget reports a change when its first tab
  // goes in and the form should not be told of a page during construction.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    if (index < 0) return;
    // The inner tabs return to their first page silently. Without the block, their own handler
    // would call PageControl2Change as well, just before the form is told of the outer page.
    PageControl2->blockSignals(true);
    PageControl2->setCurrentIndex(0);
    PageControl2->blockSignals(false);
    run([&] { form_.PageControl1Change(kTags[index]); });
  });
  // Set last, when each widget that refresh writes to exists. The hook captures this window, so
  // the destructor has to clear it.
  form_.pumped = [this] { refresh(); };
  resize(900, 540);
}

TForm300::~TForm300() {
  // A borrowed form can live on after the window, so the hook is cleared before the window it
  // captures is gone. The form is still alive here even when owned_ holds it, since members are
  // destroyed after this body.
  form_.pumped = nullptr;
  // The sources let go of their tables while both still exist, so no source is left pointing at a
  // destroyed table, whatever the order of the members.
  DataSource1.setTable(nullptr);
  packageSource_.setTable(nullptr);
  sysFiducialSource_.setTable(nullptr);
  fpFiducialSource_.setTable(nullptr);
  partsSource_.setTable(nullptr);
  DataSource2.setTable(nullptr);
}

// Creates a button whose click passes through run, and records it in buttons_ so that button can
// find it. The action is moved into the connection and lives as long as that does.
QPushButton* TForm300::addButton(const char* name, const QString& caption,
                                 std::function<void()> action) {
  auto* b = new QPushButton(caption);
  b->setObjectName(name);
  connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] { run(action); });
  buttons_.push_back(b);
  return b;
}

// Matches an object name or a caption and returns the first hit in creation order, or null if
// there is none. Captions repeat: "Start" finds the laser page's button, as that page is built
// before the camera page, so use "btn_start_camera" for the other.
QPushButton* TForm300::button(const QString& name) const {
  for (QPushButton* b : buttons_)
    if (b->objectName() == name || b->text() == name) return b;
  return nullptr;
}

// The common path for operator actions. The refresh follows the handler, so the widgets show the
// state it left, including buttons it enabled or disabled.
void TForm300::run(const std::function<void()>& handler) {
  guarded(handler);
  refresh();
}

QWidget* TForm300::finePitchPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  g->addWidget(addButton("BitBtn8", "Pick Calibration Target", [this] { form_.BitBtn8Click(); }), 0,
               0);
  g->addWidget(addButton("BitBtn16", "Move To Camera", [this] { form_.BitBtn16Click(); }), 1, 0);
  g->addWidget(addButton("BitBtn17", "Find Center Of Camera", [this] { form_.BitBtn17Click(); }), 2,
               0);
  g->addWidget(
      addButton("BitBtn1", "Retrieve Camera Coordinates", [this] { form_.BitBtn1Click(); }), 3, 0);
  g->addWidget(addButton("BitBtn12", "Put Away Nozzle", [this] { form_.BitBtn12Click(); }), 4, 0);
  g->addWidget(valuePair("Caculated Coordinates", fpCalculated_), 0, 1, 2, 1);
  g->addWidget(valuePair("Pixels/inch", fpPixels_), 0, 2, 2, 1);
  g->addWidget(valuePair("Difference", fpDifference_), 2, 1, 2, 1);
  g->addWidget(valuePair("Stored Coordinates", fpStored_), 2, 2, 2, 1);

  PageControl2 = new QTabWidget;
  PageControl2->setObjectName("PageControl2");
  auto* centre = new QWidget;
  auto* cg = new QGridLayout(centre);
  cg->addWidget(new QLabel("Target Diameter"), 0, 0);
  // The fine pitch page edits PKG_LENGTH, the large face seen by the component camera. The
  // fiducial page edits PKG_WIDTH of the same package row for the small face.
  cg->addWidget(boundEdit(packageSource_, "PKG_LENGTH", "DBEdit5"), 0, 1);
  cg->addWidget(postNavigator(packageSource_, "DBNavigator2"), 0, 2);
  // Object names and handler names do not always agree: this button, BitBtn18, calls BitBtn4Click,
  // while the button named BitBtn4 is "Jog" and calls jogClick. Check the lambda, not the name,
  // before changing either.
  cg->addWidget(
      addButton("BitBtn18", "Save Fine Pitch Measurements", [this] { form_.BitBtn4Click(); }), 1, 0,
      1, 2);
  cg->setRowStretch(2, 1);
  PageControl2->addTab(centre, "Camera Center Calibration");
  auto* mark = new QWidget;
  auto* mg = new QGridLayout(mark);
  mg->addWidget(new QLabel("X Coordinate"), 0, 0);
  mg->addWidget(boundEdit(fpFiducialSource_, "X", "DBEdit9"), 0, 1);
  mg->addWidget(new QLabel("Y Coordinate"), 1, 0);
  mg->addWidget(boundEdit(fpFiducialSource_, "Y", "DBEdit10"), 1, 1);
  mg->addWidget(addButton("BitBtn21", "Register Coordinate", [this] { form_.BitBtn21Click(); }), 0,
                2);
  mg->addWidget(addButton("BitBtn23", "Vision Processor", [this] { form_.BitBtn23Click(); }), 1, 2);
  referenceMark_ = new QLabel;
  mg->addWidget(referenceMark_, 2, 0, 1, 3);
  PageControl2->addTab(mark, "Reference Mark Calibration");
  // The form numbers the inner pages from 1, so index 0 becomes 1 and index 1 becomes 2.
  // Connecting after both tabs are in keeps construction from calling it.
  connect(PageControl2, &QTabWidget::currentChanged, this, [this](int index) {
    if (index >= 0) run([&] { form_.PageControl2Change(index + 1); });
  });
  g->addWidget(PageControl2, 5, 0, 1, 3);
  g->setRowStretch(6, 1);
  return page;
}

QWidget* TForm300::fiducialPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  g->addWidget(addButton("BitBtn11", "Place Calibration Target", [this] { form_.BitBtn11Click(); }),
               0, 0);
  g->addWidget(addButton("BitBtn3", "Move To Camera", [this] { form_.BitBtn3Click(); }), 1, 0);
  g->addWidget(addButton("BitBtn2", "Find Center Of Camera", [this] { form_.BitBtn2Click(); }), 2,
               0);
  g->addWidget(
      addButton("BitBtn14", "Save Fiducial Measurements", [this] { form_.BitBtn14Click(); }), 3, 0);
  // Shares BitBtn12Click with the fine pitch page's "Put Away Nozzle", so a change to that handler
  // affects both pages.
  g->addWidget(addButton("BitBtn5", "Put Away Nozzle", [this] { form_.BitBtn12Click(); }), 4, 0);
  g->addWidget(valuePair("Caculated Offset", fidCalculated_), 0, 1, 2, 1);
  g->addWidget(valuePair("Difference", fidDifference_), 0, 2, 2, 1);
  g->addWidget(valuePair("Pixels/inch", fidPixels_), 2, 1, 2, 1);
  g->addWidget(valuePair("Stored Offset", fidStored_), 2, 2, 2, 1);
  auto* diameter = new QHBoxLayout;
  diameter->addWidget(new QLabel("Target Diameter"));
  diameter->addWidget(boundEdit(packageSource_, "PKG_WIDTH", "DBEdit6"));
  diameter->addWidget(postNavigator(packageSource_, "DBNavigator1"));
  noTarget_ = new QLabel;
  diameter->addWidget(noTarget_);
  g->addLayout(diameter, 5, 0, 1, 3);
  g->setRowStretch(6, 1);
  return page;
}

QWidget* TForm300::coordinatesPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  auto* which = new QGroupBox("Calibration");
  auto* wl = new QVBoxLayout(which);
  point_ = {new QRadioButton("Pick Point"), new QRadioButton("Place Point")};
  // Checked before the signals are connected, so the default choice does not run RadioGroup6Click
  // while the window is still being built.
  point_[0]->setChecked(true);
  for (int i = 0; i < 2; ++i) {
    wl->addWidget(point_[size_t(i)]);
    connect(point_[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      // Choosing one radio button toggles two: the old one goes off and the new one on. Ignoring
      // the off signal makes the form handle each choice once, with i being 0 for the pick point
      // and 1 for the place point.
      if (!on) return;
      form_.calibrationPoint = i;
      run([this] { form_.RadioGroup6Click(); });
    });
  }
  g->addWidget(which, 0, 0, 2, 1);
  auto* centre = new QGroupBox("Center on:");
  auto* cl = new QVBoxLayout(centre);
  centerOn_ = {new QRadioButton("Nozzle"), new QRadioButton("Camera")};
  centerOn_[0]->setChecked(true);
  for (auto* r : centerOn_) cl->addWidget(r);
  // One connection covers both choices, because the two buttons exclude each other: picking
  // "Nozzle" turns "Camera" off and passes false.
  connect(centerOn_[1], &QRadioButton::toggled, this,
          [this](bool on) { form_.centerOnCamera = on; });
  g->addWidget(centre, 2, 0, 2, 1);

  const char* captions[] = {"X", "Y", "Z", "Part Number"};
  const char* fields[] = {"PP_X", "PP_Y", "PP_Z", "SKU_NBR"};
  const char* names[] = {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4"};
  for (int i = 0; i < 4; ++i) {
    g->addWidget(new QLabel(captions[i]), i, 1);
    g->addWidget(boundEdit(DataSource1, fields[i], names[i]), i, 2);
  }
  auto* look = addButton("SpeedButton1", "...", [this] { lookUpPart(); });
  look->setMaximumWidth(30);
  g->addWidget(look, 3, 3);
  g->addWidget(postNavigator(DataSource1, "DBNavigator3"), 4, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(addButton("BitBtn9", "Save X,Y", [this] { form_.BitBtn9Click(); }));
  buttons->addWidget(addButton("BitBtn7", "Save Z", [this] { form_.BitBtn7Click(); }));
  buttons->addWidget(addButton("BitBtn10", "Move To", [this] { form_.BitBtn10Click(); }));
  g->addLayout(buttons, 5, 0, 1, 4);
  g->setRowStretch(6, 1);
  return page;
}

QWidget* TForm300::sysFiducialPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  g->addWidget(new QLabel("X"), 0, 0);
  g->addWidget(boundEdit(sysFiducialSource_, "X", "DBEdit7"), 0, 1);
  g->addWidget(new QLabel("Y"), 1, 0);
  g->addWidget(boundEdit(sysFiducialSource_, "Y", "DBEdit8"), 1, 1);
  g->addWidget(addButton("BitBtn6", "Register Coordinate", [this] { form_.BitBtn6Click(); }), 0, 2);
  g->addWidget(addButton("BitBtn15", "Move To Coordinate", [this] { form_.BitBtn15Click(); }), 1,
               2);
  g->setRowStretch(2, 1);
  g->setColumnStretch(3, 1);
  return page;
}

QWidget* TForm300::laserPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* checks = new QGroupBox;
  auto* cl = new QVBoxLayout(checks);
  chk_move = new QCheckBox("Move to The Target Automatically");
  chk_save = new QCheckBox("Save the Result Automatically");
  chk_msg = new QCheckBox("Show Processing Messages");
  chk_picknoz_laser = new QCheckBox("Put Nozzle Manually");
  for (QCheckBox* c : {chk_move, chk_save, chk_msg, chk_picknoz_laser}) cl->addWidget(c);
  // This box takes effect at once, while the others on the page are read at "Start". It listens to
  // clicked rather than toggled because refresh calls setChecked, which emits toggled and would
  // otherwise call the handler again.
  connect(chk_msg, &QCheckBox::clicked, this, [this](bool on) {
    form_.chk_msg = on;
    run([this] { form_.chk_msgClick(); });
  });
  v->addWidget(checks);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(addButton("btn_start_laser", "Start", [this] {
    // The boxes are copied into the form before the run starts. The order matters: a refresh
    // during the run sets the boxes from the form, and would put back old choices that had not
    // been copied yet.
    form_.chk_move = chk_move->isChecked();
    form_.chk_save = chk_save->isChecked();
    form_.chk_picknoz_laser = chk_picknoz_laser->isChecked();
    form_.btn_start_laserClick();
  }));
  buttons->addWidget(addButton("btn_save_laser", "Save", [this] { form_.btn_save_laserClick(); }));
  buttons->addStretch();
  v->addLayout(buttons);
  v->addStretch();
  // The first three entries of panels_ come from these two bars: one panel here and two in the
  // next.
  StatusBar1 = statusBar("StatusBar1", {{"Laser:", 60}}, panels_);
  StatusBar2 = statusBar("StatusBar2", {{"Image Error:", 230}, {"Pickup Error:", 50}}, panels_);
  v->addWidget(StatusBar1);
  v->addWidget(StatusBar2);
  return page;
}

QWidget* TForm300::cameraPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* checks = new QGroupBox;
  auto* cl = new QGridLayout(checks);
  chk_move_to_target = new QCheckBox("Move to Target Automatically");
  chk_move_to_fine_pitch_camera = new QCheckBox("Move to fine pitch camera automatically");
  chk_show_msg = new QCheckBox("Display Messages");
  chk_save_data = new QCheckBox("Save result automatically");
  chk_place = new QCheckBox("Place Target on completion");
  chk_nozzle = new QCheckBox("Put Nozzle Manually");
  int i = 0;
  for (QCheckBox* c : {chk_move_to_target, chk_move_to_fine_pitch_camera, chk_show_msg,
                       chk_save_data, chk_place, chk_nozzle}) {
    // Fills the grid down the columns, three boxes to each: box 4, "Place Target on completion",
    // goes to row 4 % 3 = 1 and column 4 / 3 = 1.
    cl->addWidget(c, i % 3, i / 3);
    ++i;
  }
  connect(chk_show_msg, &QCheckBox::clicked, this, [this](bool on) {
    form_.chk_show_msg = on;
    run([this] { form_.chk_show_msgClick(); });
  });
  v->addWidget(checks);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(addButton("btn_start_camera", "Start", [this] {
    form_.chk_move_to_target = chk_move_to_target->isChecked();
    form_.chk_move_to_fine_pitch_camera = chk_move_to_fine_pitch_camera->isChecked();
    form_.chk_save_data = chk_save_data->isChecked();
    form_.chk_place = chk_place->isChecked();
    form_.chk_nozzle = chk_nozzle->isChecked();
    form_.btn_start_cameraClick();
  }));
  buttons->addWidget(addButton("btn_save", "Save", [this] { form_.btn_saveClick(); }));
  buttons->addStretch();
  v->addLayout(buttons);
  v->addStretch();
  // These bars add entries 3 to 7 of panels_, following the three from the laser page.
  StatusBar3 = statusBar("StatusBar3", {{"At 0:", 220}, {"At 180:", 200}}, panels_);
  StatusBar4 = statusBar("StatusBar4", {{"Image Error:", 220}, {"Pickup Error:", 50}}, panels_);
  StatusBar5 = statusBar("StatusBar5", {{"Fine Pitch Camer Center:", 300}}, panels_);
  v->addWidget(StatusBar3);
  v->addWidget(StatusBar4);
  v->addWidget(StatusBar5);
  return page;
}

// Lets the operator choose a part in a modal dialog and hands its number to the form. The grid
// browses parts_ itself, so after the dialog closes that table's current row is the choice.
void TForm300::lookUpPart() {
  setup::LookUpDialog data;
  data.lookupTable = &parts_;
  setup::TLukUp1 dialog(data, this);
  dialog.grid()->setDataSource(&partsSource_);
  dialog.grid()->setColumns({platform::widgets::GridColumn("SKU_NBR"),
                             platform::widgets::GridColumn("PKG_TYPE", "PartType")});
  dialog.grid()->setColumnWidthFor("PKG_TYPE", 400);
  dialog.move(350, 178);
  // A cancelled dialog, or a table with no current row, leaves the form untouched.
  if (dialog.exec() != QDialog::Accepted || parts_.eof()) return;
  form_.SpeedButton1Click(parts_.fieldByName("SKU_NBR").asString());
}

// Selects the tab for a form tag. If that changes the tab, the currentChanged handler tells the
// form; an unknown tag, or the tab already shown, does nothing.
void TForm300::showPage(int tag) {
  for (int i = 0; i < 6; ++i)
    if (kTags[i] == tag) PageControl1->setCurrentIndex(i);
}

// Copies the form's state to the widgets and never calls a form handler itself. It can run in the
// middle of a handler through pumped, so it must stay free of actions that would start another
// one.
void TForm300::refresh() {
  // An empty text means no new value, so the label keeps what it showed before. The reference mark
  // label below is written directly and does become blank.
  auto set = [](std::array<QLabel*, 2>& labels, const std::array<std::string, 2>& values) {
    for (size_t i = 0; i < 2; ++i)
      if (!values[i].empty()) labels[i]->setText(text(values[i]));
  };
  set(fpCalculated_, form_.fpCalculated);
  set(fpPixels_, form_.fpPixels);
  set(fpDifference_, form_.fpDifference);
  set(fpStored_, form_.fpStored);
  set(fidCalculated_, form_.fidCalculated);
  set(fidDifference_, form_.fidDifference);
  set(fidPixels_, form_.fidPixels);
  set(fidStored_, form_.fidStored);
  referenceMark_->setText(text(form_.referenceMarkText));
  noTarget_->setText(form_.targetDiameterText == "No Target" ? "No Target" : "");

  const std::array<std::string, 2> bar2 = form_.StatusBar2();
  // One text for each entry of panels_, in the order the bars were created. Entry 3, for example,
  // is the "At 0:" panel and takes StatusBar3[0]. A new panel needs its text at the same position,
  // since the loop below runs to the size of panels_ and would read past this array.
  const std::string texts[] = {form_.StatusBar1(),
                               bar2[0],
                               bar2[1],
                               form_.StatusBar3[0],
                               form_.StatusBar3[1],
                               form_.StatusBar4[0],
                               form_.StatusBar4[1],
                               form_.StatusBar5};
  for (size_t i = 0; i < panels_.size(); ++i) panels_[i]->setText(text(texts[i]));
  StatusBar1->setVisible(form_.laserBarsVisible);
  StatusBar2->setVisible(form_.laserBarsVisible);
  for (QStatusBar* b : {StatusBar3, StatusBar4, StatusBar5}) b->setVisible(form_.cameraBarsVisible);
  chk_move->setChecked(form_.chk_move);
  chk_save->setChecked(form_.chk_save);
  chk_msg->setChecked(form_.chk_msg);
  chk_picknoz_laser->setChecked(form_.chk_picknoz_laser);
  chk_move_to_target->setChecked(form_.chk_move_to_target);
  chk_move_to_fine_pitch_camera->setChecked(form_.chk_move_to_fine_pitch_camera);
  chk_show_msg->setChecked(form_.chk_show_msg);
  chk_save_data->setChecked(form_.chk_save_data);
  chk_place->setChecked(form_.chk_place);
  chk_nozzle->setChecked(form_.chk_nozzle);
  // The result of button is used without a null check, so these names must match the ones given to
  // addButton on the laser and camera pages.
  button("btn_start_laser")->setEnabled(form_.btn_start_laser_enabled);
  button("btn_save_laser")->setEnabled(form_.btn_save_laser_enabled);
  button("btn_start_camera")->setEnabled(form_.btn_start_camera_enabled);
  button("btn_save")->setEnabled(form_.btn_save_enabled);

  // The views follow the rows the unit works on and show what it wrote.
  guarded([&] {
    // The tables are reread before the searches, so that rows the form has written through its own
    // tables show their new values in the bound edits.
    for (platform::dataset::Table* t : {&feeders_, &packages_, &sysFiducial_, &fpFiducial_})
      t->refresh();
    // At the end of its table the form has no feeder row to follow, so the view stays where it is.
    // The package view likewise keeps its row while the package type is empty.
    if (!form_.Table1().eof()) feeders_.findKey(form_.Table1().getDouble("ID"));
    if (!form_.runState().packageType.empty()) packages_.findKey(form_.runState().packageType);
    sysFiducial_.findKey(std::string("SYSFIDUCIAL"));
    fpFiducial_.findKey(std::string("FPFIDUCIAL"));
  });
}

// The form is activated first and then told which page is in front, since showing the window does
// not change the tab and so sends no signal. Both calls run before the base class handles the
// event, with one refresh after them.
void TForm300::showEvent(QShowEvent* event) {
  run([this] {
    form_.FormActivate();
    form_.PageControl1Change(kTags[PageControl1->currentIndex()]);
  });
  QDialog::showEvent(event);
}

void TForm300::changeEvent(QEvent* event) {
  // Activation changes of a hidden window are ignored; showEvent does the work for a window being
  // shown. For a visible one, losing the focus calls FormDeactivate and regaining it calls
  // activated, not the full FormActivate.
  if (event->type() == QEvent::ActivationChange && isVisible()) {
    if (!isActiveWindow()) {
      guarded([this] { form_.FormDeactivate(); });
    } else {
      guarded([this] { form_.activated(); });
    }
  }
  QDialog::changeEvent(event);
}

void TForm300::formClose() {
  // Goes straight to the form rather than through run, so no refresh follows the closing work.
  form_.FormClose();
}

}  // namespace older_machine
