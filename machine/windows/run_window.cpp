#include "machine/windows/run_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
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
#include <algorithm>

#include "machine/data/program_profile.h"
#include "machine/run/step_log.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"

namespace machine {

using platform::widgets::guarded;

// --- assembly options ----------------------------------------------------------------------

Tfrm_ass_options::Tfrm_ass_options(QWidget* parent) : Form(parent) {
  setObjectName("frm_ass_options");
  setWindowTitle("Assembly Options");
  auto* column = new QVBoxLayout(this);
  auto* assembly = new QGroupBox("Assembly", this);
  auto* a = new QVBoxLayout(assembly);
  chk_single_step = new QCheckBox("Single Step Mode", assembly);
  chk_timing = new QCheckBox("Record Timing Infomation", assembly);
  chk_demo = new QCheckBox("Run Demonstration", assembly);
  for (QWidget* w : std::initializer_list<QWidget*>{chk_single_step, chk_timing, chk_demo}) {
    a->addWidget(w);
  }
  if (programProfile().assemblyModeChoice) {
    rbtn_parallel_mode = new QRadioButton("Parallel Mode", assembly);
    rbtn_serial_mode = new QRadioButton("Serial Mode", assembly);
    rbtn_parallel_mode->setChecked(true);
    a->addWidget(rbtn_parallel_mode);
    a->addWidget(rbtn_serial_mode);
    connect(rbtn_parallel_mode, &QRadioButton::clicked, this, [] { assemblyMode = 1; });
    connect(rbtn_serial_mode, &QRadioButton::clicked, this, [] { assemblyMode = 2; });
  }
  column->addWidget(assembly);
  auto* modes = new QGroupBox("Fiducial Error Mode", this);
  auto* m = new QVBoxLayout(modes);
  const char* names[3] = {"Abort", "Skip the Board", "Find Fiducial Manually"};
  for (int i = 0; i < 3; ++i) {
    fiducialModes[i] = new QRadioButton(names[i], modes);
    m->addWidget(fiducialModes[i]);
    connect(fiducialModes[i], &QRadioButton::clicked, this,
            [i] { ppData.fiducialErrorMode = i; });
  }
  column->addWidget(modes);
  auto* camera = new QGroupBox("Fine Pitch Camera", this);
  auto* c = new QVBoxLayout(camera);
  chk_capture = new QCheckBox("Capture Component Image", camera);
  c->addWidget(chk_capture);
  column->addWidget(camera);
  Button1 = new QPushButton("Done", this);
  column->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  connect(chk_single_step, &QCheckBox::clicked, this, [](bool on) { ppData.singleStep = on; });
  connect(chk_timing, &QCheckBox::clicked, this, [](bool on) { recordTiming = on; });
  connect(chk_demo, &QCheckBox::clicked, this, [](bool on) { ppData.demoMode = on; });
  connect(chk_capture, &QCheckBox::clicked, this,
          [](bool on) { ppData.captureComponentImage = on; });
}

void Tfrm_ass_options::FormActivate() {
  chk_single_step->setChecked(ppData.singleStep);
  chk_timing->setChecked(recordTiming);
  const int mode = ppData.fiducialErrorMode;
  if (mode >= 0 && mode < 3) fiducialModes[mode]->setChecked(true);
  chk_capture->setChecked(ppData.captureComponentImage);
  chk_demo->setChecked(ppData.demoMode);
  if (rbtn_parallel_mode) (assemblyMode == 1 ? rbtn_parallel_mode : rbtn_serial_mode)->setChecked(true);
}

void Tfrm_ass_options::showEvent(QShowEvent* e) {
  FormActivate();
  QDialog::showEvent(e);
}

// --- load-board wait -----------------------------------------------------------------------

Tfrm_load_board::Tfrm_load_board(LoadBoardWait& wait, QWidget* parent)
    : Form(parent), wait_(wait) {
  setObjectName("frm_load_board");
  setWindowTitle(kLoadBoardCaption);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(kWaitingForBoard, this));
  column->addWidget(new QLabel(kOpenDoorAbortsConveyer, this));
  Button1 = new QPushButton("Abort", this);
  column->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, [this] {
    guarded([this] { wait_.abortClick(); });
    close();
  });
  Timer1.setInterval(int(LoadBoardWait::kTimerMs));
  Timer2.setInterval(int(LoadBoardWait::kTimerMs));
  connect(&Timer1, &QTimer::timeout, this, [this] {
    Timer1.stop();
    close();
  });
  connect(&Timer2, &QTimer::timeout, this, [this] {
    guarded([this] { wait_.doorTimer(); });
    if (wait_.closed()) close();
  });
}

void Tfrm_load_board::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The wait runs once the window is up; it pumps messages, so "Abort" works meanwhile.
  QTimer::singleShot(0, this, [this] {
    guarded([this] { wait_.activate(); });
    Timer1.start();
    Timer2.start();
  });
}

