#pragma once
// The pick-and-place cycle for one placement: the part's data, the nozzle change through the
// changer, the choice of a feeder slot or tray pocket, the pick with its retries, the
// inspection and correction, the placement, and the put-back of a rejected part. It works on
// the run state `ppData` and reaches the machine and the operator only through the machine
// context. Everything runs on the user-interface thread; moves and waits block, and the loops
// that repeat an attempt pump messages between attempts so the run's ABORT gets through.
//
// The routines keep the names other units call them by. The unit is split by concern:
// pick_place.cpp (cycle, part data, nozzle change, pick, small machine routines),
// feeder_choice.cpp (slot choice, pick retries, feeder advance), placement.cpp (inspection,
// correction and placement).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "machine/data/put_back_record.h"
#include "machine/data/run_state.h"
#include "machine/data/settings.h"
#include "platform/dbase/table.h"
#include "vision/body_outline.h"

namespace machine {

class MachineContext;
class MotionLayer;
class SystemSettingsTables;

// Waits until the head stands within 0.001 in of (x, y) or timeoutMs passed; one more try with
// a stiffer integral term when it has not, the axes' own filter restored afterwards. True when
// the head got there (always offline). The wait of every caller that must stand on a point.
bool settleXY(MachineContext& machine, uint32_t timeoutMs, double x, double y);

// The tables the cycle reads and posts to; each on the index named.
struct RunTables {
  platform::dbase::Cursor* parts = nullptr;     // SKULIB.DBF, PARTNBR
  platform::dbase::Cursor* packages = nullptr;  // CMPLIB.DBF, CMPTYPE
  platform::dbase::Cursor* visions = nullptr;   // VISION.DBF, OBJ_REF
  platform::dbase::Cursor* nozzles = nullptr;   // NozLoc.DBF, ID
  platform::dbase::Cursor* feeders = nullptr;   // FEEDER2.DBF of the job, SKU or IDFEED
  platform::dbase::Cursor* retry = nullptr;     // retry.DBF, TYPE
  platform::dbase::Cursor* settings = nullptr;  // SYSSET.DBF, ID
  // The System Settings window's tables, for the vacuum pulses after a nozzle pick; none: no
  // pulses.
  SystemSettingsTables* systemSettings = nullptr;
};

// The same tables opened by their aliases, for a caller without the windows' tables.
class OwnRunTables {
 public:
  OwnRunTables();
  ~OwnRunTables();
  RunTables tables() const;

 private:
  std::unique_ptr<platform::dbase::Cursor> parts_, packages_, visions_, nozzles_, feeders_, retry_,
      settings_;
};

// Result codes of the motion steps.
inline constexpr int kPickDone = 0;
inline constexpr int kMoveFailed = -1;
inline constexpr int kZDownFailed = -2;
inline constexpr int kPocketFailed = -3;
inline constexpr int kHeadUpFailed = -4;
inline constexpr int kPartMissing = -5;
inline constexpr int kPartLost = -10;
inline constexpr int kPartRejected = -11;
inline constexpr int kPartSwitchedOff = -100;
// No place of this installation can take the part on the nozzle (put_back_record.h): nothing
// moved.
inline constexpr int kNoPutBackPlace = -12;

// The status a placement whose part could not be picked leaves in its assembly row.
inline constexpr const char* kNotPickedStatus = "Not Picked";

// Nozzle check codes of the laser (sensor status): something in the beam, nothing in it.
inline constexpr int kNozzleSeen = 1;
inline constexpr int kNozzleNotSeen = 64;

// What the operator does about a nozzle on the head that the program does not know of.
inline constexpr const char* kUnknownNozzleAdvice =
    "Take the nozzle off the head by hand, then start again.";

class PickPlaceCycle {
 public:
  PickPlaceCycle(MachineContext& machine, RunTables tables, Tpp& pp = ppData);

  // --- hooks of the run and the windows ---
  // The run's step log.
  std::function<void(const std::string&)> stepLog;
  // The main window's "Put Away Nozzle" button and the feeder and tray windows' menu items.
  std::function<void(bool enabled)> putAwayNozzleEnabled;
  bool mainWindowDestroying = false;
  // The job's board thickness (added to the placing height).
  double boardThickness = 0;
  // The laser or camera code of the last inspection, for the failure dialog.
  int inspectionStatus = 0;

  // --- the cycle ---
  // The placement in hand (the assembly or place row `record`, whose PLACED is set when the part
  // is down): 0 placed or skipped, -100 part switched off. Raises GetPartError and
  // abortAssemblyError.
  int placePart(platform::dbase::Cursor& record);

  // --- part data ---
  bool getPlceDB();
  void getPackageValues();
  void getPartValues();

  // --- nozzle change ---
  void selectNozzle();
  int getNozzle();
  int putAwayNozzle();
  int findNozzle(const std::string& number);
  int laserNozzleCheck();
  int laserNozzleCheckAt(double dz);

