#pragma once
// A placement cycle that carries no part: for each placement it moves the head onto the
// placement point at the placement angle and notes where it stood. It lets the run, its window
// and the demonstration mode work where no pick-and-place cycle is fitted, and lets tests see
// the points the run hands on. Its vision calls are the plain ones: the camera-select output,
// the vision row into the library, live video.

#include <vector>

#include "machine/program/machine_context.h"
#include "machine/run/placement_cycle.h"
#include "machine/data/run_state.h"

namespace machine {

class StandInCycle : public PlacementCycle {
 public:
  struct Placement {
    double x = 0, y = 0, angle = 0;
    std::string part;
  };

  StandInCycle(MachineContext& context, Tpp& pp = ppData) : ctx_(context), pp_(pp) {}

  int placePart(platform::dataset::Table& record) override;
  int putBackPart() override;
  bool partOnNozzle() override;
  int putAwayNozzle() override;
  void moveToPark() override;
  int addCameraOffset(double& x, double& y) override;
  void loadCalTargets() override {}
  void presetCamera(int camera, const std::string& objRef, platform::dbase::Cursor* table) override;
  void presetVision(int camera, const std::string& objRef, platform::dbase::Cursor* table) override;

  const std::vector<Placement>& placements() const { return placements_; }

 private:
  MachineContext& ctx_;
  Tpp& pp_;
  std::vector<Placement> placements_;
};

}  // namespace machine
