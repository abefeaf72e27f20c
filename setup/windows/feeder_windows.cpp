/*
 * Runs the feeder set-up window, the parts it shares with other pick point windows, and the
 * pictures and data objects they work on. A click goes through guarded to FeederSetup or, for
 * steps with the nozzle, to FeederTestPick, and the window then recolours its slots or shows the
 * returned message. Showing the window or coming back to it runs activated(), which opens the
 * table, chooses the layout for the current node and selects the slot again. Jog panel, live
 * video, multi-point and part look-up are reached through hooks that may be empty, so buttons are
 * enabled and handlers check accordingly.
 */
#include "setup/windows/feeder_windows.h"
#include "setup/windows/feeder_window_widgets.h"
#include "setup/windows/live_picture.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>

#include "machine/program/machine_context.h"
#include "machine/program/main_tables.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_radio_group.h"
#include "platform/widgets/error_report.h"
#include "setup/windows/place_windows.h"

namespace setup {

namespace feeder_widgets {

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  // The name is copied into a QString here, so callers may pass the c_str() of a temporary string.
  b->setObjectName(name);
  return b;
}

platform::widgets::DbEdit* dbEdit(platform::dataset::DataSource& source, const char* name,
                                  const char* field) {
  // Made without a parent: the caller must put it into a layout, which hands it to the window that
  // then owns it.
  auto* e = new platform::widgets::DbEdit;
  e->setObjectName(name);
  e->setDataSource(&source);
  e->setDataField(field);
  return e;
}

// Lightness is the mean of the strongest and weakest colour part. Navy (0, 0, 128) gives 64 and
// gets white text; pure green (0, 255, 0) gives about 127 and gets black.
void colourPanel(QPushButton* p, QColor c) {
  // Captions stay readable on the dark navy and blue panels.
  const char* text = c.lightness() < 100 ? "white" : "black";
  p->setStyleSheet(QString("background-color: %1; color: %2").arg(c.name(), text));
}

}  // namespace feeder_widgets

namespace {

using feeder_widgets::button;
using feeder_widgets::colourPanel;
using feeder_widgets::dbEdit;
using platform::widgets::guarded;

// A missing or unreadable file gives a null pixmap and no error; showLeds() then writes words in
// place of the lamp.
QPixmap loadPicture(const std::filesystem::path& p) {
  QPixmap pixmap;
  if (std::filesystem::exists(p)) pixmap.load(QString::fromStdString(p.string()));
  return pixmap;
}

// The look of the selected pocket: pure blue and white trade places.
QPixmap swappedBlueWhite(const QPixmap& p) {
  if (p.isNull()) return p;
  // In this format setPixel takes a colour; in an image with a palette it would take an index.
  QImage img = p.toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      // The mask removes the alpha byte, which is FF in this format, so that white compares as
      // 0xFFFFFF. The colour is read once before both tests, so a pixel just turned white is not
      // turned back to blue.
      const QRgb c = img.pixel(x, y) & 0xFFFFFF;
      if (c == 0x0000FF) img.setPixel(x, y, qRgb(255, 255, 255));
      if (c == 0xFFFFFF) img.setPixel(x, y, qRgb(0, 0, 255));
    }
  }
  return QPixmap::fromImage(img);
}

}  // namespace

// Shows the teaching window and waits for it. The result comes through the shared flag
// multiPointDone, which is cleared first and read after exec() returns; true means that a point
// was taken. The teaching object is declared before the dialog that uses it, so it is destroyed
// after it.
bool showMultiPointWindow(machine::MachineContext& machine, std::function<void()> showJogPanel,
                          QWidget* parent) {
  MultiPointTeach teach(machine);
  // A window closed by its frame must not bring back an earlier teaching's point.
  multiPointDone = false;
  Tfrm_multipoint dialog(teach, std::move(showJogPanel), parent);
  dialog.exec();
  return multiPointDone;
}

