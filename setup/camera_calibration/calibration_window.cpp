/*
 * Runs the data side of the calibration window: four table views for display, and a separate set
 * of cursors with the camera and laser procedures working on them. The cursors and both procedure
 * objects are created together and dropped together, and the accessors open them on demand, so a
 * command also works before the window's first activation. The activation, deactivation and close
 * handlers pass keepOpen_ between them to decide whether set-up and closing are skipped. The
 * procedures receive the shared interface record, which must be filled before they move the
 * machine.
 */
#include "setup/camera_calibration/calibration_window.h"

#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/run/vision_link.h"
#include "machine/vision_link/select_vp_object.h"
#include "vision/vision.h"

namespace setup {

namespace {

void setUp(platform::dataset::Table& t, const char* table, const char* index) {
  t.setDatabaseName("system");
  t.setTableName(table);
  t.setIndexName(index);
}

}  // namespace

// Table7 is a second view of the feeder file, filtered to row 4, so it stays there while Table1
// moves between targets. Table2 is a detail of Table1, linked from SKU_NBR to PKG_TYPE. Nothing is
// opened yet.
CalibrationWindowData::CalibrationWindowData(machine::MachineContext& machine,
                                             machine::PickPlaceCycle& cycle, machine::Tpp& pp)
    : m_(machine),
      cycle_(cycle),
      pp_(pp),
      dots_(getCalInterFace(), machine.ui(), machine.installation().home()) {
  setUp(Table1, "FEEDER2.DBF", "IDFEED");
  setUp(Table2, "CMPLIB.DBF", "CMPTYPE");
  setUp(Table6, "Sysset.dbf", "ID");
  setUp(Table7, "FEEDER2.DBF", "IDFEED");
  Table7.setFilter("ID = '4'");
  Table7.setFiltered(true);
  DataSource1.setTable(&Table1);
  DataSource2.setTable(&Table2);
  DataSource3.setTable(&Table6);
  DataSource4.setTable(&Table7);
  Table2.setMasterSource(&DataSource1);
  Table2.setMasterFields("SKU_NBR");
  Table2.setDetailFields("PKG_TYPE");
}

CalibrationWindowData::~CalibrationWindowData() = default;

// Table1 is opened and placed on row 2 before its detail Table2. The cursors in tables_ must exist
// before the procedures and the laser object, which are both constructed with them.
void CalibrationWindowData::openTables() {
  Table1.open();
  Table1.findKey(2.0);
  Table2.open();
  Table6.open();
  Table7.open();
  tables_ = std::make_unique<CalibrationTables>();
  procedures_ =
      std::make_unique<CameraCalibrationProcedures>(getCalInterFace(), *tables_, m_.ui(), pp_);
  procedures_->recordPutBack = [this](machine::PutBackPlace place, const std::string& what,
                                      double x, double y, double z,
                                      double t) { cycle_.recordPutBack(place, what, x, y, z, t); };
  laser_ = std::make_unique<CalibrationByLaser>(m_, cycle_, getCalInterFace(), *tables_, pp_);
  // The wrapper tests the window's purgeVacuum at call time, so a handler assigned after the
  // tables were opened is still used, and an unset one does nothing.
  laser_->purgeVacuum = [this] {
    if (purgeVacuum) purgeVacuum();
  };
}

// The laser and procedure objects were given the cursors in tables_, so they go first. The views
// close in the reverse of their opening order.
void CalibrationWindowData::closeTables() {
  laser_.reset();
  procedures_.reset();
  tables_.reset();
  for (platform::dataset::Table* t : {&Table7, &Table6, &Table2, &Table1}) t->close();
}

// With keepOpen_ set, the selected vision object, the camera and the video mode are left alone.
// The flag serves for one activation only, while the row for page 2 or 3 is looked up every time.
void CalibrationWindowData::activate(int pageTag) {
  if (!keepOpen_) {
    if (!tablesOpen()) openTables();
    machine::selectVpObject("SYSTEM", "CALB");
    procedures_->presetRow("CALB");
    chooseCamera(selectCamera);
    getCalInterFace().vision.videoMode = 0;
  }
  keepOpen_ = false;
  if (pageTag == 2) Table1.findKey(2.0);
  if (pageTag == 3) Table6.findKey(std::string("SYSFIDUCIAL"));
}

// The sense is inverted: deactivate(false) sets keepOpen_, so the next activate skips its set-up.
void CalibrationWindowData::deactivate(bool stillActive) {
  keepOpen_ = !stillActive;
}

// Hands vision back to object "G1" of "WORK" with the fiducial camera live. If keepOpen_ is set
// the tables survive this close, and clearing it afterwards makes the next activation run its full
// set-up on the tables already open.
void CalibrationWindowData::close() {
  if (getCalInterFace().manualNozzle)
    m_.ui().showMessage("Don't forget to manually remove nozzles");
  machine::selectVpObject("WORK", "G1");
  vision::LiveVideo(machine::kFiducialCamera);
  if (!keepOpen_) closeTables();
  keepOpen_ = false;
}

// Any edit in progress is settled before findKey moves the row. Table7 is a separate view of the
// same file, so it is refreshed to show a row appended through Table1.
void CalibrationWindowData::ensureTargetRow(int id) {
  if (!Table1.active()) Table1.open();
  Table1.checkBrowseMode();
  if (Table1.findKey(double(id))) return;
  Table1.append();
  Table1.fieldByName("ID").setAsFloat(id);
  Table1.post();
  if (Table7.active()) Table7.refresh();
}

void CalibrationWindowData::pageChanged(int tag) {
  if (!tablesOpen()) return;
  if (tag == 2) chooseCalibration(0);
  if (tag == 3) Table6.findKey(std::string("SYSFIDUCIAL"));
  if (tag == 5) ensureTargetRow(4);
}

// Item 0 selects row 2 with "CALB" and item 1 selects row 3 with "CALA", both for the fiducial
// camera. Another item is ignored, and a valid one is remembered even while the tables are closed.
void CalibrationWindowData::chooseCalibration(int item) {
  if (item != 0 && item != 1) return;
  calibrationChoice = item;
  if (!tablesOpen()) return;
  Table1.checkBrowseMode();
  Table1.findKey(item == 0 ? 2.0 : 3.0);
  machine::presetVision(machine::kFiducialCamera, item == 0 ? "CALB" : "CALA",
                        &tables_->fidTypes());
}

// Item 0 means the fiducial camera and every other value the component camera. The choice is kept
// so that activate can restore it.
void CalibrationWindowData::chooseCamera(int item) {
  selectCamera = item;
  vision::LiveVideo(item == 0 ? machine::kFiducialCamera : machine::kComponentCamera);
}

void CalibrationWindowData::showSetup(const std::string& row, int camera) {
  machine::selectVpObject("SYSTEM", row);
  procedures().presetRow(row);
  vision::LiveVideo(camera);
  getCalInterFace().vision.videoMode = 0;
  machine::showSetupWindow("Vision Processor  " + row, 1, true, true, true);
}

void CalibrationWindowData::visionProcessor() {
  showSetup(calTargetName(selectCamera), selectCamera);
}

void CalibrationWindowData::gridVisionProcessor() {
  showSetup("CALGRID", machine::kComponentCamera);
}

// The reference is good only until closeTables, so fetch it again for each command instead of
// storing it.
CameraCalibrationProcedures& CalibrationWindowData::procedures() {
  if (!tablesOpen()) openTables();
  return *procedures_;
}

CalibrationByLaser& CalibrationWindowData::laser() {
  if (!tablesOpen()) openTables();
  return *laser_;
}

// dots_ is built with the window, before any table is open, so it is handed the procedures or
// tables at each call.
void CalibrationWindowData::calibrateFiducial() {
  dots_.calibrateFiducialClick(procedures());
}

void CalibrationWindowData::saveResults() {
  dots_.saveResultsClick(tables());
}

void CalibrationWindowData::calibrateComponent() {
  dots_.calibrateComponentClick(tables());
}

CalibrationTables& CalibrationWindowData::tables() {
  if (!tablesOpen()) openTables();
  return *tables_;
}

void CalibrationWindowData::refreshViews() {
  for (platform::dataset::Table* t : {&Table1, &Table2, &Table6, &Table7}) {
    if (t->active()) t->refresh();
  }
}

// Borrows the run state's required nozzle, setting it to "10" for the measurement, and puts the
// old value back on every way out. Tables opened only for this call are closed again.
void CalibrationWindowData::findNozzleCentreOfRotation() {
  const std::string required = pp_.requiredNozzle;
  const bool wasOpen = tablesOpen();
  pp_.requiredNozzle = "10";
  auto afterwards = [&] {
    cycle_.moveZTo(0);
    cycle_.putAwayNozzle();
    // The nozzle is left at the changer's depth: up again before the head travels to park.
    cycle_.moveZTo(0);
    cycle_.moveToPark();
  };
  // Views that were already open are reread, because the procedures work through other cursors
  // than the views do.
  auto restore = [&] {
    pp_.requiredNozzle = required;
    if (wasOpen) {
      refreshViews();
    } else {
      closeTables();
    }
  };
  try {
    cycle_.moveZTo(0);
    cycle_.selectNozzle();
    procedures().findCentreOfRotationClick();
  } catch (...) {
    // The head is made safe whatever the calibration step did; a failure on the way must not
    // hide the one that is going to the operator.
    try {
      afterwards();
    } catch (...) {
    }
    restore();
    // The inner handler has finished by now, so this rethrows the calibration failure and not one
    // from the clean-up.
    throw;
  }
  // After a good measurement a failure in the clean-up is the only error, so it is passed on once
  // the state is restored.
  try {
    afterwards();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace setup
