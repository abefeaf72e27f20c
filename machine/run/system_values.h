#pragma once
// The settings the run reads before its passes: board base and thickness, the laser's angle,
// the component camera's position, the trash, the glue needle's offset and heights, the travel
// height; and the glue delay and tray format read once at the first activation.

#include <cstdint>

#include "machine/data/run_state.h"
#include "platform/dbase/table.h"
#include "platform/hw/ui_services.h"

namespace machine {

// The wait after every glue dot, milliseconds (settings key "GLUEDELAY" X).
extern int32_t glueDelay;
// The tray format of the feeder system window (settings key "TRAYFORMAT" X).
extern int32_t trayFormat;

inline constexpr const char* kNoGlueDelay = "No Glue Delay record in SYSSET.DBF";
inline constexpr const char* kNoTrayFormat = "No Tray format record in SYSSET.DBF";

// The glue-dot defaults of "GLUESET": dot height X, dot time Y (ms), head speed Z / 100, glue
// board base T; without the row 0, 100, 1 and the board base the run last read.
void readGlueSet(platform::dbase::Cursor& settings, Tpp& pp, Tassembly& as);

// The trash position ("TRASHCORD" X, Y; Z 0) into `pp`.
void readTrash(platform::dbase::Cursor& settings, Tpp& pp);

// The settings rows into the run state. `settings` is the System Settings window's table (index
// ID); a missing row reads 0 except where a default is said.
void getSystemValues(platform::dbase::Cursor& settings, Tpp& pp, Tassembly& as);

// On tables of their own: "GLUEDELAY" X into glueDelay and "TRAYFORMAT" X into trayFormat; a
// missing row is reported and leaves the value.
void getGlueDelay(platform::hw::UiServices& ui);
void getTrayFormat(platform::hw::UiServices& ui);

}  // namespace machine