// The lamp pictures come as full paths, the tray pictures by fixed names from the work folder. The
// selected looks are worked out once here, so drawing a pocket needs no pixel work.
FeederPictures FeederPictures::load(const std::string& lampOn, const std::string& lampOff,
                                    const std::string& workFolder) {
  FeederPictures p;
  p.ledOn = loadPicture(lampOn);
  p.ledOff = loadPicture(lampOff);
  const std::filesystem::path work(workFolder);
  p.good = loadPicture(work / "qfpgood.BMP");
  p.bad = loadPicture(work / "qfpbad.BMP");
  p.empty = loadPicture(work / "icEmpty.BMP");
  p.goodSelected = swappedBlueWhite(p.good);
  p.badSelected = swappedBlueWhite(p.bad);
  p.emptySelected = swappedBlueWhite(p.empty);
  return p;
}

// Members are constructed in the order of their declaration in the class, not of this list. The
// run tables, cycle and feeders are passed on to later members, so their declarations must stay
// ahead of those.
FeederWindowData::FeederWindowData(machine::MachineContext& machine,
                                   platform::dataset::Table& repeats,
                                   platform::dataset::DataSource& repeatsSource)
    : cycle(machine, runTables.tables()),
      feeders(machine),
      checks(feeders, machine, cycle, runTables.tables()),
      tray(feeders, machine, repeats, repeatsSource),
      map(feeders, machine.ui()),
      list(feeders),
      pictures(FeederPictures::load(machine.installation().lampBitmap(true).string(),
                                    machine.installation().lampBitmap(false).string(),
                                    machine.installation().workFolder().string())) {}

// --- PickPointWindow -----------------------------------------------------------------------

PickPointWindow::PickPointWindow(FeederTestPick* checks, QWidget* parent)
    : Form(parent), checks_(checks) {}

void PickPointWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([&] { activated(); });
}

// Adds the menus these windows share and hands back the bar, so that a window can append its own,
// as TForm5 does with the nozzle menu. The package editor's action is returned through the
// reference parameter.
QMenuBar* PickPointWindow::addMenus(QBoxLayout* top, const char* metric, QAction*& packageEditor) {
  auto* menu = new QMenuBar(this);
  top->setMenuBar(menu);
  QMenu* function = menu->addMenu("Function");
  // Usable once the program gives its package editor (setPackageEditor).
  packageEditor = function->addAction("Access Component Package Editor");
  packageEditor->setEnabled(false);
  QMenu* units = menu->addMenu("Units");
  connect(units->addAction("English (inches)"), &QAction::triggered, this,
          [this] { setUnits(true); });
  connect(units->addAction(metric), &QAction::triggered, this, [this] { setUnits(false); });
  return menu;
}

void PickPointWindow::addNozzleMenu(QMenuBar* menu) {
  QMenu* nozzle = menu->addMenu("Nozzle");
  QAction* get = nozzle->addAction("Get Nozzle");
  PutAwayNozzle1 = nozzle->addAction("Put Away Nozzle");
  // Starts disabled; TForm5 lets the test pick object switch it through putAwayNozzleEnabled.
  PutAwayNozzle1->setEnabled(false);
  connect(get, &QAction::triggered, this, [this] {
    if (checks_) guarded([&] { checks_->getNozzle(); });
  });
  connect(PutAwayNozzle1, &QAction::triggered, this, [this] {
    if (checks_) guarded([&] { checks_->putAwayNozzle(); });
  });
}

// Must be called after the window has created btn_multipoint and BitBtn19, which are connected
// here. The hooks are looked up at the time of a click, so they may be filled in after
// construction.
void PickPointWindow::connectHookedButtons(QPushButton* jog, QPushButton* moveToCamera,
                                           std::function<void()> pointTaken) {
  jog_ = jog;
  connect(btn_multipoint, &QPushButton::clicked, this, [this, pointTaken] {
    guarded([&] {
      // The jog panel is closed before the multi-point step begins.
      if (hooks.closeJogPanel) hooks.closeJogPanel();
      // False means the teaching ended without a point, and pointTaken is then not run, so the row
      // keeps its old position.
      if (!hooks.multiPoint || !hooks.multiPoint()) return;
      pointTaken();
    });
  });
  connect(jog, &QPushButton::clicked, this, [this] {
    if (hooks.showJogPanel) guarded(hooks.showJogPanel);
  });
  connect(BitBtn19, &QPushButton::clicked, this, [this] {
    // Without the hook there is no video to show, so the picture is not started either.
    if (!hooks.liveVideo) return;
    guarded(hooks.liveVideo);
    livePicture->start();
  });
  connect(moveToCamera, &QPushButton::clicked, this, [this] {
    if (checks_) guarded([&] { checks_->moveToCamera(); });
  });
}

