#include "setup/windows/feeder_windows.h"
#include "setup/windows/live_picture.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "machine/data/program_profile.h"
#include "machine/program/machine_context.h"
#include "machine/program/main_tables.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_radio_group.h"
#include "platform/widgets/error_report.h"
#include "setup/windows/place_windows.h"

namespace setup {

namespace {

using platform::widgets::guarded;

QPixmap loadPicture(const std::filesystem::path& p) {
  QPixmap pixmap;
  if (std::filesystem::exists(p)) pixmap.load(QString::fromStdString(p.string()));
  return pixmap;
}

// The look of the selected pocket: pure blue and white trade places.
QPixmap swappedBlueWhite(const QPixmap& p) {
  if (p.isNull()) return p;
  QImage img = p.toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y) & 0xFFFFFF;
      if (c == 0x0000FF) img.setPixel(x, y, qRgb(255, 255, 255));
      if (c == 0xFFFFFF) img.setPixel(x, y, qRgb(0, 0, 255));
    }
  }
  return QPixmap::fromImage(img);
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

platform::widgets::DbEdit* dbEdit(platform::dataset::DataSource& source, const char* name,
                                  const char* field) {
  auto* e = new platform::widgets::DbEdit;
  e->setObjectName(name);
  e->setDataSource(&source);
  e->setDataField(field);
  return e;
}

void colourPanel(QPushButton* p, QColor c) {
  // Captions stay readable on the dark navy and blue panels.
  const char* text = c.lightness() < 100 ? "white" : "black";
  p->setStyleSheet(QString("background-color: %1; color: %2").arg(c.name(), text));
}
}  // namespace

bool showMultiPointWindow(machine::MachineContext& machine, std::function<void()> showJogPanel,
                          QWidget* parent) {
  MultiPointTeach teach(machine);
  // A window closed by its frame must not bring back an earlier teaching's point.
  multiPointDone = false;
  Tfrm_multipoint dialog(teach, std::move(showJogPanel), parent);
  dialog.exec();
  return multiPointDone;
}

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
    : QDialog(parent), checks_(checks) {}

void PickPointWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([&] { activated(); });
}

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
  PutAwayNozzle1->setEnabled(false);
  connect(get, &QAction::triggered, this, [this] {
    if (checks_) guarded([&] { checks_->getNozzle(); });
  });
  connect(PutAwayNozzle1, &QAction::triggered, this, [this] {
    if (checks_) guarded([&] { checks_->putAwayNozzle(); });
  });
}

void PickPointWindow::connectHookedButtons(QPushButton* jog, QPushButton* moveToCamera,
                                           std::function<void()> pointTaken) {
  jog_ = jog;
  connect(btn_multipoint, &QPushButton::clicked, this, [this, pointTaken] {
    guarded([&] {
      if (hooks.closeJogPanel) hooks.closeJogPanel();
      if (!hooks.multiPoint || !hooks.multiPoint()) return;
      pointTaken();
    });
  });
  connect(jog, &QPushButton::clicked, this, [this] {
    if (hooks.showJogPanel) guarded(hooks.showJogPanel);
  });
  connect(BitBtn19, &QPushButton::clicked, this, [this] {
    if (!hooks.liveVideo) return;
    guarded(hooks.liveVideo);
    livePicture->start();
  });
  connect(moveToCamera, &QPushButton::clicked, this, [this] {
    if (checks_) guarded([&] { checks_->moveToCamera(); });
  });
}

void PickPointWindow::enableHookedButtons() {
  btn_multipoint->setEnabled(static_cast<bool>(hooks.multiPoint));
  SpeedButton24->setEnabled(checks_ && hooks.parts);
  jog_->setEnabled(static_cast<bool>(hooks.showJogPanel));
  BitBtn19->setEnabled(static_cast<bool>(hooks.liveVideo));
}

