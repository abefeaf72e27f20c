/*
 * Keeps the two window data parts in file-level owners that startLibrary fills and stopLibrary
 * empties; vpForm and FvpChart lend raw pointers, null outside that span.
 */
#include "vision/library.h"

#include <exception>
#include <memory>

#include "vision/vp_form_data.h"
#include "vision/vp_interface.h"

namespace vision {
namespace {

std::unique_ptr<TvpFormData> setupForm;
std::unique_ptr<TFvpChartData> plotChart;
std::string lastStartError;
std::function<void()> windowsTeardown;

}  // namespace

TvpFormData* vpForm() {
  return setupForm.get();
}

TFvpChartData* FvpChart() {
  return plotChart.get();
}

bool startLibrary() {
  // A repeat call does not retry: it returns the first outcome, so after a failure stopLibrary
  // must run before another attempt.
  if (setupForm) return lastStartError.empty();
  lastStartError.clear();
  setupForm = std::make_unique<TvpFormData>();
  plotChart = std::make_unique<TFvpChartData>();
  try {
    setupForm->create();
  } catch (const std::exception& e) {
    lastStartError = std::string("Fiducial Camera Setup: can't open FIDTYPES.DBF: ") + e.what();
    showMessage(lastStartError);
    return false;
  }
  return true;
}

void setWindowsTeardown(std::function<void()> teardown) {
  windowsTeardown = std::move(teardown);
}

void stopLibrary() {
  if (windowsTeardown) {
    // Moved out and cleared before the call, so a teardown that re-enters stopLibrary is not run
    // twice.
    auto teardown = std::move(windowsTeardown);
    windowsTeardown = nullptr;
    teardown();
  }
  if (setupForm) setupForm->destroy();
  setupForm.reset();
  plotChart.reset();
  getVpInterface()->curVision = Tvision{};
  lastStartError.clear();
}

bool libraryStarted() {
  // Also true after a failed start, which keeps the form.
  return setupForm != nullptr;
}

const std::string& startError() {
  return lastStartError;
}

}  // namespace vision