// Called on each activation, so hooks set since the last one take effect. The part look-up needs
// both the test pick object and a parts table.
void PickPointWindow::enableHookedButtons() {
  btn_multipoint->setEnabled(static_cast<bool>(hooks.multiPoint));
  SpeedButton24->setEnabled(checks_ && hooks.parts);
  jog_->setEnabled(static_cast<bool>(hooks.showJogPanel));
  BitBtn19->setEnabled(static_cast<bool>(hooks.liveVideo));
}

void PickPointWindow::partLookUp() {
  // The look-up changes the row's part, so it is refused while editing is locked, even if the
  // button can be pressed.
  if (!checks_ || !trayEditEnabled || !hooks.parts) return;
  LookUpDialog data;
  data.lookupTable = hooks.parts;
  TLukUp1 dialog(data, this);
  dialog.grid()->setDataSource(hooks.partsSource);
  dialog.grid()->setColumns(
      {platform::widgets::GridColumn("SKU_NBR"), platform::widgets::GridColumn("PartType")});
  dialog.move(350, 178);
  dialog.resize(400, dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog leaves the parts table on the chosen row, and the part number is read from there; a
  // cancelled dialog has already returned.
  checks_->partChosen(hooks.parts->fieldByName("SKU_NBR").asString());
}

// --- TForm5 ---------------------------------------------------------------------------------

TForm5::TForm5(FeederSetup& data, machine::MachineContext& machine, FeederTestPick* checks,
               const FeederPictures& pictures, QWidget* parent)
    : PickPointWindow(checks, parent), data_(data), machine_(machine), pictures_(pictures) {
  setObjectName("Form5");
  setWindowTitle("Feeder Setup");
  auto* top = new QVBoxLayout(this);
  addNozzleMenu(addMenus(top, "Metric (milimeters)", AccessComponentLibrary1));
  // Has to follow addNozzleMenu, which creates the action that the callback switches.
  if (checks_) checks_->putAwayNozzleEnabled = [this](bool on) { PutAwayNozzle1->setEnabled(on); };

  Panel18 = new QGroupBox("Electric Tape Feeder", this);
  Panel18->setObjectName("Panel18");
  auto* grid = new QGridLayout(Panel18);
  grid->addWidget(new QLabel("Slot"), 0, 0);
  grid->addWidget(new QLabel("Advance Feeder"), 1, 0);
  grid->addWidget(new QLabel("Test Pick"), 2, 0);
  // Shared by the tape slots and the vibratory lanes. followHeldPart() runs outside the guard, so
  // the drop and camera buttons are brought up to date even after a pick that failed.
  auto testPick = [this](int slot) {
    if (!checks_) return;
    guarded([&] { checks_->testPickButton(slot); });
    followHeldPart();
  };
  for (int i = 0; i < 8; ++i) {
    // Slots count from 1 and the arrays from 0. Column 0 of the grid holds the labels, so the
    // buttons of slot 1 stand in column 1.
    const int slot = i + 1;
    slots_[size_t(i)] =
        button(Panel18, ("Slot" + std::to_string(slot)).c_str(), QString::number(slot));
    advance_[size_t(i)] = button(Panel18, ("advance" + std::to_string(slot)).c_str(), "");
    auto* pick = button(Panel18, ("testPick" + std::to_string(slot)).c_str(), "Test");
    grid->addWidget(slots_[size_t(i)], 0, slot);
    grid->addWidget(advance_[size_t(i)], 1, slot);
    grid->addWidget(pick, 2, slot);
    connect(slots_[size_t(i)], &QPushButton::clicked, this, [this, slot] { chooseSlot(slot); });
    connect(advance_[size_t(i)], &QPushButton::clicked, this, [this, slot] {
      guarded([&] { Pnl_feeder_msg->setText(QString::fromStdString(data_.advanceLane(slot))); });
    });
    connect(pick, &QPushButton::clicked, this, [testPick, slot] { testPick(slot); });
  }
  BitBtn2 = button(Panel18, "BitBtn2", "Get Feeder Status");
  Pnl_feeder_msg = new QLabel(Panel18);
  Pnl_feeder_msg->setObjectName("Pnl_feeder_msg");
  grid->addWidget(BitBtn2, 3, 0, 1, 3);
  grid->addWidget(Pnl_feeder_msg, 3, 3, 1, 6);
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    guarded([&] {
      // Filled by the status call; element 0 is the lamp of slot 1.
      std::array<bool, 8> leds{};
      Pnl_feeder_msg->setText(QString::fromStdString(data_.getFeederStatus(leds)));
      showLeds(leds);
    });
  });
  top->addWidget(Panel18);

  Panel1 = new QGroupBox("Vibratory Feeder", this);
  Panel1->setObjectName("Panel1");
  auto* vib = new QGridLayout(Panel1);
  for (int i = 0; i < 8; ++i) {
    const int lane = i + 1;
    lanes_[size_t(i)] =
        button(Panel1, ("lane" + std::to_string(lane)).c_str(), "v" + QString::number(lane));
    auto* pick = button(Panel1, ("vibTestPick" + std::to_string(lane)).c_str(), "Test");
    vib->addWidget(lanes_[size_t(i)], 0, i);
    vib->addWidget(pick, 1, i);
    connect(lanes_[size_t(i)], &QPushButton::clicked, this, [this, lane] { chooseSlot(lane); });
    connect(pick, &QPushButton::clicked, this, [testPick, lane] { testPick(lane); });
  }
  top->addWidget(Panel1);
  livePicture = new LivePicture(this);
  top->addWidget(livePicture, 0, Qt::AlignHCenter);

  auto* fields = new QGridLayout;
  int row = 0;
  // Adds one labelled row and advances the row counter. The edit box joins dataControls, which are
  // locked and unlocked together, and the label is returned so that the pitch label can be hidden
  // with its box.
  auto addField = [&](const char* label, platform::widgets::DbEdit* e) {
    auto* l = new QLabel(label);
    fields->addWidget(l, row, 0);
    fields->addWidget(e, row++, 1);
    dataControls.push_back(e);
    return l;
  };
  addField("X Pick Point", dbEdit(data_.DataSource1, "DBEdit1", "PP_X"));
  addField("Y Pick Point", dbEdit(data_.DataSource1, "DBEdit2", "PP_Y"));
  addField("Z Pick Point", dbEdit(data_.DataSource1, "DBEdit3", "PP_Z"));
  addField("Orientation", dbEdit(data_.DataSource1, "DBEdit4", "ORENTATION"));
  txt_pitch = dbEdit(data_.DataSource1, "txt_pitch", "PITCH");
  pitchLabel = addField("Pitch", txt_pitch);
  addField("Count", dbEdit(data_.DataSource1, "DBEdit6", "COUNT"));
  auto* part = dbEdit(data_.DataSource1, "DBEdit8", "SKU_NBR");
  // The part number cannot be typed; it is changed through the look-up button beside it.
  part->setReadOnlyField(true);
  addField("Part Number", part);
  SpeedButton24 = button(this, "SpeedButton24", "...");
  SpeedButton24->setToolTip("Part Number Look-up");
  // addField has already moved on, hence row - 1: the part number is in row 6, the counter stands
  // at 7, and the button lands in row 6 again.
  fields->addWidget(SpeedButton24, row - 1, 2);
  connect(SpeedButton24, &QPushButton::clicked, this, [this] { guarded([&] { partLookUp(); }); });
  auto* noz = dbEdit(data_.DataSource1, "DBEdit7", "NOZZEL_TYP");
  noz->setReadOnlyField(true);
  addField("Nozzle Id", noz);
  auto* stat = new platform::widgets::DbRadioGroup("Feeder Status");
  stat->setObjectName("DBRadioGroup1");
  stat->setDataSource(&data_.DataSource1);
  stat->setDataField("STAT");
  // The second list holds what is stored in STAT: "0" for an enabled feeder and "N" for a disabled
  // one.
  stat->setItems({"Enabled", "Disabled"}, {"0", "N"});
  fields->addWidget(stat, row++, 0, 1, 2);
  dataControls.push_back(stat);
  top->addLayout(fields);

  auto* buttons = new QGridLayout;
  BitBtn3 = button(this, "BitBtn3", "+ Add");
  BitBtn3->setToolTip("Click to Add a Feeder");
  BitBtn4 = button(this, "BitBtn4", "- Delete");
  BitBtn4->setToolTip("Click to Delete the Feeder");
  BitBtn5 = button(this, "BitBtn5", "Register XY");
  BitBtn6 = button(this, "BitBtn6", "Register Z");
  btn_multipoint = button(this, "btn_multipoint", "Multi-Point ");
  BitBtn8 = button(this, "BitBtn8", "Move To Feeder");
  BitBtn7 = button(this, "BitBtn7", "Jog");
  BitBtn7->setToolTip("Get Jog Panel");
  BitBtn19 = button(this, "BitBtn19", "Live Video");
  centreOnCamera = new QRadioButton("Camera");
  centreOnCamera->setChecked(true);
  auto* head = new QRadioButton("Head");
  SpeedButton23 = button(this, "SpeedButton23", "Drop the Part");
  SpeedButton25 = button(this, "SpeedButton25", "Move To Camera");
  // Both buttons stay hidden until followHeldPart() finds a part on the nozzle.
  SpeedButton23->hide();
  SpeedButton25->hide();
  chk_pickerr = new QCheckBox("Pickup Correction", this);
  chk_pickerr->setObjectName("chk_pickerr");
  auto* post = button(this, "DBNavigator1", "Post");
  post->setToolTip("Click to Save Darta.");
  auto* centre = new QGroupBox("Center on:");
  centre->setObjectName("RadioGroup1");
  auto* centreRow = new QHBoxLayout(centre);
  // Sharing one group box makes the two radio buttons exclude each other, so an unticked
  // centreOnCamera means the head and the second button needs no member.
  centreRow->addWidget(centreOnCamera);
  centreRow->addWidget(head);
  QWidget* all[] = {BitBtn3, BitBtn4,  BitBtn5,       BitBtn6,       btn_multipoint,
                    BitBtn8, BitBtn7,  BitBtn19,      post,          chk_pickerr,
                    centre,  SpeedButton23, SpeedButton25};
  // Counts grid cells, five to a row. The centre box takes two: it starts at cell 10, which is row
  // 2, column 0, and the next button goes to cell 12, column 2. If the list changes, the box must
  // not start in column 4, where it would reach into a sixth column.
  int i = 0;
  for (QWidget* w : all) {
    buttons->addWidget(w, i / 5, i % 5, 1, w == centre ? 2 : 1);
    i += w == centre ? 2 : 1;
  }
  top->addLayout(buttons);

  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    guarded([&] {
      // The colours are redone just when a feeder was really added.
      if (data_.addFeeder()) colourPanels();
    });
  });
  connect(BitBtn4, &QPushButton::clicked, this, [this] {
    guarded([&] {
      data_.deleteFeeder();
      colourPanels();
    });
  });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { guarded([&] { data_.registerXY(); }); });
  connect(BitBtn6, &QPushButton::clicked, this, [this] { guarded([&] { data_.registerZ(); }); });
  connect(BitBtn8, &QPushButton::clicked, this,
          [this] { guarded([&] { data_.moveToFeeder(centreOnCamera->isChecked()); }); });
  // The taught point arrives in the shared multiPointX and multiPointY. The slot is then chosen
  // again to show its row; a selectedSlot of 0 means there is none.
  connectHookedButtons(BitBtn7, SpeedButton25, [this] {
    data_.multiPointDone(multiPointX, multiPointY);
    if (data_.selectedSlot > 0) chooseSlot(data_.selectedSlot);
  });
  connect(SpeedButton23, &QPushButton::clicked, this, [this] {
    if (!checks_) return;
    guarded([&] { checks_->dropThePart(centreOnCamera->isChecked()); });
    followHeldPart();
  });
  // toggled also fires when the program sets the tick, which is why chooseSlot() lowers
  // slotCheckEvents around its setChecked.
  connect(chk_pickerr, &QCheckBox::toggled, this,
          [this](bool on) { guarded([&] { data_.pickupCorrectionClicked(on); }); });
  connect(post, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (data_.Table1.active()) data_.Table1.post();
    });
  });
  // Set here because activated() calls it without a check. It lets the data object lock and unlock
  // the edit boxes without knowing the window.
  data_.controlsEnabled = [this](bool on) {
    for (QWidget* w : dataControls) w->setEnabled(on);
  };
}

