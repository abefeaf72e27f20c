#pragma once
// The run engine: one run of the prepared assembly table on the board in the machine. It
// measures the panels' global fiducials, reads the system values, checks the reject marks, runs
// the glue pass when glue is wanted, walks the table and hands every placement still to do to
// the pick-and-place cycle, then lists what was left unplaced. It owns the board-to-machine
// point of a placement with its local fiducial correction, the fiducial measuring with its three
// error modes and the handling of a feeder error or an open door during one placement.
//
// Everything runs on the user-interface thread; the scan loops pump messages, so that "ABORT"
// (which only sets abortRun) is seen between records.

#include <array>
#include <functional>
#include <cstdint>
#include <string>

#include "machine/program/machine_context.h"
#include "machine/run/board_transform.h"
#include "machine/run/glue_dispensing.h"
#include "machine/run/not_placed_list.h"
#include "machine/run/placement_cycle.h"
#include "machine/run/run_operator.h"
#include "machine/data/run_state.h"
#include "platform/dataset/table.h"

namespace machine {

// The run window's switches (they live for the program's run; none is stored).
extern int32_t assemblyMode;  // 1 "Parallel Mode" (index PLACEKEY), 2 "Serial Mode" (NBR)
extern bool boardDone;        // the last board was finished with nothing left unplaced

inline constexpr const char* kTableNotTranslated = "Assembly Aborted\nTable not translated";
inline constexpr const char* kFiducialNotFound = "Fiducial Target not found.";
inline constexpr const char* kManualFiducialAborted =
    "Assembly aborted, at manual fiducial mark operation";
inline constexpr const char* kDoorOpenQuestion = "Door Open\nClose Door and Continue ?";
inline constexpr const char* kDoorOpenSingleQuestion = "Door Open\nClose and Continue ?";
inline constexpr const char* kDoorOpenAborted = "Door Open  Assembly Aborted";
// A part that a stopped run left on the nozzle: said at the end of that run; as the next run
// (or "Initialize Motors") puts it back the box names it and where it goes
// (heldPartPutBackText).
inline constexpr const char* kPartStillHeld =
    "A part is still held on the nozzle.\nThe next run, or \"Initialize Motors\", puts it back "
    "before anything else.";
inline constexpr const char* kFeederFailure = "Assembly Aborted\nFeeder Failure\n";
inline constexpr const char* kNoCameraOffset = "Error: No camera offset record in SYSSET.DBF";
inline constexpr const char* kNoPanelNumber =
    "Error: Can not find the panel number in PANEL.DBF  for Panel ";
inline constexpr const char* kNoRejectionDefinition = "No Rejection definition in the database";
// Asked when a board's reject marks were looked for and not one image showed its mark: Yes
// passes over every image (nothing placed on the board), No ends the run before any image is
// marked.
inline constexpr const char* kNoRejectMarkFound =
    "No board image shows its reject mark.\nAll images of this board would be passed over as "
    "rejected.\nIf the board is good, the reject mark's reference (vision row R1) or its limits "
    "do not fit it.\n\nPass over every image of this board ?";
inline constexpr const char* kNoRejectMarkAborted = "Assembly Aborted\nNo reject mark found";
inline constexpr const char* kGluePrime = "GluePrime";
inline constexpr const char* kRejectMark = "RejMark";

// The tables a run works on: components of the windows that own them.
struct RunEngineTables {
  platform::dataset::Table& assembly;  // the main window's ASSEMBLY.DBF
  platform::dataset::Table& panels;    // the main window's PANEL.DBF
  AlignmentTables& align;              // the fiducial alignment window's tables
  platform::dataset::Table& settings;  // the System Settings window's SYSSET.DBF, index ID
  platform::dataset::Table& parts;     // SKULIB.DBF, index PARTNBR
  platform::dataset::Table& packages;  // CMPLIB.DBF, index CMPTYPE
  platform::dataset::Table& glue;      // the package editor's glue.dbf, index PKG_TYPE
  platform::dataset::Table& feeders;   // the feeder set-up window's FEEDER2.DBF
};

// Parts per hour, placements handed to the cycle, elapsed seconds.
using RunResults = std::array<double, 3>;

class RunEngine {
 public:
  RunEngine(MachineContext& context, RunEngineTables tables, PlacementCycle& cycle, RunOperator& op,
            Tpp& pp = ppData, Tassembly& as = assemblyData);
  RunEngine(const RunEngine&) = delete;
  RunEngine& operator=(const RunEngine&) = delete;

