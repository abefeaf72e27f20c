#pragma once
// The board the demonstration job expects on the simulated machine: its two panels' global
// fiducials where the new installation's panel table puts them, and where each of the job's
// placements truly belongs on such a board, to hold a run's releases against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dbase/engine_services.h"
#include "sim/board_fixture.h"
#include "sim/pick_model.h"
#include "sim/scene.h"

namespace machine::testing {

// Marks the panels' fiducials on `board` and lays it on the machine's table.
inline void layDemonstrationBoard(sim::BoardFixture& board, sim::Scene& scene) {
  for (const sim::Point p : {sim::Point{5.2, 5.1}, {7.4, 7.9}, {7.8, 5.1}, {10.0, 7.9}})
    board.addGlobalFiducial(p);
  board.placeOn(scene);
}

inline double angleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

// Where every placement of the job truly belongs on the board lying as `board` says: each
// place row on each panel, the taught board seen from the panel's global fiducial 1. Taken
// before a run, which writes the measured fiducials back into the panels.
struct Truth {
  sim::Point centre;
  double angle;
};
inline std::vector<Truth> placementTruths(const sim::BoardFixture& board) {
  auto places = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
  auto panels = platform::dbase::openDbaseTable("work", "PANEL.DBF", "", "");
  std::vector<Truth> out;
  for (panels->first(); !panels->eof(); panels->next()) {
    const double x0 = panels->getDouble("X1_GLOBAL"), y0 = panels->getDouble("Y1_GLOBAL");
    for (places->first(); !places->eof(); places->next()) {
      out.push_back({board.where({x0 + places->getDouble("X"), y0 + places->getDouble("Y")}),
                     board.angle(places->getDouble("THETA"))});
    }
  }
  return out;
}

// Every part released once, where it belongs and turned as it must lie.
inline void expectEveryPartAtItsPlace(const std::vector<sim::Release>& placed,
                                      std::vector<Truth> truths) {
  ASSERT_EQ(placed.size(), truths.size());
  for (const sim::Release& r : placed) {
    EXPECT_FALSE(r.lost);
    auto nearest =
        std::min_element(truths.begin(), truths.end(), [&](const Truth& a, const Truth& b) {
          return std::hypot(a.centre.x - r.partCentre.x, a.centre.y - r.partCentre.y) <
                 std::hypot(b.centre.x - r.partCentre.x, b.centre.y - r.partCentre.y);
        });
    ASSERT_NE(nearest, truths.end());
    SCOPED_TRACE(::testing::Message() << "release at " << r.partCentre.x << ", " << r.partCentre.y);
    EXPECT_NEAR(r.partCentre.x, nearest->centre.x, 0.001);
    EXPECT_NEAR(r.partCentre.y, nearest->centre.y, 0.001);
    EXPECT_LT(angleApart(r.partAngle, nearest->angle), 0.05);
    truths.erase(nearest);
  }
}

// A lane of the library's diode (D1N4148) beside the demonstration's op-amps on feeder module 1,
// slot 5, in the job's feeder table.
inline void addDiodeLane() {
  auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
  feeders->append();
  feeders->setDouble("ID", 10105);
  feeders->setDouble("NODE", 1);
  feeders->setDouble("SLOT", 5);
  feeders->setString("SKU_NBR", "D1N4148");
  feeders->setDouble("PP_X", 1.0 + 0.7 * 4);
  feeders->setDouble("PP_Y", -4.0);
  feeders->setDouble("PP_Z", -1.0);
  feeders->setDouble("PITCH", 1);
  feeders->setDouble("COUNT", 500);
  feeders->setString("NOZZEL_TYP", "01");
  feeders->setDouble("STATE", 0);
  feeders->setString("STAT", "0");
  feeders->post();
}

}  // namespace machine::testing
