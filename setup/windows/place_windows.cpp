/*
 * Builds three Qt windows in code and keeps them thin: a click, key press or focus change is
 * passed to a model object held by reference, and the model's state is then copied back into the
 * widgets. TForm4 is the hub. Its commands run on the place table, and for look-ups and
 * multi-point teaching the table calls back with a data object over which TForm4 opens TLukUp1 or
 * Tfrm_multipoint modally. Services from the rest of the program arrive as PlaceHooks, several of
 * which may be empty. Most commands run inside guarded, so the order of steps within one guarded
 * block decides what is skipped when a step throws.
 */
#include "setup/windows/place_windows.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "machine/data/program_profile.h"
#include "machine/devices/io_card.h"
#include "machine/program/main_tables.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"

namespace setup {

using platform::widgets::DbGrid;
using platform::widgets::DbNavigator;
using platform::widgets::GridColumn;
using platform::widgets::guarded;

namespace {

// Compares captions exactly and returns the first match, or nullptr when there is none. The
// caption therefore doubles as the button's key: rewording one also changes what callers must pass
// to button().
QPushButton* findButton(const std::vector<QPushButton*>& buttons, const QString& caption) {
  for (QPushButton* b : buttons) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

}  // namespace

// --- Tfrm_multipoint
// -------------------------------------------------------------------------------

Tfrm_multipoint::Tfrm_multipoint(MultiPointTeach& teach, std::function<void()> showJogPanel,
                                 QWidget* parent)
    : Form(parent), teach_(teach) {
  setObjectName("frm_multipoint");
  setWindowTitle("MultiPoint Teaching");
  auto* layout = new QVBoxLayout(this);
  // The part line is read once here; toDialog does not refresh it.
  auto* part = new QLineEdit(QString::fromStdString(teach_.partLine));
  part->setObjectName("partLine");
  part->setReadOnly(true);
  layout->addWidget(part);
  auto* mode = new QGroupBox("Teach Mode");
  auto* ml = new QHBoxLayout(mode);
  auto* two = new QRadioButton("2 Point Teach");
  four_ = new QRadioButton("4 Point Teach");
  // Checked before the toggled connection below exists, so building the dialog does not call
  // setMode. showEvent passes the mode on instead.
  two->setChecked(true);
  ml->addWidget(two);
  ml->addWidget(four_);
  // The two radio buttons exclude each other, so this one signal covers both directions: true
  // selects four points, false means the user went back to two.
  connect(four_, &QRadioButton::toggled, this, [this](bool on) {
    teach_.setMode(on);
    showMode();
  });
  layout->addWidget(mode);
  auto* grid = new QGridLayout;
  // All four rows are built whatever the mode. showMode only enables or disables them, so the
  // arrays never hold a null pointer once the constructor is done.
  for (int i = 0; i < 4; ++i) {
    labels_[size_t(i)] = new QLabel(QString("Point %1:").arg(i + 1));
    // A label does not paint its window colour by default. Without this the highlight that
    // showMode sets in the palette would not be seen.
    labels_[size_t(i)]->setAutoFillBackground(true);
    grid->addWidget(labels_[size_t(i)], i, 0);
    for (int k = 0; k < 2; ++k) {
      auto* e = new QLineEdit;
      e->installEventFilter(this);
      boxes[size_t(i)][size_t(k)] = e;
      grid->addWidget(e, i, 1 + k);
    }
  }
  grid->addWidget(new QLabel("Result:"), 4, 0);
  for (int k = 0; k < 2; ++k) {
    resultBoxes[size_t(k)] = new QLineEdit;
    resultBoxes[size_t(k)]->setReadOnly(true);
    grid->addWidget(resultBoxes[size_t(k)], 4, 1 + k);
  }
  layout->addLayout(grid);
  auto* row = new QHBoxLayout;
  // Wraps a command in a round trip: typed text goes into teach_, the action works on it, and the
  // boxes then show what teach_ holds. Without the first step toDialog would overwrite unsaved
  // typing. The action is moved into the slot because the parameter is gone once add returns.
  auto add = [&](const QString& caption, std::function<void()> action) {
    auto* b = new QPushButton(caption);
    buttons_.push_back(b);
    connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] {
      fromDialog();
      guarded(action);
      toDialog();
    });
    row->addWidget(b);
  };
  add("Get XY", [this] { teach_.getXY(); });
  add("Find Center", [this] { teach_.findCenter(); });
  // The dialog closes only when registerCenter returns true; on false it stays open for
  // correction. accept() does not destroy the dialog, so the toDialog call that follows in the
  // wrapper still has its widgets.
  add("Register Center", [this] {
    if (teach_.registerCenter()) accept();
  });
  // teach_ can refuse the cancel as well: a false result leaves the dialog open.
  add("CANCEL", [this] {
    if (teach_.cancel()) reject();
  });
  add("CLEAR", [this] { teach_.clear(); });
  // Holds its own copy of the function, and does nothing when that is empty.
  add("Jog", [showJogPanel] {
    if (showJogPanel) showJogPanel();
  });
  layout->addLayout(row);
}

