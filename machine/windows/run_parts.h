#pragma once
// The run of the machine program behind its windows.

#include <memory>

#include "machine/program/startup.h"
#include "machine/run/board_transform.h"
#include "machine/run/run_engine.h"
#include "machine/run/run_program.h"
#include "machine/run/pick_place_run_cycle.h"
#include "machine/run/retry_options.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_window.h"

namespace machine {

// The run behind its windows: the alignment window's tables, the tables of the run's own, the
// pick-and-place cycle on its own tables and on the retry options window's table (the options
// an operator edits in a paused run count from the next try), the engine and the run window's
// logic; the windows themselves in their creation order.
struct RunParts {
  RunParts(MachineContext& context, ProgramData& data, RetryOptionsTables& retry)
      : op(context.ui()),
        cycle(context, cycleTablesOn(retry)),
        engine(context, tables(data), cycle, op),
        program(context, engine, cycle, op, tables(data), data.main.Table7) {}

  RunEngineTables tables(ProgramData& data) {
    return {data.main.Table4, data.main.Table8,    align, data.systemSettings.Table1,
            data.main.Table5, data.main.Table1, glue,  feeders};
  }

  AlignmentTables align;
  platform::dataset::Table glue{RunProgram::kOwner, "GlueTable"};
  platform::dataset::Table feeders{RunProgram::kOwner, "FeederTable"};
  bool tablesSet = setUpTables();
  QtRunOperator op;
  OwnRunTables cycleTables;
  PickPlaceRunCycle cycle;
  RunEngine engine;
  RunProgram program;
  std::unique_ptr<TForm16> form16;
  std::unique_ptr<TForm310> form310;
  std::unique_ptr<TForm14> form14;
  std::unique_ptr<Tfrm_timing> timing;
  std::unique_ptr<Tfrm_ass_options> options;
  std::unique_ptr<Tfrm_load_board> loadBoard;

 private:
  RunTables cycleTablesOn(RetryOptionsTables& retry) {
    RunTables t = cycleTables.tables();
    t.retry = &retry.retry();
    return t;
  }
  bool setUpTables() {
    glue.setDatabaseName("system");
    glue.setTableName("glue.dbf");
    glue.setIndexName("PKG_TYPE");
    glue.setTag(1);
    feeders.setDatabaseName("work");
    feeders.setTableName("FEEDER2.DBF");
    feeders.setIndexName("IDFEED");
    feeders.setTag(1);
    return true;
  }
};

}  // namespace machine
