// Runs of Harnwick that the machine stops: the whole program online on the simulated machine
// (virtual clock, scripted operator), a small job whose parts lie off their pick points, and one
// fault at a chosen moment of the run: the emergency stop, a stalled X, Y, Z or T axis, or the
// door. The run must end (or, for the door, go on after the operator's answer) with the right
// box; every part that left the nozzle must lie at its place turned as it must be; a row marked
// placed holds exactly one part and an unplaced row none; each feeder row's count goes down by
// the parts that really left its lane; and after the recovery (switch released or axis freed,
// "Initialize Motors") the next run completes the board.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/devices/safety_monitor.h"
#include "machine/motion/motion_errors.h"
#include "machine/run/run_operator.h"
#include "machine/run/run_program.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/serial_device.h"
#include "tests/online/demonstration_board.h"

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

using platform::hw::Answer;
using platform::hw::ScriptedOperator;
using PickEvent = sim::PickModel::Event;

enum class Fault { EStop, StallX, StallY, StallZ, StallT, Door };

// When the fault strikes: as the `k`th part comes away from its lane (during the pick), as the
// `k`th part is let go (the rest of the placing stroke), or at the start of the `n`th move
// after the `k`th part was let go (n = 1 is the lift after a placement, further ones the
// travel to the next pick).
enum class Moment { Pick, Release, AfterRelease };

struct FaultCase {
  const char* name;
  Fault fault;
  Moment moment;
  int k;
  int n = 1;
};

int stalledAxis(Fault f) {
  switch (f) {
    case Fault::StallX:
      return 1;
    case Fault::StallY:
      return 2;
    case Fault::StallZ:
      return 3;
    case Fault::StallT:
      return 4;
    default:
      return 0;
  }
}

// The job: the demonstration job's two panels, each with five of its rows (every angle, both
// nozzles); the other rows are switched off in the place table.
const std::vector<std::string> kJobRefs = {"R1", "R3", "C3", "C4", "U1"};

// Where the parts of each lane really lie (feeder rows in table order: the four electric
// slots, then the tray's pockets): off their pick points, some turned.
const sim::Point kMisplaced[] = {{0.012, -0.008},  {-0.010, 0.011}, {0.009, 0.013},
                                 {-0.013, -0.009}, {0.011, 0.007},  {-0.008, 0.012},
                                 {0.010, -0.011},  {-0.012, 0.010}};
const double kTurned[] = {1.5, -2.0, 0.0, 2.5, -1.0, 0.0, 1.0, -1.5};