void TForm5::showPitch(bool on) {
  txt_pitch->setVisible(on);
  pitchLabel->setVisible(on);
}

// Follows the window's loss and return of focus. A return runs the activation again just if
// wasDeactivated is set, since the first activation belongs to showEvent.
void TForm5::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() != QEvent::ActivationChange || !isVisible()) return;
  if (!isActiveWindow()) {
    data_.deactivated();
  } else if (data_.wasDeactivated) {
    const auto state = data_.Table1.state();
    // An open entry is left alone: the edit controls are unlocked and the method returns before
    // activated() would lock them again.
    if (state == platform::dataset::TableState::Edit ||
        state == platform::dataset::TableState::Insert) {
      // Back from the box of an entry the row refused: the entry stays, open for correction;
      // the activation's refresh would only store it again.
      trayEditEnabled = true;
      if (data_.controlsEnabled) data_.controlsEnabled(true);
      return;
    }
    // Back from a dialog or another window: the activation steps again, the live video kept.
    guarded([&] { activated(); });
  }
}

void TForm5::formClose() {
  if (hooks.closeJogPanel) hooks.closeJogPanel();
  data_.closed();
}

// Brings the window in line with the current node. The order matters: the table is opened before
// it is read, the layout is chosen before the slots are coloured, and the editing is locked before
// a slot is selected again.
void TForm5::activated() {
  enableHookedButtons();
  // The live video is started on the first showing and not again on a return from another window.
  if (!data_.wasDeactivated && hooks.liveVideo) {
    hooks.liveVideo();
    livePicture->start();
  }
  data_.open();
  if (checks_) checks_->loadSystemValues();
  const NodeKind kind = nodeKind(currentNode);
  if (kind == NodeKind::Electric) {
    setWindowTitle("Electric Tape Feeder " + QString::number(currentNode));
    Panel18->show();
    Panel1->hide();
    chk_pickerr->show();
  } else if (kind == NodeKind::Vibratory) {
    // Vibratory feeders follow the first twelve nodes, so node 13 is shown as number 1.
    setWindowTitle("Vibratory Feeder " + QString::number(currentNode - 12));
    Panel18->hide();
    Panel1->show();
    chk_pickerr->hide();
  }
  // Taken before setUnits() appends the unit text; taken later, each change of units would add
  // another text to the title.
  baseCaption_ = windowTitle();
  setUnits(machine::inchUnits);
  colourPanels();
  if (kind == NodeKind::Electric) {
    std::array<bool, 8> leds{};
    Pnl_feeder_msg->setText(QString::fromStdString(data_.getFeederStatus(leds)));
    showLeds(leds);
  }
  // The lock comes before chooseSlot() below, so it cannot undo anything that selecting the slot
  // sets.
  trayEditEnabled = false;
  data_.controlsEnabled(false);
  // Set before the refresh, so that the rows are read with the package column in place. The
  // pointer is copied into the lambda, which therefore does not depend on this window.
  if (checks_) data_.setPackageColumn([checks = checks_] { return checks->associatedPackage(); });
  data_.Table1.refresh();
  if (data_.selectedSlot > 0) chooseSlot(data_.selectedSlot);
  followHeldPart();
}

