#pragma once
// The table component of the motion configuration window `Tfrm_motion_config`: MOTION.DBF, one
// row per axis (X, Y, Z, T). It exists from start-up, before its window does, because the first
// activation opens it after the start-up upgrades have completed the table.

#include <optional>

#include "machine/motion/axis_table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace machine {

inline constexpr const char* kMotionConfigWindowName = "frm_motion_config";

class MotionConfigTable {
 public:
  MotionConfigTable() {
    Table1.setDatabaseName("system");
    Table1.setTableName("Motion.DBF");
    Table1.setTag(0);
    DataSource1.setTable(&Table1);
  }
  platform::dataset::Table Table1{kMotionConfigWindowName, "Table1"};
  platform::dataset::DataSource DataSource1{"DataSource1"};

  // The axis table as this component holds it, for the motion layer's loadAxisTable: the views
  // stay quiet while the rows are walked, a changed row not yet posted is posted by the move to
  // the first row, and the component ends on its first row. Nothing while it is closed.
  std::optional<AxisTable> readAxisTable();
};

}  // namespace machine