void Tfrm_load_board::hideEvent(QHideEvent* e) {
  Timer1.stop();
  Timer2.stop();
  QDialog::hideEvent(e);
}

// --- run window ----------------------------------------------------------------------------

TForm16::TForm16(RunProgram& run, MachineContext& context, platform::dataset::Table& assembly,
                 Tfrm_ass_options& options, QWidget* parent)
    : Form(parent), run_(run), ctx_(context), options_(options) {
  setObjectName("Form16");
  setWindowTitle(kRunProgramCaption);
  auto* column = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  column->setMenuBar(menus);
  QMenu* function = menus->addMenu("&Function");
  mnu_show = function->addAction("Show Not Placed Parts");
  connect(mnu_show, &QAction::triggered, this, [this] { guarded([this] { run_.mnu_showClick(); }); });
  auto showOptions = [this] {
    options_.exec();
    Assemble->setText(QString::fromStdString(run_.assembleCaption()));
  };
  if (programProfile().runWindowOptionsMenu) {
    QMenu* optionsMenu = menus->addMenu("&Options");
    setOptions = optionsMenu->addAction("Set Options");
    glueItem = optionsMenu->addAction("Glue");
    placeItem = optionsMenu->addAction("Place");
    putAwayItem = optionsMenu->addAction("Put Away Nozle After Assembly");
    for (QAction* a : {glueItem, placeItem, putAwayItem}) a->setCheckable(true);
    glueItem->setChecked(run_.glueChecked);
    placeItem->setChecked(run_.placeChecked);
    putAwayItem->setChecked(run_.putAwayNozzleAfterAssembly);
    connect(glueItem, &QAction::toggled, this, [this](bool on) { run_.glueChecked = on; });
    connect(placeItem, &QAction::toggled, this, [this](bool on) { run_.placeChecked = on; });
    connect(putAwayItem, &QAction::toggled, this,
            [this](bool on) { run_.putAwayNozzleAfterAssembly = on; });
  } else {
    setOptions = menus->addAction("&Options");
  }
  connect(setOptions, &QAction::triggered, this, showOptions);

  source_.setTable(&assembly);
  grid_ = new platform::widgets::DbGrid(this);
  grid_->setDataSource(&source_);
  grid_->setReadOnly(true);
  column->addWidget(grid_, 1);

  buttonPanel_ = new QWidget(this);
  auto* buttons = new QGridLayout(buttonPanel_);
  auto button = [this, buttons](const char* name, const char* caption, int row, int col,
                                std::function<void()> act) {
    auto* b = new QPushButton(caption, buttonPanel_);
    b->setObjectName(name);
    b->setAutoDefault(false);
    buttons->addWidget(b, row, col);
    connect(b, &QPushButton::clicked, this, [act] { guarded(act); });
    return b;
  };
  Assemble = button("Assemble", "Assembly", 0, 0, [this] { run_.AssembleClick(); });
  BitBtn1 = button("BitBtn1", "Optimize", 0, 1, [this] {
    run_.BitBtn1Click();
    narrowKeyColumn();
  });
  BitBtn2 = button("BitBtn2", "Build New Assembly File", 1, 0, [this] {
    run_.BitBtn2Click();
    narrowKeyColumn();
  });
  BitBtn3 = button("BitBtn3", "Reset Existing Assembly File", 1, 1,
                   [this] { run_.BitBtn3Click(); });
  column->addWidget(buttonPanel_);

  if (programProfile().runWindowFiducialGroup) {
    auto* fiducial = new QGroupBox("Fiducial", this);
    auto* f = new QHBoxLayout(fiducial);
    fiducialOn = new QRadioButton("On", fiducial);
    fiducialOff = new QRadioButton("Off", fiducial);
    fiducialOn->setChecked(true);
    f->addWidget(fiducialOn);
    f->addWidget(fiducialOff);
    connect(fiducialOn, &QRadioButton::clicked, this, [this] { run_.RadioGroup2Click(0); });
    connect(fiducialOff, &QRadioButton::clicked, this, [this] { run_.RadioGroup2Click(1); });
    column->addWidget(fiducial);
  } else {
    BitBtn10 = button("BitBtn10", "Global Fiducial Locations", 2, 0, [this] {
      if (showGlobalFiducials) showGlobalFiducials();
    });
    buttons->setAlignment(BitBtn10, Qt::AlignTop);
    auto* modes = new QGroupBox("Fiducial Error Mode", buttonPanel_);
    auto* m = new QVBoxLayout(modes);
    m->setSpacing(0);
    m->setContentsMargins(6, 2, 6, 2);
    const char* names[3] = {"Abort", "Skip the Board", "Find Fiducial Manually"};
    for (int i = 0; i < 3; ++i) {
      RadioGroup1[i] = new QRadioButton(names[i], modes);
      m->addWidget(RadioGroup1[i]);
      connect(RadioGroup1[i], &QRadioButton::clicked, this,
              [i] { ppData.fiducialErrorMode = i; });
    }
    buttons->addWidget(modes, 2, 1);
  }

  auto* conveyor = new QGridLayout;
  chk_conveyer = new QCheckBox("Conveyer", this);
  connect(chk_conveyer, &QCheckBox::toggled, this, [this](bool on) { run_.conveyorChecked = on; });
  auto* totalLabel = new QLabel("Total Board:", this);
  txt_total_count = new QLineEdit("0", this);
  txt_total_count->setObjectName("txt_total_count");
  // Digits only; every other key (backspace too) is dropped.
  txt_total_count->installEventFilter(this);
  connect(txt_total_count, &QLineEdit::textChanged, this,
          [this](const QString& t) { run_.totalText = t.toStdString(); });
  auto* countLabel = new QLabel("Board Count:", this);
  txt_board_count = new QLineEdit("0", this);
  txt_board_count->setReadOnly(true);
  btn_reset_count = new QPushButton("Reset", this);
  btn_reset_count->setAutoDefault(false);
  connect(btn_reset_count, &QPushButton::clicked, this, [this] { run_.btn_reset_countClick(); });
  conveyor->addWidget(chk_conveyer, 0, 0);
  conveyor->addWidget(totalLabel, 0, 1);
  conveyor->addWidget(txt_total_count, 0, 2);
  conveyor->addWidget(countLabel, 1, 1);
  conveyor->addWidget(txt_board_count, 1, 2);
  conveyor->addWidget(btn_reset_count, 1, 3);
  conveyorControls_ = {chk_conveyer, totalLabel, txt_total_count, countLabel, txt_board_count,
                       btn_reset_count};
  column->addLayout(conveyor);

  rate = new QLabel(this);
  rate->setObjectName("rate");
  column->addWidget(rate);

  BitBtn4 = new QPushButton("ABORT", this);
  BitBtn4->setObjectName("BitBtn4");
  BitBtn4->setAutoDefault(false);
  BitBtn4->setEnabled(false);
  connect(BitBtn4, &QPushButton::clicked, this, [this] { run_.BitBtn4Click(); });
  column->addWidget(BitBtn4);

  run_.setView({[this](bool running) { setRunning(running); },
                [this](const std::string& count) {
                  txt_board_count->setText(QString::fromStdString(count));
                },
                [this](const RunResults& r) {
                  rate->setText(QString("Parts per hour: %1   Placed: %2   Seconds: %3")
                                    .arg(r[0], 0, 'f', 0)
                                    .arg(r[1], 0, 'f', 0)
                                    .arg(r[2], 0, 'f', 1));
                }});
}

