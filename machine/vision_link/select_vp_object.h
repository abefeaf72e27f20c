#pragma once
// Pointing the vision library's set-up window at a row of a fiducial table before the program
// shows it: the "work" or "system" FIDTYPES.DBF, positioned on a key.

#include <string>

namespace machine {

// The library's own fiducial table re-opened on `dbName` ("WORK", "SYSTEM"), index OBJ_REF, and
// bound to the set-up window's DataSource1, without the window's row-change handler running
// meanwhile. A non-empty objRef is looked up and appended (then posted) when missing; an empty
// one goes to the first row. The set-up window then takes the row it stands on. False when the
// library has no set-up window. Engine errors reach the caller.
bool selectVpObject(const std::string& dbName, const std::string& objRef);

}  // namespace machine
