// One simulated machine kept across program lives, as a real machine is kept across days: what
// one program leaves on the head (its nozzle, a part and its put-back record) is what the next
// start finds. A program closed normally puts its nozzle away, so the next start's job runs with
// no box; a put-back record that does not fit this installation (outside the travel, not a
// number, another installation's points, an absurd turn) drives nothing there: the part goes to
// this installation's trash, or the operator is asked to take it off by hand.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/put_back_record.h"
#include "machine/data/simulated_truth.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "setup/windows/calibration_windows.h"
#include "setup/windows/feeder_windows.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "tests/online/demonstration_board.h"
#include "tests/online/modal_work.h"

using machine::testing::buttonOf;
using machine::testing::whileOpen;

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class KeptMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    completeSimulatedMachine(sim);
    testing::layDemonstrationBoard(board, sim.scene());
    truths = testing::placementTruths(board);
    ASSERT_EQ(truths.size(), 24u);
  }
  void TearDown() override { endProgram(); }

  void startProgram() {
    op = std::make_unique<platform::hw::ScriptedOperator>();
    program = std::make_unique<HarnwickProgram>();
    machineHomed = false;
    ASSERT_TRUE(program->start(inst.installation(), {op.get(), &clock, nullptr, &sim}));
    ASSERT_TRUE(machineHomed);
  }
  // Closed as the operator closes it: the main window's close, then the program's end.
  void endProgram() {
    if (!program) return;
    program->form6().close();
    program->finish();
    program.reset();
    machineHomed = false;
  }

  void autoCalibration() {
    QDialog& window = program->fCalibration();
    whileOpen(
        window, [&] { program->form6().action("Calibration")->trigger(); },
        [&] { buttonOf(window, "Auto Calibration")->click(); });
  }
  // A test pick of feeder module 1, slot 2: the part stays on the nozzle.
  void testPick() {
    setup::currentNode = 1;
    setup::TForm5& window = *program->form5();
    window.show();
    QApplication::processEvents();
    buttonOf(window, "testPick2")->click();
    window.close();
  }
  // "Assembly" of the job (after a new assembly file when `build`); the releases it made.
  std::vector<sim::Release> assembly(bool build) {
    const size_t from = sim.pickModel().releases().size();
    TForm16& run = program->form16();
    run.show();
    if (build) run.BitBtn2->click();  // "Build New Assembly File"
    run.Assemble->click();
    run.close();
    auto placed = sim.pickModel().releases();
    placed.erase(placed.begin(), placed.begin() + std::ptrdiff_t(from));
    return placed;
  }
  std::string testPickPart() {
    auto rows = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "IDFEED", "");
    EXPECT_TRUE(rows->findKey(double(10102)));
    std::string part = rows->getString("SKU_NBR");
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  }
  sim::Point trash() {
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    EXPECT_TRUE(settings->findKey(std::string("TRASHCORD")));
    return {settings->getDouble("X"), settings->getDouble("Y")};
  }
  std::string transcript() const { return ::testing::PrintToString(op->transcript()); }

  // A program whose test pick was stopped by the emergency stop on the lift, closed with the
  // part still held (the machine could not move to put it back); the switch released again.
  void leaveATestPickedPartHeld() {
    startProgram();
    bool armed = false;
    sim.pickModel().onEvent([&](sim::PickModel::Event e) {
      if (armed || e != sim::PickModel::Event::Pick) return;
      armed = true;
      sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, sim.motionBoard().moves() + 1, false);
    });
    op->allow("");
    testPick();
    sim.pickModel().onEvent({});
    ASSERT_TRUE(armed);
    endProgram();
    ASSERT_TRUE(sim.pickModel().holdingPart());
    sim.ioCard().setEStopReleased(true);
  }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  sim::BoardFixture board{{{0.035, -0.02}, 0.25, {5.2, 5.1}}};
  std::vector<testing::Truth> truths;
  std::unique_ptr<platform::hw::ScriptedOperator> op;
  std::unique_ptr<HarnwickProgram> program;
};

// A run, a calibration and a test pick, each leaving a nozzle on the head, then the program
// closed: the nozzle is back in its pocket, and the next start's job places every part with no
// box at all.
TEST_F(KeptMachine, TheProgramsEndPutsTheNozzleAwayForTheNextStart) {
  startProgram();
  testing::expectEveryPartAtItsPlace(assembly(true), truths);
  autoCalibration();
  testPick();
  ASSERT_TRUE(sim.pickModel().holdingPart());
  EXPECT_FALSE(sim.pickModel().nozzleOnHead().empty());
  EXPECT_TRUE(op->unexpected().empty()) << transcript();
  // The part of the test pick goes into the trash before the nozzle can be put away.
  op->expect("Part " + testPickPart() +
             " is still held on the nozzle: it is put in the trash now.");
  const size_t released = sim.pickModel().releases().size();
  endProgram();
  EXPECT_FALSE(sim.pickModel().holdingPart());
  ASSERT_EQ(sim.pickModel().releases().size(), released + 1);
  const sim::Point bin = trash();
  EXPECT_LT(std::hypot(sim.pickModel().releases().back().partCentre.x - bin.x,
                       sim.pickModel().releases().back().partCentre.y - bin.y),
            0.1);
  EXPECT_EQ(sim.pickModel().nozzleOnHead(), "") << "the ended program left its nozzle on the head";

  startProgram();
  testing::expectEveryPartAtItsPlace(assembly(true), truths);
  EXPECT_TRUE(op->transcript().empty()) << transcript();
}

