#pragma once
// The calibration interface record: every move, position read, vacuum check, delay, nozzle
// change and output the calibration procedures make goes through its routines, so that the
// procedures know the machine only through this record. The machine program refills it at
// every activation of its main window and before the calibration window opens.
//
// Also the routines the calibration procedures share on the calibration tables of the
// "system" folder (target rows of FEEDER2.DBF, the target's part and package, "CAMOFF").

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "machine/data/run_state.h"
#include "machine/data/settings.h"
#include "platform/dbase/table.h"

namespace machine {
class MachineContext;
class PickPlaceCycle;
}  // namespace machine

namespace setup {

// A calibration target resolved from a row of the system feeder table.
struct TpartParm {
  std::string feederKey;
  std::string packageType;
  machine::TdbPackageParm package;
  machine::TdbFeederParm feeder;
  bool found = false;
};

struct TCalInterFace {
  std::function<void()> jogForm;  // shows the jog window
  std::function<int(uint32_t timeoutMs, double x, double y, double divisor)> moveXY;
  std::function<int(int xyFlag, uint32_t timeoutMs, double x, double y, double z, double zVel,
                    double zAcc, double t, double tVel, double tAcc, double divisor)>
      moveXYZT;
  // Non-zero: the move failed.
  std::function<int(int axis, uint32_t timeoutMs, double target, double velocity,
                    double acceleration, double divisor)>
      moveAxis;
  std::function<int(double z)> moveZ;
  std::function<void(std::array<double, 2>& xy)> readXY;
  std::function<void(int axis, double& pos)> readAxis;
  // 0: a part is held.
  std::function<int(uint32_t watchMs, int skipResult)> checkPart;
  std::function<void(uint32_t ms)> delay;
  std::function<void()> selectNozzle;
  std::function<void(int on)> setVacuum;
  std::function<void(int on)> setBlow;
  double calZHeight = -0.61;
  bool manualNozzle = false;
  double camOffX = 0;  // minus X of "CAMOFF"
  double camOffY = 0;  // plus Y of "CAMOFF"
  machine::TdbNozzleTable nozzleTable{};
  machine::Tvision vision;
  TpartParm targetPart;
  // The axis table's velocities and accelerations by axis number (1 X .. 4 T).
  std::array<double, 5> vel{};
  std::array<double, 5> acc{};
};

TCalInterFace& getCalInterFace();

// Fills the record from the machine: moves and reads through its motion layer, outputs through
// its I/O card, vacuum checks and nozzle changes through `cycle` (which must outlive the
// record's use), "CAMOFF" and the nozzle table from the "system" tables.
void initCalInterFace(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                      std::function<void()> jogForm = {});
// The same for a record of the caller's own: a window that calls the program's routines itself
// binds them into a private record once, so the procedures written against the record serve it
// unchanged.
void fillCalInterFace(TCalInterFace& cal, machine::MachineContext& machine,
                      machine::PickPlaceCycle& cycle, std::function<void()> jogForm = {});

// The calibration window's tables, all of the "system" folder.
class CalibrationTables {
 public:
  CalibrationTables();
  ~CalibrationTables();
  platform::dbase::Cursor& feeders() { return *feeders_; }    // FEEDER2.DBF, IDFEED
  platform::dbase::Cursor& packages() { return *packages_; }  // CMPLIB.DBF, CMPTYPE
  platform::dbase::Cursor& fidTypes() { return *fidTypes_; }  // FIDTYPES.DBF, OBJ_REF
  platform::dbase::Cursor& parts() { return *parts_; }        // SKULIB.DBF, PARTNBR
  platform::dbase::Cursor& settings() { return *settings_; }  // SYSSET.DBF, ID

 private:
  std::unique_ptr<platform::dbase::Cursor> feeders_, packages_, fidTypes_, parts_, settings_;
};

// Row `key` of the feeder table, its part and package; the run state's required nozzle := the
// package's nozzle as a NozLoc.DBF ID (two digits).
void getTargetPart(const std::string& key, TpartParm& p, CalibrationTables& t,
                   machine::Tpp& pp = machine::ppData);
// The nozzle the target of feeder row 2 needs, as a NozLoc.DBF ID; false (the operator told
// which look-up failed) when the row, its part or its package is missing.
bool getTargetNozzleType(std::string& nozzle, CalibrationTables& t, platform::hw::UiServices& ui);
// The record's selectNozzle when its target was found.
void selectTargetNozzle(TCalInterFace& cal);
// PP_X, PP_Y of feeder row `key` (0, 0 when missing).
void loadTargetRow(int key, double& x, double& y, CalibrationTables& t);
// Adds (cameraToHead) or subtracts (headToCamera) "CAMOFF"; a missing key is told to the
// operator, leaves the values and gives 1.
int cameraToHead(double& x, double& y, platform::hw::UiServices& ui);
int headToCamera(double& x, double& y, platform::hw::UiServices& ui);
// Laser height of nozzle `id` minus that of nozzle "03" (a missing row counts 0).
double nozzleHeightDiff(const std::string& id);
// "CALB" for the fiducial camera (0), "CALA" otherwise.
std::string calTargetName(int camera);
// A nozzle number as its NozLoc.DBF ID.
std::string nozzleId(int number);
// X, Y of "CAMOFF" (appended when missing), posted.
void writeCamOff(double x, double y);
// PP_X, PP_Y (or PP_Z) of feeder row 2 (pick) or 3 (place), appended when missing.
void saveTargetXY(int id, double x, double y, CalibrationTables& t);
void saveTargetZ(int id, double z, CalibrationTables& t);

}  // namespace setup
