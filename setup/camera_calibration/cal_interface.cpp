/*
 * Binds the calibration procedures to the machine through a record of callable routines, and gives
 * them shared reads and writes on the system tables. Filling the record wraps the live motion
 * layer, I/O card and pick-and-place cycle in lambdas, while the camera offset, axis speeds and
 * nozzle table are copied as they stand at that moment. The target look-ups chain from feeder row
 * to part to package to nozzle number. The other helpers read or write single rows by key, either
 * on the window's shared cursors or on a short-lived cursor of their own.
 */
#include "setup/camera_calibration/cal_interface.h"

#include <cstdio>

#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "platform/dbase/engine_services.h"

namespace setup {

using platform::dbase::Cursor;
using platform::dbase::openDbaseTable;

// The record is built on the first call and lives until the program ends, so a reference to it
// stays valid across refills and its holders see the new bindings.
TCalInterFace& getCalInterFace() {
  static TCalInterFace record;
  return record;
}

void initCalInterFace(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                      std::function<void()> jogForm) {
  fillCalInterFace(getCalInterFace(), machine, cycle, std::move(jogForm));
}

// The lambdas hold references to the motion layer, the I/O card and the cycle, so all three must
// outlive every call made through the record. Fields not assigned here, such as vision and
// targetPart, keep their contents over a refill.
void fillCalInterFace(TCalInterFace& cal, machine::MachineContext& machine,
                      machine::PickPlaceCycle& cycle, std::function<void()> jogForm) {
  machine::Tsysdata camOff;
  {
    auto settings = openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
    machine::getSysdata("CAMOFF", camOff, *settings);
  }
  machine::MotionLayer& m = machine.motion();
  cal.jogForm = std::move(jogForm);
  cal.moveXY = [&m](uint32_t ms, double x, double y, double d) { return m.Move_XY(ms, x, y, d); };
  cal.moveXYZT = [&m](int flag, uint32_t ms, double x, double y, double z, double zv, double za,
                      double t, double tv, double ta,
                      double d) { return m.Move_XYZT(flag, ms, x, y, z, zv, za, t, tv, ta, d); };
  cal.moveAxis = [&m](int axis, uint32_t ms, double target, double v, double a, double d) {
    return m.Move_AXIS(axis, ms, target, v, a, d);
  };
  cal.moveZ = [&m](double z) { return m.moveZTo(z); };
  cal.readXY = [&m](std::array<double, 2>& xy) { m.readXY(xy); };
  cal.readAxis = [&m](int axis, double& pos) { m.readAxis(axis, pos); };
  cal.checkPart = [&cycle](uint32_t ms, int skip) { return cycle.checkPart(ms, skip); };
  cal.delay = [&m](uint32_t ms) { m.delayMs(ms); };
  cal.selectNozzle = [&cycle] { cycle.selectNozzle(); };
  machine::IoCard& card = machine.ioCard();
  cal.setVacuum = [&card](int on) { card.setVacuum1(on != 0); };
  cal.setBlow = [&card](int on) { card.setBlow1(on != 0); };
  cal.calZHeight = -0.61;
  cal.manualNozzle = false;
  // The two signs differ: a "CAMOFF" of (1.5, 0.5) gives camOffX -1.5 and camOffY 0.5. Don't mix
  // these with cameraToHead and headToCamera, which apply one sign to both stored values.
  cal.camOffX = -camOff.X;
  cal.camOffY = camOff.Y;
  // Axis numbers start at 1, so element 0 of both arrays is not written. These are copies: a later
  // change in the axis table shows here only after the next fill.
  for (int axis = 1; axis <= 4; ++axis) {
    cal.vel[size_t(axis)] = m.axisTable()[axis].vel;
    cal.acc[size_t(axis)] = m.axisTable()[axis].acc;
  }
  machine::TdbNozzleTable nozzles{};
  machine::loadNozzleTable(nozzles);
  cal.nozzleTable = nozzles;
}

// Each cursor stays open as long as this object and is shared by its callers, so a look-up made by
// one helper moves the row that the others see.
CalibrationTables::CalibrationTables()
    : feeders_(openDbaseTable("SYSTEM", "FEEDER2.DBF", "IDFEED", "")),
      packages_(openDbaseTable("SYSTEM", "CMPLIB.DBF", "CMPTYPE", "")),
      fidTypes_(openDbaseTable("SYSTEM", "FIDTYPES.DBF", "OBJ_REF", "")),
      parts_(openDbaseTable("SYSTEM", "SKULIB.DBF", "PARTNBR", "")),
      settings_(openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "")) {}

CalibrationTables::~CalibrationTables() = default;

// Pads to two digits: 3 gives "03" and 10 gives "10".
std::string nozzleId(int number) {
  char id[16];
  std::snprintf(id, sizeof id, "%02d", number);
  return id;
}