// A put-back record that is not this installation's, as the next start reads it.
struct ForeignRecord {
  const char* name;
  PutBackPlace place;
  double x, y, z, t;
  bool trashUsable;         // else the settings' trash lies outside the travel
  bool atTheTrash = false;  // x and y are this installation's trash
};

class ForeignPutBackRecord : public KeptMachine,
                             public ::testing::WithParamInterface<ForeignRecord> {};

// Nothing is driven to the record's point: the part goes to this installation's trash and the
// box says so, or, with no usable trash, the box asks for it to be taken off by hand and no run
// promises a put-back; either way the next run places every part of the job.
TEST_P(ForeignPutBackRecord, NothingMovesToItAndTheBoxSaysWhereThePartGoes) {
  const ForeignRecord c = GetParam();
  const std::string part = [&] {
    startProgram();
    std::string p = testPickPart();
    endProgram();
    return p;
  }();
  leaveATestPickedPartHeld();
  if (HasFatalFailure()) return;
  const sim::Point bin = trash();
  if (!c.trashUsable) {
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("TRASHCORD")));
    settings->edit();
    settings->setDouble("X", 400.0);  // millimetres typed where inches belong
    settings->post();
  }
  Tpp record;
  setPutBack(record, c.place, part, c.atTheTrash ? bin.x : c.x, c.atTheTrash ? bin.y : c.y, c.z,
             c.t);
  writePutBackRecord(putBackRecordFile(inst.system()), record);
  const size_t released = sim.pickModel().releases().size();

  // A record that names the calibration target's holder is not trusted to name what it holds.
  const std::string what = c.place == PutBackPlace::Holder ? "A part" : "Part " + part;
  const std::string byHand =
      what +
      " is still held on the nozzle, and this installation has no place it can go back to: "
      "take it off the nozzle by hand.";
  op = std::make_unique<platform::hw::ScriptedOperator>();
  platform::hw::ScriptedOperator* told = op.get();
  told->expect(c.trashUsable ? what + " is still held on the nozzle: it is put in the trash now."
                             : byHand);
  program = std::make_unique<HarnwickProgram>();
  machineHomed = false;
  ASSERT_TRUE(program->start(inst.installation(), {told, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);
  EXPECT_TRUE(told->satisfied()) << ::testing::PrintToString(told->transcript());
  EXPECT_EQ(told->transcript().size(), 1u) << ::testing::PrintToString(told->transcript());
  if (c.trashUsable) {
    EXPECT_FALSE(sim.pickModel().holdingPart());
    const auto releases = sim.pickModel().releases();
    ASSERT_EQ(releases.size(), released + 1);
    EXPECT_LT(
        std::hypot(releases.back().partCentre.x - bin.x, releases.back().partCentre.y - bin.y), 0.1)
        << "let go at " << releases.back().partCentre.x << ", " << releases.back().partCentre.y;
    EXPECT_LE(std::fabs(releases.back().head[3]), 360.0);
  } else {
    // Held where it was: nothing moved it, and a run says so again instead of promising a
    // put-back.
    EXPECT_TRUE(sim.pickModel().holdingPart());
    EXPECT_EQ(sim.pickModel().releases().size(), released);
    told->expect(byHand);
    told->expect("Assembly Aborted");
    TForm16& run = program->form16();
    run.show();
    run.BitBtn2->click();  // "Build New Assembly File"
    run.Assemble->click();
    run.close();
    EXPECT_TRUE(told->satisfied()) << ::testing::PrintToString(told->transcript());
    EXPECT_TRUE(told->unexpected().empty()) << ::testing::PrintToString(told->transcript());
    EXPECT_EQ(sim.pickModel().releases().size(), released);
    ASSERT_TRUE(sim.pickModel().takeHeldPart());  // the operator takes it off
  }
  // The stopped program could not put its nozzle away, and this one knows of none on the head:
  // the operator puts it back into its pocket, as the nozzle change's box would ask.
  ASSERT_TRUE(sim.pickModel().putNozzleBackByHand());
  const size_t from = told->transcript().size();
  const auto placed = [&] {
    const size_t at = sim.pickModel().releases().size();
    TForm16& run = program->form16();
    run.show();
    run.BitBtn2->click();
    run.Assemble->click();
    run.close();
    auto r = sim.pickModel().releases();
    r.erase(r.begin(), r.begin() + std::ptrdiff_t(at));
    return r;
  }();
  testing::expectEveryPartAtItsPlace(placed, truths);
  EXPECT_EQ(told->transcript().size(), from) << ::testing::PrintToString(told->transcript());
}

INSTANTIATE_TEST_SUITE_P(
    Records, ForeignPutBackRecord,
    ::testing::Values(
        ForeignRecord{"MillimetresAsInches", PutBackPlace::Trash, 254.0, -152.4, 0, 0, true},
        ForeignRecord{"NotANumber", PutBackPlace::TrayPocket,
                      std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0, 0, true},
        ForeignRecord{"Infinite", PutBackPlace::Trash, 2.0, std::numeric_limits<double>::infinity(),
                      0, 0, true},
        // Inside the travel, on the board's side of the machine: another machine's holder.
        ForeignRecord{"AnotherInstallationsHolder", PutBackPlace::Holder, 6.0, 6.5, -0.9, 0, true},
        ForeignRecord{"AnAbsurdTurn", PutBackPlace::Trash, 0, 0, 0, 1e6, true, true},
        ForeignRecord{"NoUsableTrash", PutBackPlace::Holder, 6.0, 6.5, -0.9, 0, false}),
    [](const ::testing::TestParamInfo<ForeignRecord>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace machine
