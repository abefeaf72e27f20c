#include "machine/run/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "machine/run/run_rig_test.h"
#include "sim/feeder_line_device.h"

namespace machine {
namespace {

using platform::hw::Answer;

// The run window's logic on the rig, with the conveyor on its line.
struct WindowRig : testing::RunRig {
  explicit WindowRig(bool online = true) : RunRig(online, conveyorOptions()) {
    ctx->feederNetwork().openFeederPort(ctx->feederDevice());
    sim.feederLine()->setTransportMs(1500);
    markDemoBoard(board);
    board.placeOn(sim.scene());
    window = std::make_unique<RunProgram>(*ctx, run(), *cycle, ops,
                                          RunEngineTables{main.Table4, main.Table8, align,
                                                    settings.Table1, main.Table5, main.Table1,
                                                    glue, feeders},
                                          main.Table7);
    window->build();
    boardCount = 0;
  }
  static TmachineOptions conveyorOptions() {
    TmachineOptions o;
    o.hasConveyor = true;
    return o;
  }
  // The conveyor commands that reached the line, in order.
  std::vector<std::string> conveyorCommands() {
    clock.sleep(1);  // the line delivers what was sent last
    const auto bytes = sim.feederLine()->received();
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
      if (b == '\r') {
        if (line.rfind("C", 0) == 0) lines.push_back(line);
        line.clear();
      } else {
        line += char(b);
      }
    }
    return lines;
  }
  sim::BoardFixture board{{{0.01, -0.02}, 0.1, {5.2, 5.1}}};
  std::function<void()> pump;  // a test's own hook into the message pump
  std::unique_ptr<RunProgram> window;
};

TEST(RunProgram, BuildResetsTheTableAndMarksTheBoardDone) {
  WindowRig rig;
  EXPECT_TRUE(boardDone);
  EXPECT_EQ(rig.main.Table4.recordCount(), 24u);
  EXPECT_FALSE(rig.window->Table1.active());  // the build closes what it opened
}

TEST(RunProgram, ConveyorLoopRunsThreeBoards) {
  WindowRig rig;
  rig.window->conveyorChecked = true;
  rig.window->totalText = "6";  // two images per board
  std::vector<std::string> counts;
  rig.window->setView({{}, [&](const std::string& c) { counts.push_back(c); }, {}});
  rig.window->AssembleClick();
  EXPECT_EQ(rig.cycle->placements().size(), 72u);
  EXPECT_EQ(boardCount, 6);
  EXPECT_EQ(counts, (std::vector<std::string>{"2", "4", "6"}));
  const auto cmds = rig.conveyorCommands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "CGO"), 4);  // three loads and the unload
  EXPECT_EQ(cmds.back(), "CA");
  EXPECT_FALSE(rig.window->running());
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(RunProgram, ARejectedImageDoesNotCountTowardsTheBoardTotal) {
  WindowRig rig;
  // Every board carries its reject mark on panel 1 only: panel 2 is rejected each time.
  rig.board.addRejectMark({5.2 + 1.8, 5.1 + 0.2}, 0.06);
  rig.board.placeOn(rig.sim.scene());
  rig.main.Table7.open();
  rig.main.Table7.insert();
  rig.main.Table7.fieldByName("SKU_NBR").setAsString(kRejectMark);
  rig.main.Table7.fieldByName("X").setAsFloat(1.8);
  rig.main.Table7.fieldByName("Y").setAsFloat(0.2);
  rig.main.Table7.fieldByName("PLACE").setAsBoolean(false);
  rig.main.Table7.fieldByName("GLUE").setAsBoolean(true);
  rig.main.Table7.post();
  rig.window->build();
  rig.window->conveyorChecked = true;
  rig.window->totalText = "3";
  std::vector<std::string> counts;
  rig.window->setView({{}, [&](const std::string& c) { counts.push_back(c); }, {}});
  rig.window->AssembleClick();
  // One good image a board: three boards, each with panel 1's twelve parts only.
  EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(boardCount, 3);
  EXPECT_EQ(rig.cycle->placements().size(), 36u);
  const auto cmds = rig.conveyorCommands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "CGO"), 4);  // three loads and the unload
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(RunProgram, AnUnfinishedBoardIsRunAgainWithoutALoad) {
  WindowRig rig;
  rig.window->conveyorChecked = true;
  // Panel 2 has no transform: every run leaves its rows unplaced.
  ASSERT_TRUE(rig.align.Table2.findKey(platform::dataset::KeyValue(2.0)));
  rig.align.Table2.deleteRecord();
  rig.main.Table8.refresh();
  rig.op.expectPrefix(kNotPlacedCaption);
  platform::hw::ScriptedOperator::Step second;
  second.text = kNotPlacedCaption;
  second.prefix = true;
  second.sideEffect = [&] { rig.window->BitBtn4Click(); };  // the operator has seen enough
  rig.op.expect(second);
  rig.window->AssembleClick();
  const auto cmds = rig.conveyorCommands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "CGO"), 1);  // the first board only
  EXPECT_EQ(rig.cycle->placements().size(), 12u);            // nothing twice
  EXPECT_EQ(boardCount, 0);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(RunProgram, AnOpenDoorAbortsTheLoadBoardWait) {
  WindowRig rig;
  rig.window->conveyorChecked = true;
  rig.sim.feederLine()->setTransportMs(60000);
  const uint32_t start = rig.clock.ticks();
  rig.op.onPump([&] {
    if (rig.clock.ticks() - start > 3000) rig.sim.ioCard().setDoorClosed(false);
  });
  rig.window->AssembleClick();
  EXPECT_TRUE(loadAborted);
  EXPECT_TRUE(rig.cycle->placements().empty());
  EXPECT_LT(rig.clock.ticks() - start, 10000u);
  const auto cmds = rig.conveyorCommands();
  // The load, its abort, and since "ABORT" was not pressed the closing load and abort.
  EXPECT_EQ(cmds, (std::vector<std::string>{"CGO", "CA", "CGO", "CA"}));
}

