/*
 * Builds the main window's menus and buttons and connects the machine program's life cycle to them
 * through callbacks. Commands added by addCommand and addButton run inside guarded, so what they
 * throw ends up there. The constructor creates the menus and buttons first, then fills a
 * MainWindowView with callbacks and hands it to MainWindowLife, which does the start-up,
 * activation, job and closing work. The single-step and demo flags live in ppData; the menu and
 * the jog panel are views of them, brought into line by showRunFlags().
 */
#include "machine/windows/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/program/service_texts.h"
#include "machine/vision_link/select_vp_object.h"
#include "machine/windows/about_window.h"
#include "machine/windows/conveyor_window.h"
#include "machine/windows/coordinates_window.h"
#include "machine/windows/io_test_window.h"
#include "machine/windows/job_hub_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/motion_config_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/retry_options_window.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "machine/windows/system_settings_window.h"
#include "machine/windows/table_list_window.h"
#include "machine/windows/vision_controls.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/hourglass_cursor.h"
#include "setup/alignment/alignment_setup.h"
#include "setup/windows/calibration_windows.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/package_windows.h"
#include "vision/vision_windows.h"
#include "vision/vp_form_data.h"

namespace machine {

using platform::widgets::guarded;

namespace {

// Gives false at the first visible top-level window whose native window is not exposed yet. Hidden
// widgets and widgets without a native window are passed over, so with nothing on screen the
// answer is true and the caller does not wait.
bool visibleWindowsExposed() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowHandle() && !w->windowHandle()->isExposed()) return false;
  }
  return true;
}

// The loop body comes before the time check, so messages are handled at least once even for 0 ms.
// A pass handles events for up to about 20 ms and then sleeps 5 ms, so the call can overrun ms by
// a pass, or by more when a single event handler is slow.
void handleMessagesFor(int ms) {
  QElapsedTimer waited;
  waited.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  } while (waited.elapsed() < ms);
}

}  // namespace

// Events are handled in here, so window handlers, activation included, can run before it returns.
// The list of top-level windows is fetched afresh for each loop because those events may open or
// close windows. After 3000 ms it goes on even if a window is still not exposed.
void paintVisibleWindows() {
  // A window the window manager has not mapped yet cannot be painted: wait for it, briefly.
  constexpr int kMapWaitMs = 3000;
  // Time for the window manager to restack and the window system to report what it uncovered.
  constexpr int kRestackMs = 200;
  QElapsedTimer waited;
  waited.start();
  // Lets show and expose events that are already queued arrive before the first check, so windows
  // that are ready cost no wait.
  QApplication::processEvents();
  while (!visibleWindowsExposed() && waited.elapsed() < kMapWaitMs) handleMessagesFor(20);
  // Remembers whether any window was raised; without a raise there is no restacking to wait for.
  bool raised = false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // A window shown before its owner (the read-out window) would be left under it.
    if (w->isVisible() && w->parentWidget()) {
      w->raise();
      raised = true;
    }
  }
  // The offscreen platform has no window manager: a raise there is done when it returns.
  if (raised && QGuiApplication::platformName() != QLatin1String("offscreen"))
    handleMessagesFor(kRestackMs);
  // repaint() paints at once, where update() would queue a paint event that has to wait until
  // messages are handled again.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) w->repaint();
  }
  QApplication::processEvents();
}

