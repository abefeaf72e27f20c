#include "machine/run/pick_place_run_cycle.h"

#include "machine/run/board_transform.h"
#include "machine/run/vision_link.h"
#include "machine/vision_link/vision_link_init.h"

namespace machine {

int PickPlaceRunCycle::placePart(platform::dataset::Table& record) {
  // The job's board thickness can change between runs (the main window reads it on activation).
  cycle_.boardThickness = boardThickness;
  return cycle_.placePart(record.cursor());
}

void PickPlaceRunCycle::loadCalTargets() { machine::loadCalTargets(systemFiducials()); }

void PickPlaceRunCycle::presetCamera(int camera, const std::string& objRef,
                                     platform::dbase::Cursor* table) {
  machine::presetCamera(ctx_.ioCard(), camera, objRef, table);
}

void PickPlaceRunCycle::presetVision(int camera, const std::string& objRef,
                                     platform::dbase::Cursor* table) {
  // Offline there is no frame grabber to show live video on.
  if (!ctx_.offlineMode()) {
    machine::presetVision(camera, objRef, table);
    return;
  }
  loadVisionRow(objRef, table);
}

}  // namespace machine
