/*
 * Drives the run engine from the run window's buttons: the assembly table is built or reset first,
 * then boards are run from it until a count, an abort or a failure ends the loop. Control goes
 * from AssembleClick through guardedBoard to runOneBoard, while the demonstration loop calls
 * runOneBoard directly and handles the run's exceptions itself. The shared boardDone flag ties the
 * passes together: true lets the conveyor bring a new board and the finished images be counted,
 * false keeps the present board in place.
 */
#include "machine/run/run_program.h"

#include <charconv>

#include "machine/data/settings.h"
#include "machine/motion/motion.h"
#include "machine/program/table_commands.h"
#include "machine/run/assembly_table.h"
#include "machine/run/step_log.h"

namespace machine {

int32_t totalBoards = 0;
int32_t boardCount = 0;
bool loadAborted = false;

RunProgram::RunProgram(MachineContext& context, RunEngine& engine, PlacementCycle& cycle,
                       RunOperator& op, RunEngineTables tables, platform::dataset::Table& place)
    : ctx_(context),
      engine_(engine),
      cycle_(cycle),
      op_(op),
      t_(tables),
      place_(place),
      wait_(context.feederNetwork(), context.ioCard(), context.clock(), loadAborted) {
  Table1.setDatabaseName("work");
  Table1.setTableName("PANEL.DBF");
  Table1.setTag(1);
  Table2.setDatabaseName("work");
  Table2.setTableName("OFFSET.DBF");
  Table2.setIndexName("KEY");
  Table2.setTag(1);
  // The lambda looks at view_ when it is called, so a view set after construction is still
  // reached. It holds this, which is why the destructor has to clear it: the engine is only
  // referenced here and may outlive the window.
  engine_.showProgress = [this](const RunResults& r) {
    if (view_.showRate) view_.showRate(r);
  };
}

RunProgram::~RunProgram() { engine_.showProgress = nullptr; }

std::string RunProgram::assembleCaption() const {
  return ppData.demoMode ? "Demonstration" : "Assembly";
}

void RunProgram::FormActivate() { ppData.fiducialOn = fiducialItem == 0; }

void RunProgram::RadioGroup2Click(int item) {
  fiducialItem = item;
  ppData.fiducialOn = item == 0;
}

void RunProgram::btn_reset_countClick() {
  boardCount = 0;
  if (view_.showBoardCount) view_.showBoardCount("0");
}

// Nothing is stopped here directly: the flag is what the loops test. With boardDone false the next
// conveyor pass neither loads a board nor resets the table.
void RunProgram::BitBtn4Click() {
  ppData.abortRun = true;
  lightsOff();
  boardDone = false;
}

void RunProgram::lightsOff() {
  ctx_.ioCard().setRedGreenLight(false);
  ctx_.ioCard().setYellowLight(false);
}

void RunProgram::build() {
  buildAssemblyTable(t_.assembly, Table1, Table2, place_);
  boardDone = true;
  reset();
}

void RunProgram::reset() {
  resetAssemblyTable(t_.assembly, glueChecked, placeChecked);
  t_.assembly.refresh();
}

void RunProgram::BitBtn2Click() { build(); }

void RunProgram::BitBtn3Click() {
  boardDone = true;
  reset();
}

void RunProgram::BitBtn1Click() {
  optimizeAssemblyTable(t_.assembly, t_.parts, t_.packages);
}

void RunProgram::mnu_showClick() {
  fillNotPlacedList(engine_.notPlacedList(), ppData.demoMode);
  op_.showNotPlacedList(engine_.notPlacedList(), false);
}

// True means the current panel already carries a transform, and callers then switch fiducial
// measuring off. An empty table counts as false, so measuring stays on.
bool RunProgram::fiducialModeManualOfCurrentPanel() {
  platform::dataset::Table& p = t_.align.Table2;
  if (!p.active()) p.open();
  return !p.isEmpty() && p.fieldByName("TRANSLATED").asBoolean();
}

// Both tables are switched to the indexes used during the run, and the previous ones are put back
// whether the run returns or throws. The caller must have the alignment tables open.
bool RunProgram::runOneBoard() {
  platform::dataset::Table& feeders = t_.feeders;
  if (!feeders.active()) feeders.open();
  if (!t_.assembly.active()) t_.assembly.open();
  const std::string feederIndex = feeders.indexName();
  const std::string assemblyIndex = t_.assembly.indexName();
  feeders.setIndexName("SKU");
  t_.assembly.setIndexName("PLACEKEY");
  auto restore = [&] {
    logStep("After Run Assembly");
    feeders.setIndexName(feederIndex);
    t_.assembly.setIndexName(assemblyIndex);
  };
  logStep("Before Run Assembly");
  try {
    lastResults_ = engine_.runAssembly(t_.assembly);
    if (view_.showRate) view_.showRate(lastResults_);
  } catch (...) {
    // A second failure while cleaning up is swallowed so that the rethrow below passes on the
    // first one. endOfRun is called only on this path; a run that returns goes through finishRun
    // instead.
    try {
      restore();
      engine_.endOfRun();
    } catch (...) {  // the run's own failure is the one to report
    }
    throw;
  }
  restore();
  return engine_.finishRun();
}

void RunProgram::startRunning() {
  running_ = true;
  if (view_.setRunning) view_.setRunning(true);
}

void RunProgram::stopRunning() {
  running_ = false;
  if (view_.setRunning) view_.setRunning(false);
}

// Aborts and motion errors are shown and become false; any other exception is passed on after the
// same closing steps. The window leaves its running state before a message box opens, since the
// box waits for the operator.
bool RunProgram::guardedBoard() {
  if (!t_.assembly.active()) t_.assembly.open();
  startRunning();
  auto closingSteps = [&] {
    t_.align.Table2.first();
    stopRunning();
  };
  // What a stopped run leaves on the nozzle is the operator's to know.
  auto tellHeldPart = [&] {
    // One with no place here to go back to has been told to be taken off by hand.
    if (engine_.partHeld() && engine_.heldPartGoesBack()) ctx_.ui().showMessage(kPartStillHeld);
  };
  bool ok = true;
  try {
    t_.align.open();
    t_.align.Table2.first();
    ppData.abortRun = false;
    logStep("Before Assembly Board");
    ok = runOneBoard();
  } catch (const abortAssemblyError& e) {
    lightsOff();
    boardDone = false;
    closingSteps();
    ctx_.ui().showMessage(e.what());
    tellHeldPart();
    return false;
  } catch (const MotionError& e) {
    lightsOff();
    boardDone = false;
    closingSteps();
    ctx_.ui().showMessage(std::string(e.what()) + "\n" + kAssemblyAborted);
    tellHeldPart();
    return false;
  } catch (...) {
    boardDone = false;
    closingSteps();
    tellHeldPart();
    throw;
  }
  closingSteps();
  return ok;
}

void RunProgram::AssembleClick() {
  // Without an assembly file the run would only drive the head to the fiducials and back (a
  // conveyor would even load a board): the operator is told what to press instead.
  if (!t_.assembly.active()) t_.assembly.open();
  if (t_.assembly.isEmpty()) {
    ctx_.ui().showMessage(kNothingToAssemble);
    return;
  }
  if (ppData.demoMode) {
    demoLoop();
    return;
  }
  bool aborted = false;
  do {
    clearStepLog();
    logStep("Start Assembly");
    int32_t total = 0;
    // Both checks are needed: "12a" parses as 12 but stops before the end, while "" and a number
    // too large for 32 bits set the error code. The text is read again on each pass, so a changed
    // total applies from the next board.
    const auto [end, ec] =
        std::from_chars(totalText.data(), totalText.data() + totalText.size(), total);
    if (ec != std::errc() || end != totalText.data() + totalText.size()) {
      // Nothing has moved yet: the box's text is no number.
      ctx_.ui().showMessage("'" + totalText + "' is not a valid integer value");
      return;
    }
    totalBoards = total;
    ppData.abortRun = false;
    ctx_.ioCard().setRedGreenLight(true);
    ctx_.ioCard().setYellowLight(false);
    commitTables();
    ppData.measureFiducials = !fiducialModeManualOfCurrentPanel();
    loadAborted = false;
    auto doneAssembly = [&] {
      lightsOff();
      logStep("Done Assembly");
      if (boardDone) {
        boardCount += countFinishedImages(t_.assembly);
        if (view_.showBoardCount) view_.showBoardCount(std::to_string(boardCount));
      }
    };
    try {
      // A board left unfinished skips this block and is run again with its table as it stands, so
      // parts already placed are not placed twice. For a new board the head is raised and parked
      // before the conveyor moves.
      if (boardDone && conveyorChecked) {
        ctx_.motion().moveZTo(0);
        cycle_.moveToPark();
        reset();
        ctx_.feederNetwork().conveyorGo(false);
        ctx_.clock().sleep(100);
        op_.loadBoard(wait_);
      }
      if (!loadAborted) {
        logStep("Before Assembly Thread");
        // A run that ended on an abort is not run again by itself: the operator decides.
        aborted = !guardedBoard();
        logStep("After Assembly Thread");
      }
    } catch (...) {
      try {
        doneAssembly();
      } catch (...) {  // the run's own failure is the one to report
      }
      throw;
    }
    // Counting comes before the loop test, which compares images, not boards. With a total of 6
    // and two images finished per board the count goes 2, 4, 6, and 6 > 6 ends the loop after
    // three boards; a total of 0 sets no limit.
    doneAssembly();
  } while (conveyorChecked && !ppData.abortRun && !aborted &&
           (totalBoards > boardCount || totalBoards <= 0) && !loadAborted);
  // A stopped run leaves the machine as it stopped: no put-away.
  if (putAwayNozzleAfterAssembly && !aborted) cycle_.putAwayNozzle();
  // One more conveyor start follows the last board, unless ABORT was pressed. An aborted load wait
  // alone does not set that flag, so it also comes through here.
  if (!ppData.abortRun && conveyorChecked) {
    ctx_.feederNetwork().conveyorGo(false);
    ctx_.motion().delayMs(100);
    ctx_.feederNetwork().conveyorAbort();
  }
}

// Repeats the same table without loading or counting boards until demoMode is cleared or abortRun
// is set.
void RunProgram::demoLoop() {
  ctx_.ioCard().setRedGreenLight(true);
  ctx_.ioCard().setYellowLight(false);
  commitTables();
  ppData.measureFiducials = !fiducialModeManualOfCurrentPanel();
  startRunning();
  ppData.demoMode = true;
  if (!t_.assembly.active()) t_.assembly.open();
  platform::dataset::Table& feeders = t_.feeders;
  if (!feeders.active()) feeders.open();
  const std::string feederIndex = feeders.indexName();
  t_.align.open();
  t_.align.Table2.disableControls();
  t_.align.Table2.first();
  feeders.setIndexName("SKU");
  feeders.disableControls();
  ppData.abortRun = false;
  // Runs on the normal and the failing way out, so the disabled controls and the changed feeder
  // index never outlast the loop.
  auto afterwards = [&] {
    t_.align.Table2.enableControls();
    t_.align.Table2.first();
    feeders.enableControls();
    feeders.setIndexName(feederIndex);
    stopRunning();
    lightsOff();
  };
  try {
    while (ppData.demoMode && !ppData.abortRun) {
      try {
        // Each round starts from a reset table; otherwise the rows placed in the round before
        // would leave nothing to show.
        reset();
        runOneBoard();
      } catch (const abortAssemblyError& e) {
        lightsOff();
        ctx_.ui().showMessage(e.what());
        // The exception ends here, so the flag must be set or the while loop would start the next
        // round at once.
        ppData.abortRun = true;
      } catch (const MotionError& e) {
        lightsOff();
        ctx_.ui().showMessage(std::string(e.what()) + "\n" + kAssemblyAborted);
        ppData.abortRun = true;
      }
    }
  } catch (...) {
    afterwards();
    throw;
  }
  afterwards();
}

}  // namespace machine