Tform6::Tform6(HarnwickProgram& program, MachineContext& context, ProgramData& data)
    : program_(program), ctx_(context), data_(data) {
  setObjectName("form6");
  // The caption is passed with its length, so it need not end in a zero byte.
  setWindowTitle(QString::fromUtf8(programProfile().mainCaption.data(),
                                   qsizetype(programProfile().mainCaption.size())));
  // The menus and buttons have to exist before the life cycle starts: the callbacks below use
  // conveyor_ and version_, which are set here. The commands use life_, still null at this point,
  // but they read it when they are triggered and not when they are added.
  buildMenus();
  buildButtons();

  // The callbacks capture this, and the life object that receives them is owned by this window.
  MainWindowView view;
  view.caption = [this] { return windowTitle().toStdString(); };
  view.setCaption = [this](const std::string& c) { setWindowTitle(QString::fromStdString(c)); };
  view.setBusy = [this](bool on) { setBusy(on); };
  view.showConveyorMenu = [this](bool on) { conveyor_->setVisible(on); };
  view.readRunSettings = [this] { program_.readRunSettings(); };
  view.checkJobAlignment = [this] { program_.checkJobAlignment(); };
  view.showVersion = [this] {
    // The label's present text goes in, and what versionText leaves in the string is shown.
    std::string text = version_->text().toStdString();
    versionText(text);
    version_->setText(QString::fromStdString(text));
  };
  // Maximized rather than the screen's full size: the window manager keeps the caption (the
  // job's path) and the bottom line inside the screen's available area.
  view.fillScreen = [this] {
    // Maximized is added to the present state bits, so the others are kept. A window that is
    // already maximized is left alone, which makes repeated calls harmless.
    if (!isMaximized()) setWindowState(windowState() | Qt::WindowMaximized);
  };
  view.paintWindows = [] { paintVisibleWindows(); };
  // The folder is read once, here, and copied into both file dialogs' callbacks, because this
  // local ends with the constructor.
  const QString jobs = QString::fromStdString(ctx_.installation().jobsFolder().string());
  view.chooseJobToOpen = [this, jobs]() -> std::optional<std::filesystem::path> {
    const QString f =
        QFileDialog::getOpenFileName(this, QString(), jobs, "Assembly Files (*.ZIP *.zip)");
    // A cancelled dialog returns an empty name, which is passed on as no choice at all.
    if (f.isEmpty()) return std::nullopt;
    return std::filesystem::path(f.toStdString());
  };
  view.chooseJobToSave = [this, jobs]() -> std::optional<std::filesystem::path> {
    const QString f = QFileDialog::getSaveFileName(this, QString(), jobs);
    if (f.isEmpty()) return std::nullopt;
    return std::filesystem::path(f.toStdString());
  };
  // The operator leaves single-step mode from its prompt as well.
  ctx_.motion().onSingleStepEnded([this] { showRunFlags(); });
  view.jogWindow = [this]() -> QWidget* { return program_.frmJogIfCreated(); };
  // The program profile chooses which controls the vision set-up window is bound to: those from
  // vpControls(), or the alignment set-up through the program.
  if (programProfile().visionLinkAtActivation) {
    view.bindVisionControls = [] { bindVpForm(vpControls()); };
  } else {
    view.bindVisionControls = [this] { program_.bindSetupWindowToAlignment(); };
  }
  view.presetFiducialFromJob = [this] { program_.presetFiducialFromJob(); };
  view.initCalInterFace = [this] { program_.initCalInterFace(); };
  view.putBackHeldPart = [this] {
    // Goes through runIfCreated(), so with no run parts there is nothing to do and the call ends
    // quietly.
    if (RunParts* run = program_.runIfCreated()) run->engine.putBackHeldPart();
  };
  view.settleStoppedStroke = [this] {
    if (RunParts* run = program_.runIfCreated()) run->engine.settleStoppedStroke();
  };
  view.putAwayNozzle = [this] {
    // An empty name means no nozzle is on the head, and the run parts are then not asked for at
    // all.
    if (ppData.nozzleOnHead.empty()) return;
    // This takes the inner pick-and-place cycle, and no move to the park position follows, unlike
    // in putAwayNozzleClick().
    PickPlaceCycle& cycle = program_.run().cycle.cycle();
    // The window's controls are going: the put-away leaves them alone.
    cycle.mainWindowDestroying = true;
    cycle.putAwayNozzle();
  };
  // life_ is assigned before create() runs, so code reached from create() can already use life().
  life_ = std::make_unique<MainWindowLife>(ctx_, data_, std::move(view));
  life_->create();
}

Tform6::~Tform6() {
  // The motion object belongs to the context and not to this window. A handler left there would
  // keep a pointer to a destroyed window.
  ctx_.motion().onSingleStepEnded({});
}

