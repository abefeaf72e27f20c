// Parts held outside a run, in the whole program online on the simulated machine (virtual clock,
// scripted operator), before any run since the program started: the calibration target picked
// by "Auto Calibration" or "Calibration by laser" and a part taken by a feeder test pick, with
// the machine stopped at a step after the pick (emergency stop, the door, a power cut, a stalled
// axis); and stops during "Find Nozzle Center of Rotation" with its nozzle change. "Initialize
// Motors" then puts the target back into its holder, the part into the trash, and says what and
// where; the next "Auto Calibration" finds the target where it belongs, and the next run places
// the whole demonstration job; a feeder row's count, as an outside dBase reader reads it, goes
// down by the parts that left its lane. A program ended with a part held leaves it for the next
// start. And the door open during "Initialize Motors" leaves nothing driven while it stays open;
// closed again, the machine homes and runs the job.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/put_back_record.h"
#include "machine/data/run_state.h"
#include "machine/data/simulated_truth.h"
#include "machine/devices/safety_monitor.h"
#include "machine/windows/main_window.h"
#include "machine/windows/motion_test_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/feeders/feeder_table.h"
#include "setup/windows/calibration_windows.h"
#include "setup/windows/feeder_windows.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "tests/online/demonstration_board.h"
#include "tests/online/modal_work.h"
#include "tests/safety_monitor_wait.h"

using machine::testing::buttonOf;
using machine::testing::whileOpen;

namespace machine {
namespace {

using platform::dbase::testing::pythonModulesInstalled;
using platform::dbase::testing::runPython;
using platform::hw::Answer;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

constexpr const char* kDoorQuestion = "Door opned during initalization\nDo you want to continue ?";

enum class Fault { EStop, Door, PowerCut, StallX, StallY, StallZ, StallT };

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

sim::IoCard::Signal signalOf(Fault f) {
  return f == Fault::Door       ? sim::IoCard::Signal::Door
         : f == Fault::PowerCut ? sim::IoCard::Signal::Supply
                                : sim::IoCard::Signal::EStop;
}

class HeldOutsideARun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    const auto t = readSimulatedTruth(simulatedTruthFile(inst.system()));
    ASSERT_TRUE(t.has_value());
    truth = *t;
    completeSimulatedMachine(sim);
    testing::layDemonstrationBoard(board, sim.scene());
    machineHomed = false;
    started = program.start(inst.installation(), {&op, &clock, nullptr, &sim});
    ASSERT_TRUE(started);
    // The stops each test makes trip a monitor that has seen the machine homed.
    testing::waitUntilWatchedHomed(op, program.context().safetyMonitor());
  }
  void TearDown() override {
    if (!started) return;
    program.form6().close();
    program.finish();
    machineHomed = false;
  }