QPushButton* Tfrm_multipoint::button(const QString& caption) const {
  return findButton(buttons_, caption);
}

// Overwrites all eight coordinate boxes and both result boxes from teach_, then repaints the mode.
// Anything typed since the last fromDialog is lost, so call that first when the text matters.
void Tfrm_multipoint::toDialog() {
  for (size_t i = 0; i < 4; ++i) {
    for (size_t k = 0; k < 2; ++k)
      boxes[i][k]->setText(QString::fromStdString(teach_.points[i][k]));
  }
  for (size_t k = 0; k < 2; ++k) resultBoxes[k]->setText(QString::fromStdString(teach_.result[k]));
  showMode();
}

// Copies the raw text of all eight boxes, including those disabled in two-point mode. Nothing is
// parsed here, and the result boxes are not read back because they only display.
void Tfrm_multipoint::fromDialog() {
  for (size_t i = 0; i < 4; ++i) {
    for (size_t k = 0; k < 2; ++k) teach_.points[i][k] = boxes[i][k]->text().toStdString();
  }
}

// Enables the rows that teach_ allows and colours the highlighted point's label. It leaves the
// texts alone, so eventFilter can call it while the user is in the middle of typing.
void Tfrm_multipoint::showMode() {
  for (int i = 0; i < 4; ++i) {
    const bool on = teach_.pointEnabled(i);
    labels_[size_t(i)]->setEnabled(on);
    for (QLineEdit* e : boxes[size_t(i)]) e->setEnabled(on);
    QPalette pal = labels_[size_t(i)]->palette();
    // The normal colour comes from the dialog's palette, not the label's, because the label's own
    // may still hold the white of an earlier highlight.
    pal.setColor(QPalette::Window,
                 i == teach_.highlighted ? QColor(Qt::white) : palette().color(QPalette::Button));
    labels_[size_t(i)]->setPalette(pal);
  }
}

void Tfrm_multipoint::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The radio button decides the mode each time the dialog is shown. This must come before
  // toDialog, whose showMode asks teach_ which points are enabled.
  teach_.setMode(four_->isChecked());
  toDialog();
}

bool Tfrm_multipoint::eventFilter(QObject* watched, QEvent* event) {
  for (int i = 0; i < 4; ++i) {
    for (QLineEdit* e : boxes[size_t(i)]) {
      if (watched != e) continue;
      // Entering either box of a row makes that row the current point; a click in the second row,
      // for example, gives enterPoint(1). The labels are then recoloured to match.
      if (event->type() == QEvent::FocusIn) {
        teach_.enterPoint(i);
        showMode();
      } else if (event->type() == QEvent::MouseButtonDblClick) {
        // The typed text is stored first, so that the move uses the coordinates on screen and not
        // those of the last command.
        fromDialog();
        guarded([&] { teach_.moveToPoint(i); });
      }
    }
  }
  // Nothing is swallowed here: the box still gets its focus and double-click handling.
  return QDialog::eventFilter(watched, event);
}