TEST(RunProgram, AnAbortEndsTheConveyorLoop) {
  WindowRig rig;
  rig.window->conveyorChecked = true;
  rig.align.Table1.edit();
  rig.align.Table1.fieldByName("TRANSLATED").setAsBoolean(false);
  rig.align.Table1.post();
  rig.op.expect(kTableNotTranslated);  // once, not again and again
  rig.window->AssembleClick();
  EXPECT_FALSE(boardDone);
  EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
}

TEST(RunProgram, AMotionErrorIsShownWithAssemblyAborted) {
  WindowRig rig;
  rig.window->RadioGroup2Click(1);  // no fiducials: the first move is a placement's
  rig.sim.motionBoard().setNeverReady(true);
  rig.op.expectPrefix("");
  rig.window->AssembleClick();
  EXPECT_FALSE(boardDone);
  const auto t = rig.op.transcript();
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.back().find("\nAssembly Aborted"), std::string::npos) << t.back();
}

TEST(RunProgram, DemonstrationLoopUntilAbort) {
  WindowRig rig;
  ppData.demoMode = true;
  EXPECT_EQ(rig.window->assembleCaption(), "Demonstration");
  rig.op.onPump([&] {
    if (rig.cycle->placements().size() >= 30) rig.window->BitBtn4Click();
  });
  rig.window->AssembleClick();
  EXPECT_GE(rig.cycle->placements().size(), 30u);
  EXPECT_LT(rig.cycle->placements().size(), 48u);
  EXPECT_FALSE(rig.window->running());
  EXPECT_EQ(rig.sim.ioCard().outputB() & 0x06, 0);  // the tower lights off
  ppData.demoMode = false;
}

TEST(RunProgram, TotalBoardsMustBeANumber) {
  WindowRig rig;
  rig.window->totalText = "";
  rig.op.expect("'' is not a valid integer value");
  const uint64_t moves = rig.sim.ioCard().moves();
  rig.window->AssembleClick();
  EXPECT_EQ(rig.sim.ioCard().moves(), moves);
  EXPECT_TRUE(RunProgram::acceptTotalKey('7'));
  EXPECT_FALSE(RunProgram::acceptTotalKey('\b'));
  EXPECT_FALSE(RunProgram::acceptTotalKey('-'));
}

