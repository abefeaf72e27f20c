#include "vision/vision_windows.h"

#include <QTabWidget>
#include <memory>

#include "platform/widgets/window_placement.h"
#include "vision/library.h"
#include "vision/vp_chart.h"
#include "vision/vp_form.h"
#include "vision/vp_form_data.h"
#include "vision/vp_interface.h"

namespace vision {
namespace {

std::unique_ptr<TvpForm> setupWindow;
std::unique_ptr<TFvpChart> plotWindow;

}  // namespace

void createVisionWindows() {
  if (setupWindow || !vpForm() || !FvpChart()) return;
  setupWindow = std::make_unique<TvpForm>(*vpForm());
  // A child of the set-up window, so that the modal set-up window leaves it usable.
  plotWindow = std::make_unique<TFvpChart>(*FvpChart(), setupWindow.get());
  getVpInterface()->visionForm = setupWindow.get();
  // The set-up window offers no way to the plot window: its test analysis shows it.
  vpForm()->showPlot = [] {
    plotWindow->refresh();
    plotWindow->show();
    // Beside the set-up window, never over its picture or its pages ("Test Mode Analyze" among
    // them) where the screen has room for that.
    platform::widgets::placeHelper(*plotWindow, {setupWindow.get()});
    plotWindow->raise();
  };
  setWindowsTeardown([] { destroyVisionWindows(); });
}

void destroyVisionWindows() {
  if (TvpFormData* form = vpForm()) form->showPlot = nullptr;
  if (getVpInterface()->visionForm == setupWindow.get()) getVpInterface()->visionForm = nullptr;
  plotWindow.reset();
  setupWindow.reset();
}

TvpForm* vpFormWindow() {
  return setupWindow.get();
}

TFvpChart* FvpChartWindow() {
  return plotWindow.get();
}

void VPShowModal(const std::string& caption, int32_t page, bool showRef, bool showSetup,
                 bool showCapture) {
  if (!setupWindow) return;
  setupWindow->prepareShow(caption, page, showRef, showSetup, showCapture);
  setupWindow->exec();
}

}  // namespace vision
