#include "machine/windows/program_windows.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>

#include "machine/data/installation.h"
#include "machine/data/program_profile.h"
#include "machine/motion/motion.h"
#include "machine/run/not_placed_list.h"
#include "machine/run/run_engine.h"
#include "machine/run/step_log.h"
#include "machine/run/system_values.h"
#include "machine/run/vision_link.h"
#include "machine/windows/about_window.h"
#include "machine/windows/conveyor_status_window.h"
#include "machine/windows/conveyor_window.h"
#include "machine/windows/coordinates_window.h"
#include "machine/windows/customer_info_window.h"
#include "machine/windows/io_test_window.h"
#include "machine/windows/job_hub_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/motion_config_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/retry_options_window.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_dialog_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "machine/windows/system_settings_window.h"
#include "machine/windows/table_list_window.h"
#include "machine/windows/vision_controls.h"
#include "platform/dataset/table_registry.h"
#include "platform/dbase/dbf_file.h"
#include "platform/dbase/table.h"
#include "platform/hw/port_bus.h"
#include "platform/widgets/error_report.h"
#include "setup/alignment/alignment_setup.h"
#include "setup/place/place_table.h"
#include "setup/windows/alignment_windows.h"
#include "setup/windows/cal_plot_window.h"
#include "setup/windows/cal_table_window.h"
#include "setup/windows/calibration_windows.h"
#include "setup/windows/feeder_windows.h"
#include "vision/vp_form.h"
#include "setup/windows/package_windows.h"
#include "setup/windows/place_windows.h"
#include "vision/vision.h"
#include "vision/vision_variant.h"
#include "vision/vision_windows.h"
#include "vision/vp_form_data.h"

