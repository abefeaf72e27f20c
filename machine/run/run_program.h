#pragma once
// The run window's logic (TForm16, "Run Program"): building, resetting and sorting the assembly
// table, and the board loop that calls the run engine once per board, by hand or with the
// conveyor loading board after board, or the demonstration loop. It catches what ends a run and
// tells the operator. The window only shows its controls and routes their events here.

#include <functional>
#include <string>

#include "machine/program/machine_context.h"
#include "machine/run/board_transform.h"
#include "machine/run/load_board_wait.h"
#include "machine/run/run_engine.h"
#include "platform/dataset/table.h"

namespace machine {

// Board counting of the conveyor loop.
extern int32_t totalBoards;  // "Total Board:"; 0 or less = no limit
extern int32_t boardCount;   // finished board images counted so far
extern bool loadAborted;     // the load-board wait was aborted

inline constexpr const char* kRunProgramCaption = "Run Program";
inline constexpr const char* kAssemblyAborted = "Assembly Aborted";
// "Assembly" with no assembly file built: nothing is run.
inline constexpr const char* kNothingToAssemble =
    "Nothing to place: the assembly file is empty.\nBuild it with \"Build New Assembly File\" "
    "first.";
inline constexpr int kRunWindowHeightConveyor = 437;
inline constexpr int kRunWindowHeight = 367;

class RunProgram {
 public:
  static constexpr const char* kOwner = "Form16";

  // What the board loop shows while it runs.
  struct View {
    std::function<void(bool running)> setRunning;  // "ABORT" on, the button panel off (or back)
    std::function<void(const std::string&)> showBoardCount;
    // during a run and after every board run
    std::function<void(const RunResults&)> showRate;
  };

  RunProgram(MachineContext& context, RunEngine& engine, PlacementCycle& cycle, RunOperator& op,
             RunEngineTables tables, platform::dataset::Table& place);
  RunProgram(const RunProgram&) = delete;
  RunProgram& operator=(const RunProgram&) = delete;
  ~RunProgram();

  platform::dataset::Table Table1{kOwner, "Table1"};  // PANEL.DBF
  platform::dataset::Table Table2{kOwner, "Table2"};  // OFFSET.DBF, index KEY

  void setView(View v) { view_ = std::move(v); }

  // --- the window's controls ---
  void BitBtn1Click();  // "Optimize"
  void BitBtn2Click();  // "Build New Assembly File"
  void BitBtn3Click();  // "Reset Existing Assembly File"
  void BitBtn4Click();  // "ABORT"
  void AssembleClick();
  void btn_reset_countClick();
  void RadioGroup2Click(int item);  // "Fiducial": 0 "On", 1 "Off"
  // "Total Board:" takes only the digits.
  static bool acceptTotalKey(char key) { return key >= '0' && key <= '9'; }
  // "Show Not Placed Parts": the list, shown without waiting.
  void mnu_showClick();
  // The window's activation: the "Fiducial" switch and the caption of "Assemble".
  void FormActivate();
  std::string assembleCaption() const;

  // The "&Options" menu checks and the conveyor box.
  bool glueChecked = true;
  bool placeChecked = true;
  bool putAwayNozzleAfterAssembly = false;
  bool conveyorChecked = false;
  int fiducialItem = 0;  // "On"
  std::string totalText = "0";

  // --- the steps, also for the tests ---
  void build();
  void reset();
  // One board; false when a door at its end was answered "No" (the board itself is done).
  bool runOneBoard();
  // The guarded board; false when a run-ending exception was caught (and shown), or the run
  // was stopped at its end.
  bool guardedBoard();
  void demoLoop();
  bool running() const { return running_; }
  // The figures of the last board run: parts per hour, placements, seconds.
  const RunResults& lastResults() const { return lastResults_; }
  LoadBoardWait& loadBoardWait() { return wait_; }

 private:
  void lightsOff();
  void startRunning();
  void stopRunning();
  bool fiducialModeManualOfCurrentPanel();

  MachineContext& ctx_;
  RunEngine& engine_;
  PlacementCycle& cycle_;
  RunOperator& op_;
  RunEngineTables t_;
  platform::dataset::Table& place_;
  LoadBoardWait wait_;
  View view_;
  bool running_ = false;
  RunResults lastResults_{0, 0, 0};
};

}  // namespace machine