void PickPointWindow::partLookUp() {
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
  if (checks_) checks_->putAwayNozzleEnabled = [this](bool on) { PutAwayNozzle1->setEnabled(on); };

  Panel18 = new QGroupBox("Electric Tape Feeder", this);
  Panel18->setObjectName("Panel18");
  auto* grid = new QGridLayout(Panel18);
  grid->addWidget(new QLabel("Slot"), 0, 0);
  grid->addWidget(new QLabel("Advance Feeder"), 1, 0);
  grid->addWidget(new QLabel("Test Pick"), 2, 0);
  auto testPick = [this](int slot) {
    if (!checks_) return;
    guarded([&] { checks_->testPickButton(slot); });
    SpeedButton23->show();
    SpeedButton25->show();
  };
  for (int i = 0; i < 8; ++i) {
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
  part->setReadOnlyField(true);
  addField("Part Number", part);
  SpeedButton24 = button(this, "SpeedButton24", "...");
  SpeedButton24->setToolTip("Part Number Look-up");
  fields->addWidget(SpeedButton24, row - 1, 2);
  connect(SpeedButton24, &QPushButton::clicked, this, [this] { guarded([&] { partLookUp(); }); });
  auto* noz = dbEdit(data_.DataSource1, "DBEdit7", "NOZZEL_TYP");
  noz->setReadOnlyField(true);
  addField("Nozzle Id", noz);
  auto* stat = new platform::widgets::DbRadioGroup("Feeder Status");
  stat->setObjectName("DBRadioGroup1");
  stat->setDataSource(&data_.DataSource1);
  stat->setDataField("STAT");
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
  SpeedButton23->hide();
  SpeedButton25->hide();
  chk_pickerr = new QCheckBox("Pickup Correction", this);
  chk_pickerr->setObjectName("chk_pickerr");
  auto* post = button(this, "DBNavigator1", "Post");
  post->setToolTip("Click to Save Darta.");
  auto* centre = new QGroupBox("Center on:");
  centre->setObjectName("RadioGroup1");
  auto* centreRow = new QHBoxLayout(centre);
  centreRow->addWidget(centreOnCamera);
  centreRow->addWidget(head);
  QWidget* all[] = {BitBtn3, BitBtn4,  BitBtn5,       BitBtn6,       btn_multipoint,
                    BitBtn8, BitBtn7,  BitBtn19,      post,          chk_pickerr,
                    centre,  SpeedButton23, SpeedButton25};
  int i = 0;
  for (QWidget* w : all) {
    buttons->addWidget(w, i / 5, i % 5, 1, w == centre ? 2 : 1);
    i += w == centre ? 2 : 1;
  }
  top->addLayout(buttons);

  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    guarded([&] {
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
  connectHookedButtons(BitBtn7, SpeedButton25, [this] {
    data_.multiPointDone(multiPointX, multiPointY);
    if (data_.selectedSlot > 0) chooseSlot(data_.selectedSlot);
  });
  connect(SpeedButton23, &QPushButton::clicked, this, [this] {
    if (!checks_) return;
    guarded([&] { checks_->dropThePart(centreOnCamera->isChecked()); });
    SpeedButton23->hide();
    SpeedButton25->hide();
  });
  connect(chk_pickerr, &QCheckBox::toggled, this,
          [this](bool on) { guarded([&] { data_.pickupCorrectionClicked(on); }); });
  connect(post, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (data_.Table1.active()) data_.Table1.post();
    });
  });
  data_.controlsEnabled = [this](bool on) {
    for (QWidget* w : dataControls) w->setEnabled(on);
  };
}

void TForm5::showPitch(bool on) {
  txt_pitch->setVisible(on);
  pitchLabel->setVisible(on);
}

