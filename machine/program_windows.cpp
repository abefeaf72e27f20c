#include "machine/program_windows.h"

#include <QApplication>

#include "machine/customer_info_window.h"
#include "machine/job_hub_window.h"
#include "machine/main_window.h"
#include "machine/system_settings_window.h"
#include "platform/hw/port_bus.h"
#include "platform/widgets/error_report.h"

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
  // Errors inside the windows' own event handling reach the operator through the program's
  // error box, the context's services.
  platform::widgets::setErrorReporter([&ui](const std::string& message) {
    ui.messageBox(platform::hw::BoxKind::Error, message, "", platform::hw::Buttons::Ok);
  });
  data_ = std::make_unique<ProgramData>();
  createWindows();
  form6_->show();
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
    } else if (name == "TForm13") {
      form13_ = std::make_unique<TForm13>(*context_, data_->systemSettings, form6_.get());
    } else if (name == "TForm15") {
      form15_ = std::make_unique<TForm15>(
          *context_, [this] { form7_->exec(); }, form6_.get());
    } else if (name == "TForm7") {
      form7_ = std::make_unique<TForm7>(data_->customerInfo, form6_.get());
    } else {
      continue;  // not part of the program yet
    }
    created_.emplace_back(name);
  }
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
  // The dialogs are children of the main window: they go first, by their own owners.
  form7_.reset();
  form15_.reset();
  form13_.reset();
  form6_.reset();
  data_.reset();
  context_.reset();
}

}  // namespace machine
