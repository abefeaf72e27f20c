// Tessarund, the older machine program: the machine program's code under the older feature
// profile, fixed here before anything reads it, on an installation of its own (--home DIR,
// else $TESSARUND_HOME, else ~/.local/share/tessarund).

#include "machine/data/program_profile.h"
#include "machine/windows/program_main.h"
#include "older_machine/windows/calibration_window_install.h"

int main(int argc, char** argv) {
  machine::fixProgramProfile(machine::ProgramProfile::forProgram(machine::Program::tessarund));
  older_machine::installCalibrationWindow();
  return machine::runMachineProgram(argc, argv);
}