// Calls nest: each on pushes one cursor object and each off destroys the newest. After on, on, off
// one hourglass is still held, and the next off releases it. An off with nothing held is ignored.
void Tform6::setBusy(bool on) {
  if (on) {
    busy_.push_back(std::make_unique<platform::widgets::HourglassCursor>());
  } else if (!busy_.empty()) {
    busy_.pop_back();
  }
}

void Tform6::putAwayNozzleClick() {
  // With no nozzle recorded nothing moves: the head is not parked either.
  if (ppData.nozzleOnHead.empty()) return;
  PlacementCycle& cycle = program_.run().cycle;
  cycle.putAwayNozzle();
  cycle.moveToPark();
}

// An empty run gives a disabled entry. Otherwise the function is copied into the connection and
// runs inside guarded at each trigger. The window is the connection's context, so the connection
// ends with it.
QAction* Tform6::addCommand(QMenu* menu, const QString& caption, std::function<void()> run) {
  QAction* a = menu->addAction(caption);
  if (run) {
    connect(a, &QAction::triggered, this, [run] { guarded(run); });
  } else {
    a->setEnabled(false);  // its window is not part of the program yet
  }
  // Plain pointers for the lookup in action(); the menu owns the action.
  actions_.push_back(a);
  return a;
}

// Follows the same rule as addCommand: an empty run leaves the button disabled. The button is made
// without a parent and gets one through the layout it is added to.
QPushButton* Tform6::addButton(QLayout* layout, const QString& caption, std::function<void()> run) {
  auto* b = new QPushButton(caption);
  layout->addWidget(b);
  if (run) {
    connect(b, &QPushButton::clicked, this, [run] { guarded(run); });
  } else {
    b->setEnabled(false);
  }
  buttons_.push_back(b);
  return b;
}

