// Runs of Harnwick that the machine stops: the whole program online on the simulated machine
// (virtual clock, scripted operator), a small job whose parts lie off their pick points, and one
// fault at a chosen moment of the run: the emergency stop, a stalled X, Y, Z or T axis, or the
// door. The run must end (or, for the door, go on after the operator's answer) with the right
// box; every part that left the nozzle must lie at its place turned as it must be, or in the
// trash or its tray pocket, never over a feeder lane; a row marked placed holds exactly one part
// and an unplaced row none; each feeder row's count (as an outside dBase reader reads it) goes
// down by the parts that really left its lane; a part still held when the run stops is told of
// and put back before anything else; and after the recovery (switch released or axis freed,
// "Initialize Motors") the next run completes the board.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/put_back_record.h"
#include "machine/devices/safety_monitor.h"
#include "machine/motion/motion_errors.h"
#include "machine/run/pick_place.h"
#include "machine/run/run_engine.h"
#include "machine/run/step_log.h"
#include "machine/run/run_operator.h"
#include "machine/run/run_program.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/serial_device.h"
#include "tests/online/demonstration_board.h"
#include "tests/safety_monitor_wait.h"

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

// The move after the last placement that takes the head to its park position.
constexpr int kParkMove = 3;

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
    // A stop of the run trips a monitor that has seen the machine homed.
    testing::waitUntilWatchedHomed(op, program.context().safetyMonitor());
    sim::PickModel& parts = sim.pickModel();
    for (int lane = 0; lane < 8; ++lane) parts.misplaceParts(lane, kMisplaced[lane], kTurned[lane]);

    auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
    for (feeders->first(); !feeders->eof(); feeders->next()) {
      countBefore.push_back(feeders->getDouble("COUNT"));
      // A tray part goes back into its own pocket; nothing is ever let go over a lane.
      if (feeders->getInt("NODE") >= 33)
        pockets.push_back({feeders->getDouble("PP_X"), feeders->getDouble("PP_Y")});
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
      if (near(trash) || std::any_of(pockets.begin(), pockets.end(), near)) continue;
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

  // Each feeder row's count went down by the parts that left its lane, as the distribution's
  // Python dBase reader reads the file (the program's own reader where it is not installed).
  void checkCounts(const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<double> counts;
    if (platform::dbase::testing::pythonModulesInstalled("dbfread")) {
      std::istringstream out(platform::dbase::testing::runPython(
          "import dbfread, sys\n"
          "for r in dbfread.DBF(sys.argv[1]):\n"
          "    print(r['COUNT'])\n",
          inst.work() / "FEEDER2.DBF"));
      for (double c; out >> c;) counts.push_back(c);
    } else {
      auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
      for (feeders->first(); !feeders->eof(); feeders->next())
        counts.push_back(feeders->getDouble("COUNT"));
    }
    ASSERT_EQ(counts.size(), countBefore.size());
    for (size_t lane = 0; lane < counts.size(); ++lane) {
      const int taken = partsBefore[lane] - sim.pickModel().partsLeft(int(lane));
      EXPECT_EQ(countBefore[lane] - counts[lane], taken) << "feeder row " << lane + 1;
    }
  }

  // The run just ended completed the board: every row placed, each part where it belongs, the
  // counts right, and the operator asked nothing unexpected.
  void checkBoardCompleted(const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    EXPECT_TRUE(boardDone);
    std::vector<Row> job = rows();
    EXPECT_TRUE(std::all_of(job.begin(), job.end(), [](const Row& r) { return r.placed; }));
    checkReleases(when);
    checkCounts(when);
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
  // The state changes before the trip is done: a whole pass after it has switched everything off.
  void letMonitorTrip() {
    const TSafetyMonitor& monitor = program.context().safetyMonitor();
    EXPECT_TRUE(testing::pumpUntil(op, [&] { return monitor.state() != MonitorState::Running; }))
        << "the safety monitor did not trip";
    testing::letMonitorAct(op);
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
  std::vector<sim::Point> pockets;
  sim::Point trash;
  int picks = 0, releases = 0;
  bool armed = false;
};

// The test's name in a table of cases.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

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
  }
  // A part on the nozzle when the machine stops cannot be put back: the operator is told.
  bool held = false;
  auto stopped = [&] {
    held = sim.pickModel().holdingPart();
    if (held) op.expect(kPartStillHeld);
  };
  if (c.fault == Fault::EStop) {
    op.expect({.text = std::string(kEmergencyStopText) + "\n" + kAssemblyAborted,
               .sideEffect = stopped});
  } else if (c.fault != Fault::Door) {
    op.expect({.text = std::string(axisNames[size_t(axis)]) + kAxisFaultText,
               .prefix = true,
               .sideEffect = stopped});
  }
  assemble(true);
  ASSERT_TRUE(armed) << "the fault's moment never came";
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_EQ(boardDone, c.fault == Fault::Door && c.moment == Moment::Release);
  checkReleases("after the stopped run");
  checkCounts("after the stopped run");
  // A stop during a pick leaves the part on the nozzle (the cases that show the held part).
  if (c.moment == Moment::Pick && c.fault != Fault::Door) EXPECT_TRUE(held);

  if (c.fault != Fault::Door) {
    EXPECT_FALSE(machineHomed) << "the position of a stopped machine is not to be trusted";
    // Nothing moves any more: the machine stands where it stopped until the recovery.
    const auto standing = sim.pickModel().releases().size();
    sim.ioCard().setEStopReleased(true);
    if (axis != 0) sim.motionBoard().setStalled(axis, false);
    letMonitorTrip();
    EXPECT_EQ(sim.pickModel().releases().size(), standing);
    EXPECT_EQ(sim.pickModel().holdingPart(), held);
    // The part the stop left on the nozzle goes back once the machine moves again, the box
    // naming it and where it goes.
    if (held) {
      EXPECT_NE(ppData.putBackWhat, "");
      EXPECT_TRUE(ppData.putBackPlace == PutBackPlace::Trash ||
                  ppData.putBackPlace == PutBackPlace::TrayPocket);
      op.expect(heldPartPutBackText(ppData));
    }
    initializeMotors();
    ASSERT_TRUE(machineHomed);
    EXPECT_FALSE(sim.pickModel().holdingPart());
  }
  assemble(false);
  checkBoardCompleted("after the run that followed the recovery");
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
    caseName<FaultCase>);