// The buttons follow the nozzle, not this window's last pick: a part a run or a start put back
// meanwhile is no longer there to drop or show.
void TForm5::followHeldPart() {
  // Without a test pick object no part can be known to be held, and both buttons are hidden.
  const bool held = checks_ && checks_->partHeld();
  SpeedButton23->setVisible(held);
  SpeedButton25->setVisible(held);
}

// The unit is a shared setting, not one of this window. The title is built anew from the base
// caption, as in "Electric Tape Feeder 3    Units in Inches", and the refresh comes after the flag
// has changed so that the fields are shown again under it.
void TForm5::setUnits(bool inch) {
  machine::inchUnits = inch;
  setWindowTitle(baseCaption_ + "    " + (inch ? "Units in Inches" : "Units in Milimeters"));
  if (data_.Table1.active()) data_.Table1.refresh();
}

void TForm5::colourPanels() {
  const bool electric = nodeKind(currentNode) == NodeKind::Electric;
  for (int i = 0; i < 8; ++i) {
    QPushButton* p = electric ? slots_[size_t(i)] : lanes_[size_t(i)];
    // Green marks a slot that has a row; the others get the ordinary button colour.
    colourPanel(p, data_.slotHasRow(i + 1) ? QColor(Qt::green) : palette().button().color());
  }
  // Selecting the slot again makes the data end on the chosen one, whatever asking about the eight
  // slots did to it.
  if (data_.selectedSlot > 0) data_.selectSlot(data_.selectedSlot);
}

