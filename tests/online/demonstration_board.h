#pragma once
// The board the demonstration job expects on the simulated machine: its two panels' global
// fiducials where the new installation's panel table puts them.

#include "sim/board_fixture.h"
#include "sim/scene.h"

namespace machine::testing {

// Marks the panels' fiducials on `board` and lays it on the machine's table.
inline void layDemonstrationBoard(sim::BoardFixture& board, sim::Scene& scene) {
  for (const sim::Point p : {sim::Point{5.2, 5.1}, {7.4, 7.9}, {7.8, 5.1}, {10.0, 7.9}})
    board.addGlobalFiducial(p);
  board.placeOn(scene);
}

}  // namespace machine::testing
