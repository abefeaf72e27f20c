#include "machine/windows/program_windows.h"

#include <QApplication>

#include "machine/motion/motion.h"
#include "machine/windows/about_window.h"
#include "machine/windows/conveyor_status_window.h"
#include "machine/windows/conveyor_window.h"
#include "machine/windows/coordinates_window.h"
#include "machine/windows/customer_info_window.h"
#include "machine/windows/job_hub_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/io_test_window.h"
#include "machine/windows/motion_config_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/system_settings_window.h"
#include "machine/windows/table_list_window.h"
#include "vision/vision.h"
#include "vision/vision_windows.h"
#include "platform/hw/port_bus.h"
#include "platform/widgets/error_report.h"
#include "setup/windows/cal_plot_window.h"
#include "setup/windows/cal_table_window.h"
#include "setup/windows/package_windows.h"

namespace machine {

HarnwickProgram::HarnwickProgram() = default;

HarnwickProgram::~HarnwickProgram() {
  finish();
  platform::widgets::setErrorReporter({});
}

bool HarnwickProgram::start(const Installation& installation, MachineContext::Seams seams) {
  if (!seams.ui) throw std::invalid_argument("HarnwickProgram needs user-interface services");
  platform::hw::UiServices& ui = *seams.ui;
  unitStartUp();
  const auto config = readMachineConfiguration(installation, ui);
  if (!config) return false;
  try {
    context_ = std::make_unique<MachineContext>(installation, *config, seams);
  } catch (const platform::hw::PortError& e) {
    ui.messageBox(platform::hw::BoxKind::Error, e.what(), "", platform::hw::Buttons::Abort);
    return false;
  }
  visionStartUp(*context_);
  // The library's windows need the application, which exists by now.
  vision::createVisionWindows();
  // Errors inside the windows' own event handling reach the operator through the program's
  // error box, the context's services.
  platform::widgets::setErrorReporter([&ui](const std::string& message) {
    ui.messageBox(platform::hw::BoxKind::Error, message, "", platform::hw::Buttons::Ok);
  });
  data_ = std::make_unique<ProgramData>();
  // The motion layer reads the axes as the motion configuration window holds them.
  context_->motion().setAxisTableReader([this] { return data_->motionConfig.readAxisTable(); });
  createWindows();
  form6_->showMaximized();
  form6_->activateWindow();
  QApplication::processEvents();
  // The window system may not report the activation (an offscreen platform); the first one is
  // what the start-up relies on.
  if (form6_->life().firstActivation()) form6_->activated();
  return true;
}

void HarnwickProgram::createWindows() {
  for (std::string_view name : windowCreationOrder()) {
    if (name == "Tform6") {
      form6_ = std::make_unique<Tform6>(*this, *context_, *data_);
      // The main window's native window exists before any window it owns is shown, so those
      // ("Jog Coordinates", visible from its creation) stay above it once it is shown too.
      form6_->winId();
    } else if (name == "TForm13") {
      form13_ = std::make_unique<TForm13>(
          *context_, data_->systemSettings, [this] { frmJog_->show(); }, form6_.get());
    } else if (name == "TForm15") {
      form15_ = std::make_unique<TForm15>(
          *context_, [this] { form7_->exec(); }, form6_.get());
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
    } else if (name == "Tfrm_motion_config") {
      frmMotionConfig_ = std::make_unique<Tfrm_motion_config>(data_->motionConfig, form6_.get());
    } else if (name == "Tfrm_iotest") {
      frmIotest_ = std::make_unique<Tfrm_iotest>(context_->ioCard(),
                                                 context_->config().componentCamera,
                                                 data_->systemSettings, form6_.get());
    } else if (name == "Tfrm_motion_test") {
      const Installation& inst = context_->installation();
      frmMotionTest_ = std::make_unique<Tfrm_motion_test>(
          context_->motion(), context_->ui(), context_->config().fiducialCamera,
          MotionService::Tuning{inst.tuningProgram(), inst.tuningFolder()},
          [this] { frmJog_->show(); }, [this](int camera) { showLiveVideo(camera); },
          form6_.get());
    } else if (name == "Tfrm_about") {
      frmAbout_ = std::make_unique<Tfrm_about>(context_->machineOptions(), form6_.get());
    } else if (name == "Tfrm_lead") {
      frmLead_ = std::make_unique<setup::Tfrm_lead>(form6_.get());
    } else if (name == "Tfrm_inventory") {
      // Files brought in or sent out go through the installation's exchange folder.
      frmInventory_ = std::make_unique<setup::Tfrm_inventory>(
          data_->main, context_->ui(), context_->installation().home() / "exchange",
          form6_.get());
    } else if (name == "TForm1") {
      form1_ = std::make_unique<setup::TForm1>(data_->main, context_->ui(),
                                               context_->machineOptions().hasGlue, true,
                                               form6_.get());
      setup::PackageEditor& editor = form1_->logic();
      editor.hideJogWindow = [this] {
        if (frmJog_ && frmJog_->isVisible()) frmJog_->hide();
      };
      if (frmLead_) {
        frmLead_->attach(editor);
        form1_->setLeadWindow(frmLead_.get());
      }
    } else if (name == "TForm19") {
      form19_ = std::make_unique<TForm19>(form6_.get());
    } else if (name == "TFrm_jog") {
      // A window of its own, not the main window's: a window modal to the main window (System
      // Settings) leaves it working.
      frmJog_ = std::make_unique<TFrm_jog>(context_->motion(), context_->ui());
    } else if (name == "TForm11") {
      form11_ = std::make_unique<TForm11>(frmJog_->panel(), form6_.get());
      frmJog_->setCoordinatesWindow(form11_.get());
      form11_->show();  // the read-out window is up from the start
    } else {
      continue;  // not part of the program yet
    }
    created_.emplace_back(name);
  }
}

setup::TFCalTable* HarnwickProgram::fCalTable() {
  return static_cast<setup::TFCalTable*>(fCalTable_.get());
}

setup::TFCalPlot* HarnwickProgram::fCalPlot() {
  return static_cast<setup::TFCalPlot*>(fCalPlot_.get());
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
  if (form6_) {
    platform::widgets::guarded([this] { form6_->life().destroy(); });
  }
  // The safety monitor calls onto this thread; it ends before the windows and the drivers.
  context_->safetyMonitor().stop();
  vision::destroyVisionWindows();
  visionShutDown();
  // The dialogs are children of the main window: they go first, by their own owners. The
  // read-out window goes before the jog panel whose read-out shows into it.
  form11_.reset();
  form1_.reset();
  frmInventory_.reset();
  frmLead_.reset();
  form19_.reset();
  frmJog_.reset();
  frmAbout_.reset();
  frmMotionTest_.reset();
  frmIotest_.reset();
  frmMotionConfig_.reset();
  fCalPlot_.reset();
  fCalTable_.reset();
  frmConveyerStatus_.reset();
  frmConveyer_.reset();
  form7_.reset();
  form15_.reset();
  form13_.reset();
  form6_.reset();
  context_->motion().setAxisTableReader({});
  data_.reset();
  context_.reset();
}

}  // namespace machine