void TForm5::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() != QEvent::ActivationChange || !isVisible()) return;
  if (!isActiveWindow()) {
    data_.deactivated();
  } else if (data_.wasDeactivated) {
    const auto state = data_.Table1.state();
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

void TForm5::closeEvent(QCloseEvent* e) {
  inCloseEvent_ = true;
  guarded([&] { data_.closed(); });
  QDialog::closeEvent(e);  // hides through reject()
  inCloseEvent_ = false;
}

void TForm5::reject() {
  if (inCloseEvent_)
    QDialog::reject();
  else
    close();
}

void TForm5::activated() {
  enableHookedButtons();
  if (!data_.wasDeactivated && hooks.liveVideo) {
    hooks.liveVideo();
    livePicture->start();
  }
  data_.open();
  const NodeKind kind = nodeKind(currentNode);
  if (kind == NodeKind::Electric) {
    setWindowTitle("Electric Tape Feeder " + QString::number(currentNode));
    Panel18->show();
    Panel1->hide();
    chk_pickerr->show();
  } else if (kind == NodeKind::Vibratory) {
    setWindowTitle("Vibratory Feeder " + QString::number(currentNode - 12));
    Panel18->hide();
    Panel1->show();
    chk_pickerr->hide();
  }
  baseCaption_ = windowTitle();
  setUnits(machine::inchUnits);
  colourPanels();
  if (kind == NodeKind::Electric) {
    std::array<bool, 8> leds{};
    Pnl_feeder_msg->setText(QString::fromStdString(data_.getFeederStatus(leds)));
    showLeds(leds);
  }
  trayEditEnabled = false;
  data_.controlsEnabled(false);
  if (checks_) data_.setPackageColumn([checks = checks_] { return checks->associatedPackage(); });
  data_.Table1.refresh();
  if (data_.selectedSlot > 0) chooseSlot(data_.selectedSlot);
}

void TForm5::setUnits(bool inch) {
  machine::inchUnits = inch;
  setWindowTitle(baseCaption_ + "    " + (inch ? "Units in Inches" : "Units in Milimeters"));
  if (data_.Table1.active()) data_.Table1.refresh();
}

void TForm5::colourPanels() {
  const bool electric = nodeKind(currentNode) == NodeKind::Electric;
  for (int i = 0; i < 8; ++i) {
    QPushButton* p = electric ? slots_[size_t(i)] : lanes_[size_t(i)];
    colourPanel(p, data_.slotHasRow(i + 1) ? QColor(Qt::green) : palette().button().color());
  }
  if (data_.selectedSlot > 0) data_.selectSlot(data_.selectedSlot);
}

void TForm5::chooseSlot(int slot) {
  colourPanels();
  const bool found = data_.selectSlot(slot);
  QPushButton* p = nodeKind(currentNode) == NodeKind::Vibratory ? lanes_[size_t(slot - 1)]
                                                                : slots_[size_t(slot - 1)];
  colourPanel(p, found ? QColor(Qt::white) : QColor(Qt::gray));
  chk_pickerr->setVisible(found && nodeKind(currentNode) == NodeKind::Electric);
  slotCheckEvents = false;
  chk_pickerr->setChecked(data_.pickupCorrectionShown());
  slotCheckEvents = true;
}

void TForm5::showLeds(const std::array<bool, 8>& leds) {
  for (size_t i = 0; i < 8; ++i) {
    const QPixmap& p = leds[i] ? pictures_.ledOn : pictures_.ledOff;
    if (p.isNull()) {
      advance_[i]->setIcon(QIcon());
      advance_[i]->setText(leds[i] ? "on" : "off");
    } else {
      advance_[i]->setIcon(QIcon(p));
      advance_[i]->setText("");
    }
  }
}

// --- TForm18 --------------------------------------------------------------------------------

TForm18::TForm18(platform::dataset::DataSource& repeats, QWidget* parent) : QDialog(parent) {
  setObjectName("Form18");
  setWindowTitle("Tray setup Configuration");
  auto* grid = new QGridLayout(this);
  const char* labels[] = {"Number of Cells in the Y direction",
                          "Number of Cells in the X direction", "Distance between Y Cell Centers",
                          "Distance between X Cells Centers"};
  const char* fields[] = {"ROWS", "COLS", "ROW_SPACE", "COL_SPACE"};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(labels[i]), i, 0);
    edits[size_t(i)] = dbEdit(repeats, ("DBEdit" + std::to_string(i + 1)).c_str(), fields[i]);
    grid->addWidget(edits[size_t(i)], i, 1);
  }
  BitBtn1 = button(this, "BitBtn1", "OK");
  BitBtn2 = button(this, "BitBtn2", "Cancel");
  grid->addWidget(BitBtn1, 4, 0);
  grid->addWidget(BitBtn2, 4, 1);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    for (auto* e : edits) e->updateData();
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// --- TForm500 -------------------------------------------------------------------------------

