#pragma once
// The nozzle location editor's work on NozLoc.DBF: teaching a pocket by hand (the head or the
// fiducial camera over it), moving there, copying one Z to every pocket, and testing a nozzle
// by taking it from its pocket and putting it back. Its table is the one the automatic pocket
// location and the laser calibration work on too (through its cursor).

#include <string>

#include "machine/data/run_state.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace machine {
class MachineContext;
class PickPlaceCycle;
}  // namespace machine

namespace setup {

class NozzleEditor {
 public:
  NozzleEditor(machine::MachineContext& machine, machine::PickPlaceCycle& cycle,
               machine::Tpp& pp = machine::ppData);

  // NozLoc.DBF of "system" on index ID; X_LOC, Y_LOC and Z_LOC shown and typed in the
  // program's units.
  platform::dataset::Table Table1{"frm_noz_editor", "Table1"};
  platform::dataset::DataSource DataSource1{"DataSource1"};

  bool centerOnCamera = true;  // "Center on:" "Camera" (else "Head")
  std::string testCaption = "Get Nozzle";

  void open();      // the table, once for the program's life
  void activate();  // the test button's caption from the nozzle on the head
  // Double click on a row and "Move to Nozzle": head up, then over the row's pocket (the
  // fiducial camera over it with "Camera").
  void moveToNozzle();
  void getXYCoordinate();  // "Get X,Y Coordinate"
  void getZCoordinate();   // "Get Z Coordinate"
  void copyZToAll();       // "Copy Z to All"
  void nozzleTest();       // "Get Nozzle" / "Put Nozzle NN"
  void abortTest();        // "Abort"

 private:
  machine::MachineContext& m_;
  machine::PickPlaceCycle& cycle_;
  machine::Tpp& pp_;
};

}  // namespace setup