// --- TLukUp1 -------------------------------------------------------------------------------------

TLukUp1::TLukUp1(LookUpDialog& data, QWidget* parent) : Form(parent), data_(data) {
  setObjectName("LukUp1");
  setWindowTitle(QString::fromStdString(data_.caption));
  auto* layout = new QVBoxLayout(this);
  // Callers size the dialog to its grid's columns: the prompt wraps instead of being cut.
  auto* prompt = new QLabel(LookUpDialog::kPrompt);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);
  search_ = new QLineEdit;
  layout->addWidget(search_);
  // textEdited fires for the user's typing only. The setText and clear calls elsewhere in this
  // class therefore do not run searchChanged a second time.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    guarded([&] { data_.searchChanged(text.toStdString()); });
  });
  grid_ = new DbGrid;
  // Lets the dialog see typed characters before the grid handles them.
  grid_->installEventFilter(this);
  // A starting column only; TForm4::lookUp replaces it with the part columns and supplies the data
  // source.
  grid_->setColumns({GridColumn("PKG_TYPE", "Package Type")});
  layout->addWidget(grid_);
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton("Ok");
  ok->setDefault(true);  // Enter in the search box takes the highlighted row
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  pick_ = new QPushButton("Pick");
  // Read once, so pickVisible must be set before the dialog is built.
  pick_->setVisible(data_.pickVisible);
  connect(pick_, &QPushButton::clicked, this, [this] { guarded([&] { data_.pick(); }); });
  row->addWidget(ok);
  row->addWidget(cancel);
  row->addWidget(pick_);
  layout->addLayout(row);
}