TForm500::TForm500(TraySetup& data, FeederSetup& feeders, FeederTestPick* checks,
                   const FeederPictures& pictures, QWidget* parent)
    : PickPointWindow(checks, parent), data_(data), feeders_(feeders), pictures_(pictures) {
  setObjectName("Form500");
  setWindowTitle("Tray");
  form18 = new TForm18(data_.repeatsSource, this);
  auto* top = new QHBoxLayout(this);
  QMenuBar* menu = addMenus(top, "Metric (millimeters)", AccessComponentEditor1);
  QMenu* options = menu->addMenu("Options");
  connect(options->addAction("Copy Part Number 1,1"), &QAction::triggered, this,
          [this] { batch(TrayBatch::CopyPartNumber); });
  connect(options->addAction("Copy Z Pick Point 1,1"), &QAction::triggered, this,
          [this] { batch(TrayBatch::CopyZ); });
  connect(options->addAction("Copy Orientation   1,1"), &QAction::triggered, this,
          [this] { batch(TrayBatch::CopyOrientation); });
  EmptyTray1 = options->addAction("Empty Tray");
  EmptyTray1->setVisible(machine::programProfile().trayEmptyItem);
  connect(EmptyTray1, &QAction::triggered, this, [this] { batch(TrayBatch::Empty); });
  addNozzleMenu(menu);
  if (checks_) {
    // The set-up window follows the nozzle change too.
    auto previous = checks_->putAwayNozzleEnabled;
    checks_->putAwayNozzleEnabled = [this, previous](bool on) {
      if (previous) previous(on);
      PutAwayNozzle1->setEnabled(on);
    };
  }

  auto* left = new QVBoxLayout;
  auto* fields = new QGridLayout;
  const char* labels[] = {"X Pick Point", "Y Pick Point", "Z Pick Point",
                          "Orientation",  "Count",        "Part Number"};
  const char* names[] = {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit6", "DBEdit8"};
  const char* columns[] = {"PP_X", "PP_Y", "PP_Z", "ORENTATION", "COUNT", "SKU_NBR"};
  for (int i = 0; i < 6; ++i) {
    fields->addWidget(new QLabel(labels[i]), i, 0);
    auto* e = dbEdit(feeders_.DataSource1, names[i], columns[i]);
    if (i == 5) e->setReadOnlyField(true);
    fields->addWidget(e, i, 1);
  }
  SpeedButton24 = button(this, "SpeedButton24", "...");
  SpeedButton24->setToolTip("Part Number Look-up");
  fields->addWidget(SpeedButton24, 5, 2);
  auto* stat = new platform::widgets::DbRadioGroup("Feeder Status");
  stat->setObjectName("DBRadioGroup1");
  stat->setDataSource(&feeders_.DataSource1);
  stat->setDataField("STAT");
  stat->setItems({"Good", "Empty", "Bad IC"}, {"0", "N", "B"});
  fields->addWidget(stat, 6, 0, 1, 3);
  auto* post = button(this, "DBNavigator1", "Post");
  post->setToolTip("Click to Save Darta.");
  fields->addWidget(post, 7, 0, 1, 3);
  left->addLayout(fields);
  BitBtn1 = button(this, "BitBtn1", "Quick Tray Setup");
  BitBtn11 = button(this, "BitBtn11", "Click to Start Tray Teach Procedure");
  BitBtn12 = button(this, "BitBtn12", "Reset Teach");
  BitBtn12->hide();
  BitBtn3 = button(this, "BitBtn3", "Replace Tray");
  BitBtn8 = button(this, "BitBtn8", "Move To X,Y ");
  centreOnCamera = new QRadioButton("Camera");
  centreOnCamera->setChecked(true);
  auto* centre = new QGroupBox("Center on:");
  auto* centreRow = new QHBoxLayout(centre);
  centreRow->addWidget(centreOnCamera);
  centreRow->addWidget(new QRadioButton("Head"));
  BitBtn4 = button(this, "BitBtn4", "Test Pick");
  BitBtn5 = button(this, "BitBtn5", "Register XY");
  BitBtn6 = button(this, "BitBtn6", "Register Z");
  btn_multipoint = button(this, "btn_multipoint", "Multi Point");
  BitBtn9 = button(this, "BitBtn9", "Put Back Part");
  BitBtn19 = button(this, "BitBtn19", "Live Video");
  BitBtn7 = button(this, "BitBtn7", "Move To Camera");
  BitBtn13 = button(this, "BitBtn13", "Jog");
  BitBtn13->setToolTip("Get Jog Panel");
  auto* buttons = new QGridLayout;
  int i = 0;
  for (QWidget* w : {BitBtn1, BitBtn11, BitBtn12, BitBtn3, BitBtn8, BitBtn4, BitBtn5, BitBtn6,
                     btn_multipoint, BitBtn9, BitBtn19, BitBtn7, BitBtn13})
    buttons->addWidget(w, i / 2, i % 2), ++i;
  left->addLayout(buttons);
  left->addWidget(centre);
  livePicture = new LivePicture(this);
  left->addWidget(livePicture);
  left->addStretch();
  top->addLayout(left);
  StringGrid1 = new QTableWidget(this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The fixed row and column number the pockets.
  QFont small = StringGrid1->font();
  small.setPointSize(6);
  StringGrid1->horizontalHeader()->setFont(small);
  StringGrid1->verticalHeader()->setFont(small);
  StringGrid1->horizontalHeader()->setMinimumSectionSize(1);
  StringGrid1->verticalHeader()->setMinimumSectionSize(1);
  StringGrid1->horizontalHeader()->setFixedHeight(13);
  StringGrid1->verticalHeader()->setFixedWidth(11);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  top->addWidget(StringGrid1, 0, Qt::AlignTop);

  connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int col) {
    guarded([&] {
      const int oldCol = selCol_, oldRow = selRow_;
      selCol_ = col + 1;
      selRow_ = row + 1;
      drawCell(oldCol, oldRow);
      data_.selectPocket(selCol_, selRow_);
      drawCell(selCol_, selRow_);
    });
  });
  connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
    guarded([&] {
      selCol_ = col + 1;
      selRow_ = row + 1;
      data_.selectPocket(selCol_, selRow_);
      data_.toggleSelectedPocket();
      drawCell(selCol_, selRow_);
    });
  });
  connect(post, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (feeders_.Table1.active()) feeders_.Table1.post();
    });
    if (trayEditEnabled) drawCell(selCol_, selRow_);
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (data_.quickSetup(
              [this](platform::dataset::Table&) { return form18->exec() == QDialog::Accepted; }))
        fillGrid();
    });
  });
  auto teach = [this](int tag) {
    guarded([&] {
      std::string caption;
      data_.teachClick(tag, BitBtn11->text().toStdString(), caption);
      BitBtn11->setText(QString::fromStdString(caption));
      BitBtn12->setVisible(data_.teachStep() != 0);
      if (data_.teachStep() == 0) fillGrid();
    });
  };
  connect(BitBtn11, &QPushButton::clicked, this, [teach] { teach(1); });
  connect(BitBtn12, &QPushButton::clicked, this, [teach] { teach(0); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { batch(TrayBatch::ReplaceTray); });
  connect(BitBtn8, &QPushButton::clicked, this,
          [this] { guarded([&] { data_.moveToPocket(centreOnCamera->isChecked()); }); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { guarded([&] { data_.registerXY(); }); });
  connect(BitBtn6, &QPushButton::clicked, this, [this] { guarded([&] { data_.registerZ(); }); });
  connectHookedButtons(BitBtn13, BitBtn7, [this] {
    feeders_.reselectSlot();
    data_.selectPocket(selCol_, selRow_);
    data_.multiPointDone(multiPointX, multiPointY);
  });
  connect(BitBtn4, &QPushButton::clicked, this, [this] {
    if (!checks_) return;
    // The fiducial camera is live again however the pick ends.
    guarded([&] { checks_->testPick(data_.selectedPocketIndex()); });
    if (hooks.liveVideo) guarded(hooks.liveVideo);
  });
  connect(BitBtn9, &QPushButton::clicked, this, [this] {
    if (checks_) guarded([&] { checks_->dropThePart(); });
  });
  connect(SpeedButton24, &QPushButton::clicked, this, [this] {
    guarded([&] { partLookUp(); });
    drawCell(selCol_, selRow_);
  });
}

void TForm500::setUnits(bool inch) {
  machine::inchUnits = inch;
  showCaption();
  guarded([&] {
    if (feeders_.Table1.active()) feeders_.Table1.refresh();
  });
}

void TForm500::showCaption() {
  QString caption = "TRAY" + QString::number(currentNode) + "    " +
                    (machine::inchUnits ? "Units in Inches" : "Units in Milimeters");
  if (checks_) {
    const std::string package = checks_->associatedPackage(isVisible());
    caption += QString::fromStdString("     Component Type = " + package +
                                      "    Nozzle Type = " + packageNozzleText);
  }
  setWindowTitle(caption);
}

void TForm500::closeEvent(QCloseEvent* e) {
  guarded([&] { data_.close(); });
  QDialog::closeEvent(e);
}

void TForm500::activated() {
  enableHookedButtons();
  BitBtn7->setEnabled(checks_ != nullptr);
  data_.activate();
  setWindowTitle("TRAY" + QString::number(currentNode));
  selCol_ = selRow_ = 1;
  fillGrid();
}

void TForm500::fillGrid() {
  const TrayGridLayout layout = trayGridLayout(data_.rows(), data_.cols());
  if (!layout.valid) return;
  StringGrid1->setRowCount(data_.rows());
  StringGrid1->setColumnCount(data_.cols());
  for (int c = 0; c < data_.cols(); ++c) StringGrid1->setColumnWidth(c, layout.colWidth);
  for (int r = 0; r < data_.rows(); ++r) StringGrid1->setRowHeight(r, layout.rowHeight);
  StringGrid1->setFixedSize(layout.width, layout.height);
  // The highlighted pocket stays the one the pocket commands act on; one the tray lost is
  // replaced by the first.
  if (selCol_ > data_.cols() || selRow_ > data_.rows()) selCol_ = selRow_ = 1;
  data_.selectPocket(selCol_, selRow_);
  for (int c = 1; c <= data_.cols(); ++c)
    for (int r = 1; r <= data_.rows(); ++r) drawCell(c, r);
}

void TForm500::drawCell(int col, int row) {
  if (col < 1 || row < 1 || col > data_.cols() || row > data_.rows()) return;
  const std::string text = data_.pocketCell(col, row);
  const bool selected = col == selCol_ && row == selRow_;
  // The pocket in view names its component in the caption.
  if (selected) guarded([&] { showCaption(); });
  const QPixmap* p = nullptr;
  if (text == "2") p = selected ? &pictures_.goodSelected : &pictures_.good;
  if (text == "1") p = selected ? &pictures_.badSelected : &pictures_.bad;
  if (text == "0") p = selected ? &pictures_.emptySelected : &pictures_.empty;
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  if (p && !p->isNull()) {
    // The picture tells the state; the cell's text stays for whoever reads the grid.
    item->setData(Qt::DecorationRole, *p);
    item->setForeground(Qt::transparent);
  }
  StringGrid1->setItem(row - 1, col - 1, item);
}

void TForm500::batch(TrayBatch kind) {
  guarded([&] { data_.batchEdit(kind); });
  fillGrid();
}

// --- TForm12 --------------------------------------------------------------------------------

TForm12::TForm12(FeederMap& data, std::function<void()> showFeederSetup,
                 std::function<void()> showTray, std::function<void()> showRetryOptions,
                 QWidget* parent)
    : QDialog(parent), data_(data) {
  setObjectName("Form12");
  setWindowTitle("Feeder System for Brisenta");
  auto* top = new QHBoxLayout(this);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setFixedSize(540, 500);
  GroupBox1->setStyleSheet("QGroupBox { background-color: black; }");
  top->addWidget(GroupBox1);
  // The board area, under the trays.
  Shape1 = new QFrame(GroupBox1);
  Shape1->setObjectName("Shape1");
  Shape1->setGeometry(120, 120, 260, 240);
  Shape1->setStyleSheet("QFrame { background-color: #303030; border: 1px solid gray; }");
  Shape1->lower();
  for (const MapPanel& p : data_.panels) {
    auto* b = new QPushButton(QString::fromStdString(p.caption), GroupBox1);
    b->setObjectName(QString("Panel%1").arg(p.tag));
    nodePanels[p.tag] = b;
    const int node = p.tag;
    connect(b, &QPushButton::clicked, this, [this, node, showFeederSetup, showTray] {
      guarded([&] {
        const FeederMap::Opens opens = data_.panelClicked(node);
        if (opens == FeederMap::Opens::FeederSetup && showFeederSetup) showFeederSetup();
        if (opens == FeederMap::Opens::Tray && showTray) showTray();
        refresh();
      });
    });
  }
  auto* side = new QVBoxLayout;
  BitBtn2 = button(this, "BitBtn2", "Add Feeder Manafold");
  BitBtn1 = button(this, "BitBtn1", "Add Vibratory Feeder");
  btn_add_qfp_v = button(this, "btn_add_qfp_v", "Add QFP Trays V");
  btn_add_qfp_h = button(this, "btn_add_qfp_h", "Add QFP Tray H");
  BitBtn5 = button(this, "BitBtn5", "Dispaly Result");
  btn_add_all_qfp = button(this, "btn_add_all_qfp", "Add All QFP Trays");
  BitBtn6 = button(this, "BitBtn6", "Delete Enable Off");
  BitBtn7 = button(this, "BitBtn7", "Edit Error Preferences");
  chkbox_tray_format = new QCheckBox("Low Density", this);
  chkbox_tray_format->setObjectName("chkbox_tray_format");
  chkbox_tray_format->setVisible(machine::programProfile().trayDensityChoice);
  const std::pair<QPushButton*, int> adds[] = {
      {BitBtn2, 1}, {BitBtn1, 2}, {btn_add_qfp_v, 3}, {btn_add_qfp_h, 4}, {BitBtn5, 5}};
  for (const auto& [b, tag] : adds) {
    side->addWidget(b);
    const int kind = tag;
    connect(b, &QPushButton::clicked, this, [this, kind] {
      data_.addButton(kind);
      refresh();
    });
  }
  for (QWidget* w : {static_cast<QWidget*>(btn_add_all_qfp), static_cast<QWidget*>(BitBtn6),
                     static_cast<QWidget*>(BitBtn7), static_cast<QWidget*>(chkbox_tray_format)})
    side->addWidget(w);
  auto* pack = button(this, "PackFeederTable1", "Pack Feeder Table");
  side->addWidget(pack);
  top->addLayout(side);
  connect(btn_add_all_qfp, &QPushButton::clicked, this, [this] {
    data_.addAllQfpTrays();
    refresh();
  });
  connect(BitBtn6, &QPushButton::clicked, this, [this] {
    data_.deleteEnableClicked();
    BitBtn6->setText(QString::fromStdString(data_.deleteCaption()));
  });
  connect(BitBtn7, &QPushButton::clicked, this, [showRetryOptions] {
    if (showRetryOptions) guarded([&] { showRetryOptions(); });
  });
  connect(chkbox_tray_format, &QCheckBox::clicked, this, [this](bool on) {
    guarded([&] { data_.densityClicked(on); });
    chkbox_tray_format->setText(QString::fromStdString(data_.densityCaption));
    refresh();
  });
  connect(pack, &QPushButton::clicked, this, [this] { guarded([&] { data_.packFeederTable(); }); });
}

void TForm12::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([&] { data_.activate(); });
  chkbox_tray_format->setChecked(data_.densityTicked);
  chkbox_tray_format->setText(QString::fromStdString(data_.densityCaption));
  refresh();
}