namespace machine {

namespace {

OlderCalibrationWindow& installedCalibrationWindow() {
  static OlderCalibrationWindow window;
  return window;
}

}  // namespace

void setOlderCalibrationWindow(OlderCalibrationWindow window) {
  installedCalibrationWindow() = std::move(window);
}

const OlderCalibrationWindow& olderCalibrationWindow() {
  return installedCalibrationWindow();
}

HarnwickProgram::HarnwickProgram() = default;

HarnwickProgram::~HarnwickProgram() {
  finish();
  platform::widgets::setErrorReporter({});
}

bool HarnwickProgram::start(const Installation& installation, MachineContext::Seams seams) {
  if (!seams.ui) throw std::invalid_argument("HarnwickProgram needs user-interface services");
  platform::hw::UiServices& ui = *seams.ui;
  const ProgramProfile& profile = programProfile();
  vision::setVisionVariant(profile.olderVision
                               ? vision::VisionVariant::older(installation.home().string())
                               : vision::VisionVariant{});
  unitStartUp();
  if (!profile.assemblyModeAtStartUp) assemblyMode = 0;
  const auto config = readMachineConfiguration(installation, ui);
  if (!config) return false;
  try {
    context_ = std::make_unique<MachineContext>(installation, *config, seams);
  } catch (const platform::hw::PortError& e) {
    ui.messageBox(platform::hw::BoxKind::Error, e.what(), "", platform::hw::Buttons::Abort);
    return false;
  } catch (const InstallationError& e) {
    // The simulated machine's own file, damaged or describing no machine there can be: the
    // program does not start on it, and says why.
    ui.messageBox(platform::hw::BoxKind::Error, e.what(), "", platform::hw::Buttons::Abort);
    return false;
  }
  startUpRepairs(installation, ui);
  visionStartUp(*context_);
  // The library's windows need the application, which exists by now. The older program's own
  // set-up window is made with its other windows.
  if (profile.calibrationAtStartUp) {
    vision::createVisionWindows();
    visionWindows_ = true;
  }
  setSetupWindowShow([](const std::string& caption, int page, bool showRef, bool showSetup,
                        bool showCapture) {
    vision::VPShowModal(caption, page, showRef, showSetup, showCapture);
  });
  // Errors inside the windows' own event handling reach the operator through the program's
  // error box, the context's services.
  platform::widgets::setErrorReporter([&ui](const std::string& message) {
    ui.messageBox(platform::hw::BoxKind::Error, message, "", platform::hw::Buttons::Ok);
  });
  // The step log times the run on the program's own clock.
  setStepLogClock(&context_->clock());
  // The vision library's messages (a failed reference, a verify result) are the operator's too.
  vision::setMessageSink([&ui](const std::string& text) { ui.showMessage(text); });
  data_ = std::make_unique<ProgramData>();
  // The motion layer reads the axes as the motion configuration window holds them.
  context_->motion().setAxisTableReader([this] { return data_->motionConfig.readAxisTable(); });
  createWindows();
  form6_->showMaximized();
  form6_->activateWindow();
  // The read-out window is up from the start, above the maximized main window.
  if (form11_) form11_->show();
  QApplication::processEvents();
  // The window system may not report the activation (an offscreen platform); the first one is
  // what the start-up relies on.
  if (form6_->life().firstActivation()) form6_->activated();
  return true;
}

void HarnwickProgram::createWindows() {
  // The run reads the retry options through the retry options window's table, so that table is
  // open before the first window that makes the run.
  retryOptions_ = std::make_unique<RetryOptionsTables>();
  retryOptions_->open();
  for (std::string_view name : windowCreationOrder()) {
    if (name == "Tform6") {
      form6_ = std::make_unique<Tform6>(*this, *context_, *data_);
      // The main window's native window exists before any window it owns is shown, so those
      // ("Jog Coordinates", visible from its creation) stay above it once it is shown too.
      form6_->winId();
    } else if (name == "TForm13") {
      form13_ = std::make_unique<TForm13>(
          *context_, data_->systemSettings, [this] { frmJog_->showBesideWorkingWindow(); }, form6_.get());
    } else if (name == "TForm4" || name == "TForm8" || name == "TForm10") {
      createJobEditors(name);
    } else if (name == "TForm16") {
      run_->options = std::make_unique<Tfrm_ass_options>(form6_.get());
      run_->form16 = std::make_unique<TForm16>(run_->program, *context_, data_->main.Table4,
                                               *run_->options, form6_.get());
      run_->form16->showGlobalFiducials = [this] {
        if (form10_) form10_->showGlobalList();
      };
    } else if (name == "TForm310") {
      run_->form310 = std::make_unique<TForm310>(
          [this] { frmJog_->showBesideWorkingWindow(); },
          [this] {
            if (!frmJog_->isVisible()) return;
            // The panel takes "Jog Coordinates" with it; the run goes on under the main window,
            // whose read-out stays in view.
            const bool readOutUp = form11_ && form11_->isVisible();
            frmJog_->close();
            if (readOutUp) form11_->show();
          },
          [] { vision::LiveVideo(0); }, form6_.get());
      run_->op.manual = run_->form310.get();
    } else if (name == "TForm14") {
      run_->form14 = std::make_unique<TForm14>(form6_.get());
      run_->form14->openPartFeeders = [this](const std::string& part) { openPartFeeders(part); };
      run_->op.notPlaced = run_->form14.get();
      context_->ui().registerDialog(kNotPlacedDialog,
                                    [this](const std::string&) { return run_->form14->exec(); });
      // "Fix Feeder and Continue": the feeder system on the part's feeders.
      run_->op.showFeeders = [this](const std::string& part) {
        if (feederData_ && form12_) {
          feederData_->map.runFeederErrorFix(part, [this] { form12_->exec(); });
        }
      };
      context_->ui().registerDialog(kFeederSystemDialog, [this](const std::string& part) {
        run_->op.showFeeders(part);
        return 0;
      });
    } else if (name == "Tfrm_timing") {
      run_->timing =
          std::make_unique<Tfrm_timing>(context_->installation().home().string(), form6_.get());
    } else if (name == "Tfrm_ass_options") {
      // Made with the run window, whose menu shows it.
    } else if (name == "Tfrm_load_board") {
      run_->loadBoard = std::make_unique<Tfrm_load_board>(run_->program.loadBoardWait(), form6_.get());
      run_->op.showLoadBoard = [this](LoadBoardWait&) { run_->loadBoard->exec(); };
    } else if (name == "TForm15") {
      form15_ = std::make_unique<TForm15>(
          *context_, [this] { form7_->exec(); }, form6_.get());
      if (feederData_) {
        form15_->setFeederEditor(
            [this] { feederData_->map.runFeederEditor([this] { form12_->exec(); }); });
      }
    } else if (name == "TForm12") {
      feederData_ = std::make_unique<setup::FeederWindowData>(*context_, alignSetup_->Table4,
                                                               alignSetup_->DataSource4);
      setup::FeederWindowData& d = *feederData_;
      form12_ = new setup::TForm12(
          d.map,
          [this] {
            if (form5_) {
              form5_->showPitch(setup::currentNode < 13);
              form5_->show();
            }
          },
          [this] {
            if (form500_) form500_->exec();
          },
          [this] {
            if (frmRetryOptions_) frmRetryOptions_->exec();
          },
          form6_.get());
      // "Move To Camera" ends in the component camera's set-up of the package, over the
      // package editor's vision rows.
      d.checks.componentSetup = [this](const std::string& package) {
        if (!form1_) return;
        platform::dataset::Table& vision = form1_->logic().vision;
        vision.close();
        vision.open();
        componentSetup(package, "Component Setup", 1, &vision);
      };
      d.map.withFeederFileFree = [this, &d](const std::function<void()>& work) {
        withFeederFileFree(d.feeders.Table1, work);
      };
    } else if (name == "TForm5") {
      // The map shows it without waiting while the map itself is modal: as the map's own
      // window it stays usable and above it.
      form5_ = new setup::TForm5(feederData_->feeders, *context_, &feederData_->checks,
                                 feederData_->pictures, form12_);
      form5_->setPackageEditor([this](const std::string& package) { showPackage(package); });
      form5_->hooks = feederWindowHooks();
    } else if (name == "TFormsql") {
      formsql_ = new setup::TFormsql(
          feederData_->list, [this] { form5_->exec(); }, [this] { form500_->exec(); },
          form6_.get());
      formsql_->setPackageEditor([this](const std::string& package) { showPackage(package); });
      formsql_->hooks = feederWindowHooks();
    } else if (name == "TForm500") {
      form500_ = new setup::TForm500(feederData_->tray, feederData_->feeders, &feederData_->checks,
                                     feederData_->pictures, form6_.get());
      form500_->setPackageEditor([this] { showPackageEditor(); });
      form500_->hooks = feederWindowHooks();
    } else if (name == "TForm7") {
      form7_ = std::make_unique<TForm7>(data_->customerInfo, form6_.get());
    } else if (name == "Tfrm_conveyer") {
      frmConveyer_ = std::make_unique<Tfrm_conveyer>(
          context_->feederNetwork(), context_->clock(), [this] { frmConveyerStatus_->exec(); },
          form6_.get());
    } else if (name == "Tfrm_conveyer_status") {
      frmConveyerStatus_ =
          std::make_unique<Tfrm_conveyer_status>(context_->feederNetwork(), form6_.get());
    } else if (name == "TFCalTable") {
      fCalTable_ = std::make_unique<setup::TFCalTable>(cameraCalibration(), form6_.get());
    } else if (name == "TFCalPlot") {
      fCalPlot_ = std::make_unique<setup::TFCalPlot>(cameraCalibration().lens, form6_.get());
    } else if (name == "Tfrm_noz_editor") {
      // The nozzle table stays open for the program's life; all three nozzle windows work on
      // its current row.
      nozzleEditor_ = std::make_unique<setup::NozzleEditor>(*context_, run_->cycle.cycle());
      nozzleEditor_->open();
      frmNozEditor_ = std::make_unique<setup::Tfrm_noz_editor>(
          *nozzleEditor_, [this] { frmJog_->showBesideWorkingWindow(); },
          [this] {
            if (frmJog_ && frmJog_->isVisible()) frmJog_->close();
          },
          [this] { frmNozzle_->exec(); }, [this] { frmLsrCal_->exec(); }, form6_.get());
    } else if (name == "Tfrm_nozzle") {
      frmNozzle_ = std::make_unique<setup::Tfrm_nozzle>(
          *nozzleEditor_, *context_, [this] { frmJog_->showBesideWorkingWindow(); }, form6_.get());
    } else if (name == "Tfrm_lsr_cal") {
      frmLsrCal_ = std::make_unique<setup::Tfrm_lsr_cal>(
          *nozzleEditor_, *context_, run_->cycle.cycle(), [this] { frmJog_->showBesideWorkingWindow(); },
          [this] { frmNozEditor_->formActivate(); }, form6_.get());
    } else if (name == "TfCalibration") {
      calibrationData_ =
          std::make_unique<setup::CalibrationWindowData>(*context_, run_->cycle.cycle());
      calibrationData_->purgeVacuum = [this] {
        data_->systemSettings.purgeVacuum(context_->ioCard());
      };
      fCalibration_ = std::make_unique<setup::TfCalibration>(
          *calibrationData_, [this] { fCalTable_->exec(); }, [this] { fCalPlot_->exec(); },
          form6_.get());
    } else if (name == "Tfrm_motion_config") {
      frmMotionConfig_ = std::make_unique<Tfrm_motion_config>(data_->motionConfig, form6_.get());
    } else if (name == "Tfrm_retry_options") {
      frmRetryOptions_ = std::make_unique<Tfrm_retry_options>(*retryOptions_, form6_.get());
    } else if (name == "TpikErrorFrm") {
      // Both dialogs of a paused placement are made each time they are shown; the UI services
      // know them by name from here on.
      registerRunDialogs(context_->ui(), *retryOptions_, form6_.get());
    } else if (name == "Tfrm_analysis_failure") {
      // Registered with the feeder error dialog above.
    } else if (name == "Tfrm_iotest") {
      frmIotest_ =
          std::make_unique<Tfrm_iotest>(context_->ioCard(), context_->config().componentCamera,
                                        data_->systemSettings, form6_.get());
    } else if (name == "Tfrm_motion_test") {
      const Installation& inst = context_->installation();
      frmMotionTest_ = std::make_unique<Tfrm_motion_test>(
          context_->motion(), context_->ui(), context_->config().fiducialCamera,
          MotionService::Tuning{inst.tuningProgram(), inst.tuningFolder()},
          [this] { frmJog_->showBesideWorkingWindow(); }, [this](int camera) { showLiveVideo(camera); }, form6_.get());
    } else if (name == "Tfrm_about") {
      frmAbout_ = std::make_unique<Tfrm_about>(context_->machineOptions(), form6_.get());
    } else if (name == "Tfrm_lead") {
      frmLead_ = std::make_unique<setup::Tfrm_lead>(form6_.get());
    } else if (name == "Tfrm_inventory") {
      frmInventory_ = std::make_unique<setup::Tfrm_inventory>(
          data_->main, context_->ui(), context_->installation().exchangeFolder(), form6_.get());
    } else if (name == "TForm1") {
      form1_ = std::make_unique<setup::TForm1>(data_->main, context_->ui(),
                                               context_->machineOptions().hasGlue,
                                               form6_.get());
      setup::PackageEditor& editor = form1_->logic();
      editor.hideJogWindow = [this] {
        if (frmJog_ && frmJog_->isVisible()) frmJog_->hide();
      };
      editor.componentSetup = [](const std::string& pkgType, const std::string& caption,
                                 int mode, platform::dataset::Table& table) {
        // The editor stays above the other windows: the set-up window it opens must come above
        // it while it is up.
        QWidget* setupWindow = vision::vpFormWindow();
        struct OnTopWhileShown {
          QWidget* w;
          bool was = w && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
          ~OnTopWhileShown() {
            if (w) w->setWindowFlag(Qt::WindowStaysOnTopHint, was);
          }
        } onTop{setupWindow};
        if (setupWindow) setupWindow->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        componentSetup(pkgType, caption, mode, &table);
      };
      if (frmLead_) {
        frmLead_->attach(editor);
        form1_->setLeadWindow(frmLead_.get());
      }
    } else if (name == "TForm19") {
      form19_ = std::make_unique<TForm19>(form6_.get());
    } else if (name == "TvpForm") {
      vision::startLibrary();
      vision::createVisionWindows();
      visionWindows_ = true;
    } else if (name == "TForm300") {
      const OlderCalibrationWindow& calibration = olderCalibrationWindow();
      if (!calibration.make) continue;
      form300_ = calibration.make(*this, form6_.get());
    } else if (name == "TFrm_jog" || name == "Tfrm_jog") {
      // A window of its own, not the main window's: a window modal to the main window (System
      // Settings) leaves it working.
      frmJog_ = std::make_unique<TFrm_jog>(context_->motion(), context_->ui());
      frmJog_->setHelpFile(context_->installation().helpFile());
    } else if (name == "TForm11") {
      form11_ = std::make_unique<TForm11>(frmJog_->panel(), form6_.get());
      frmJog_->setCoordinatesWindow(form11_.get());
      // Up from the start, shown once the main window is (see start).
    } else {
      continue;  // not part of the program yet
    }
    created_.emplace_back(name);
  }
  form15_->setEditor(JobHubEditor::BoardAlignment, [this] { form8_->showModalOnJobPage(); });
  form15_->setEditor(JobHubEditor::PlacementEditor, [this] { form4_->exec(); });
}

void HarnwickProgram::createJobEditors(std::string_view name) {
  // The place table comes first but works through the alignment window's tables, which the
  // run shares: whichever is created first makes them.
  if (!run_) {
    run_ = std::make_unique<RunParts>(*context_, *data_, *retryOptions_);
    // A nozzle taken or put away switches the main window's "Put Away Nozzle".
    run_->cycle.cycle().putAwayNozzleEnabled = [this](bool on) {
      if (QAction* a = form6_ ? form6_->action("Put Away Nozzle") : nullptr) a->setEnabled(on);
    };
  }
  if (!alignSetup_) {
    alignSetup_ = std::make_unique<setup::AlignmentSetup>(run_->align, *context_, run_->cycle);
  }
  setup::AlignmentHooks hooks;
  hooks.showJogPanel = [this] { frmJog_->showBesideWorkingWindow(); };
  hooks.closeJogPanel = [this] {
    if (frmJog_ && frmJog_->isVisible()) frmJog_->close();
  };
  hooks.jogPanelShowing = [this] { return frmJog_ && frmJog_->isVisible(); };
  hooks.closeMainPanelTable = [this] { data_->main.Table8.close(); };
  hooks.placeTable = [this]() -> platform::dataset::Table& { return placeTable_->Table1; };
  if (name == "TForm4") {
    placeTable_ = std::make_unique<setup::PlaceTable>(*alignSetup_, *context_, run_->cycle);
    setup::PlaceHooks p;
    p.parts = &data_->main.Table5;
    p.partsSource = &data_->main.DataSource5;
    p.packages = &data_->main.Table1;
    p.feeders = &run_->feeders;
    p.assembly = &data_->main.Table4;
    // The feeder list is made after this window: looked up when asked for.
    p.showFeederList = [this](const std::string& partNumber) {
      if (feederData_ && formsql_)
        feederData_->list.showForPart(partNumber, [this] { formsql_->exec(); });
    };
    p.showJogPanel = hooks.showJogPanel;
    p.closeJogPanel = hooks.closeJogPanel;
    p.glueInstalled = context_->machineOptions().hasGlue;
    const QString folder =
        QString::fromStdString(context_->installation().exchangeFolder().string());
    p.openFile = [this, folder]() -> std::optional<std::filesystem::path> {
      const QString f = QFileDialog::getOpenFileName(form6_.get(), {}, folder, "*.dbf");
      if (f.isEmpty()) return std::nullopt;
      return std::filesystem::path(f.toStdString());
    };
    p.saveFile = [this, folder]() -> std::optional<std::filesystem::path> {
      const QString f = QFileDialog::getSaveFileName(form6_.get(), {}, folder, "*.dbf");
      if (f.isEmpty()) return std::nullopt;
      return std::filesystem::path(f.toStdString());
    };
    p.clearFeederSlot = [this] {
      if (feederData_) feederData_->feeders.selectedSlot = 0;
    };
    p.placeItSingle = [this](platform::dataset::Table& row) {
      int32_t counter = 0;
      run_->engine.PlaceItSingle(row, counter);
    };
    p.showPackageEditor = [this] { showPackageEditor(); };
    p.showInventoryEditor = [this] { showInventoryEditor(); };
    form4_ = std::make_unique<setup::TForm4>(*placeTable_, *alignSetup_, *context_, std::move(p),
                                             form6_.get());
  } else if (name == "TForm8") {
    form8_ = std::make_unique<setup::TForm8>(*alignSetup_, *context_, hooks, form6_.get());
  } else {
    form10_ = std::make_unique<setup::TForm10>(*alignSetup_, hooks, form6_.get());
  }
}

setup::FeederWindowHooks HarnwickProgram::feederWindowHooks() {
  setup::FeederWindowHooks h;
  h.parts = &data_->main.Table5;
  h.partsSource = &data_->main.DataSource5;
  h.showJogPanel = [this] {
    if (frmJog_) frmJog_->showBesideWorkingWindow();
  };
  h.closeJogPanel = [this] {
    if (frmJog_ && frmJog_->isVisible()) frmJog_->close();
  };
  h.multiPoint = [this] {
    return setup::showMultiPointWindow(
        *context_,
        [this] {
          if (frmJog_) frmJog_->showBesideWorkingWindow();
        },
        form6_.get());
  };
  h.liveVideo = [this] {
    if (alignSetup_) {
      run_->align.CoordArray();
      presetFiducialVision(alignSetup_->Table3);
    }
    showLiveVideo(0);
  };
  return h;
}

void HarnwickProgram::withFeederFileFree(const platform::dataset::Table& keep,
                                         const std::function<void()>& work) {
  auto isFeederFile = [](const std::string& alias, const std::string& table) {
    return platform::dbase::upperAscii(alias) == "WORK" && platform::dbase::upperAscii(table) == "FEEDER2.DBF";
  };
  std::vector<platform::dataset::Table*> tables;
  for (platform::dataset::Table* t : platform::dataset::registeredTables()) {
    if (t != &keep && t->active() && isFeederFile(t->databaseName(), t->tableName()))
      tables.push_back(t);
  }
  // The pick cycles hold cursors of their own.
  std::vector<platform::dbase::Cursor*> cursors;
  for (platform::dbase::Cursor* c :
       {run_ ? run_->cycleTables.tables().feeders : nullptr,
        feederData_ ? feederData_->runTables.tables().feeders : nullptr}) {
    if (c && c->isOpen()) cursors.push_back(c);
  }
  for (auto* t : tables) t->close();
  for (auto* c : cursors) c->close();
  auto takeUp = [&] {
    for (auto* c : cursors) c->open();
    for (auto* t : tables) t->open();
  };
  try {
    work();
  } catch (...) {
    takeUp();
    throw;
  }
  takeUp();
}

void HarnwickProgram::openPartFeeders(const std::string& part) {
  const NotPlacedAction a = notPlacedDoubleClick(part);
  if (!feederData_ || a.kind == NotPlacedAction::Kind::none) return;
  feederData_->list.listPartNumber = part;
  switch (a.kind) {
    case NotPlacedAction::Kind::feederSetUp:
      setup::currentNode = a.node;
      feederData_->feeders.selectedSlot = a.slot;
      if (form5_) {
        form5_->showPitch(setup::currentNode < 13);
        form5_->exec();
      }
      break;
    case NotPlacedAction::Kind::tray:
      setup::currentNode = a.node;
      if (form500_) form500_->exec();
      break;
    case NotPlacedAction::Kind::feederList:
      if (formsql_) formsql_->exec();
      break;
    case NotPlacedAction::Kind::none:
      break;
  }
}

TForm16& HarnwickProgram::form16() {
  return *run_->form16;
}
TForm14& HarnwickProgram::form14() {
  return *run_->form14;
}
TForm310& HarnwickProgram::form310() {
  return *run_->form310;
}
Tfrm_timing& HarnwickProgram::frmTiming() {
  return *run_->timing;
}
Tfrm_ass_options& HarnwickProgram::frmAssOptions() {
  return *run_->options;
}
Tfrm_load_board& HarnwickProgram::frmLoadBoard() {
  return *run_->loadBoard;
}

void HarnwickProgram::showPackageEditor() {
  form1_->exec();
}

void HarnwickProgram::showPackage(const std::string& package) {
  platform::dataset::Table& packages = data_->main.Table1;
  if (packages.active()) packages.findKey(package);
  showPackageEditor();
}

void HarnwickProgram::showInventoryEditor() {
  if (frmJog_ && frmJog_->isVisible()) frmJog_->close();
  MainTables& main = data_->main;
  main.createInventoryTable();
  try {
    frmInventory_->exec();
  } catch (...) {
    main.freeInventoryTable();
    throw;
  }
  main.freeInventoryTable();
}

void HarnwickProgram::initCalInterFace() {
  setup::initCalInterFace(*context_, run_->cycle.cycle(), [this] { frmJog_->showBesideWorkingWindow(); });
}

void HarnwickProgram::readRunSettings() {
  getGlueDelay(context_->ui());
  // The older program keeps no tray format.
  if (programProfile().trayDensityChoice) getTrayFormat(context_->ui());
  readBoardThickness(run_->align);
}

void HarnwickProgram::checkJobAlignment() {
  if (!alignSetup_) return;
  alignSetup_->checkFiducialTypes();
  readBoardThickness(run_->align);
}

setup::TFCalTable* HarnwickProgram::fCalTable() {
  return static_cast<setup::TFCalTable*>(fCalTable_.get());
}

setup::TFCalPlot* HarnwickProgram::fCalPlot() {
  return static_cast<setup::TFCalPlot*>(fCalPlot_.get());
}

void HarnwickProgram::bindSetupWindowToAlignment() {
  vision::TvpFormData* setupWindow = vision::vpForm();
  if (setupWindow && alignSetup_) setupWindow->bindDataSet(&alignSetup_->Table3);
}

void HarnwickProgram::presetFiducialFromJob() {
  if (!alignSetup_) return;
  platform::dataset::Table& fid = alignSetup_->Table3;
  if (!fid.active() || !fid.locate("OBJ_REF", std::string("G1"))) return;
  vision::Tvision& live = vision::getVpInterface()->curVision;
  live.threshold = int32_t(fid.fieldByName("THRESHOLD").asInteger());
  live.polarity = int32_t(fid.fieldByName("POL").asInteger());
  vision::setTh(live.threshold, live.polarity);
  showLiveVideo(0);
}

void HarnwickProgram::showLiveVideo(int camera) {
  if (context_->offlineMode() || camera >= 2) return;
  vision::LiveVideo(camera);
}

int HarnwickProgram::exec() {
  return QApplication::exec();
}

void HarnwickProgram::finish() {
  if (finished_ || !context_) return;
  finished_ = true;
  endStartUpRepairs();
  if (form6_) {
    platform::widgets::guarded([this] { form6_->life().destroy(); });
  }
  // The safety monitor calls onto this thread; it ends before the windows and the drivers.
  context_->safetyMonitor().stop();
  setSetupWindowShow({});
  vpControls() = VpControls{};
  // The calibration window works with the set-up window: it goes first.
  form300_.reset();
  if (visionWindows_) vision::destroyVisionWindows();
  visionShutDown();
  vision::setMessageSink({});
  // The dialogs are children of the main window: they go first, by their own owners. The
  // read-out window goes before the jog panel whose read-out shows into it.
  form11_.reset();
  // The calibration windows go before their units, and those before the run's cycle they use.
  fCalibration_.reset();
  calibrationData_.reset();
  frmLsrCal_.reset();
  frmNozzle_.reset();
  frmNozEditor_.reset();
  nozzleEditor_.reset();
  form1_.reset();
  frmInventory_.reset();
  frmLead_.reset();
  form19_.reset();
  form10_.reset();
  form8_.reset();
  form4_.reset();
  placeTable_.reset();
  alignSetup_.reset();
  run_.reset();
  frmJog_.reset();
  frmAbout_.reset();
  frmMotionTest_.reset();
  frmIotest_.reset();
  frmMotionConfig_.reset();
  frmRetryOptions_.reset();
  fCalPlot_.reset();
  fCalTable_.reset();
  frmConveyerStatus_.reset();
  frmConveyer_.reset();
  form7_.reset();
  // The feeder windows go before the data parts they show.
  for (QDialog* w : std::initializer_list<QDialog*>{formsql_, form500_, form5_, form12_}) delete w;
  formsql_ = nullptr;
  form500_ = nullptr;
  form5_ = nullptr;
  form12_ = nullptr;
  feederData_.reset();
  form15_.reset();
  form13_.reset();
  form6_.reset();
  context_->motion().setAxisTableReader({});
  setStepLogClock(nullptr);
  data_.reset();
  retryOptions_.reset();
  context_.reset();
}

}  // namespace machine
