/*
 * Builds the alignment dialogs as data-aware widgets over one shared AlignmentSetup: grids and
 * fields bind to its data sources, and buttons hand the work to its methods inside guarded. TForm8
 * opens the module before binding anything to it and owns TForm140 and Tfrm_offsets, which the
 * module's quick setups run through callbacks. Showing or reactivating TForm8 ends in activate(),
 * where the module reports whether the job is still untranslated; that answer decides which
 * alignment buttons work. TForm10 edits the same panel rows and borrows the module's vision flag
 * while it measures.
 */
#include "setup/windows/alignment_windows.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "machine/data/program_profile.h"
#include "machine/devices/io_card.h"
#include "machine/program/main_tables.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_report.h"
#include "vision/vision.h"

namespace setup {

using platform::widgets::DbEdit;
using platform::widgets::DbGrid;
using platform::widgets::DbNavigator;
using platform::widgets::DbText;
using platform::widgets::GridColumn;
using platform::widgets::guarded;
using platform::widgets::NavButton;

namespace {

// Shared by the navigators of the panel list and the board offset list, so that both offer the
// same actions.
const std::vector<NavButton> kBrowseEdit = {NavButton::First, NavButton::Prior,  NavButton::Next,
                                            NavButton::Last,  NavButton::Insert, NavButton::Delete,
                                            NavButton::Post};

// Compares the exact caption and returns the first match in order of creation, or null. Captions
// repeat: on TForm8 "Get X,Y" exists four times, and the search yields the one for panel fiducial
// 1, which is built first.
QPushButton* findButton(const std::vector<QPushButton*>& buttons, const QString& caption) {
  for (QPushButton* b : buttons) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

// The field is created without a parent; the layout it is added to gives it one. It keeps using
// the source, which must therefore outlive the window.
DbText* readOnlyField(platform::dataset::DataSource& source, const char* field) {
  auto* t = new DbText;
  t->setDataSource(&source);
  t->setDataField(field);
  return t;
}

}  // namespace

// --- TForm140 ------------------------------------------------------------------------------------

TForm140::TForm140(AlignmentSetup& form8, QWidget* parent) : Form(parent) {
  setObjectName("Form140");
  setWindowTitle("Fiducial Grid Pattern Quick Setup");
  auto* layout = new QFormLayout(this);
  auto edit = [&](const char* field) {
    auto* e = new DbEdit;
    e->setDataSource(&form8.DataSource4);
    e->setDataField(field);
    return e;
  };
  layout->addRow("Number of Boards in the Y direction", edit("ROWS"));
  layout->addRow(" Y Distance between Board Centers", edit("ROW_SPACE"));
  layout->addRow("Number of Boardsin the X direction", edit("COLS"));
  layout->addRow(" X Distance between Board Centers", edit("COL_SPACE"));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addRow(box);
  // Both buttons only set the result of exec(). Nothing here posts or cancels the row behind
  // DataSource4; that is left to whoever ran the dialog.
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// --- Tfrm_offsets
// ----------------------------------------------------------------------------------

Tfrm_offsets::Tfrm_offsets(AlignmentSetup& form8, QWidget* parent)
    : Form(parent), form8_(form8) {
  setObjectName("frm_offsets");
  setWindowTitle("Quick Setup for Offsets");
  auto* layout = new QFormLayout(this);
  // The patterns limit the characters, not the form of a number: "[0-9.-]*" also lets "1-2."
  // through, and both accept an empty box. The text handed on at OK is therefore not certain to be
  // a number. The validator is a child of its box and is deleted with it.
  auto box = [&](const char* name, const char* pattern) {
    auto* e = new QLineEdit("0");
    e->setObjectName(name);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
    return e;
  };
  txt_row = box("txt_row", "[0-9]*");
  txt_offsetY = box("txt_offsetY", "[0-9.-]*");
  txt_col = box("txt_col", "[0-9]*");
  txt_offsetX = box("txt_offsetX", "[0-9.-]*");
  layout->addRow("Number of Offsets in the Y direction", txt_row);
  layout->addRow(" Y Distance between Offset Centers", txt_offsetY);
  layout->addRow("Number of Offsets in the X direction", txt_col);
  layout->addRow(" X Distance between Offset Centers", txt_offsetX);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    OffsetsDialog d{txt_row->text().toStdString(), txt_offsetY->text().toStdString(),
                    txt_col->text().toStdString(), txt_offsetX->text().toStdString()};
    // The dialog closes only when ok() has gone through. After an error it stays open with the
    // entries as typed, so they can be corrected.
    if (guarded([&] { d.ok(form8_); })) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool Tfrm_offsets::run() {
  // One dialog object serves each call, so without this reset the entries of the previous run
  // would appear again.
  for (QLineEdit* e : {txt_row, txt_offsetY, txt_col, txt_offsetX}) e->setText("0");
  return exec() == QDialog::Accepted;
}

// --- TForm8 --------------------------------------------------------------------------------------

TForm8::TForm8(AlignmentSetup& form, machine::MachineContext& context, AlignmentHooks hooks,
               QWidget* parent)
    : Form(parent), form_(form), ctx_(context), hooks_(std::move(hooks)) {
  setObjectName("Form8");
  form_.open();
  auto* outer = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QMenu* units = menu->addMenu("Units");
  units->addAction("English (inches)", this, [this] { setUnits(true); });
  units->addAction("Metric (milimeters)", this, [this] { setUnits(false); });
  outer->setMenuBar(menu);

  auto* top = new QHBoxLayout;
  auto* jog = new QPushButton("Jog");
  jog->setToolTip("Get Jog Panel");
  connect(jog, &QPushButton::clicked, this, [this] {
    // Hooks are optional. Calling an empty std::function throws std::bad_function_call, hence the
    // test before the call.
    if (hooks_.showJogPanel) hooks_.showJogPanel();
  });
  top->addWidget(jog);
  auto* vision = new QGroupBox("Vision");
  auto* vl = new QHBoxLayout(vision);
  visionOn_ = new QRadioButton("On");
  auto* visionOff = new QRadioButton("Off");
  visionOn_->setChecked(true);
  vl->addWidget(visionOn_);
  vl->addWidget(visionOff);
  // Connected after setChecked(true), so building the window does not write visionOn; later
  // changes do. "Off" needs no connection of its own: the two buttons exclude each other within
  // the group box, so choosing it toggles "On" to false.
  connect(visionOn_, &QRadioButton::toggled, this, [this](bool on) { form_.visionOn = on; });
  top->addWidget(vision);
  auto* vp = new QPushButton("Vision Processor Setup");
  connect(vp, &QPushButton::clicked, this, [this] {
    guarded([this] {
      // An open jog panel is closed before the setup starts. Both hooks are tested, as either may
      // be empty. TForm10 makes the same module call with true in place of false.
      if (hooks_.jogPanelShowing && hooks_.jogPanelShowing() && hooks_.closeJogPanel) {
        hooks_.closeJogPanel();
      }
      form_.visionProcessorSetup(false);
    });
  });
  top->addWidget(vp);
  outer->addLayout(top);

  pages_ = new QTabWidget;
  outer->addWidget(pages_);

  // "Board Alignment"
  auto* align = new QWidget;
  auto* ag = new QGridLayout(align);
  const char* marks[] = {"Alignment Point 1", "Alignment Point 2", "Global Fiducial 1",
                         "Global Fiducial 2"};
  // Runs parallel to marks: row i of the page takes its captions from marks[i] and its two fields
  // from fields[i]. For i = 2 that is "Global Fiducial 1" with GF1X and GF1Y, and tag 3.
  const char* fields[][2] = {
      {"BA1X", "BA1Y"}, {"BA2X", "BA2Y"}, {"GF1X", "GF1Y"}, {"GF2X", "GF2Y"}};
  for (int i = 0; i < 4; ++i) {
    const int tag = i + 1;
    // The tag is captured by value, as the loop variable is gone by the time of the click. Table1
    // is read again only when a point was taken, which brings the new position into the fields
    // beside the button.
    auto* get = addButton(align, QString("Get ") + marks[i], [this, tag] {
      if (form_.getAlignPoint(tag)) form_.Table1.refresh();
    });
    // Only the "Get" buttons are collected, because refreshAlignmentButtons locks them once the
    // job is translated; the "Go" buttons stay usable.
    alignGets_.push_back(get);
    auto* go =
        addButton(align, QString("Go ") + marks[i], [this, tag] { form_.moveToAlignMark(tag); });
    ag->addWidget(get, i, 0);
    ag->addWidget(go, i, 1);
    ag->addWidget(readOnlyField(form_.DataSource1, fields[i][0]), i, 2);
    ag->addWidget(readOnlyField(form_.DataSource1, fields[i][1]), i, 3);
  }
  ag->addWidget(new QLabel("Distance"), 4, 0);
  ag->addWidget(readOnlyField(form_.DataSource1, "distance"), 4, 1);
  ag->addWidget(new QLabel("Angle"), 4, 2);
  ag->addWidget(readOnlyField(form_.DataSource1, "angle"), 4, 3);
  translate_ = addButton(align, "Translate Coordinates", [this] {
    if (!hooks_.placeTable) return;
    // The place table is asked for at the click, not when the window is built. After a successful
    // translation the buttons are locked at once, without waiting for the next activation, so the
    // job can't be translated a second time from here.
    if (form_.translateCoordinates(hooks_.placeTable())) refreshAlignmentButtons(false);
  });
  ag->addWidget(translate_, 5, 0, 1, 2);
  if (machine::programProfile().boardThicknessEdit) {
    ag->addWidget(new QLabel("Board Thickness  (Job)  Save"), 6, 0);
    auto* thick = new DbEdit;
    thick->setDataSource(&form_.DataSource1);
    thick->setDataField("THICKNESS");
    ag->addWidget(thick, 6, 1);
    ag->addWidget(new QLabel("In"), 6, 2);
    auto* nav = new DbNavigator;
    nav->setDataSource(&form_.DataSource1);
    // Post alone turns the navigator into a save button for the thickness.
    nav->setVisibleButtons({NavButton::Post});
    ag->addWidget(nav, 6, 3);
  }
  // The rows stay together at the top of the page.
  ag->setRowStretch(7, 1);
  // Column 4 holds no widget and takes the spare width, which keeps the columns in use together at
  // the left.
  ag->setColumnStretch(4, 1);
  ag->setColumnMinimumWidth(2, 90);
  ag->setColumnMinimumWidth(3, 90);
  pages_->addTab(align, "Board Alignment");

  // "Panelized Board Set Up"
  auto* panels = new QWidget;
  auto* pl = new QVBoxLayout(panels);
  auto* grid = new DbGrid;
  grid->setDataSource(&form_.DataSource2);
  grid->setColumns(
      {GridColumn("KEY", "Panel #"), GridColumn("DONE", "Enable", 56),
       GridColumn("X1_GLOBAL", "Fiducial 1 X"), GridColumn("Y1_GLOBAL", "Fiducial 1 Y"),
       GridColumn("X2_GLOBAL", "Fiducial 2 X"), GridColumn("Y2_GLOBAL", "Fiducial 2 Y"),
       GridColumn("TRANSLATED", "Fiducial On/Off", 110), GridColumn("distance", "Distance", 80),
       GridColumn("angle", "Angle", 80)});
  pl->addWidget(grid);
  auto* nav = new DbNavigator;
  nav->setDataSource(&form_.DataSource2);
  nav->setVisibleButtons(kBrowseEdit);
  pl->addWidget(nav);
  auto* fid = new QHBoxLayout;
  for (int i = 0; i < 2; ++i) {
    auto* g = new QGroupBox(QString("Fiducial #%1").arg(i + 1));
    auto* gl = new QVBoxLayout(g);
    // Panel fiducials are passed counting from 0 while the captions count from 1: "Fiducial #1"
    // calls getPanelFiducial(0). The alignment tags above count from 1.
    gl->addWidget(addButton(g, "Get X,Y", [this, i] { form_.getPanelFiducial(i); }));
    gl->addWidget(addButton(g, "Move To X,Y", [this, i] { form_.moveToGlobal(i); }));
    fid->addWidget(g);
  }
  fid->addWidget(addButton(panels, "Quick Set Up", [this] {
    // The module decides when to run the dialog and gets back only whether OK was chosen. form140_
    // is created at the end of this constructor; that is early enough, since the lambda reads the
    // member at the click.
    form_.panelQuickSetup([this] { return form140_->exec() == QDialog::Accepted; });
  }));
  pl->addLayout(fid);
  auto* offGrid = new DbGrid;
  offGrid->setDataSource(&form_.DataSource5);
  offGrid->setColumns({GridColumn("NAME", "Board Name"), GridColumn("ENABLE", "Enable", 56),
                       GridColumn("X1", "X offset"), GridColumn("Y1", "Y offset")});
  pl->addWidget(offGrid);
  auto* offNav = new DbNavigator;
  offNav->setDataSource(&form_.DataSource5);
  offNav->setVisibleButtons(kBrowseEdit);
  pl->addWidget(offNav);
  auto* offButtons = new QHBoxLayout;
  offButtons->addWidget(addButton(panels, "Get Offset", [this] { form_.getOffset(); }));
  offButtons->addWidget(addButton(panels, "Move to Offset", [this] { form_.moveToOffset(); }));
  // These two buttons exist only where the program profile asks for them; elsewhere button("Quick
  // Setup") returns null.
  if (machine::programProfile().offsetQuickSetup) {
    offButtons->addWidget(addButton(panels, "Quick Setup", [this] {
      form_.offsetQuickSetup([this] { return offsets_->run(); });
    }));
    offButtons->addWidget(addButton(panels, "Build Offsets", [this] { form_.buildOffsets(); }));
  }
  pl->addLayout(offButtons);
  pages_->addTab(panels, "Panelized Board Set Up");

  // "Re-Locate Panelized Boards"
  auto* reloc = new QWidget;
  auto* rl = new QGridLayout(reloc);
  auto* rgrid = new DbGrid;
  // The same data source as the panel list, so both pages show the same rows.
  rgrid->setDataSource(&form_.DataSource2);
  rgrid->setColumns(
      {GridColumn("KEY", "Fiducial #", -1, false, {}, false, QColor(Qt::cyan)),
       GridColumn("X1_GLOBAL", "Fiducial 1 X"), GridColumn("Y1_GLOBAL", "Fiducial 1 Y"),
       GridColumn("X2_GLOBAL", "Fiducial 2 X"), GridColumn("Y2_GLOBAL", "Fiducial 2 Y")});
  rgrid->setCellPainter(
      [](QPainter*, QStyleOptionViewItem& option, const platform::widgets::GridCell& c) {
        // Only the text colour of the current cell is changed. Nothing is painted here, which is
        // why the result is false.
        if (c.current) option.palette.setColor(QPalette::Text, Qt::red);
        return false;
      });
  rl->addWidget(rgrid, 0, 0, 1, 4);
  const char* labels[] = {"Point X1", "Point Y1", "Point X2", "Point Y2"};
  for (int i = 0; i < 2; ++i) {
    auto* g = new QGroupBox(QString("Point %1").arg(i + 1));
    auto* gl = new QGridLayout(g);
    gl->addWidget(addButton(g, "Get X,Y",
                            [this, i] {
                              // The point is taken first, since showRelocation reads it back from
                              // relocateNew and then decides whether "Relocate Fiducials" may be
                              // used. If relocateGet throws, the labels keep their old text.
                              form_.relocateGet(i);
                              showRelocation();
                            }),
                  0, 0);
    gl->addWidget(addButton(g, "Move To X,Y", [this, i] { form_.moveToRelocatePoint(i); }), 0, 1);
    for (int k = 0; k < 2; ++k) {
      gl->addWidget(new QLabel(labels[i * 2 + k]), 1 + k, 0);
      // Stored as X1, Y1, X2, Y2, the order showRelocation writes in: i = 1, k = 0 gives index 2,
      // "Point X2".
      relocateLabels_[size_t(i * 2 + k)] = new QLabel("0.0000");
      gl->addWidget(relocateLabels_[size_t(i * 2 + k)], 1 + k, 1);
    }
    rl->addWidget(g, 1, i * 2, 1, 2);
  }
  rl->addWidget(new QLabel("Caculated Angle"), 2, 0);
  angleLabel_ = new QLabel;
  rl->addWidget(angleLabel_, 2, 1);
  relocate_ = addButton(reloc, "Relocate Fiducials", [this] {
    form_.relocateFiducials();
    // Angle, labels and button state are read only after the relocation, so they show its outcome.
    angleLabel_->setText(QString::fromStdString(form_.relocateAngle));
    showRelocation();
  });
  // Stays locked until showRelocation finds that the module allows a relocation.
  relocate_->setEnabled(false);
  rl->addWidget(relocate_, 2, 2, 1, 2);
  pages_->addTab(reloc, "Re-Locate Panelized Boards");

  // No page but the alignment while the job is untranslated.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    // currentChanged arrives after the switch, so a refused page has to be switched back. The
    // blocker keeps that step from calling this handler again. For example, on an untranslated job
    // with lastPage_ 0, a click on the third tab arrives with index 2 and the window returns to
    // page 0.
    if (index != 0 && !form_.tables.translated()) {
      QSignalBlocker block(pages_);
      pages_->setCurrentIndex(lastPage_);
      return;
    }
    lastPage_ = index;
  });

  form140_ = new TForm140(form_, this);
  offsets_ = new Tfrm_offsets(form_, this);
  setWindowTitle(QString::fromStdString(AlignmentSetup::caption()));
  // Wide enough for every tab and every column of the panel list.
  resize(980, 700);
}

// Registers the button for button() and runs its action inside guarded, so that an exception ends
// in an error report and does not pass through Qt's event loop. The button gets its parent from
// the layout it is added to.
QPushButton* TForm8::addButton(QWidget*, const QString& caption, std::function<void()> action) {
  auto* b = new QPushButton(caption);
  buttons_.push_back(b);
  connect(b, &QPushButton::clicked, this, [action = std::move(action)] { guarded(action); });
  return b;
}

QPushButton* TForm8::button(const QString& caption) const {
  return findButton(buttons_, caption);
}

// inchUnits is global, so the choice reaches beyond this window. It is set first because
// everything after it rebuilds text already on show. Tables that aren't open are left out of the
// refresh.
void TForm8::setUnits(bool inches) {
  machine::inchUnits = inches;
  setWindowTitle(QString::fromStdString(AlignmentSetup::caption()));
  for (auto* t : {&form_.Table1, &form_.Table2, &form_.Table4, &form_.Table5}) {
    if (t->active()) t->refresh();
  }
  showRelocation();
}

// Writes the two new points in the order the labels were stored, then takes the state of the
// relocate button from the module. Call it after anything that changes relocateNew or the units.
void TForm8::showRelocation() {
  for (int i = 0; i < 2; ++i) {
    relocateLabels_[size_t(i * 2)]->setText(
        QString::fromStdString(relocationText(form_.relocateNew[size_t(i)].x)));
    relocateLabels_[size_t(i * 2 + 1)]->setText(
        QString::fromStdString(relocationText(form_.relocateNew[size_t(i)].y)));
  }
  relocate_->setEnabled(form_.relocateEnabled());
}

void TForm8::refreshAlignmentButtons(bool untranslated) {
  translate_->setEnabled(untranslated);
  for (QPushButton* b : alignGets_) b->setEnabled(untranslated);
}

// With the signals blocked the page guard doesn't run, so lastPage_ is set by hand. The blocker
// must end before exec(): if it lived on, tab clicks in the open window would no longer reach the
// guard.
int TForm8::showModalOnJobPage() {
  {
    QSignalBlocker block(pages_);
    lastPage_ = form_.tables.translated() ? 1 : 0;
    pages_->setCurrentIndex(lastPage_);
  }
  return exec();
}

// Reached from showEvent and again from each activation, so opening the window may run it twice
// and every step has to bear repetition. While the jog panel shows, the module is told so and the
// alignment buttons keep their present state.
void TForm8::activate() {
  guarded([this] {
    ctx_.ioCard().setYellowLight(true);
    ctx_.ioCard().setRedGreenLight(false);
    if (hooks_.closeMainPanelTable) hooks_.closeMainPanelTable();
    setWindowTitle(QString::fromStdString(AlignmentSetup::caption()));
    const bool jog = hooks_.jogPanelShowing && hooks_.jogPanelShowing();
    const bool untranslated = form_.activate(jog);
    if (!jog) refreshAlignmentButtons(untranslated);
  });
}

void TForm8::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  activate();
}

// Activation changes of a hidden window are ignored. When a visible window loses activation to
// another one, such as the jog panel, keepVision is set for the module.
void TForm8::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isVisible()) return;
  if (isActiveWindow()) {
    activate();
  } else {
    form_.keepVision = true;
  }
}

