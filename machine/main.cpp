// Harnwick, the machine program, on its own installation (--home DIR, else $HARNWICK_HOME,
// else ~/.local/share/harnwick).

#include "machine/windows/program_main.h"

int main(int argc, char** argv) {
  return machine::runMachineProgram(argc, argv);
}
