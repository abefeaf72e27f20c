#pragma once
// The run's placement cycle on a fitted machine: each placement goes through the pick-and-place
// cycle (feeder choice, pick, inspection, placement) and the vision calls through the vision
// link, so the run puts real parts down.

#include <string>

#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/run/placement_cycle.h"
#include "machine/run/step_log.h"

namespace machine {

class PickPlaceRunCycle : public PlacementCycle {
 public:
  PickPlaceRunCycle(MachineContext& context, RunTables tables, Tpp& pp = ppData)
      : ctx_(context), cycle_(context, tables, pp) {
    cycle_.stepLog = [](const std::string& step) { logStep(step); };
  }

  PickPlaceCycle& cycle() { return cycle_; }

  int placePart(platform::dataset::Table& record) override;
  int putBackPart() override { return cycle_.putBackPart(); }
  bool partOnNozzle() override { return cycle_.partOnNozzle(); }
  bool fitPutBack() override { return cycle_.fitPutBack(); }
  int putAwayNozzle() override { return cycle_.putAwayNozzle(); }
  void moveToPark() override { cycle_.moveToPark(); }
  int addCameraOffset(double& x, double& y) override { return cycle_.addCameraOffset(x, y); }
  void loadCalTargets() override;
  void presetCamera(int camera, const std::string& objRef, platform::dbase::Cursor* table) override;
  void presetVision(int camera, const std::string& objRef, platform::dbase::Cursor* table) override;

 private:
  MachineContext& ctx_;
  PickPlaceCycle cycle_;
};

}  // namespace machine
