// A running job killed as a crash or a lost power supply kills it: the machine program runs the
// demonstration job in a forked child on its own simulated machine and is killed with SIGKILL at
// a random moment of the job, or at a chosen step of one placement (the part just picked, the
// place stroke going down before the valve lets go, the moment it lets go, the lift). The
// simulated machine outlives the program the way a real one does: the child reports every
// change of the card's outputs, of what the head holds and of the lanes as it happens, and
// the test rebuilds that machine in this process. The next start and "Assembly" then leave
// every row placed exactly once (the simulator's releases over both lives), each feeder row's
// COUNT (as an outside dBase reader reads it) down by exactly the parts that left its lane, and
// a row that was being put down named in a box.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/simulated_truth.h"
#include "machine/program/child_kill_test.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_window.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "tests/online/demonstration_board.h"

namespace machine {
namespace {

using platform::dbase::testing::pythonModulesInstalled;
using platform::dbase::testing::runPython;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

constexpr int kMaxLanes = 64;

// One report of the child's simulated machine, appended to a file with one write(2): a kill
// leaves each report whole or absent.
struct Report {
  enum Kind : int { State, Release } kind = State;
  std::uint8_t control = 0, portA = 0, portB = 0;
  int heldLane = -1;
  char nozzle[16] = {};
  int lanes = 0;
  int parts[kMaxLanes] = {};
  // A release: where the part came down, and the moves started since "Assembly" before it.
  double x = 0, y = 0;
  bool lost = false;
  std::uint64_t moves = 0;
};

// Where the child is killed: at a random moment of the job, or at a step of placement `n`.
enum class Moment { Random, Picked, BeforeTheValve, AtTheValve, Lifting };

struct KillCase {
  const char* name;
  Moment moment;
  int placement;  // counted from 1; for Random the seed
};

sim::BoardFixture demonstrationBoard() { return sim::BoardFixture{{{0.035, -0.02}, 0.25, {5.2, 5.1}}}; }

int laneCount(sim::Machine& sim) {
  int lanes = 0;
  try {
    while (lanes < kMaxLanes) {
      sim.pickModel().partsLeft(lanes);
      ++lanes;
    }
  } catch (const std::out_of_range&) {
  }
  return lanes;
}

// The first life, in the child: the program started on a fresh simulated machine, a new assembly
// file built, then "Assembly"; `ready` is called as the kill's moment comes (for a random kill,
// as "Assembly" is pressed), and the child waits there to be killed.
int firstLife(const Installation& installation, const std::string& reports, const KillCase& c,
              const std::vector<std::uint64_t>& movesAtRelease,
              const std::function<void()>& ready) {
  const int fd = ::open(reports.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return 4;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::BoardFixture board = demonstrationBoard();
  testing::layDemonstrationBoard(board, sim.scene());
  const int lanes = laneCount(sim);
  std::atomic<std::uint64_t> moves{0};
  std::atomic<bool> counting{false};
  auto waitForTheKill = [&] {
    ready();
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  auto report = [&](Report r) {
    r.control = sim.ioCard().controlWord();
    r.portA = sim.ioCard().outputA();
    r.portB = sim.ioCard().outputB();
    r.heldLane = sim.pickModel().heldLane();
    const std::string nozzle = sim.pickModel().nozzleOnHead();
    std::strncpy(r.nozzle, nozzle.c_str(), sizeof r.nozzle - 1);
    r.moves = moves;
    r.lanes = lanes;
    for (int lane = 0; lane < lanes; ++lane) r.parts[lane] = sim.pickModel().partsLeft(lane);
    (void)!::write(fd, &r, sizeof r);
  };
  int picks = 0, releases = 0;
  sim.ioCard().addOutputsListener([&](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
    report({});
  });
  sim.pickModel().onEvent([&](sim::PickModel::Event e) {
    if (e == sim::PickModel::Event::Release) {
      const sim::Release last = sim.pickModel().releases().back();
      Report r;
      r.kind = Report::Release;
      r.x = last.partCentre.x;
      r.y = last.partCentre.y;
      r.lost = last.lost;
      report(r);
    } else {
      report({});
    }
    if (!counting) return;
    if (e == sim::PickModel::Event::Pick && ++picks == c.placement && c.moment == Moment::Picked)
      waitForTheKill();
    if (e == sim::PickModel::Event::Release && ++releases == c.placement &&
        c.moment == Moment::AtTheValve)
      waitForTheKill();
  });
  // The move the place stroke's release falls in, and the lift after it, as the unkilled run
  // counted them.
  std::uint64_t killAtMove = 0;
  if (c.placement >= 1 && size_t(c.placement) <= movesAtRelease.size()) {
    const std::uint64_t descent = movesAtRelease[size_t(c.placement - 1)];
    if (c.moment == Moment::BeforeTheValve) killAtMove = descent;
    if (c.moment == Moment::Lifting) killAtMove = descent + 1;
  }
  sim.motionBoard().onMove([&] {
    sim.ioCard().noteMove();
    if (!counting) return;
    if (++moves == killAtMove) waitForTheKill();
  });

  platform::hw::ScriptedOperator op;
  op.allow("");
  HarnwickProgram program;
  machineHomed = false;
  if (!program.start(installation, {&op, &clock, nullptr, &sim}) || !machineHomed) return 5;
  TForm16& run = program.form16();
  run.show();
  run.BitBtn2->click();  // "Build New Assembly File"
  counting = true;
  if (c.moment == Moment::Random) ready();
  run.Assemble->click();
  return 0;
}

std::vector<Report> readReports(const std::string& file) {
  std::vector<Report> out;
  std::ifstream in(file, std::ios::binary);
  Report r;
  while (in.read(reinterpret_cast<char*>(&r), sizeof r)) out.push_back(r);
  return out;
}

class KilledJob : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    if (!pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    reports = (inst.installation().home() / "machine.reports").string();
  }

  // Each row's COUNT of the job's feeder table, in table order, as an outside reader reads it.
  std::vector<double> counts() {
    std::istringstream out(runPython("import dbfread, sys\n"
                                     "for r in dbfread.DBF(sys.argv[1]):\n"
                                     "    print(r['COUNT'])\n",
                                     inst.work() / "FEEDER2.DBF"));
    std::vector<double> c;
    for (double v; out >> v;) c.push_back(v);
    return c;
  }

  // Runs the first life killed as `c` says; the child's reports.
  std::vector<Report> killedLife(const KillCase& c, const std::vector<std::uint64_t>& movesAtRelease,
                                 std::chrono::microseconds delay) {
    std::filesystem::remove(reports);
    machine::testing::runKilledAfter(
        [&](const std::function<void()>& ready) {
          return firstLife(inst.installation(), reports, c, movesAtRelease, ready);
        },
        delay);
    return readReports(reports);
  }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  std::string reports;
};

TEST_P(KilledJob, TheNextStartAndAssemblyPlaceEveryRowOnceAndCountEveryPart) {
  const KillCase c = GetParam();
  const std::vector<double> countsBefore = counts();
  std::vector<int> partsBefore;
  {
    // The truth of the board and the lanes as a fresh simulated machine has them.
    platform::hw::VirtualClock base{0, 50};
    sim::DeviceClock clock{base};
    sim::Machine fresh{clock};
    completeSimulatedMachine(fresh);
    for (size_t lane = 0; lane < countsBefore.size(); ++lane)
      partsBefore.push_back(fresh.pickModel().partsLeft(int(lane)));
  }
  const sim::BoardFixture truthBoard = demonstrationBoard();
  const std::vector<testing::Truth> truths = testing::placementTruths(truthBoard);
  ASSERT_EQ(truths.size(), 24u);

  // The job once unkilled, on a copy of the installation's state: how long it runs and in which
  // moves its parts are let go.
  std::vector<std::uint64_t> movesAtRelease;
  std::chrono::microseconds duration{0};
  {
    const auto saved = inst.installation().home().string() + ".saved";
    std::filesystem::remove_all(saved);
    std::filesystem::copy(inst.installation().home(), saved,
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(reports);
    duration = machine::testing::runKilledAfter(
        [&](const std::function<void()>& ready) {
          return firstLife(inst.installation(), reports, {"Unkilled", Moment::Random, 0}, {},
                           ready);
        },
        std::chrono::microseconds(-1));
    for (const Report& r : readReports(reports))
      if (r.kind == Report::Release && !r.lost) movesAtRelease.push_back(r.moves);
    ASSERT_EQ(movesAtRelease.size(), 24u) << "the unkilled job did not place every part";
    std::filesystem::remove_all(inst.installation().home());
    std::filesystem::copy(saved, inst.installation().home(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(saved);
  }

  std::chrono::microseconds delay{0};
  if (c.moment == Moment::Random) {
    std::mt19937 random(std::uint32_t(c.placement));
    delay = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, duration.count())(random));
  }
  const std::vector<Report> first = killedLife(c, movesAtRelease, delay);
  ASSERT_FALSE(first.empty());
  std::vector<sim::Release> released;
  for (const Report& r : first) {
    if (r.kind != Report::Release) continue;
    sim::Release rel;
    rel.partCentre = {r.x, r.y};
    rel.lost = r.lost;
    released.push_back(rel);
  }

  // The machine as the killed program left it.
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  completeSimulatedMachine(sim);
  sim::BoardFixture board = demonstrationBoard();
  testing::layDemonstrationBoard(board, sim.scene());
  const Report& last = first.back();
  for (int lane = 0; lane < last.lanes; ++lane) sim.pickModel().setParts(lane, last.parts[lane]);
  sim.ioCard().writeByte(3, last.control);
  sim.ioCard().writeByte(0, last.portA);
  sim.ioCard().writeByte(1, last.portB);
  ASSERT_TRUE(sim.pickModel().restoreHead(last.nozzle, last.heldLane));
  if (c.moment == Moment::Picked || c.moment == Moment::BeforeTheValve)
    EXPECT_TRUE(sim.pickModel().holdingPart()) << "killed with the part held";
  if (c.moment == Moment::AtTheValve || c.moment == Moment::Lifting)
    EXPECT_FALSE(sim.pickModel().holdingPart()) << "killed with the part let go";

  platform::hw::ScriptedOperator op;
  op.allow("");
  HarnwickProgram program;
  machineHomed = false;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
  ASSERT_TRUE(machineHomed);
  EXPECT_FALSE(sim.pickModel().holdingPart());
  bool toldOfRow = false;
  for (const std::string& line : op.transcript())
    if (line.find("was being put down when the program stopped: it is marked placed.") !=
        std::string::npos)
      toldOfRow = true;
  if (c.moment == Moment::AtTheValve || c.moment == Moment::Lifting)
    EXPECT_TRUE(toldOfRow) << ::testing::PrintToString(op.transcript());
  // The killed program could not put its nozzle away, and this one knows of none on the head:
  // the operator puts it back into its pocket, as the nozzle change's box would ask.
  sim.pickModel().putNozzleBackByHand();
  {
    TForm16& run = program.form16();
    run.show();
    run.Assemble->click();  // the rows still to place, not a new assembly file
    run.close();
  }
  for (const sim::Release& r : sim.pickModel().releases()) released.push_back(r);
  program.form6().close();
  program.finish();
  machineHomed = false;

  // Every place has exactly one part.
  for (const testing::Truth& t : truths) {
    int there = 0;
    for (const sim::Release& r : released)
      if (!r.lost && std::hypot(r.partCentre.x - t.centre.x, r.partCentre.y - t.centre.y) < 0.05)
        ++there;
    EXPECT_EQ(there, 1) << "place " << t.centre.x << ", " << t.centre.y << "; "
                        << ::testing::PrintToString(op.transcript());
  }
  const std::vector<double> countsAfter = counts();
  ASSERT_EQ(countsAfter.size(), countsBefore.size());
  for (size_t lane = 0; lane < countsAfter.size(); ++lane) {
    EXPECT_EQ(countsBefore[lane] - countsAfter[lane],
              partsBefore[lane] - sim.pickModel().partsLeft(int(lane)))
        << "feeder row " << lane + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, KilledJob,
    ::testing::Values(KillCase{"Random1", Moment::Random, 1}, KillCase{"Random2", Moment::Random, 2},
                      KillCase{"Random3", Moment::Random, 3},
                      KillCase{"Picked", Moment::Picked, 5},
                      KillCase{"BeforeTheValve", Moment::BeforeTheValve, 5},
                      KillCase{"AtTheValve", Moment::AtTheValve, 5},
                      KillCase{"Lifting", Moment::Lifting, 5}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace machine
