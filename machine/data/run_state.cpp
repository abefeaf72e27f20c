/*
 * Defines the program's one run state and assembly scan, and resets the chosen start-up fields of
 * a Tpp, leaving the others alone.
 */
#include "machine/data/run_state.h"

namespace machine {

Tpp ppData;
Tassembly assemblyData;
std::string offsetRecordName = kDefaultOffsetRecordName;

void setRunDefaults(Tpp& pp) {
  pp.nozzleOnHead.clear();
  pp.nozzleInDoubt = false;
  pp.demoMode = false;
  pp.abortRun = false;
  pp.fiducialErrorMode = 0;
  pp.placeAngle = 0;
  pp.feederAngle = 0;
  pp.captureComponentImage = false;
  pp.travelHeight = -0.45;
}

}  // namespace machine
