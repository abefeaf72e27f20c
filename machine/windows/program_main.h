#pragma once
// The body of a machine program's `main`, shared by both programs: chooses the installation
// (--home DIR, else the program's variable, else its per-user folder), creates a complete one
// when the folder has none (started in "SYSTEM" mode on the simulated machine), refuses the
// other program's installation, and runs the program on it. The caller fixes the program
// profile first.

#include <string>
#include <vector>

#include "machine/data/installation.h"

namespace machine {

int runMachineProgram(int argc, char** argv);

// The installation `main` runs on, from its arguments: chosen as above, created complete when
// the folder has none, the other program's refused (an exception with the message), and the
// database aliases pointed into it.
Installation openProgramInstallation(const std::vector<std::string>& args);

}  // namespace machine