TEST(RunProgram, ResetCountAndFiducialSwitch) {
  WindowRig rig;
  boardCount = 5;
  std::string shown;
  rig.window->setView({{}, [&](const std::string& c) { shown = c; }, {}});
  rig.window->btn_reset_countClick();
  EXPECT_EQ(boardCount, 0);
  EXPECT_EQ(shown, "0");
  rig.window->RadioGroup2Click(1);
  EXPECT_FALSE(ppData.fiducialOn);
  rig.window->RadioGroup2Click(0);
  EXPECT_TRUE(ppData.fiducialOn);
}

}  // namespace
}  // namespace machine

#include <random>

#include "platform/dbase/engine_services.h"
#include "sim/io_card.h"

namespace machine {
namespace {

// Every fault this rig's machine takes, injected at a point of the run drawn from a fixed seed:
// each run ends in a finished board, a dialog the script answers, or a clean abort, with the
// head at rest, the nozzle's vacuum off, no hang, and every table readable with its rows.
TEST(RunProgram, FaultMatrix) {
  struct Fault {
    const char* name;
    std::function<void(WindowRig&, uint64_t move)> inject;
  };
  const Fault faults[] = {
      {"door opened",
       [](WindowRig& r, uint64_t move) {
         r.sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, move, false);
       }},
      {"emergency stop",
       [](WindowRig& r, uint64_t move) {
         r.sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, move, false);
       }},
      {"stalled axis",
       [](WindowRig& r, uint64_t move) {
         r.pump = [&r, move] {
           if (r.sim.ioCard().moves() >= move) r.sim.motionBoard().setStalled(2, true);
         };
       }},
      {"conveyor silent",
       [](WindowRig& r, uint64_t) {
         sim::LineFaults f;
         f.silent = true;
         r.sim.feederLine()->setFaults(f);
         // The operator gives up on the load after a minute.
         const uint32_t start = r.clock.ticks();
         r.pump = [&r, start] {
           if (r.clock.ticks() - start > 60000 && !r.window->loadBoardWait().closed()) {
             r.window->loadBoardWait().abortClick();
           }
         };
       }},
  };
  std::mt19937 random(16);
  for (const Fault& fault : faults) {
    const uint64_t move = std::uniform_int_distribution<uint64_t>(1, 40)(random);
    SCOPED_TRACE(std::string(fault.name) + " at move " + std::to_string(move));
    WindowRig rig;
    rig.window->conveyorChecked = true;
    rig.window->totalText = "2";
    // The safety monitor watches the door and the emergency stop at every pass of the pump.
    machineHomed = true;
    rig.op.onPump([&rig] {
      rig.ctx->safetyMonitor().pass();
      if (rig.pump) rig.pump();
    });
    // Whatever is asked, the operator answers No (or OK) and closes the door.
    for (int i = 0; i < 8; ++i) {
      platform::hw::ScriptedOperator::Step any;
      any.prefix = true;
      any.answer = Answer::No;
      any.sideEffect = [&rig] { rig.sim.ioCard().setDoorClosed(true); };
      rig.op.expect(any);
    }
    const char* const files[] = {"ASSEMBLY.DBF", "PANEL.DBF", "PLACE.DBF", "FEEDER2.DBF"};
    std::vector<uint32_t> rowsBefore;
    for (const char* file : files) {
      rowsBefore.push_back(platform::dbase::openDbaseTable("work", file, "", "")->recordCount());
    }
    fault.inject(rig, rig.sim.ioCard().moves() + move);
    try {
      rig.window->AssembleClick();
    } catch (const std::exception& e) {
      // Passed on to the application's error box.
      SUCCEED() << e.what();
    }
    EXPECT_FALSE(rig.window->running());
    machineHomed = false;
    EXPECT_EQ(rig.sim.ioCard().outputB() & (1u << 5), 0u);  // vacuum 1 off
    rig.clock.sleep(2000);
    for (int a = 1; a <= 4; ++a) EXPECT_FALSE(rig.sim.motionBoard().axis(a).moving) << a;
    for (size_t i = 0; i < std::size(files); ++i) {
      auto t = platform::dbase::openDbaseTable("work", files[i], "", "");
      EXPECT_EQ(t->recordCount(), rowsBefore[i]) << files[i];
    }
    EXPECT_EQ(rowsBefore[0], 24u);
  }
}

}  // namespace
}  // namespace machine
