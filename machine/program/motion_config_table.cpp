/*
 * Reads the axis rows through the window's own table component, so the caller gets what that
 * component holds.
 */
#include "machine/program/motion_config_table.h"

namespace machine {

std::optional<AxisTable> MotionConfigTable::readAxisTable() {
  if (!Table1.active()) return std::nullopt;
  Table1.disableControls();
  try {
    Table1.first();
    AxisTable axes = machine::readAxisTable(Table1.cursor());
    Table1.first();
    Table1.enableControls();
    return axes;
  } catch (...) {
    // The views must be switched on again when reading throws too, or they would stay frozen.
    Table1.enableControls();
    throw;
  }
}

}  // namespace machine