  void autoCalibration() {
    QDialog& window = program.fCalibration();
    whileOpen(
        window, [&] { program.form6().action("Calibration")->trigger(); },
        [&] { buttonOf(window, "Auto Calibration")->click(); });
  }
  // "Calibration by laser" with the head moved over the target first.
  void calibrationByLaser() {
    QDialog& window = program.fCalibration();
    whileOpen(
        window, [&] { program.form6().action("Calibration")->trigger(); },
        [&] {
          static_cast<setup::TfCalibration&>(window).chk_move->setChecked(true);
          buttonOf(window, "Start")->click();
        });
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
  // The demonstration job with a new assembly file: all 24 parts at their places.
  void runDemonstrationJob() {
    const std::vector<testing::Truth> truths = testing::placementTruths(board);
    ASSERT_EQ(truths.size(), 24u);
    const size_t runFrom = sim.pickModel().releases().size();
    TForm16& run = program.form16();
    run.show();
    run.BitBtn2->click();  // "Build New Assembly File"
    run.Assemble->click();
    run.close();
    auto placed = sim.pickModel().releases();
    placed.erase(placed.begin(), placed.begin() + std::ptrdiff_t(runFrom));
    testing::expectEveryPartAtItsPlace(placed, truths);
  }
  // Lets the safety monitor see the machine as it is now.
  void letMonitorAct() { testing::letMonitorAct(op); }
  // Arms `fault` at the start of the `n`th move after the next part comes away on the nozzle.
  void armAfterPick(Fault fault, int n) {
    sim.pickModel().onEvent([this, fault, n](sim::PickModel::Event e) {
      if (armed || e != sim::PickModel::Event::Pick) return;
      armed = true;
      const uint64_t move = sim.motionBoard().moves() + uint64_t(n);
      if (const int axis = stalledAxis(fault); axis != 0) {
        sim.motionBoard().stallAtMove(axis, move);
      } else {
        sim.ioCard().changeAtMove(signalOf(fault), move, false);
      }
    });
  }
  // Arms `fault` at the start of the `n`th move from now.
  void armAtMove(Fault fault, int n) {
    armed = true;
    const uint64_t move = sim.motionBoard().moves() + uint64_t(n);
    if (const int axis = stalledAxis(fault); axis != 0) {
      sim.motionBoard().stallAtMove(axis, move);
    } else {
      sim.ioCard().changeAtMove(signalOf(fault), move, false);
    }
  }
  // The stop's cause removed: switch released, door closed, power back, axis free.
  void clearFaults() {
    sim.pickModel().onEvent({});
    sim.ioCard().setEStopReleased(true);
    sim.ioCard().setDoorClosed(true);
    sim.ioCard().setSupplyOn(true);
    for (int a = 1; a <= 4; ++a) sim.motionBoard().setStalled(a, false);
    letMonitorAct();
  }
  // Where a row of the feeder table named lies, and its count, as an outside reader reads it.
  struct FeederRow {
    double x = 0, y = 0, count = 0;
  };
  FeederRow feederRow(const std::filesystem::path& table, int id) {
    std::istringstream out(
        runPython("import dbfread, sys\n"
                  "for r in dbfread.DBF(sys.argv[1]):\n"
                  "    if int(r['ID']) == " +
                      std::to_string(id) +
                      ":\n"
                      "        print(r['PP_X'], r['PP_Y'], r['COUNT'])\n",
                  table));
    FeederRow r;
    out >> r.x >> r.y >> r.count;
    return r;
  }
  // Each row's COUNT of the job's feeder table, in table order, as an outside reader reads it.
  std::vector<double> counts() {
    std::istringstream out(
        runPython("import dbfread, sys\n"
                  "for r in dbfread.DBF(sys.argv[1]):\n"
                  "    print(r['COUNT'])\n",
                  inst.work() / "FEEDER2.DBF"));
    std::vector<double> c;
    for (double v; out >> v;) c.push_back(v);
    return c;
  }
  // The part number of a slot of the job's feeder table.
  std::string testPickPart(int node, int slot) {
    auto rows = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "IDFEED", "");
    EXPECT_TRUE(rows->findKey(double(10000 + node * 100 + slot)));
    std::string part = rows->getString("SKU_NBR");
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  }
  sim::Point trash() {
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    EXPECT_TRUE(settings->findKey(std::string("TRASHCORD")));
    return {settings->getDouble("X"), settings->getDouble("Y")};
  }
  static bool near(const sim::Release& r, double x, double y) {
    return std::hypot(r.partCentre.x - x, r.partCentre.y - y) < 0.1;
  }
  bool transcriptHas(const std::string& prefix) const {
    for (const std::string& line : op.transcript())
      if (line.find(prefix) != std::string::npos) return true;
    return false;
  }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  bool started = false;
  bool armed = false;
  SimulatedTruth truth;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  sim::BoardFixture board{{{0.035, -0.02}, 0.25, {5.2, 5.1}}};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
};

// What the stop interrupts: "Auto Calibration" or "Calibration by laser" (moves counted from the
// pick of the target), "Find Nozzle Center of Rotation" (counted from the command, the nozzle
// change first) or a feeder test pick (counted from the pick of the part).
enum class Procedure { AutoCalibration, CalibrationByLaser, CentreOfRotation, TestPick };

struct StopCase {
  std::string name;
  Procedure procedure;
  Fault fault;
  int move;
};

class StoppedProcedure : public HeldOutsideARun, public ::testing::WithParamInterface<StopCase> {};