void TForm12::refresh() {
  for (const MapPanel& p : data_.panels) {
    QPushButton* b = nodePanels[p.tag];
    if (p.width > 0) b->setGeometry(p.left, p.top, p.width, p.height);
    colourPanel(b, QColor(QRgb(p.colour)));
    b->setVisible(p.visible);
  }
  btn_add_qfp_v->setVisible(data_.addQfpVShown);
  btn_add_qfp_h->setVisible(data_.addQfpHShown);
  btn_add_all_qfp->setVisible(data_.addAllQfpShown);
}

// --- TFormsql -------------------------------------------------------------------------------

TFormsql::TFormsql(FeederList& data, std::function<void()> showFeederSetup,
                   std::function<void()> showTray, QWidget* parent)
    : QDialog(parent),
      data_(data),
      showFeederSetup_(std::move(showFeederSetup)),
      showTray_(std::move(showTray)) {
  setObjectName("Formsql");
  setWindowTitle("Feeder List ");
  auto* top = new QVBoxLayout(this);
  DBGrid1 = new platform::widgets::DbGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setDataSource(&data_.DataSource1);
  std::vector<platform::widgets::GridColumn> columns;
  for (const std::string& f : data_.columns()) {
    const QString field = QString::fromStdString(f);
    QString title = field;
    bool ellipsis = false;
    if (f == "SKU_NBR") title = "Part Number";
    if (f == "Package") ellipsis = true;
    if (f == "COUNT") title = "Count";
    if (f == "STAT") title = "Enabled ?";
    if (f == "NODE") title = "Feeder Number", ellipsis = true;
    if (f == "SLOT") title = "Slot";
    if (f == "PP_X") title = "X";
    if (f == "PP_Y") title = "Y";
    if (f == "PP_Z") title = "Z";
    columns.emplace_back(field, title, -1,
                         f == "PP_Z" || (f == "STAT" && !machine::programProfile().feederListStatEditable),
                         QStringList{}, ellipsis);
  }
  DBGrid1->setColumns(columns);
  top->addWidget(DBGrid1);
  connect(DBGrid1, &platform::widgets::DbGrid::ellipsisClicked, this,
          [this](int, const QString& field) {
            if (field == "NODE") guarded([&] { feederNumberClicked(); });
          });
}

