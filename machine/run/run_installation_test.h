#pragma once
// A fresh installation as the machine program leaves it after its first activation: the start-up
// upgrades have added the assembly table's image column, the motion table's jerk, the reject-mark vision row and the
// glue delay and tray format settings.

#include "machine/data/fresh_installation_test.h"
#include "machine/data/table_upgrades.h"

namespace machine::testing {

class RunInstallation : public FreshInstallation {
 public:
  RunInstallation() {
    addJerkField();
    addAssemblyOffsetField();
    ensureRejectMarkRow();
    ensureGlueDelayRow();
    ensureTrayFormatRow();
  }
};

}  // namespace machine::testing