// The window object can be shown again, so the relocate button is locked for the next time. The
// jog panel is closed before the module is told of the end.
void TForm8::formClose() {
  relocate_->setEnabled(false);
  if (hooks_.closeJogPanel) hooks_.closeJogPanel();
  form_.closed();
}

// --- TForm10 -------------------------------------------------------------------------------------

TForm10::TForm10(AlignmentSetup& form, AlignmentHooks hooks, QWidget* parent)
    : Form(parent), form_(form), hooks_(std::move(hooks)) {
  setObjectName("Form10");
  setWindowTitle("Assembly Global Fiducial Locations.");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new DbGrid;
  grid->setDataSource(&form_.DataSource2);
  grid->setColumns({GridColumn("KEY", "Fiducial #"), GridColumn("X1_GLOBAL", "Fiducial 1 X"),
                    GridColumn("Y1_GLOBAL", "Fiducial 1 Y"),
                    GridColumn("X2_GLOBAL", "Fiducial 2 X"),
                    GridColumn("Y2_GLOBAL", "Fiducial 2 Y")});
  layout->addWidget(grid);
  auto* nav = new DbNavigator;
  nav->setDataSource(&form_.DataSource2);
  layout->addWidget(nav);
  auto* row = new QHBoxLayout;
  // The references captured here are used only while the constructor runs; the click handler owns
  // its copy of the action. Buttons added to a layout that has no parent yet get theirs when that
  // layout is added to the window's.
  auto add = [&](QLayout* to, const QString& caption, std::function<void()> action) {
    auto* b = new QPushButton(caption);
    buttons_.push_back(b);
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] { guarded(action); });
    to->addWidget(b);
    return b;
  };
  for (int i = 0; i < 2; ++i) {
    auto* g = new QGroupBox(QString("Fiducial #%1").arg(i + 1));
    auto* gl = new QVBoxLayout(g);
    add(gl, "Get X,Y", [this, i] {
      // visionOn belongs to the module both windows share, so this window's choice holds for one
      // measurement only. It is put back on success and on failure, and the exception goes on to
      // guarded. A failed measurement stores nothing, as storeGlobalPoint runs after it.
      const bool kept = form_.visionOn;
      form_.visionOn = visionOn_->isChecked();
      try {
        form_.storeGlobalPoint(form_.measureGlobalMark(i), i);
      } catch (...) {
        form_.visionOn = kept;
        throw;
      }
      form_.visionOn = kept;
    });
    add(gl, "Move To X,Y", [this, i] { form_.moveToGlobal(i); });
    row->addWidget(g);
  }
  auto* vision = new QGroupBox("Vision");
  auto* vl = new QHBoxLayout(vision);
  visionOn_ = new QRadioButton("On");
  visionOn_->setChecked(true);
  vl->addWidget(visionOn_);
  vl->addWidget(new QRadioButton("Off"));
  row->addWidget(vision);
  layout->addLayout(row);
  auto* bottom = new QHBoxLayout;
  add(bottom, "Jog", [this] {
    if (hooks_.showJogPanel) hooks_.showJogPanel();
  });
  add(bottom, "Vision Processor Setup", [this] { form_.visionProcessorSetup(true); });
  untranslate_ = add(bottom, "Un Translate Coordinates", {});
  untranslate_->setEnabled(false);
  layout->addLayout(bottom);
}

// exec() returns once the window is closed, show() at once. When the modeless list is already
// open, show() changes nothing, and raise() with activateWindow() brings it to the front.
void TForm10::showGlobalList() {
  if (machine::programProfile().globalListModeless) {
    setModal(false);
    show();
    raise();
    activateWindow();
  } else {
    exec();
  }
}

QPushButton* TForm10::button(const QString& caption) const {
  return findButton(buttons_, caption);
}

// Runs when the window is shown, not on activation as in TForm8, so coming back to an open
// modeless list does not start activateGlobalList again.
void TForm10::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  guarded([this] {
    untranslate_->setVisible(form_.tables.translated());
    form_.activateGlobalList();
  });
}

// The module is not told of this close, unlike in TForm8::formClose.
void TForm10::formClose() {
  if (hooks_.closeJogPanel) hooks_.closeJogPanel();
}

}  // namespace setup