struct Row {
  sim::Point place;
  double angle = 0;
  bool placed = false;
};

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n81\n";
    auto places = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
    for (places->first(); !places->eof(); places->next()) {
      const std::string ref = places->getString("REF");
      const bool wanted = std::find(kJobRefs.begin(), kJobRefs.end(),
                                    ref.substr(0, ref.find(' '))) != kJobRefs.end();
      places->edit();
      places->setBool("PLACE", !wanted);
      places->post();
    }
    places.reset();
    // The parts are let go before the placing stroke ends, so that a stroke stopped after the
    // release leaves a part on the board.
    auto packages = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "", "");
    for (packages->first(); !packages->eof(); packages->next()) {
      packages->edit();
      packages->setDouble("VACCUM", 80);
      packages->post();
    }
    packages.reset();
    auto panels = platform::dbase::openDbaseTable("work", "PANEL.DBF", "", "");
    for (panels->first(); !panels->eof(); panels->next()) {
      panelOrigin[int(panels->getInt("KEY"))] = {panels->getDouble("X1_GLOBAL"),
                                                 panels->getDouble("Y1_GLOBAL")};
    }
    panels.reset();

    completeSimulatedMachine(sim);
    testing::layDemonstrationBoard(board, sim.scene());
    ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
    ASSERT_TRUE(machineHomed);
    sim::PickModel& parts = sim.pickModel();
    for (int lane = 0; lane < 8; ++lane) parts.misplaceParts(lane, kMisplaced[lane], kTurned[lane]);

    auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
    for (feeders->first(); !feeders->eof(); feeders->next()) {
      countBefore.push_back(feeders->getDouble("COUNT"));
      pickPoints.push_back({feeders->getDouble("PP_X"), feeders->getDouble("PP_Y")});
    }
    for (size_t lane = 0; lane < countBefore.size(); ++lane)
      partsBefore.push_back(parts.partsLeft(int(lane)));
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("TRASHCORD")));
    trash = {settings->getDouble("X"), settings->getDouble("Y")};
  }

  void TearDown() override {
    program.form6().close();
    program.finish();
    machineHomed = false;
  }

  // "Build New Assembly File" once, then "Assemble".
  void assemble(bool build) {
    TForm16& run = program.form16();
    run.show();
    if (build) run.BitBtn2->click();
    run.Assemble->click();
  }

  // The job's rows as the run left them, each with where its part truly belongs.
  std::vector<Row> rows() {
    std::vector<Row> out;
    auto t = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
    for (t->first(); !t->eof(); t->next()) {
      if (t->getBool("PLACE")) continue;
      const sim::Point origin = panelOrigin.at(int(t->getInt("NBR")));
      out.push_back({board.where({origin.x + t->getDouble("X"), origin.y + t->getDouble("Y")}),
                     board.angle(t->getDouble("THETA")), t->getBool("PLACED")});
    }
    return out;
  }

  // Every part let go lies at a place of the job, turned as it must be there, unless it went
  // back (into the trash or its pocket); each row marked placed holds exactly one part, an
  // unplaced one none.
  void checkReleases(const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<Row> job = rows();
    std::vector<int> partsAt(job.size(), 0);
    for (const sim::Release& r : sim.pickModel().releases()) {
      if (r.lost) continue;
      // Put back: into the trash, or a tray part into its pocket.
      auto near = [&](sim::Point p) {
        return std::hypot(r.partCentre.x - p.x, r.partCentre.y - p.y) < 0.1;
      };
      if (near(trash) || std::any_of(pickPoints.begin(), pickPoints.end(), near)) continue;
      auto nearest = std::min_element(job.begin(), job.end(), [&](const Row& a, const Row& b) {
        return std::hypot(a.place.x - r.partCentre.x, a.place.y - r.partCentre.y) <
               std::hypot(b.place.x - r.partCentre.x, b.place.y - r.partCentre.y);
      });
      SCOPED_TRACE(::testing::Message() << "part let go at " << r.partCentre.x << ", "
                                        << r.partCentre.y << " turned " << r.partAngle);
      ASSERT_NE(nearest, job.end());
      EXPECT_NEAR(r.partCentre.x, nearest->place.x, 0.001);
      EXPECT_NEAR(r.partCentre.y, nearest->place.y, 0.001);
      EXPECT_LT(testing::angleApart(r.partAngle, nearest->angle), 0.05);
      ++partsAt[size_t(nearest - job.begin())];
    }
    for (size_t i = 0; i < job.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "row " << i + 1);
      EXPECT_EQ(partsAt[i], job[i].placed ? 1 : 0);
    }
  }

  // Each feeder row's count went down by the parts that left its lane.
  void checkCounts(const std::string& when) {
    SCOPED_TRACE(when);
    auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
    size_t lane = 0;
    for (feeders->first(); !feeders->eof(); feeders->next(), ++lane) {
      const int taken = partsBefore[lane] - sim.pickModel().partsLeft(int(lane));
      EXPECT_EQ(countBefore[lane] - feeders->getDouble("COUNT"), taken)
          << "feeder row " << lane + 1;
    }
  }

  // Arms the fault of `c` at its moment.
  void arm(const FaultCase& c) {
    sim.pickModel().onEvent([this, c](PickEvent e) {
      const bool pick = e == PickEvent::Pick;
      int& seen = pick ? picks : releases;
      ++seen;
      if (armed || seen != c.k || pick != (c.moment == Moment::Pick)) return;
      armed = true;
      const bool now = c.moment != Moment::AfterRelease;
      const uint64_t move = sim.motionBoard().moves() + uint64_t(c.n);
      const int axis = stalledAxis(c.fault);
      if (axis != 0) {
        // At a pick or a release the axis stops following at once.
        if (now)
          sim.motionBoard().setStalled(axis, true);
        else
          sim.motionBoard().stallAtMove(axis, move);
        return;
      }
      const auto signal =
          c.fault == Fault::Door ? sim::IoCard::Signal::Door : sim::IoCard::Signal::EStop;
      if (now)
        sim.ioCard().changeAtTime(signal, clock.ticks() + 1, false);
      else
        sim.ioCard().changeAtMove(signal, move, false);
    });
  }

  // Lets the safety monitor see the machine that lost its homing: it trips (motors and power
  // off) on its next pass, which must come before the recovery switches the power on again.
  void letMonitorTrip() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program.context().safetyMonitor().state() == MonitorState::Running &&
           std::chrono::steady_clock::now() < until) {
      op.processMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(program.context().safetyMonitor().state(), MonitorState::Running);
  }

  void initializeMotors() {
    for (QAction* a : program.form6().findChildren<QAction*>()) {
      if (a->text() == "Initialize Motors" && !a->menu()) {
        a->trigger();
        return;
      }
    }
    FAIL() << "no \"Initialize Motors\" command";
  }

  testing::FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  sim::BoardFixture board{{{0.035, -0.02}, 0.25, {5.2, 5.1}}};
  ScriptedOperator op;
  HarnwickProgram program;
  std::map<int, sim::Point> panelOrigin;
  std::vector<double> countBefore;
  std::vector<int> partsBefore;
  std::vector<sim::Point> pickPoints;
  sim::Point trash;
  int picks = 0, releases = 0;
  bool armed = false;
};

class RunFaults : public FaultRun, public ::testing::WithParamInterface<FaultCase> {};

