// machine.ini is edited by hand on the machine: any bytes must give a configuration or a
// MachineIniError, and an accepted file must describe a consistent configuration.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "machine/data/machine_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    machine::MachineConfig c = machine::parseMachineIni(text);
    int fp = c.machineOptions.noFinePitch;
    if (fp != 0 && fp != 1) std::abort();
    if (c.fiducialCamera != 0 || c.componentCamera != (fp == 0 ? 1 : 0)) std::abort();
    if (c.offlineMode != (text.substr(0, 7) == "OFFLINE")) std::abort();
  } catch (const machine::MachineIniError&) {
  }
  return 0;
}
