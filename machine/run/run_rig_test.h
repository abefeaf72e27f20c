#pragma once
// The run on the simulated machine with a virtual clock and a scripted operator: the
// demonstration job of a fresh installation, the vision library on the simulated cameras, the
// motors on and the head at the machine's origin (no homing), the windows' tables, the
// placement cycle that carries no part, and the run engine over them.

#include <cmath>
#include <fstream>
#include <memory>

#include "machine/program/machine_context.h"
#include "machine/program/main_tables.h"
#include "machine/motion/motion.h"
#include "machine/run/assembly_table.h"
#include "machine/run/board_transform.h"
#include "machine/run/run_engine.h"
#include "machine/run/run_installation_test.h"
#include "machine/run/stand_in_cycle.h"
#include "machine/run/step_log.h"
#include "machine/program/startup.h"
#include "machine/program/system_settings.h"
#include "platform/hw/scripted_operator.h"
#include "sim/board_fixture.h"
#include "sim/machine.h"
#include "sim/scene.h"
#include "sim/serial_device.h"

namespace machine::testing {

// The demonstration board: two panels, their global fiducials (machine coordinates as taught).
inline constexpr PanelFiducials kDemoPanelFiducials[] = {{5.2, 5.1, 7.4, 7.9},
                                                        {7.8, 5.1, 10.0, 7.9}};

struct RunRig {
  explicit RunRig(bool online = true, TmachineOptions options = {}) {
    MachineConfig config;
    config.offlineMode = !online;
    config.machineOptions = options;
    completeSimulatedMachine(sim);
    ctx = std::make_unique<MachineContext>(inst.installation(), config,
                                           MachineContext::Seams{&op, &clock, nullptr, &sim});
    visionStartUp(*ctx);
    setRunDefaults(ppData);
    assemblyData = Tassembly{};
    ctx->ioCard().initIoCard();
    ctx->ioCard().setPower(true);
    for (int axis = 1; axis <= 4; ++axis) sim.motionBoard().placeAxis(axis, 0);
    ctx->motion().initMotion();
    if (!online) ctx->motion().loadAxisTable();
    for (int axis = 1; axis <= 4; ++axis) ctx->motion().motorOnHolding(axis);
    // Homing's stand-in: the machine counts from the working origin.
    machineHomed = true;
    setStepLogClock(&clock);
    ppData.fiducialOn = true;
    ppData.measureFiducials = true;
    assemblyMode = 2;
    boardDone = false;
    main.openCreationTables();
    for (auto* t : {&main.Table4, &main.Table6, &main.Table7, &main.Table8}) t->open();
    align.open();
    settings.Table1.open();
    glue.setDatabaseName("system");
    glue.setTableName("glue.dbf");
    glue.setIndexName("PKG_TYPE");
    glue.open();
    feeders.setDatabaseName("work");
    feeders.setTableName("FEEDER2.DBF");
    feeders.setIndexName("SKU");
    feeders.open();
    runPanels.setDatabaseName("work");
    runPanels.setTableName("PANEL.DBF");
    runOffsets.setDatabaseName("work");
    runOffsets.setTableName("OFFSET.DBF");
    runOffsets.setIndexName("KEY");
    ownCycle = std::make_unique<StandInCycle>(*ctx);
    cycle = ownCycle.get();
  }

  // "Build New Assembly File" and the reset with "Glue" and "Place" checked.
  void buildAndReset(bool glue = true, bool place = true) {
    buildAssemblyTable(main.Table4, runPanels, runOffsets, main.Table7);
    resetAssemblyTable(main.Table4, glue, place);
  }
  ~RunRig() {
    machineHomed = false;
    setStepLogClock(nullptr);
    engine.reset();
    visionShutDown();
  }

  RunEngine& run() {
    if (!engine) {
      engine = std::make_unique<RunEngine>(
          *ctx,
          RunEngineTables{main.Table4, main.Table8, align, settings.Table1, main.Table5, main.Table1,
                    glue, feeders},
          *cycle, ops);
    }
    return *engine;
  }

  // The board marks of the demonstration board as taught, on `board`.
  void markDemoBoard(sim::BoardFixture& board) {
    for (const auto& f : kDemoPanelFiducials) {
      board.addGlobalFiducial({f.X1, f.Y1});
      board.addGlobalFiducial({f.X2, f.Y2});
    }
  }
  // Where a board point of panel `panel` (1 or 2) was taught.
  static Point taught(int panel, double x, double y) {
    const auto& f = kDemoPanelFiducials[panel - 1];
    return {f.X1 + x, f.Y1 + y};
  }
  double head(int axis) { return sim.motionBoard().axis(axis).units; }

  RunInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  std::unique_ptr<MachineContext> ctx;
  MainTables main;
  AlignmentTables align;
  SystemSettingsTables settings;
  platform::dataset::Table glue{"TestRun", "Glue"};
  platform::dataset::Table feeders{"TestRun", "Feeders"};
  platform::dataset::Table runPanels{"TestRun", "Panels"};
  platform::dataset::Table runOffsets{"TestRun", "Offsets"};
  std::unique_ptr<StandInCycle> ownCycle;
  StandInCycle* cycle = nullptr;
  UiRunOperator ops{op};
  std::unique_ptr<RunEngine> engine;
};

}  // namespace machine::testing
