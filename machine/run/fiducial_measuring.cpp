// The run's fiducial measuring: the panels' global fiducials before the passes and the local
// fiducial of a placement, with the three error modes of a mark that is not found.

#include "machine/run/assembly_table.h"
#include "machine/run/run_engine.h"
#include "machine/run/step_log.h"
#include "machine/data/settings.h"
#include "vision/vision.h"

namespace machine {

namespace {
constexpr int kFiducialCamera = 0;
}

bool RunEngine::measureFiducial(double& x, double& y, const std::string& objRef,
                                platform::dataset::Table& fidTable, int32_t panelKey) {
  MotionLayer& motion = ctx_.motion();
  double hx = x, hy = y;
  cycle_.addCameraOffset(hx, hy);
  if (!fidTable.active()) fidTable.open();
  fidTable.findKey(platform::dataset::KeyValue(objRef));
  cycle_.presetCamera(kFiducialCamera, objRef, &fidTable.cursor());
  motion.Move_XY(2000, hx, hy, 2.0);
  motion.delayMs(500);
  double ax = hx, ay = hy;
  motion.readAxis(1, ax);
  motion.readAxis(2, ay);
  x += ax - hx;
  y += ay - hy;
  logStep("Before getCenter");
  // Only the search itself follows the error mode: a door, a motion failure or the operator
  // leaving single-step mode during the move end the run as they do anywhere else.
  bool found = true;
  try {
    vision::getCenter(x, y);
    vision::LiveVideo(kFiducialCamera);
  } catch (const vision::VisionError&) {
    found = false;
  }
  logStep("After getCenter");
  if (found) return true;
  switch (pp_.fiducialErrorMode) {
    case 1:
      skipBoard(*pp_.assemblyTable, panelKey);
      return false;
    case 2:
      manualFiducial(x, y);
      return true;
    default:
      pp_.abortRun = true;
      throw abortAssemblyError(kFiducialNotFound);
  }
}

void RunEngine::manualFiducial(double& x, double& y) {
  MotionLayer& motion = ctx_.motion();
  ctx_.ioCard().setCamera(kFiducialCamera);
  double x0 = 0, y0 = 0;
  motion.readAxis(1, x0);
  motion.readAxis(2, y0);
  if (!op_.manualFiducial()) throw abortAssemblyError(kManualFiducialAborted);
  double x1 = x0, y1 = y0;
  motion.readAxis(1, x1);
  motion.readAxis(2, y1);
  x += x1 - x0;
  y += y1 - y0;
}

void RunEngine::measurePanelFiducials() {
  platform::dataset::Table& p = t_.panels;
  const int32_t key = int32_t(p.fieldByName("KEY").asInteger());
  for (const auto& [fx, fy, ref] : {std::tuple{"X1_GLOBAL", "Y1_GLOBAL", "G1"},
                                    std::tuple{"X2_GLOBAL", "Y2_GLOBAL", "G2"}}) {
    double x = p.fieldByName(fx).asFloat();
    double y = p.fieldByName(fy).asFloat();
    // A skipped panel is not measured further; its stored fiducials stay.
    if (!measureFiducial(x, y, ref, t_.align.Table3, key)) return;
    p.edit();
    p.fieldByName(fx).setAsFloat(x);
    p.fieldByName(fy).setAsFloat(y);
    p.post();
  }
}

}  // namespace machine