// Takes characters typed while neither the search box nor the grid dealt with them. The model
// works out the new search text, the box shows it, and focus moves there with the cursor at the
// end so that the next character is appended.
void TLukUp1::keyPressEvent(QKeyEvent* event) {
  const QString t = event->text();
  // Arrows, Enter and Escape have no printable text and fall through to QDialog, which keeps Enter
  // on the default button and Escape as cancel.
  if (t.size() == 1 && t[0].isPrint() && !search_->hasFocus()) {
    guarded([&] { data_.keyPress(char(t[0].toLatin1()), false); });
    search_->setText(QString::fromStdString(data_.searchText));
    search_->setFocus();
    search_->setCursorPosition(int(search_->text().size()));
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TLukUp1::eventFilter(QObject* watched, QEvent* event) {
  // The same start of a search from within the grid; the true passed to keyPress tells the model
  // so. Returning true keeps the character from the grid.
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const QString t = static_cast<QKeyEvent*>(event)->text();
    if (t.size() == 1 && t[0].isPrint()) {
      guarded([&] { data_.keyPress(char(t[0].toLatin1()), true); });
      search_->setText(QString::fromStdString(data_.searchText));
      search_->setFocus();
      search_->setCursorPosition(int(search_->text().size()));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TLukUp1::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange arrives both on gaining and on losing activation, and isActiveWindow tells
  // which. Leaving empties the search box, and since clear() does not emit textEdited, the model
  // learns of it through deactivate() alone.
  if (event->type() != QEvent::ActivationChange) return;
  if (isActiveWindow()) {
    data_.activate();
  } else {
    data_.deactivate();
    search_->clear();
  }
}

// --- TForm4 --------------------------------------------------------------------------------------

TForm4::TForm4(PlaceTable& table, AlignmentSetup& form8, machine::MachineContext& context,
               PlaceHooks hooks, QWidget* parent)
    : Form(parent), table_(table), form8_(form8), ctx_(context), hooks_(std::move(hooks)) {
  setObjectName("Form4");
  // Opened before the grid, the navigator and the caption make use of the table.
  table_.open();
  auto* outer = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QMenu* file = menu->addMenu("File");
  // An empty optional means the user cancelled, and nothing is imported. The export below works
  // the same way.
  file->addAction("Import Place File", this, [this] {
    if (!hooks_.openFile) return;
    if (const auto f = hooks_.openFile()) guarded([&] { table_.importPlaceFile(*f); });
  });
  file->addAction("Export", this, [this] {
    if (!hooks_.saveFile) return;
    if (const auto f = hooks_.saveFile()) guarded([&] { table_.exportPlaceFile(*f); });
  });
  file->addAction("&Close", this, [this] { close(); });
  QMenu* fn = menu->addMenu("Function");
  fn->addAction("Set All \"Place\" to &Yes", QKeySequence("Ctrl+Y"), this,
                [this] { guarded([&] { table_.setAllPlace(PlaceTable::SetAll::Yes); }); });
  fn->addAction("Set All \"Place\" to &No", QKeySequence("Ctrl+N"), this,
                [this] { guarded([&] { table_.setAllPlace(PlaceTable::SetAll::No); }); });
  fn->addAction("Set All \"Place\" to &Oppisite", QKeySequence("Ctrl+O"), this,
                [this] { guarded([&] { table_.setAllPlace(PlaceTable::SetAll::Opposite); }); });
  QMenu* glue = menu->addMenu("Glue");
  glue->addAction("Set All To Yes", this, [this] { guarded([&] { table_.setAllGlue(true); }); });
  glue->addAction("Set All To No", this, [this] { guarded([&] { table_.setAllGlue(false); }); });
  QMenu* units = menu->addMenu("Units");
  // inchUnits is shared with the tray window. It is set first so that the title and the table
  // refresh both run under the new unit.
  auto setUnits = [this](bool inches) {
    machine::inchUnits = inches;
    setWindowTitle(QString::fromStdString(PlaceTable::caption()));
    table_.Table1.refresh();
  };
  units->addAction("English (Inches)", this, [setUnits] { setUnits(true); });
  units->addAction("Metric (MiliMeters)", this, [setUnits] { setUnits(false); });
  QMenu* show = menu->addMenu("Show");
  // Each editor closes the jog panel first.
  auto editor = [this, show](const char* item, const std::function<void()>& open) {
    // The hook is copied and the item enabled or disabled at this moment, so the hooks must be
    // complete before the window is constructed.
    QAction* a = show->addAction(item);
    a->setEnabled(bool(open));
    connect(a, &QAction::triggered, this, [this, open] {
      guarded([&] {
        if (hooks_.closeJogPanel) hooks_.closeJogPanel();
        if (open) open();
      });
    });
  };
  editor("Inventory Editor", hooks_.showInventoryEditor);
  // Not built with editor() because it passes on the part number of the current row, read when the
  // item is clicked. The hook needs no test inside: without it the item is disabled.
  QAction* feeder = show->addAction("Feeder", this, [this] {
    guarded([this] {
      if (hooks_.closeJogPanel) hooks_.closeJogPanel();
      hooks_.showFeederList(table_.Table1.fieldByName("SKU_NBR").asString());
    });
  });
  feeder->setEnabled(static_cast<bool>(hooks_.showFeederList));
  editor("Component Editer", hooks_.showPackageEditor);
  QMenu* reg = menu->addMenu("Register");
  reg->addAction("Register X Coordinate", this,
                 [this] { guarded([&] { table_.registerXY(true, false); }); });
  reg->addAction("Register Y Coordinate", this,
                 [this] { guarded([&] { table_.registerXY(false, true); }); });
  outer->setMenuBar(menu);

  grid_ = new DbGrid;
  grid_->setMultiSelect(machine::programProfile().placeGridMultiSelect);
  // Runs before nav_ and testPlace_ exist, which is why showList tests both for null. The
  // navigator gets its source separately below.
  showList(false);
  connect(grid_, &DbGrid::ellipsisClicked, this, [this](int, const QString&) { lookUp(); });
  connect(grid_, &DbGrid::cellDoubleClicked, this,
          [this](int, const QString& field) { doubleClicked(field); });
  outer->addWidget(grid_);
  nav_ = new DbNavigator;
  nav_->setDataSource(&table_.DataSource1);
  outer->addWidget(nav_);

  auto* controls = new QGridLayout;
  auto* list = new QGroupBox("List");
  auto* ll = new QVBoxLayout(list);
  auto* master = new QRadioButton("Master File");
  auto* assembly = new QRadioButton("Assembly File");
  master->setChecked(true);
  // Without an assembly table the choice is disabled, so the handler below can dereference the
  // pointer untested.
  assembly->setEnabled(hooks_.assembly != nullptr);
  // One connection serves both lists, since choosing the master file switches this button off. The
  // table changes list before the grid does; if that throws, the grid keeps its present source and
  // columns.
  connect(assembly, &QRadioButton::toggled, this, [this](bool on) {
    guarded([&] {
      if (on) {
        table_.listAssembly(*hooks_.assembly);
      } else {
        table_.listMaster();
      }
      showList(on);
    });
  });
  ll->addWidget(master);
  ll->addWidget(assembly);
  controls->addWidget(list, 0, 0);
  auto* sort = new QGroupBox("Sort By");
  auto* sl = new QVBoxLayout(sort);
  // The sort key is the caption's position: 0 for part number, 1 for record number, 2 for ref
  // number. Reordering the captions changes what sortBy receives. None is checked at the start, so
  // no sort is asked for until the user picks one.
  int item = 0;
  for (const char* caption : {"Part Number", "Record Number", "Ref Number"}) {
    auto* r = new QRadioButton(caption);
    connect(r, &QRadioButton::toggled, this, [this, item](bool on) {
      // The button being left also emits toggled, with false; the test keeps a change of key to
      // one sort.
      if (on) guarded([&] { table_.sortBy(item); });
    });
    sl->addWidget(r);
    ++item;
  }
  controls->addWidget(sort, 0, 1);
  auto* pane = new QGridLayout;
  pane->addWidget(new QLabel("Panel:"), 0, 0);
  panels_ = new QComboBox;
  pane->addWidget(panels_, 0, 1);
  pane->addWidget(new QLabel("Offset:"), 1, 0);
  offsets_ = new QComboBox;
  pane->addWidget(offsets_, 1, 1);
  // activated reports only the user's choices, so refilling the box in activate() does not call
  // choosePanel. The offset names are read again after the panel is chosen, and the first is
  // displayed without chooseOffset being called.
  connect(panels_, &QComboBox::activated, this, [this](int) {
    guarded([&] { table_.choosePanel(panels_->currentText().toInt()); });
    offsets_->clear();
    for (const auto& n : table_.offsetNames()) offsets_->addItem(QString::fromStdString(n));
  });
  connect(offsets_, &QComboBox::activated, this, [this](int) {
    guarded([&] { table_.chooseOffset(offsets_->currentText().toStdString()); });
  });
  controls->addLayout(pane, 0, 2);
  auto* center = new QGroupBox("Center on:");
  auto* cl = new QVBoxLayout(center);
  auto* camera = new QRadioButton("Camera");
  camera->setChecked(true);
  connect(camera, &QRadioButton::toggled, this, [this](bool on) { table_.centerOnCamera = on; });
  cl->addWidget(camera);
  cl->addWidget(new QRadioButton("Head"));
  controls->addWidget(center, 0, 3);
  outer->addLayout(controls);

  auto* row = new QHBoxLayout;
  row->addWidget(addButton("Register X,Y Coordinates", [this] { table_.registerCoordinates(); }));
  row->addWidget(
      addButton("Register Component Fiducial", [this] { table_.registerComponentFiducial(); }));
  row->addWidget(
      addButton("Move To Component Fiducial", [this] { table_.moveToComponentFiducial(); }));
  row->addWidget(new QLabel("Move:"));
  row->addWidget(addButton("<<", [this] { table_.stepPrior(); }));
  // The button is disabled during the move so that it cannot be started twice, and enabled again
  // on both ways out. Z is sent to 0 before the move to the placement. The exception is thrown on
  // so that the guarded call in addButton receives it.
  row->addWidget(addButton("||", [this] {
    QPushButton* b = button("||");
    b->setEnabled(false);
    try {
      ctx_.motion().moveZTo(0);
      table_.moveToPlace();
    } catch (...) {
      b->setEnabled(true);
      throw;
    }
    b->setEnabled(true);
  }));
  row->addWidget(addButton(">>", [this] { table_.stepNext(); }));
  outer->addLayout(row);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(addButton("Multi Point", [this] {
    if (hooks_.closeJogPanel) hooks_.closeJogPanel();
    // The table owns the teaching data and lends it for the length of this call. The dialog's
    // result code is not used; what was registered or cancelled is known to teach itself.
    table_.multiPoint([this](MultiPointTeach& teach) {
      Tfrm_multipoint dialog(teach, hooks_.showJogPanel, this);
      dialog.exec();
    });
  }));
  // Stays disabled while the test runs. Afterwards both buttons take their state from the table,
  // after a failure too, because the test may have stopped part way.
  testPlace_ = addButton("Test Place", [this] {
    if (hooks_.closeJogPanel) hooks_.closeJogPanel();
    testPlace_->setEnabled(false);
    try {
      table_.testPlace(hooks_.placeItSingle, hooks_.feeders);
    } catch (...) {
      testPlace_->setEnabled(table_.testPlaceEnabled);
      putAway_->setEnabled(table_.putAwayEnabled);
      throw;
    }
    testPlace_->setEnabled(table_.testPlaceEnabled);
    putAway_->setEnabled(table_.putAwayEnabled);
  });
  testPlace_->setEnabled(static_cast<bool>(hooks_.placeItSingle) && table_.testPlaceEnabled);
  row2->addWidget(testPlace_);
  // If putAway throws, the disabling line is skipped and the button remains available for another
  // try.
  putAway_ = addButton("Put Away Nozzel", [this] {
    table_.putAway();
    putAway_->setEnabled(false);
  });
  putAway_->setEnabled(false);
  row2->addWidget(putAway_);
  row2->addWidget(addButton("Jog", [this] {
    if (hooks_.showJogPanel) hooks_.showJogPanel();
  }));
  // Both buttons carry the same caption, so button("Exit") finds the first. exitTable runs before
  // close, and an exception from it leaves the window open.
  for (int i = 0; i < 2; ++i) {
    row2->addWidget(addButton("Exit", [this] {
      table_.exitTable();
      close();
    }));
  }
  outer->addLayout(row2);
  setWindowTitle(QString::fromStdString(PlaceTable::caption()));
  // Every column and a dozen rows without scrolling.
  resize(1100, 680);
}

// Switches the grid and the navigator together, so that the navigator moves through the rows on
// display. The columns are rebuilt because the assembly list shows PLACED in red where the master
// list shows PLACE in black, and the glue column gets width 0 without the glue option.
void TForm4::showList(bool assembly) {
  platform::dataset::DataSource* source = assembly ? &table_.DataSource2 : &table_.DataSource1;
  grid_->setDataSource(source);
  if (nav_) nav_->setDataSource(source);
  const QStringList angles = {"0.0", "90.0", "180.0", "270.0", "-90.0"};
  grid_->setColumns(
      {GridColumn("rNbr", "Rec", -1, true),
       GridColumn("SKU_NBR", "Part Number", -1, false, {}, true), GridColumn("REF", "Ref"),
       GridColumn("X", "X"), GridColumn("Y", "Y"), GridColumn("THETA", "THETA", -1, false, angles),
       assembly ? GridColumn("PLACED", "Placed ?", -1, false, {}, false, Qt::red)
                : GridColumn("PLACE", "Place ?", -1, false, {}, false, Qt::black),
       GridColumn("GLUE", "Glue ?", hooks_.glueInstalled ? 58 : 0),
       GridColumn("FIDUCIAL", "Fiducial ?"), GridColumn("DESCRIPT", "Desc.")});
  if (testPlace_) {
    testPlace_->setEnabled(static_cast<bool>(hooks_.placeItSingle) && table_.testPlaceEnabled);
  }
}

// Records the button for button() and runs its action under guarded, so actions may throw. The
// caller has to put the result in a layout, which gives it its parent.
QPushButton* TForm4::addButton(const QString& caption, std::function<void()> action) {
  auto* b = new QPushButton(caption);
  buttons_.push_back(b);
  connect(b, &QPushButton::clicked, this, [action = std::move(action)] { guarded(action); });
  return b;
}

QPushButton* TForm4::button(const QString& caption) const {
  return findButton(buttons_, caption);
}

// Does nothing without a parts table. The table prepares the look-up and calls back to show it;
// the returned bool tells it whether the user pressed Ok. The selected bookmarks are collected
// before the dialog opens.
void TForm4::lookUp() {
  if (!hooks_.parts) return;
  guarded([&] {
    table_.LookUp(*hooks_.parts, [this](LookUpDialog& data) {
      TLukUp1 dialog(data, this);
      dialog.grid()->setDataSource(hooks_.partsSource);
      dialog.grid()->setColumns({GridColumn("SKU_NBR"), GridColumn("PartType")});
      dialog.move(450, 178);
      return dialog.exec() == QDialog::Accepted;
    }, grid_->selectedBookmarks());
  });
}

void TForm4::doubleClicked(const QString& field) {
  // The commands work on the place table's row, which the assembly view does not show.
  if (table_.assemblyListed()) return;
  guarded([&] {
    // Fields not named here do nothing: a double click on PLACE calls toggle("PLACE"), one on X is
    // ignored. The package editor opens only when packageOf returns true.
    if (field == "rNbr") {
      table_.moveToPlace();
    } else if (field == "PLACE" || field == "GLUE") {
      table_.toggle(field.toStdString());
    } else if (field == "SKU_NBR" && hooks_.parts && hooks_.packages) {
      if (table_.packageOf(*hooks_.parts, *hooks_.packages) && hooks_.showPackageEditor)
        hooks_.showPackageEditor();
    }
  });
}

// Runs on every show and on every return to the window, so it must bear repetition: the boxes are
// emptied before they are filled. It is one guarded block, and a step that throws skips those
// after it.
void TForm4::activate() {
  guarded([this] {
    grid_->setColumnWidthFor("GLUE", hooks_.glueInstalled ? 58 : 0);
    panels_->clear();
    for (const auto& k : table_.panelKeys()) panels_->addItem(QString::fromStdString(k));
    // Preselects the panel of the alignment table's current record. With an empty table the first
    // key stays selected.
    if (!form8_.Table2.isEmpty()) {
      panels_->setCurrentText(QString::number(form8_.Table2.fieldByName("KEY").asInteger()));
    }
    offsets_->clear();
    for (const auto& n : table_.offsetNames()) offsets_->addItem(QString::fromStdString(n));
    ctx_.ioCard().setYellowLight(true);
    ctx_.ioCard().setRedGreenLight(false);
    if (hooks_.clearFeederSlot) hooks_.clearFeederSlot();
    table_.activate();
    setWindowTitle(QString::fromStdString(PlaceTable::caption()));
  });
}

void TForm4::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  activate();
}

void TForm4::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Changes that arrive while the window is hidden are ignored; showEvent does the work when it
  // appears.
  if (event->type() != QEvent::ActivationChange || !isVisible()) return;
  if (isActiveWindow()) {
    activate();
  } else {
    // Set whenever another window takes over, including the dialogs this window opens itself.
    table_.keepVision = true;
  }
}

void TForm4::formClose() {
  // The jog panel goes first, while the table has not yet been told of the closing.
  if (hooks_.closeJogPanel) hooks_.closeJogPanel();
  table_.closed();
}

}  // namespace setup