TForm16::~TForm16() { run_.setView({}); }

void TForm16::setRunning(bool running) {
  BitBtn4->setEnabled(running);
  buttonPanel_->setEnabled(!running);
}

void TForm16::narrowKeyColumn() {
  // The key is short; at its field's width it would push the rest of the row out of view.
  grid_->setColumnWidthFor("KEY", 70);
}

void TForm16::showEvent(QShowEvent* e) {
  run_.FormActivate();
  narrowKeyColumn();
  if (fiducialOn) fiducialOn->setChecked(run_.fiducialItem == 0);
  const int mode = ppData.fiducialErrorMode;
  if (RadioGroup1[0] && mode >= 0 && mode < 3) RadioGroup1[mode]->setChecked(true);
  Assemble->setText(QString::fromStdString(run_.assembleCaption()));
  const bool conveyor = ctx_.machineOptions().hasConveyor;
  for (QWidget* w : conveyorControls_) w->setVisible(conveyor);
  // The form's heights are a minimum: this toolkit's rows are taller, and the figures and
  // "ABORT" at the bottom must not be cut off.
  layout()->activate();
  const QSize needed = layout()->totalMinimumSize();
  resize(std::max(width(), needed.width()),
         std::max(conveyor ? kRunWindowHeightConveyor : kRunWindowHeight, needed.height()));
  QDialog::showEvent(e);
}

void TForm16::formClose() {
  // The window's own panel and offset tables.
  run_.Table1.close();
  run_.Table2.close();
}

void TForm16::reject() {
  if (run_.running()) {
    run_.BitBtn4Click();
    return;
  }
  QDialog::reject();
}

}  // namespace machine

namespace machine {

bool TForm16::eventFilter(QObject* watched, QEvent* e) {
  if (watched == txt_total_count && e->type() == QEvent::KeyPress) {
    // Only what would be typed into the box is filtered: Escape still closes the window and Tab
    // still leaves the box.
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab)
      return QDialog::eventFilter(watched, e);
    const QString text = static_cast<QKeyEvent*>(e)->text();
    if (text.size() != 1 || !RunProgram::acceptTotalKey(text[0].toLatin1())) return true;
  }
  return QDialog::eventFilter(watched, e);
}

}  // namespace machine