// Expects a slot from 1 to 8, as it indexes the arrays with slot - 1. colourPanels() has to run
// first: it wipes the old highlight but also selects the old slot again, so the new selection must
// follow it.
void TForm5::chooseSlot(int slot) {
  colourPanels();
  const bool found = data_.selectSlot(slot);
  QPushButton* p = nodeKind(currentNode) == NodeKind::Vibratory ? lanes_[size_t(slot - 1)]
                                                                : slots_[size_t(slot - 1)];
  // White marks a chosen slot with a feeder and gray a chosen slot without one.
  colourPanel(p, found ? QColor(Qt::white) : QColor(Qt::gray));
  chk_pickerr->setVisible(found && nodeKind(currentNode) == NodeKind::Electric);
  // The tick is set here to show the row's state, not as a choice of the operator, so its events
  // are marked to be ignored meanwhile.
  slotCheckEvents = false;
  chk_pickerr->setChecked(data_.pickupCorrectionShown());
  slotCheckEvents = true;
}

void TForm5::showLeds(const std::array<bool, 8>& leds) {
  for (size_t i = 0; i < 8; ++i) {
    const QPixmap& p = leds[i] ? pictures_.ledOn : pictures_.ledOff;
    // With no lamp picture the button shows "on" or "off"; icon and text each clear the other, so
    // a button never carries both.
    if (p.isNull()) {
      advance_[i]->setIcon(QIcon());
      advance_[i]->setText(leds[i] ? "on" : "off");
    } else {
      advance_[i]->setIcon(QIcon(p));
      advance_[i]->setText("");
    }
  }
}

// Finds the menu item by its caption, which must therefore stay the same as in addMenus(). An
// empty function leaves it disabled. Each call adds a connection, so it is meant to be called
// once.
void TForm5::setPackageEditor(std::function<void(const std::string& package)> show) {
  for (QAction* item : findChildren<QAction*>()) {
    if (item->text() != "Access Component Package Editor") continue;
    item->setEnabled(bool(show));
    connect(item, &QAction::triggered, this, [this, show] {
      guarded([&] {
        // Without a test pick object the editor is opened with the constant for no associated
        // package. The refresh afterwards reads the rows again, as the package data may have been
        // changed.
        show(checks_ ? checks_->associatedPackage() : std::string(kNoAssociatedPackage));
        if (data_.Table1.active()) data_.Table1.refresh();
      });
    });
  }
}

}  // namespace setup