void Tform6::buildMenus() {
  // ui refers to the context's own object, so commands that capture it by reference can still use
  // it after this function has returned.
  auto& ui = ctx_.ui();
  const bool older = programProfile().olderMenus;
  QMenu* file = menuBar()->addMenu("File");
  addCommand(file, "&New Job", [this] { life_->jobs().newJob(); });
  addCommand(file, "&Open Existing Job", [this] { life_->jobs().openExistingJob(); });
  addCommand(file, "&Save Job", [this] { life_->jobs().saveJob(); });
  addCommand(file, "Save Job &As", [this] { life_->jobs().saveJobAs(); });
  addCommand(file, "New &Feeder Table", [this] {
    setup::FeederWindowData* feeders = program_.feederData();
    if (!feeders) return;
    // The feeder set-up window's table; the map redraws its panels at its next activation.
    bool emptied = false;
    // The callback must have run by the time this call returns, because emptied is read straight
    // afterwards. The map is marked stale only when the table was really emptied, while the table
    // is opened again in both cases.
    program_.withFeederFileFree(feeders->feeders.Table1, [&] {
      emptied = life_->jobs().newFeederTable(feeders->feeders.Table1);
    });
    if (emptied) setup::feederMapStale = true;
    feeders->feeders.open();
  });
  QAction* exit = addCommand(file, "E&xit", [this] { exitCommand(); });
  exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));

  QMenu* function = menuBar()->addMenu("Function");
  addCommand(function, "Index", [] { reindexAllTables(); });
  addCommand(function, "Pack and Index", [this, &ui] {
    // The hourglass is taken away on both ways out. On failure that happens before the exception
    // goes on to guarded, so no busy cursor is left behind.
    setBusy(true);
    try {
      packAllTables(ui);
    } catch (...) {
      setBusy(false);
      throw;
    }
    setBusy(false);
  });
  QMenu* motors = function->addMenu("Initialize Motors");
  addCommand(motors, "Initialize Motors", [this] {
    // Once the machine moves again, a part a stopped run left on the nozzle goes back first.
    if (initializeMotors(ctx_, data_.systemSettings, life_->tAxisScale()))
      program_.run().engine.putBackHeldPart();
  });
  addCommand(motors, "Load Motion Parameters Only",
             [this] { ctx_.motion().loadMotionParameters(); });
  if (older) {
    // The older calibration window comes from the older program's own library; without it the
    // command has nothing to open.
    addCommand(function, "Calibration",
               olderCalibrationWindow().showOnFinePitchPage ? std::function<void()>([this] {
                 // Nothing opens unless the window exists and both the CAMPIX and CAM2PIX records
                 // are found.
                 QDialog* window = program_.form300();
                 if (!window || !data_.systemSettings.read("CAMPIX").found ||
                     !data_.systemSettings.read("CAM2PIX").found) {
                   return;
                 }
                 olderCalibrationWindow().showOnFinePitchPage(*window);
               })
                                                            : std::function<void()>());
    addCommand(function, "Laser Calibration", [this] { program_.frmLsrCal().exec(); });
  } else {
    addCommand(function, "Calibration", [this] {
      setup::TfCalibration* calibration = program_.fCalibrationIfCreated();
      if (!calibration) return;
      platform::dataset::Table& settings = data_.systemSettings.Table1;
      // The lookups below need an open table, and it may have been closed since, for instance by
      // "CloseAll Database".
      if (!settings.active()) data_.systemSettings.open();
      if (!settings.lookupValue("ID", std::string("CAMPIX"), "ID") ||
          !settings.lookupValue("ID", std::string("CAM2PIX"), "ID"))
        return;
      // Refreshes the calibration record before the window comes up, since exec() does not return
      // until it closes.
      program_.initCalInterFace();
      calibration->exec();
    });
    addCommand(function, "Laser Calibration", [this] { program_.frmLsrCal().exec(); });
    addCommand(function, "Find Nozzle Center of Rotation", [this] {
      if (!program_.fCalibrationIfCreated()) return;
      // The calibration moves through the record with the axes' speeds as they are now (the
      // first activation fills it before the axis table is read).
      program_.initCalInterFace();
      program_.calibrationData().findNozzleCentreOfRotation();
    });
    // Forgets the recorded nozzle without moving anything. "Put Away Nozzle" then finds an empty
    // name and does nothing.
    addCommand(function, "Clear Nozzle Memory", [] { ppData.nozzleOnHead.clear(); });
    addCommand(function, "Put Away Nozzle", [this] { putAwayNozzleClick(); });
  }

  QMenu* settings = menuBar()->addMenu("Settings");
  addCommand(settings, "System Settings", [this] { showSystemSettings(); });
  addCommand(settings, "Error Preferences", [this] { program_.frmRetryOptions().exec(); });
  addCommand(settings, "Motion Configuration", [this] {
    program_.frmMotionConfig().exec();
    // Reloaded whichever way the configuration window was closed, as the result of exec() is not
    // looked at.
    ctx_.motion().loadMotionParameters();
  });

  QMenu* test = menuBar()->addMenu("Test Functions");
  // The jog panel switches the same two flags: each shows them afresh when it is shown.
  connect(test, &QMenu::aboutToShow, this, [this] { showRunFlags(); });
  if (!older) {
    // The empty lambda is still a callable function, so addCommand leaves the entry enabled. The
    // work is done by the toggled handler below.
    singleStep_ = addCommand(test, "Single Step Mode", [] {});
    singleStep_->setCheckable(true);
    connect(singleStep_, &QAction::toggled, this, [this](bool on) {
      // The flag is stored first because showRunFlags() copies ppData back into the menu; in the
      // other order it would undo the operator's click.
      ppData.singleStep = on;
      showRunFlags();
    });
    demoMode_ = addCommand(test, "Demo Mode", [] {});
    demoMode_->setCheckable(true);
    connect(demoMode_, &QAction::toggled, this, [this](bool on) {
      ppData.demoMode = on;
      showRunFlags();
    });
  }
  addCommand(test, "&IO Tests", [this] { program_.frmIotest().exec(); });
  // Kept in a member so that the showConveyorMenu callback can show or hide the entry.
  conveyor_ = addCommand(test, "Con&veyer", [this] { program_.frmConveyer().exec(); });
  addCommand(test, "&Motor Functions", [this] { program_.frmMotionTest().exec(); });
  addCommand(test, "Show &Timing", [this] { program_.frmTiming().exec(); });
  QMenu* vision = test->addMenu("Vision");
  if (older) {
    buildOlderVisionMenu(vision);
  } else {
    buildVisionMenu(vision);
  }
  addCommand(test, "&CloseAll Database", [] { closeAllTables(); });
  addCommand(test, "&OpenAll Database", [this, &ui] {
    openAllTables(ui);
    // The feeder list opens its own tables when it is shown.
    if (setup::FeederWindowData* feeders = program_.feederData()) feeders->list.closeTables();
  });
  addCommand(test, "List &All Database Files", [this] { program_.form19().exec(); });

  QMenu* about = menuBar()->addMenu("About");
  addCommand(about, "About", [this] { program_.frmAbout().exec(); });
}