void TFormsql::feederNumberClicked() {
  const FeederMap::Opens opens = data_.nodeButton();
  if (opens == FeederMap::Opens::FeederSetup && showFeederSetup_) showFeederSetup_();
  if (opens == FeederMap::Opens::Tray && showTray_) showTray_();
  data_.Table1.refresh();
}

void TFormsql::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([&] { data_.activate(); });
  // Wide enough for every column: a cut column hides the very count or switch looked for.
  int columns = 0;
  for (int c = 0; c < DBGrid1->horizontalHeader()->count(); ++c)
    if (!DBGrid1->isColumnHidden(c)) columns += DBGrid1->columnWidth(c);
  const int grid = columns + DBGrid1->verticalHeader()->width() + 2 * DBGrid1->frameWidth() +
                   DBGrid1->verticalScrollBar()->sizeHint().width();
  const QMargins m = layout()->contentsMargins();
  const int wanted = grid + m.left() + m.right();
  if (width() < wanted) {
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    resize(screen.isValid() ? std::min(wanted, screen.width()) : wanted, height());
  }
}

void TFormsql::done(int r) {
  guarded([&] { data_.close(); });
  QDialog::done(r);
}

// --- package editor openers -----------------------------------------------------------------

void TForm5::setPackageEditor(std::function<void(const std::string& package)> show) {
  for (QAction* item : findChildren<QAction*>()) {
    if (item->text() != "Access Component Package Editor") continue;
    item->setEnabled(bool(show));
    connect(item, &QAction::triggered, this, [this, show] {
      guarded([&] {
        show(checks_ ? checks_->associatedPackage() : std::string(kNoAssociatedPackage));
        if (data_.Table1.active()) data_.Table1.refresh();
      });
    });
  }
}

void TForm500::setPackageEditor(std::function<void()> show) {
  auto* function = qobject_cast<QMenu*>(AccessComponentEditor1->parent());
  AccessComponentEditor1->setEnabled(trayEditEnabled);
  connect(function, &QMenu::aboutToShow, this,
          [this] { AccessComponentEditor1->setEnabled(trayEditEnabled); });
  connect(AccessComponentEditor1, &QAction::triggered, this, [this, show] {
    if (!trayEditEnabled || !show) return;
    guarded([&] {
      show();
      if (feeders_.Table1.active()) feeders_.Table1.refresh();
      drawCell(selCol_, selRow_);
    });
  });
}

void TFormsql::setPackageEditor(std::function<void(const std::string& package)> show) {
  connect(DBGrid1, &platform::widgets::DbGrid::ellipsisClicked, this,
          [this, show](int, const QString& field) {
            if (field != "Package" || !show) return;
            guarded([&] {
              if (data_.Table1.active() && !data_.Table1.isEmpty())
                show(data_.Table1.fieldByName("Package").asString());
            });
          });
}

}  // namespace setup
