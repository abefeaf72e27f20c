#pragma once
// Hands the older program's calibration window to the program's window set: the program makes
// it at its place in the creation order, "Calibration" shows it on "Fine Pitch Calibration",
// and "Vision" > "System" binds the set-up window to its system fiducial table.

namespace older_machine {

void installCalibrationWindow();

}  // namespace older_machine
