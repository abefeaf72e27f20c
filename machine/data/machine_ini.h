#pragma once
// The machine configuration file `machine.ini`: line 1 the mode ("SYSTEM" or "OFFLINE"), line 2
// a whole number whose bits 0, 2, 4 and 6 declare the laser, the fine-pitch camera, the glue
// dispenser and the conveyor. The program only reads it.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace machine {

struct TmachineOptions {
  bool hasConveyor = false;
  std::int32_t noFinePitch = 1;  // 1 = no component camera, 0 = installed
  bool hasGlue = false;
  bool hasLaser = false;
};

struct MachineConfig {
  bool offlineMode = false;
  TmachineOptions machineOptions;
  std::int16_t fiducialCamera = 0;
  std::int16_t componentCamera = 0;
};

inline constexpr const char* kMachineIniMissing = "Error: Can not find Machine ID File";
inline constexpr const char* kMachineIniFormat = "Error: Machine ID File format error";

class MachineIniError : public std::runtime_error {
 public:
  enum class Kind { Missing, BadMode, BadOptions };
  MachineIniError(Kind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Interprets the file's text. Throws MachineIniError: BadMode with exactly kMachineIniFormat
// when line 1 is neither "SYSTEM" nor "OFFLINE" (its first 20 characters compared, case and
// blanks counting); BadOptions, whose text begins with kMachineIniFormat, when line 2 is missing
// or not a whole number.
MachineConfig parseMachineIni(std::string_view text);

// Reads the file; a missing or unreadable file throws MachineIniError Missing with exactly
// kMachineIniMissing.
MachineConfig readMachineIni(const std::filesystem::path& file);

}  // namespace machine