  // --- pick and put-back ---
  int getPart();
  // As getPart, for the calibration target: whatever stops it from here on, it goes back into
  // its holder, the point it is picked from, not into the trash like a part of a lane.
  int getCalibrationTarget();
  // Whether a part is held on the nozzle (vacuum on and, where the nozzle senses it, sensed).
  bool partHeld();
  int Pick_Part();
  int putBackPart();
  int trashPart();
  // Where the part about to be picked goes back, and what it is: into the run state and the
  // installation's record (put_back_record.h), before the pick moves anything.
  void recordPutBack(PutBackPlace place, const std::string& what, double x, double y, double z,
                     double t);
  // The part has left the nozzle where it belongs: nothing is recorded any more, so that a part
  // held later without a pick of ours is not taken for it.
  void forgetPutBack();
  // Makes the put-back of the part on the nozzle one of this installation's own points and the
  // travel (put_back_record.h): a record read back that does not fit, or names no place, goes
  // to the settings' trash instead when that is usable. False when no place here can take the
  // part: nothing may move it, and the operator takes it off by hand.
  bool fitPutBack();
  // This installation's points a part may go back to, read now.
  PutBackPlaces putBackPlaces();

  // --- feeder choice and pick retries ---
  bool findFeeder();
  int retryPick();
  int advanceFeeder();
  void markPocketEmpty();
  bool markSlotEmpty();
  // The end of a pick series that got no part: the row's status, then by the feeder kind's
  // mode GetPartError ("PAUSE"), abortAssemblyError ("ABORT") or nothing (the row is skipped).
  void pickSeriesFailed(const std::string& mode);
  // The feeder network's readiness of a slot (node and slot counted from 0).
  bool feederSlotReady(int node, int slot);

  // --- inspection, correction and placement ---
  int putPart();
  // Mode 0: the part's angle (radians) and the offset to correct (inches) by its lead rows.
  int inspectByCamera(double& angle, double& dx, double& dy);
  int inspectLeadRows(double& angle, double& dx, double& dy);
  // Mode 3: by its body outline; count -1 when the inspection failed.
  struct NonLeadedResult {
    double angle = 0, dx = 0, dy = 0;
    int count = 0;
  };
  void inspectNonLeaded(NonLeadedResult& result);
  void measureBodyOutline(NonLeadedResult& result);
  void saveNonLeadedImage();
  // Whether a one-blob outline's turn on the nozzle (radians, against the angle it was shown
  // at) is a measurement of the package in hand, its shape as the analysis found it.
  bool outlineMeasurable(double turn, const vision::BodyShape& shape) const;
  // The reference mark's offset from where calibration saw it (pixels); x -9999 when the mark
  // is not found. False when the measurement raised: no reference at all.
  bool measureFpReference(std::array<double, 2>& ref);
  int laserAlign(double& angle, double& dx, double& dy, double centre, double x, double y);
  void laserPartWidths(double& w0, double& w1);

  // --- machine routines used across the run ---
  int moveZTo(double z);
  bool delayMs(uint32_t ms);
  bool settleXY(uint32_t timeoutMs, double x, double y);
  bool waitVacuum(uint32_t ms);
  bool partOnNozzle();
  int checkPart(uint32_t watchMs, int skipResult);
  void moveToPark();
  int addCameraOffset(double& x, double& y);
  void showMoveError(int code);

  // The ID of the feeder row chosen last (0 = none).
  std::int32_t chosenFeederId() const { return chosenFeederId_; }
  // A pick chosen outside the feeder choice (a test pick): the row whose COUNT it lowers.
  void chooseFeederRow(std::int32_t id);

 private:
  MotionLayer& motion();
  bool offline() const;
  bool hasLaser() const;
  void log(const std::string& text);
  void setPutAwayEnabled(bool on);
  // Loads a nozzle's pocket and laser values into the run state; false when it has no row.
  bool loadNozzle(const std::string& number);
  // A nozzle recorded in doubt (a nozzle change stopped half-way) is confirmed by the laser, or
  // forgotten when the laser sees none.
  void confirmNozzleOnHead();
  // Up to three laser checks, stopping at a clear reading; a third try without one fails the
  // step. Without the laser there is nothing to check: 0.
  int threeTryCheck(const std::string& suffix);
  // Whether the nozzle's vacuum is sensed at all (nozzles 11 to 20 have no sensing).
  bool vacuumSensing() const;
  bool onFeederRow(std::int32_t id);
  void loadChosenSlot();
  void markChosenRow(const std::string& stat);
  // Waits, polling the vacuum sensor, until it shows `held` or `ms` have passed.
  bool waitForVacuum(bool held, uint32_t ms);
  // The operator's ABORT reaches the run state between attempts.
  bool abortRequested();
  // Over the component camera at the viewing height; false when the part fell off on the way.
  bool moveToComponentCamera();
  // Analyses the component camera's view for an inspection (analyze2 or analyze).
  int analyseComponent();
  // Correction of a camera measurement and the move to the placement point over it.
  void moveOverCameraCorrection(double angle, double dx, double dy);

  // The run state's put-back fields into the installation's record.
  void writeRecord();

  MachineContext& machine_;
  RunTables t_;
  Tpp& pp_;
  std::int32_t chosenFeederId_ = 0;
  // The assembly row in hand (placePart), for the record while its part is put down.
  bool rowKnown_ = false;
  std::string rowKey_, rowPanel_, rowImage_, rowWhat_;
  bool referenceGrabbed_ = false;
  // The pick under way is of the calibration target (getCalibrationTarget).
  bool pickingTarget_ = false;
  // Set by putPart once the part has left the nozzle over its place (the placing stroke
  // switched the vacuum off): from then on the placement counts as made, however it ends.
  bool partReleased_ = false;
};

}  // namespace machine
