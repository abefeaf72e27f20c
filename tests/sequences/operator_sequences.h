#pragma once
// Seeded random sequences of operator actions on the simulated machine, through the whole
// machine program: Harnwick started as its `main` starts it on a new demonstration installation
// (offscreen, virtual clock, an operator who answers every box), then jogs at every speed and in
// single-step mode, "Read Coordinates", the motion configuration closed, "Load Motion
// Parameters Only", the place editor's "||", test picks from the feeder set-up, "Initialize
// Motors", with doors, emergency stops, stalled axes and a silent motion board striking at
// random moments. Every movement the simulated board starts is held against what the action
// that made it may move: its axes and its targets. Used by the test suite (a few seeds) and by
// a benchmark that runs many more.
//
// The driver needs a Qt application and no test framework.

#include <cstdint>
#include <string>
#include <vector>

namespace machine::sequences {

struct SequenceReport {
  uint32_t seed = 0;
  bool started = false;  // the program started and homed
  // What the operator did, numbered, with the faults that struck.
  std::vector<std::string> actions;
  // Movements no action asked for, each naming its action by number.
  std::vector<std::string> violations;
  // The seed, the actions and the violations, for a failure message.
  std::string text() const;
};

// One program life: started, `actions` operator actions drawn from `seed`, ended.
SequenceReport runOperatorSequence(uint32_t seed, int actions);

}  // namespace machine::sequences