// Both commands hide the jog panel and select the object before the set-up window is shown, so
// that the window comes up on that object.
void Tform6::buildVisionMenu(QMenu* vision) {
  addCommand(vision, "Fiducial", [this] {
    if (program_.frmJog().isVisible()) program_.frmJog().hide();
    selectVpObject("WORK", "G1");
    vision::VPShowModal("Teach Mode Fiducial Setup", 1, true, true, true);
  });
  addCommand(vision, "System", [this] {
    if (program_.frmJog().isVisible()) program_.frmJog().hide();
    selectVpObject("SYSTEM", "");
    vision::VPShowModal("System Fiducial Setup", 1, true, true, true);
  });
}

void Tform6::buildOlderVisionMenu(QMenu* vision) {
  // The program's own set-up window on one of the program's fiducial tables, its reference page
  // in front and its capture page left out while it is shown.
  auto showOn = [this](platform::dataset::Table* table, const std::string& caption) {
    if (program_.frmJog().isVisible()) program_.frmJog().hide();
    vision::TvpFormData* setupWindow = vision::vpForm();
    if (!setupWindow) return;
    // The table is bound before the window is shown. With no set-up window the command has already
    // ended above, though the jog panel stays hidden.
    setupWindow->bindDataSet(table);
    vision::VPShowModal(caption, 1, true, true, false);
  };
  // showOn is copied into each command because the local one ends with this function. The table's
  // address is taken at each trigger.
  addCommand(vision, "Fiducial",
             [this, showOn] { showOn(&program_.alignmentSetup().Table3, "Fiducial Setup"); });
  const OlderCalibrationWindow& calibration = olderCalibrationWindow();
  // Without a fiducialTable function the command gets an empty function and is shown disabled.
  // With one, the table is fetched from the window at each trigger, and a null window ends the
  // command.
  addCommand(vision, "System",
             calibration.fiducialTable ? std::function<void()>([this, showOn] {
               QDialog* window = program_.form300();
               if (!window) return;
               showOn(olderCalibrationWindow().fiducialTable(*window), "System Fiducial Setup");
             })
                                       : std::function<void()>());
}

// The editors for programs, packages and nozzles close the jog panel first, and the run window
// hides it; the inventory editor leaves it as it is. The panel itself is opened with show() and
// not exec(), so the main window stays usable beside it.
void Tform6::buildButtons() {
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  column->addLayout(row1);
  column->addLayout(row2);
  addButton(row1, "Program", [this] {
    if (program_.frmJog().isVisible()) program_.frmJog().close();
    program_.form15().exec();
  });
  addButton(row1, "Run Program", [this] {
    if (program_.frmJog().isVisible()) program_.frmJog().hide();
    program_.form16().exec();
  });
  addButton(row1, "Jog Panel", [this] { program_.frmJog().show(); });
  addButton(row2, "Component Package Editor", [this] {
    if (program_.frmJog().isVisible()) program_.frmJog().close();
    program_.showPackageEditor();
  });
  addButton(row2, "Inventory Editor", [this] { program_.showInventoryEditor(); });
  addButton(row2, "Nozzle Editor", [this] {
    if (program_.frmJog().isVisible()) program_.frmJog().close();
    // Set before exec(), which holds this command until the editor is closed.
    ctx_.ioCard().setCamera(0);
    program_.frmNozEditor().exec();
  });
  column->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Quenlor Brisenta Pick and Place System"));
  bottom->addStretch();
  // Empty until the showVersion callback fills it.
  version_ = new QLabel;
  version_->setObjectName("VersionLabel");
  bottom->addWidget(version_);
  column->addLayout(bottom);
  // The window takes ownership of the central widget, and with it the rows, labels and buttons.
  setCentralWidget(central);
}