// Picks that find nothing and a part that drops off on its way cost retries, not counts: each
// feeder row goes down by the parts that really left its lane, and every part lands once.
TEST_F(FaultRun, MissedPicksAndALostPartCountOnlyThePartsTaken) {
  sim::PickModel& parts = sim.pickModel();
  parts.missPicks(0, 2);
  parts.missPicks(1, 1);
  parts.loseAfterPick(2);
  assemble(true);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_TRUE(boardDone);
  const auto released = parts.releases();
  EXPECT_EQ(
      std::count_if(released.begin(), released.end(), [](const sim::Release& r) { return r.lost; }),
      1);
  checkReleases("after the run");
  checkCounts("after the run");
}

TEST_P(RunFaults, StopsAtOnceAndCompletesTheBoardAfterTheRecovery) {
  const FaultCase c = GetParam();
  arm(c);
  const int axis = stalledAxis(c.fault);
  if (c.fault == Fault::Door) {
    // Closed again and confirmed: the run goes on; what it could not place it lists.
    op.expect({.text = "Door Open\nClose Door and Continue ?",
               .answer = Answer::Yes,
               .sideEffect = [this] { sim.ioCard().setDoorClosed(true); }});
    // A part let go before the door opened is placed; otherwise the row in hand is left over.
    if (c.moment != Moment::Release) op.expectDialog(kNotPlacedDialog, 0);
  } else if (c.fault == Fault::EStop) {
    op.expect(std::string(kEmergencyStopText) + "\n" + kAssemblyAborted);
  } else {
    op.expectPrefix(std::string(axisNames[size_t(axis)]) + kAxisFaultText);
  }
  assemble(true);
  ASSERT_TRUE(armed) << "the fault's moment never came";
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_EQ(boardDone, c.fault == Fault::Door && c.moment == Moment::Release);
  checkReleases("after the stopped run");
  checkCounts("after the stopped run");

  if (c.fault != Fault::Door) {
    EXPECT_FALSE(machineHomed) << "the position of a stopped machine is not to be trusted";
    // Nothing moves any more: the machine stands where it stopped until the recovery.
    const auto standing = sim.pickModel().releases().size();
    sim.ioCard().setEStopReleased(true);
    if (axis != 0) sim.motionBoard().setStalled(axis, false);
    letMonitorTrip();
    EXPECT_EQ(sim.pickModel().releases().size(), standing);
    // A part the stop left on the nozzle is taken off by hand.
    sim.pickModel().takeHeldPart();
    initializeMotors();
    ASSERT_TRUE(machineHomed);
  }
  assemble(false);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_TRUE(boardDone);
  std::vector<Row> job = rows();
  EXPECT_TRUE(std::all_of(job.begin(), job.end(), [](const Row& r) { return r.placed; }));
  checkReleases("after the run that followed the recovery");
  checkCounts("after the run that followed the recovery");
}

// Spread over the run of ten placements: during the picks, in the placing stroke once the part
// is let go, on the moves right after a placement, and on the travel after it.
INSTANTIATE_TEST_SUITE_P(
    Matrix, RunFaults,
    ::testing::Values(FaultCase{"EStopDuringPick", Fault::EStop, Moment::Pick, 3},
                      FaultCase{"EStopInTheStroke", Fault::EStop, Moment::Release, 4},
                      FaultCase{"EStopAfterRelease", Fault::EStop, Moment::AfterRelease, 6, 1},
                      FaultCase{"EStopInTravel", Fault::EStop, Moment::AfterRelease, 8, 4},
                      FaultCase{"StallXDuringPick", Fault::StallX, Moment::Pick, 5},
                      FaultCase{"StallXAfterRelease", Fault::StallX, Moment::AfterRelease, 2, 2},
                      FaultCase{"StallYInTravel", Fault::StallY, Moment::AfterRelease, 7, 3},
                      FaultCase{"StallYAfterRelease", Fault::StallY, Moment::AfterRelease, 4, 1},
                      FaultCase{"StallZDuringPick", Fault::StallZ, Moment::Pick, 9},
                      FaultCase{"StallZInTheStroke", Fault::StallZ, Moment::Release, 6},
                      FaultCase{"StallZAfterRelease", Fault::StallZ, Moment::AfterRelease, 3, 1},
                      FaultCase{"StallTDuringPick", Fault::StallT, Moment::Pick, 2},
                      FaultCase{"StallTInTravel", Fault::StallT, Moment::AfterRelease, 5, 5},
                      FaultCase{"DoorInTheStroke", Fault::Door, Moment::Release, 5},
                      FaultCase{"DoorAfterRelease1", Fault::Door, Moment::AfterRelease, 6, 1},
                      FaultCase{"DoorAfterRelease2", Fault::Door, Moment::AfterRelease, 3, 2},
                      FaultCase{"DoorDuringPick", Fault::Door, Moment::Pick, 7}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace machine
