#pragma once
// Fits the simulated machine's part-on-nozzle model out as the installation describes it: a
// lane for every row of the job's feeder table (tray pockets with one part each), holding
// the parts its COUNT says, picked by the nozzle its package names; the nozzle changer's pockets
// where NozLoc.DBF puts them, each holding its nozzle; the electric feeder modules on the
// feeder line. Needs the database aliases; a table that cannot be opened leaves its part out.
// With the installation's own machine (`truth`) the pockets, the nozzles' scan heights and
// runout, the calibration targets and the parts in the lanes lie where it says, off the tables.

namespace sim {
class Machine;
}

namespace machine {

struct SimulatedTruth;

void fitSimulatedParts(sim::Machine& machine, const SimulatedTruth* truth = nullptr);

}  // namespace machine