  // One run on `table` (the assembly table). Raises abortAssemblyError; MotionError, DoorError
  // outside a placement and SingleStep pass on.
  RunResults runAssembly(platform::dataset::Table& table);
  // The figures of the run in progress: zeros as it starts, then after every part handed to the
  // cycle (the window would otherwise show the previous run's until this one ends).
  std::function<void(const RunResults&)> showProgress;

  // --- the passes ---
  void scanAssembly();
  bool scanRecord();
  bool PlaceIt(platform::dataset::Table& record, int32_t& placedCount);
  // One placement of the current row of the place table (PLACE.DBF) on the alignment window's
  // current panel and offset, with the same error handling as a run's; counter counts it.
  bool PlaceItSingle(platform::dataset::Table& placeTable, int32_t& counter);
  bool prepareGluePrime();
  void positionGluePrime();

  // --- placement point ---
  bool assemblyRecordToMachine(platform::dataset::Table& record);
  // The place row's point with the step of the current offset row, on the current panel
  // (its transform always computed afresh). False when the panel has no transform.
  bool placeRowToMachine(platform::dataset::Table& placeTable);
  void localFiducialCorrection(double cx, double cy);

  // --- fiducials ---
  // Measures the mark expected at machine (x, y) with vision row objRef of fidTable; a failed
  // search follows the fiducial error mode (abort, skip panel `panelKey`, or manual). False when
  // the panel was skipped.
  bool measureFiducial(double& x, double& y, const std::string& objRef,
                       platform::dataset::Table& fidTable, int32_t panelKey);
  void manualFiducial(double& x, double& y);
  // Both global fiducials of the main window's current panel row, written back.
  void measurePanelFiducials();

  // --- reject marks (before the passes) ---
  bool checkRejectMarks();

  // Vacuum off, head up, parked, fiducial camera live on "G1".
  void endOfRun();
  // endOfRun after a run that went through: a door opened on the way is asked about as in a
  // placement. Closed and confirmed, the end is made again; "No" leaves the head where it
  // stopped, sets abortRun and gives false.
  bool finishRun();

  // Whether a part is held on the nozzle (never in demonstration mode or offline).
  bool partHeld();
  // A part left on the nozzle by anything that picked it goes back where its pick recorded (the
  // trash, its tray pocket, the calibration target's holder) before anything else moves it, the
  // operator told what and where. A recorded point that is not this installation's goes to the
  // trash instead; with no usable trash the operator is told to take the part off by hand,
  // nothing moves and the result is false. Raises abortAssemblyError when it stays held after
  // the put-back. Settles a stopped stroke first (settleStoppedStroke).
  bool putBackHeldPart();
  // What a program stopped half-way through a pick or a place stroke left on record, settled
  // by what the head holds now; needs no move. A row being put down with the nozzle now empty
  // is on the board: it is marked placed and the operator is told which. A pick whose part is
  // on the nozzle and whose feeder row's count has not gone down yet is counted.
  void settleStoppedStroke();
  // Whether the part on the nozzle has a place of this installation to go back to.
  bool heldPartGoesBack();

  const NotPlacedList& notPlacedList() const { return notPlaced_; }
  NotPlacedList& notPlacedList() { return notPlaced_; }

 private:
  void stopHeadUp();
  // The door question of a run: all axes stopped and the head up first unless `single`, the
  // tower lights off; true when the operator closed the door and goes on (lights back on).
  bool doorAnswered(bool single);
  // The cycle for the record in hand with the handling of a feeder error or an open door.
  bool placeHandled(platform::dataset::Table& record, int32_t& placedCount, bool single);
  bool rowBool(const char* field);
  void presetFiducialVision();
  RunResults runningFigures() const;

  MachineContext& ctx_;
  RunEngineTables t_;
  PlacementCycle& cycle_;
  RunOperator& op_;
  Tpp& pp_;
  Tassembly& as_;
  GlueDispensing glue_;
  NotPlacedList notPlaced_;
  uint32_t runStart_ = 0;
};

}  // namespace machine
