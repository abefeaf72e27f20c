/*
 * Teaches, visits and tests the nozzle pockets through one table, whose current row is the pocket
 * each action works on. Pocket positions are stored as head coordinates; with the camera option
 * on, the camera offset is added when moving to a pocket and subtracted when teaching one. The
 * test button fetches or puts away depending on the nozzle recorded in the shared run state, so
 * that record has to match what the head really carries. The table must be open before the other
 * actions are used.
 */
#include "setup/camera_calibration/nozzle_editor.h"

#include <array>

#include "machine/data/settings.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "setup/alignment/alignment_setup.h"

namespace setup {

NozzleEditor::NozzleEditor(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
                           machine::Tpp& pp)
    : m_(machine), cycle_(cycle), pp_(pp) {
  Table1.setDatabaseName("system");
  Table1.setTableName("NozLoc.DBF");
  Table1.setIndexName("ID");
  Table1.setTag(9);
  DataSource1.setTable(&Table1);
}

void NozzleEditor::open() {
  if (Table1.active()) return;
  Table1.open();
  for (const char* f : {"X_LOC", "Y_LOC", "Z_LOC"}) installLengthTexts(Table1.fieldByName(f));
}

void NozzleEditor::activate() {
  open();
  testCaption = pp_.nozzleOnHead.empty() ? "Get Nozzle" : "Put Nozzle";
}

void NozzleEditor::moveToNozzle() {
  Table1.checkBrowseMode();
  if (Table1.isEmpty()) return;
  double x = Table1.fieldByName("X_LOC").asFloat();
  double y = Table1.fieldByName("Y_LOC").asFloat();
  machine::MotionLayer& motion = m_.motion();
  // Z goes up before the XY move, so the nozzle does not travel across the changer while lowered.
  motion.moveZTo(0);
  if (centerOnCamera) cycle_.addCameraOffset(x, y);
  motion.Move_XY(2000, x, y, 1.0);
}

void NozzleEditor::getXYCoordinate() {
  std::array<double, 2> at{};
  m_.motion().readXY(at);
  if (centerOnCamera) {
    machine::Tsysdata camOff;
    machine::readSysdata("CAMOFF", camOff);
    // Without the offset the pocket cannot be told from where the camera saw it.
    if (!camOff.found) {
      m_.ui().showMessage("Camera Offset Not Found");
      return;
    }
    // The reverse of moveToNozzle(): with an offset of 2.0 and the axis at 5.0, the pocket is
    // stored at 3.0.
    at[0] -= camOff.X;
    at[1] -= camOff.Y;
  }
  Table1.edit();
  Table1.fieldByName("X_LOC").setAsFloat(at[0]);
  Table1.fieldByName("Y_LOC").setAsFloat(at[1]);
  Table1.post();
}

void NozzleEditor::getZCoordinate() {
  double z = 0;
  m_.motion().readAxis(machine::kAxisZ, z);
  Table1.edit();
  Table1.fieldByName("Z_LOC").setAsFloat(z);
  Table1.post();
}

void NozzleEditor::copyZToAll() {
  if (m_.ui().messageBox(platform::hw::BoxKind::Confirmation,
                         "Do you want to copy the current Z location to all?", "",
                         platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes)
    return;
  Table1.checkBrowseMode();
  const double z = Table1.fieldByName("Z_LOC").asFloat();
  // The loop moves the current row, so the source Z is read beforehand and the bookmark brings the
  // operator back to the same row.
  const auto row = Table1.bookmark();
  for (Table1.first(); !Table1.eof(); Table1.next()) {
    Table1.edit();
    Table1.fieldByName("Z_LOC").setAsFloat(z);
    Table1.post();
  }
  Table1.gotoBookmark(row);
}

void NozzleEditor::nozzleTest() {
  Table1.checkBrowseMode();
  pp_.laserHeight = Table1.fieldByName("LAZER_HGT").asFloat();
  pp_.laserCentre = Table1.fieldByName("LAZER_CTR").asFloat();
  try {
    // A nozzle on the head is put away whichever row is selected; the row's pocket is loaded only
    // for a fetch.
    if (!pp_.nozzleOnHead.empty()) {
      cycle_.putAwayNozzle();
      testCaption = "Get Nozzle";
      return;
    }
    pp_.nozzleX = Table1.fieldByName("X_LOC").asFloat();
    pp_.nozzleY = Table1.fieldByName("Y_LOC").asFloat();
    pp_.nozzleZ = Table1.fieldByName("Z_LOC").asFloat();
    pp_.requiredNozzle = Table1.fieldByName("ID").asString();
    cycle_.getNozzle();
    // Recorded only after getNozzle() returns: an aborted fetch leaves the head marked empty and
    // the caption unchanged.
    pp_.nozzleOnHead = pp_.requiredNozzle;
    testCaption = "Put Nozzle " + pp_.requiredNozzle;
  } catch (const machine::abortAssemblyError& e) {
    m_.ui().showMessage(e.what());
  }
}

void NozzleEditor::abortTest() {
  m_.ui().showMessage("Please remove the nozzle manually, then OK to continue.");
  // Nothing moves here. The record is cleared on the operator's word, so the next press fetches a
  // nozzle instead of putting one away.
  pp_.nozzleOnHead.clear();
  testCaption = "Get Nozzle";
}

}  // namespace setup