// The door opened while a part is held and the operator answers "No": with the door closed by
// then the part goes back at once; still open, it stays held and the end of the run says so,
// and the next run puts it back before its first pick. The stopped run does not try to put the
// nozzle away (the option is on); the run that completes does.
struct DoorNoCase {
  const char* name;
  bool closedBeforeAnswer;
};

class DoorAnsweredNo : public FaultRun, public ::testing::WithParamInterface<DoorNoCase> {};

TEST_P(DoorAnsweredNo, APartHeldIsToldOfAndPutBackBeforeTheNextPick) {
  const DoorNoCase c = GetParam();
  program.form16().putAwayItem->setChecked(true);
  arm({"", Fault::Door, Moment::Pick, 3});
  op.expect({.text = kDoorOpenQuestion, .answer = Answer::No, .sideEffect = [&] {
               if (c.closedBeforeAnswer) sim.ioCard().setDoorClosed(true);
             }});
  op.expect(kDoorOpenAborted);
  if (!c.closedBeforeAnswer) op.expect(kPartStillHeld);
  assemble(true);
  ASSERT_TRUE(armed);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_EQ(sim.pickModel().holdingPart(), !c.closedBeforeAnswer);
  EXPECT_FALSE(boardDone);
  checkReleases("after the stopped run");
  checkCounts("after the stopped run");

  sim.ioCard().setDoorClosed(true);
  if (!c.closedBeforeAnswer) op.expect(heldPartPutBackText(ppData));
  assemble(false);
  checkBoardCompleted("after the next run");
  EXPECT_EQ(sim.pickModel().nozzleOnHead(), "");
  EXPECT_EQ(ppData.nozzleOnHead, "");
}

INSTANTIATE_TEST_SUITE_P(Held, DoorAnsweredNo,
                         ::testing::Values(DoorNoCase{"DoorStillOpen", false},
                                           DoorNoCase{"DoorClosedFirst", true}),
                         caseName<DoorNoCase>);