// The stop leaves the target or the part on the nozzle (or, in the centre of rotation, a
// nozzle change half done); "Initialize Motors" puts what is held where it belongs and says so;
// the next "Auto Calibration" finds the target and gives the truth, and the next run places every
// part of the demonstration job, each lane's count going down by the parts that left it.
TEST_P(StoppedProcedure, WhatIsHeldGoesBackAndTheNextCalibrationAndRunComplete) {
  const StopCase c = GetParam();
  const FeederRow holder = feederRow(inst.system() / "FEEDER2.DBF", 2);
  const sim::Point bin = trash();
  const std::vector<double> countsBefore = counts();
  std::vector<int> partsBefore;
  for (size_t lane = 0; lane < countsBefore.size(); ++lane)
    partsBefore.push_back(sim.pickModel().partsLeft(int(lane)));
  // Whatever box the stop brings (its cause, the procedure's own failure) is the operator's.
  op.allow("");
  std::string part;
  switch (c.procedure) {
    case Procedure::AutoCalibration:
      armAfterPick(c.fault, c.move);
      autoCalibration();
      break;
    case Procedure::CalibrationByLaser:
      armAfterPick(c.fault, c.move);
      calibrationByLaser();
      break;
    case Procedure::CentreOfRotation: {
      const uint64_t start = sim.motionBoard().moves();
      armAtMove(c.fault, c.move);
      program.form6().action("Find Nozzle Center of Rotation")->trigger();
      // The procedure got as far as the stop (or else the stop would come later).
      ASSERT_GE(sim.motionBoard().moves(), start + uint64_t(c.move));
      break;
    }
    case Procedure::TestPick: {
      part = testPickPart(1, 2);
      armAfterPick(c.fault, c.move);
      setup::currentNode = 1;
      setup::TForm5& window = *program.form5();
      window.show();
      QApplication::processEvents();
      buttonOf(window, "testPick2")->click();
      window.close();
      break;
    }
  }
  ASSERT_TRUE(armed) << "the stop's moment never came";
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
  const bool held = sim.pickModel().holdingPart();
  if (c.procedure != Procedure::CentreOfRotation) ASSERT_TRUE(held) << "nothing left held";
  // The nozzle memory names what is on the head, or says that the laser must be asked first:
  // a stop in a nozzle change never leaves it naming nothing while a nozzle is on the head.
  if (!ppData.nozzleInDoubt) EXPECT_EQ(ppData.nozzleOnHead, sim.pickModel().nozzleOnHead());
  const size_t releasedBefore = sim.pickModel().releases().size();

  clearFaults();
  const size_t toldFrom = op.transcript().size();
  if (held) {
    op.expect(c.procedure == Procedure::TestPick
                  ? "Part " + part + " is still held on the nozzle: it is put in the trash now."
                  : std::string("The calibration target is still held on the nozzle: it is put "
                                "back in its holder now."));
  }
  initializeMotors();
  ASSERT_TRUE(machineHomed);
  EXPECT_EQ(op.remaining(), 0u) << ::testing::PrintToString(op.transcript());
  EXPECT_EQ(op.transcript().size(), toldFrom + (held ? 1 : 0))
      << ::testing::PrintToString(op.transcript());
  EXPECT_FALSE(sim.pickModel().holdingPart());
  const auto released = sim.pickModel().releases();
  ASSERT_EQ(released.size(), releasedBefore + (held ? 1 : 0));
  if (held) {
    const bool target = c.procedure != Procedure::TestPick;
    EXPECT_TRUE(near(released.back(), target ? holder.x : bin.x, target ? holder.y : bin.y))
        << "let go at " << released.back().partCentre.x << ", " << released.back().partCentre.y;
  }

  const size_t calibratedFrom = op.transcript().size();
  autoCalibration();
  EXPECT_EQ(op.transcript().size(), calibratedFrom) << ::testing::PrintToString(op.transcript());
  auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  ASSERT_TRUE(settings->findKey(std::string("CAMOFF")));
  EXPECT_LT(std::hypot(settings->getDouble("X") - truth.fiducialCamera.x,
                       settings->getDouble("Y") - truth.fiducialCamera.y),
            0.0002);
  settings.reset();
  ASSERT_FALSE(sim.pickModel().holdingPart());
  // A calibration that stopped before its pick let nothing go.
  ASSERT_GT(sim.pickModel().releases().size(), released.size());
  EXPECT_TRUE(near(sim.pickModel().releases().back(), holder.x, holder.y));

  runDemonstrationJob();
  EXPECT_EQ(op.transcript().size(), calibratedFrom) << ::testing::PrintToString(op.transcript());
  const std::vector<double> countsAfter = counts();
  ASSERT_EQ(countsAfter.size(), countsBefore.size());
  for (size_t lane = 0; lane < countsAfter.size(); ++lane) {
    EXPECT_EQ(countsBefore[lane] - countsAfter[lane],
              partsBefore[lane] - sim.pickModel().partsLeft(int(lane)))
        << "feeder row " << lane + 1;
  }
  // Every part is down where it belongs: nothing is recorded as held any more.
  Tpp recorded;
  ASSERT_TRUE(readPutBackRecord(putBackRecordFile(inst.system()), recorded));
  EXPECT_EQ(recorded.putBackPlace, PutBackPlace::Unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StoppedProcedure,
    ::testing::Values(
        // The lift off the holder, the travel to the component camera and its way down, the
        // centring over the camera and the turns that find the centre of rotation.
        StopCase{"CalibrationEStopLifting", Procedure::AutoCalibration, Fault::EStop, 1},
        StopCase{"CalibrationDoorTravelling", Procedure::AutoCalibration, Fault::Door, 2},
        StopCase{"CalibrationStallXTravelling", Procedure::AutoCalibration, Fault::StallX, 2},
        StopCase{"CalibrationStallYCentring", Procedure::AutoCalibration, Fault::StallY, 4},
        StopCase{"CalibrationStallZGoingDown", Procedure::AutoCalibration, Fault::StallZ, 3},
        StopCase{"CalibrationStallTTurning", Procedure::AutoCalibration, Fault::StallT, 8},
        StopCase{"CalibrationEStopTurning", Procedure::AutoCalibration, Fault::EStop, 12},
        StopCase{"CalibrationPowerCutCentring", Procedure::AutoCalibration, Fault::PowerCut, 5},
        // The lift off the holder into the beam, the turns in it, the way to the place point and
        // down onto it. (X does not move while the target is held: the place point lies beside
        // the holder along Y.)
        StopCase{"ByLaserEStopLifting", Procedure::CalibrationByLaser, Fault::EStop, 1},
        StopCase{"ByLaserStallZLifting", Procedure::CalibrationByLaser, Fault::StallZ, 1},
        StopCase{"ByLaserDoorTurning", Procedure::CalibrationByLaser, Fault::Door, 2},
        StopCase{"ByLaserStallTTurning", Procedure::CalibrationByLaser, Fault::StallT, 3},
        StopCase{"ByLaserStallYTravelling", Procedure::CalibrationByLaser, Fault::StallY, 5},
        StopCase{"ByLaserPowerCutGoingDown", Procedure::CalibrationByLaser, Fault::PowerCut, 6},
        // The nozzle change to nozzle 10 (to the pocket, down, out), the way to the camera, the
        // turns, the nozzle put away.
        StopCase{"RotationEStopToThePocket", Procedure::CentreOfRotation, Fault::EStop, 2},
        StopCase{"RotationStallZOnThePocket", Procedure::CentreOfRotation, Fault::StallZ, 4},
        StopCase{"RotationDoorSlidingOut", Procedure::CentreOfRotation, Fault::Door, 6},
        StopCase{"RotationStallXToTheCamera", Procedure::CentreOfRotation, Fault::StallX, 9},
        StopCase{"RotationStallTTurning", Procedure::CentreOfRotation, Fault::StallT, 14},
        StopCase{"RotationPowerCutOnThePocket", Procedure::CentreOfRotation, Fault::PowerCut, 5},
        StopCase{"RotationEStopPuttingAway", Procedure::CentreOfRotation, Fault::EStop, 33},
        // The lift off the lane and the way back over the slot.
        StopCase{"TestPickEStopLifting", Procedure::TestPick, Fault::EStop, 1},
        StopCase{"TestPickStallZLifting", Procedure::TestPick, Fault::StallZ, 1},
        StopCase{"TestPickDoorLifting", Procedure::TestPick, Fault::Door, 1},
        StopCase{"TestPickPowerCutOverTheSlot", Procedure::TestPick, Fault::PowerCut, 2}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The emergency stop at every move the target makes on the nozzle, from the lift off its holder
// to its way back down.
std::vector<StopCase> everyMoveWithTheTarget() {
  std::vector<StopCase> cases;
  for (int move = 1; move <= 40; ++move) {
    cases.push_back({"CalibrationEStopAtMove" + std::to_string(move), Procedure::AutoCalibration,
                     Fault::EStop, move});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMove, StoppedProcedure, ::testing::ValuesIn(everyMoveWithTheTarget()),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return info.param.name;
                         });

// A test pick before any run: "Drop the Part" lets the part go over the trash, and the lane's
// count is one lower; stopped after the pick instead, "Initialize Motors" puts it into the trash
// and names it.
TEST_F(HeldOutsideARun, ATestPickedPartGoesToTheTrashAndIsCounted) {
  const std::filesystem::path feeders = inst.work() / "FEEDER2.DBF";
  const int slot2 = 10000 + 1 * 100 + 2;
  const double countBefore = feederRow(feeders, slot2).count;
  const sim::Point bin = trash();
  const std::string part = testPickPart(1, 2);

  setup::currentNode = 1;
  setup::TForm5& window = *program.form5();
  window.show();
  QApplication::processEvents();
  buttonOf(window, "testPick2")->click();
  ASSERT_TRUE(sim.pickModel().holdingPart());
  EXPECT_EQ(feederRow(feeders, slot2).count, countBefore - 1);
  window.SpeedButton23->click();  // "Drop the Part"
  EXPECT_FALSE(sim.pickModel().holdingPart());
  ASSERT_FALSE(sim.pickModel().releases().empty());
  EXPECT_TRUE(near(sim.pickModel().releases().back(), bin.x, bin.y))
      << "let go at " << sim.pickModel().releases().back().partCentre.x << ", "
      << sim.pickModel().releases().back().partCentre.y;

  // Stopped on the lift after the pick: held until the machine is initialised again.
  armAfterPick(Fault::EStop, 1);
  op.allow("");
  buttonOf(window, "testPick2")->click();
  ASSERT_TRUE(armed);
  ASSERT_TRUE(sim.pickModel().holdingPart());
  window.close();
  EXPECT_EQ(feederRow(feeders, slot2).count, countBefore - 2);
  clearFaults();
  op.expect("Part " + part + " is still held on the nozzle: it is put in the trash now.");
  initializeMotors();
  ASSERT_TRUE(machineHomed);
  EXPECT_FALSE(sim.pickModel().holdingPart());
  EXPECT_TRUE(near(sim.pickModel().releases().back(), bin.x, bin.y));
  EXPECT_EQ(feederRow(feeders, slot2).count, countBefore - 2);
  EXPECT_EQ(op.remaining(), 0u) << ::testing::PrintToString(op.transcript());
}

// A program ended with the part of a stopped test pick still held leaves it held, not dropped
// where the head stands; the next program start homes and puts it into the trash, naming it.
TEST(HeldAcrossPrograms, TheNextStartPutsThePartWhereItsPickRecorded) {
  if (!pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  testing::FreshInstallation inst;
  std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::Point bin;
  std::string part;
  size_t released = 0;
  {
    platform::hw::ScriptedOperator op;
    HarnwickProgram program;
    ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
    ASSERT_TRUE(machineHomed);
    {
      auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
      ASSERT_TRUE(settings->findKey(std::string("TRASHCORD")));
      bin = {settings->getDouble("X"), settings->getDouble("Y")};
      auto rows = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "IDFEED", "");
      ASSERT_TRUE(rows->findKey(double(10102)));
      part = rows->getString("SKU_NBR");
      while (!part.empty() && part.back() == ' ') part.pop_back();
    }
    bool armed = false;
    sim.pickModel().onEvent([&](sim::PickModel::Event e) {
      if (armed || e != sim::PickModel::Event::Pick) return;
      armed = true;
      sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, sim.motionBoard().moves() + 1, false);
    });
    op.allow("");
    setup::currentNode = 1;
    setup::TForm5& window = *program.form5();
    window.show();
    QApplication::processEvents();
    buttonOf(window, "testPick2")->click();
    window.close();
    ASSERT_TRUE(armed);
    ASSERT_TRUE(sim.pickModel().holdingPart());
    sim.pickModel().onEvent({});
    released = sim.pickModel().releases().size();
    program.form6().close();
    program.finish();
    machineHomed = false;
  }
  EXPECT_TRUE(sim.pickModel().holdingPart()) << "the ended program dropped the part";
  EXPECT_EQ(sim.pickModel().releases().size(), released);

  sim.ioCard().setEStopReleased(true);
  platform::hw::ScriptedOperator op;
  op.expect("Part " + part + " is still held on the nozzle: it is put in the trash now.");
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  EXPECT_TRUE(machineHomed);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_FALSE(sim.pickModel().holdingPart());
  const auto releases = sim.pickModel().releases();
  ASSERT_EQ(releases.size(), released + 1);
  EXPECT_LT(std::hypot(releases.back().partCentre.x - bin.x, releases.back().partCentre.y - bin.y),
            0.1);
  program.form6().close();
  program.finish();
  machineHomed = false;
}

// The door open during "Initialize Motors", answered No: every motor off and the power off while
// it stays open, also when a single-axis home had left the machine to be homed; closed and
// initialised again, the machine is homed and places the whole demonstration job.
struct DoorCase {
  const char* name;
  bool singleAxisHomeFirst;
  bool openBeforehand;  // else it opens during the homing
};

class DoorDuringInitialisation : public HeldOutsideARun,
                                 public ::testing::WithParamInterface<DoorCase> {};

TEST_P(DoorDuringInitialisation, AnsweredNoLeavesNothingDriven) {
  const DoorCase c = GetParam();
  if (c.singleAxisHomeFirst) {
    Tfrm_motion_test& test = program.frmMotionTest();
    test.show();
    test.HomeX->click();
    test.close();
    EXPECT_FALSE(machineHomed);
    letMonitorAct();
  }
  // The power switched on at any moment while the door stands open. Watched beside the pick
  // model's own hook on the card's outputs, which must go on following the vacuum for the run.
  sim::IoCard& card = sim.ioCard();
  auto poweredWithDoorOpen = std::make_shared<std::atomic<bool>>(false);
  auto watching = std::make_shared<std::atomic<bool>>(true);
  card.addOutputsListener(
      [&card, poweredWithDoorOpen, watching](uint8_t, uint8_t, uint8_t, uint8_t) {
        if (*watching && card.powerPatternOn() && !card.doorClosed()) *poweredWithDoorOpen = true;
      });
  if (c.openBeforehand)
    sim.ioCard().setDoorClosed(false);
  else
    sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, sim.ioCard().moves() + 2, false);
  op.allow("Laser");
  op.expect(kDoorQuestion, Answer::No);
  initializeMotors();
  EXPECT_EQ(op.remaining(), 0u) << ::testing::PrintToString(op.transcript());
  EXPECT_FALSE(machineHomed);
  letMonitorAct();
  for (int a = 1; a <= 4; ++a) EXPECT_FALSE(sim.motionBoard().axis(a).motorOn) << "axis " << a;
  EXPECT_FALSE(sim.ioCard().powerPatternOn());
  EXPECT_FALSE(sim.ioCard().motorPower());
  EXPECT_FALSE(*poweredWithDoorOpen);
  *watching = false;

  sim.ioCard().setDoorClosed(true);
  letMonitorAct();
  initializeMotors();
  EXPECT_TRUE(machineHomed);
  EXPECT_TRUE(sim.ioCard().motorPower());
  EXPECT_FALSE(sim.pickModel().holdingPart());
  runDemonstrationJob();
  EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.transcript());
}

INSTANTIATE_TEST_SUITE_P(
    Door, DoorDuringInitialisation,
    ::testing::Values(DoorCase{"OpensWhileHoming", false, false},
                      DoorCase{"OpenBeforehand", false, true},
                      DoorCase{"AfterASingleAxisHome", true, true},
                      DoorCase{"AfterASingleAxisHomeWhileHoming", true, false}),
    [](const ::testing::TestParamInfo<DoorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace machine