// The found flag is cleared first and set last, so a missing feeder or part row returns with it
// false and leaves pp.requiredNozzle as it was.
void getTargetPart(const std::string& key, TpartParm& p, CalibrationTables& t, machine::Tpp& pp) {
  p.found = false;
  p.feederKey = key;
  machine::getFeederParm(key, &t.feeders(), p.feeder);
  if (!p.feeder.found) return;
  if (!t.parts().findKey(p.feeder.SKU_NBR)) return;
  p.packageType = t.parts().getString("PKG_TYPE");
  machine::getPackageParm(p.packageType, &t.packages(), p.package);
  // The changer's rows are keyed by two-digit IDs: "3" would never find nozzle "03".
  pp.requiredNozzle = nozzleId(p.package.NOZZEL_TYP);
  p.found = true;
}

// Each look-up supplies the key of the next, and the first that fails ends the chain with its own
// message. The nozzle argument is written only on success.
bool getTargetNozzleType(std::string& nozzle, CalibrationTables& t, platform::hw::UiServices& ui) {
  Cursor& f = t.feeders();
  f.setIndex("IDFEED");
  if (!f.findKey(2.0)) {
    ui.showMessage("No data for the target in the target database (sysdbf\\Feeder2.dbf)");
    return false;
  }
  const std::string part = f.getString("SKU_NBR");
  if (!t.parts().findKey(part)) {
    ui.showMessage("No Part Number: " + part + " in Invetory Database");
    return false;
  }
  const std::string package = t.parts().getString("PKG_TYPE");
  if (!t.packages().findKey(package)) {
    ui.showMessage("No package type: " + package + "  in Component Libary ");
    return false;
  }
  machine::TdbPackageParm p;
  machine::getPackageParm(package, &t.packages(), p);
  nozzle = nozzleId(p.NOZZEL_TYP);
  return true;
}

// An unresolved target is skipped, and so is a record whose routine is not bound, since calling an
// empty std::function throws.
void selectTargetNozzle(TCalInterFace& cal) {
  if (cal.targetPart.found && cal.selectNozzle) cal.selectNozzle();
}

void loadTargetRow(int key, double& x, double& y, CalibrationTables& t) {
  x = 0;
  y = 0;
  // The cursor is shared, so the ID order is selected again before searching by row number.
  t.feeders().setIndex("IDFEED");
  if (!t.feeders().findKey(double(key))) return;
  x = t.feeders().getDouble("PP_X");
  y = t.feeders().getDouble("PP_Y");
}

namespace {

// Opens its own cursor, so the window's settings row does not move. With "CAMOFF" (1.5, 0.5), sign
// +1 turns (2, 3) into (3.5, 3.5), and sign -1 turns that back into (2, 3).
int applyCamOff(double& x, double& y, double sign, platform::hw::UiServices& ui) {
  auto settings = openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  if (!settings->findKey(std::string("CAMOFF"))) {
    ui.showMessage("Camera Offset Not Found in SYSSET.DBF of SYSTEM");
    return 1;
  }
  x += sign * settings->getDouble("X");
  y += sign * settings->getDouble("Y");
  return 0;
}

double laserHeight(Cursor& nozzles, const std::string& id) {
  return nozzles.findKey(id) ? nozzles.getDouble("LAZER_HGT") : 0.0;
}

// Updates the row in place or creates it, then lets the callback fill its columns before the
// single post. The cursor is left on the IDFEED index.
void saveTargetColumns(int id, CalibrationTables& t, const std::function<void(Cursor&)>& set) {
  Cursor& f = t.feeders();
  f.setIndex("IDFEED");
  if (f.findKey(double(id))) {
    f.edit();
  } else {
    f.append();
    // A new row needs its ID before posting, or the next save for the same target would not find
    // it and would append another.
    f.setDouble("ID", id);
  }
  set(f);
  f.post();
}

}  // namespace

int cameraToHead(double& x, double& y, platform::hw::UiServices& ui) {
  return applyCamOff(x, y, +1, ui);
}

int headToCamera(double& x, double& y, platform::hw::UiServices& ui) {
  return applyCamOff(x, y, -1, ui);
}

// Heights of -0.5 for the nozzle and -0.4 for "03" give -0.1; "03" itself gives 0.
double nozzleHeightDiff(const std::string& id) {
  auto nozzles = openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "");
  return laserHeight(*nozzles, id) - laserHeight(*nozzles, "03");
}

std::string calTargetName(int camera) {
  return camera == 0 ? "CALB" : "CALA";
}

// Stores the values with the table's own signs. The interface record keeps its earlier camOffX and
// camOffY until it is filled again.
void writeCamOff(double x, double y) {
  auto settings = openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  machine::saveXY("CAMOFF", {x, y}, *settings);
}

void saveTargetXY(int id, double x, double y, CalibrationTables& t) {
  saveTargetColumns(id, t, [&](Cursor& f) {
    f.setDouble("PP_X", x);
    f.setDouble("PP_Y", y);
  });
}

// Shares its row with saveTargetXY, so the two may be called in either order: the first appends a
// missing row and the second edits it.
void saveTargetZ(int id, double z, CalibrationTables& t) {
  saveTargetColumns(id, t, [&](Cursor& f) { f.setDouble("PP_Z", z); });
}

}  // namespace setup