// The door opened on the way to the park position after the last placement is asked about as
// in a placement; the board is done either way and counted.
struct ParkDoorCase {
  const char* name;
  Answer answer;
};

class DoorAtPark : public FaultRun, public ::testing::WithParamInterface<ParkDoorCase> {};

TEST_P(DoorAtPark, IsAskedAboutAndTheBoardCounts) {
  const ParkDoorCase c = GetParam();
  const int32_t countBefore = boardCount;
  arm({"", Fault::Door, Moment::AfterRelease, int(kJobRefs.size()) * 2, kParkMove});
  op.expect({.text = kDoorOpenQuestion, .answer = c.answer, .sideEffect = [this] {
               sim.ioCard().setDoorClosed(true);
             }});
  assemble(true);
  ASSERT_TRUE(armed);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_TRUE(boardDone);
  EXPECT_GT(boardCount, countBefore);
  checkReleases("after the run");
  checkCounts("after the run");
}

INSTANTIATE_TEST_SUITE_P(Held, DoorAtPark,
                         ::testing::Values(ParkDoorCase{"Closed", Answer::Yes},
                                           ParkDoorCase{"LeftOpen", Answer::No}),
                         caseName<ParkDoorCase>);

// An emergency stop at a step of a nozzle change (`change` 1: the first nozzle taken at the
// start of the run; 2: the first nozzle put away and the other taken), at the `move`th move
// counted from the change's start. After "Initialize Motors" the next run completes the board:
// the nozzle memory says what is on the head, or is confirmed by the laser before it is used.
struct NozzleStopCase {
  const char* name;
  int change;
  int move;
};

class NozzleChangeStop : public FaultRun, public ::testing::WithParamInterface<NozzleStopCase> {};

TEST_P(NozzleChangeStop, TheNextRunCompletesTheBoard) {
  const NozzleStopCase c = GetParam();
  PickPlaceCycle& cycle = program.run().cycle.cycle();
  int changes = 0;
  cycle.stepLog = [&](const std::string& step) {
    logStep(step);
    if (step != "After getPlceDB" || ppData.requiredNozzle == ppData.nozzleOnHead) return;
    if (++changes != c.change) return;
    armed = true;
    sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop,
                              sim.motionBoard().moves() + uint64_t(c.move), false);
  };
  op.expect(std::string(kEmergencyStopText) + "\n" + kAssemblyAborted);
  assemble(true);
  ASSERT_TRUE(armed);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  cycle.stepLog = [](const std::string& step) { logStep(step); };
  // What the memory names is on the head, unless the stop left it to be confirmed.
  if (!ppData.nozzleInDoubt) EXPECT_EQ(ppData.nozzleOnHead, sim.pickModel().nozzleOnHead());

  sim.ioCard().setEStopReleased(true);
  letMonitorTrip();
  initializeMotors();
  ASSERT_TRUE(machineHomed);
  assemble(false);
  checkBoardCompleted("after the run that followed the recovery");
  EXPECT_EQ(ppData.nozzleOnHead, sim.pickModel().nozzleOnHead());
}

INSTANTIATE_TEST_SUITE_P(
    Nozzle, NozzleChangeStop,
    ::testing::Values(NozzleStopCase{"TakeToThePocket", 1, 2},
                      NozzleStopCase{"TakeComingDown", 1, 4},
                      NozzleStopCase{"TakeOnThePocket", 1, 5},
                      NozzleStopCase{"TakeSlidingOut", 1, 6},
                      NozzleStopCase{"TakeCheckAfter", 1, 7},
                      NozzleStopCase{"PutAwayApproach", 2, 4},
                      NozzleStopCase{"PutAwayDown", 2, 7},
                      NozzleStopCase{"PutAwaySlidingIn", 2, 8},
                      NozzleStopCase{"PutAwayCheckAfter", 2, 9},
                      NozzleStopCase{"PutAwayThenTakeComingDown", 2, 12}),
    caseName<NozzleStopCase>);

}  // namespace
}  // namespace machine