void Tform6::showRunFlags() {
  // Both actions stay null with the older menus, which have no such entries. The jog panel below
  // is still brought up to date then.
  if (singleStep_ && demoMode_) {
    // setChecked() would otherwise emit toggled, whose handler writes ppData and calls this
    // function again. If the single-step prompt has cleared singleStep, the check mark goes off
    // here without that handler running.
    const QSignalBlocker quietSingle(singleStep_);
    const QSignalBlocker quietDemo(demoMode_);
    singleStep_->setChecked(ppData.singleStep);
    demoMode_->setChecked(ppData.demoMode);
  }
  if (TFrm_jog* jog = program_.frmJogIfCreated()) jog->showRunFlags();
}

// Compares the caption exactly, ampersands included: "E&xit" is found and "Exit" gives null.
// Submenu titles are not in the list, so "Initialize Motors" finds the command inside the submenu
// of that name.
QAction* Tform6::action(const QString& caption) const {
  for (QAction* a : actions_) {
    if (a->text() == caption) return a;
  }
  return nullptr;
}

// Matches in the same way as action(), with null for an unknown caption.
QPushButton* Tform6::button(const QString& caption) const {
  for (QPushButton* b : buttons_) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

void Tform6::showSystemSettings() {
  TForm13& settings = program_.form13();
  // The same window object is used each time, so without this it would reopen on the page where it
  // was left.
  settings.chooseFirstPage();
  settings.exec();
}

// Packs the tables if the profile and mode call for it, then closes the window, which leads
// through closeEvent() like any other close. With the newer menus in offline mode the pack is
// skipped and the window just closes.
void Tform6::exitCommand() {
  if (ctx_.ui().messageBox(platform::hw::BoxKind::Warning, "Do you want exit?", "",
                           platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes) {
    return;
  }
  setBusy(true);
  // The older program packs offline too, and stays open when the pack fails.
  const bool older = programProfile().olderMenus;
  try {
    if (older || !ctx_.offlineMode()) packAllTables(ctx_.ui());
  } catch (...) {
    // The hourglass goes before the error is passed on. With the newer menus the window also
    // closes, and the rethrown error still reaches guarded; with the older ones the operator is
    // back in the open window.
    setBusy(false);
    if (!older) close();
    throw;
  }
  setBusy(false);
  close();
}

void Tform6::activated() {
  // An activation that comes while another is handling messages runs its steps as well; the
  // one-time work guards itself.
  guarded([this] { life_->activate(); });
}

bool Tform6::event(QEvent* e) {
  // The activation steps come before Qt's own handling of the event. The read-out is raised after
  // them, so that nothing they do to the stacking order is left on top of it.
  if (e->type() == QEvent::WindowActivate) {
    activated();
    // The read-out window it owns stays in sight above the maximized main window (not every
    // window manager keeps an owned window above its owner when the owner is clicked).
    if (auto* coordinates = findChild<TForm11*>(QString(), Qt::FindDirectChildrenOnly))
      if (coordinates->isVisible()) coordinates->raise();
  }
  return QMainWindow::event(e);
}

void Tform6::closeEvent(QCloseEvent* e) {
  // An exception from closeQuery() stays inside guarded, so accept() below is still reached.
  guarded([this] { life_->closeQuery(); });
  e->accept();  // the window closes in every case
}

void Tform6::keyPressEvent(QKeyEvent* e) {
  // Keys that produce text are reported and go no further: pressing A shows "a has been pressed".
  // Keys without text, such as F5 or the arrows, get Qt's usual handling.
  if (!e->text().isEmpty()) {
    ctx_.ui().messageBox(platform::hw::BoxKind::Information,
                         e->text().toStdString() + " has been pressed", "",
                         platform::hw::Buttons::Ok);
    return;
  }
  QMainWindow::keyPressEvent(e);
}

}  // namespace machine
