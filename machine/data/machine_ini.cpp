#include "machine/data/machine_ini.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace machine {
namespace {

// One line as the original read it into a 20-character string: the rest of the line is skipped.
constexpr size_t kLineLimit = 20;

// Splits off the next line (LF or CR LF ends it); false when the text is used up.
bool nextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  size_t end = text.find('\n');
  line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = line.substr(0, kLineLimit);
  return true;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

MachineConfig parseMachineIni(std::string_view text) {
  MachineConfig config;
  std::string_view line;
  if (!nextLine(text, line) || (line != "SYSTEM" && line != "OFFLINE")) {
    throw MachineIniError(MachineIniError::Kind::BadMode, kMachineIniFormat);
  }
  config.offlineMode = line == "OFFLINE";

  auto badOptions = [](std::string_view why) {
    return MachineIniError(MachineIniError::Kind::BadOptions,
                           std::string(kMachineIniFormat) + "\nLine 2 " + std::string(why));
  };
  if (!nextLine(text, line)) throw badOptions("(the installed options) is missing");
  // Surrounding blanks are tolerated; anything else must be one decimal number.
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  std::int32_t n = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
  if (line.empty() || ec != std::errc{} || end != line.data() + line.size()) {
    throw badOptions("(the installed options) is not a whole number");
  }

  auto bit = [n](int i) { return (std::uint32_t(n) >> i) & 1u; };
  if (bit(0)) config.machineOptions.hasLaser = true;
  if (bit(2)) config.machineOptions.noFinePitch = 0;
  if (bit(4)) config.machineOptions.hasGlue = true;
  if (bit(6)) config.machineOptions.hasConveyor = true;
  config.fiducialCamera = 0;
  config.componentCamera = config.machineOptions.noFinePitch == 0 ? 1 : 0;
  return config;
}

MachineConfig readMachineIni(const std::filesystem::path& file) {
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  if (!in.is_open()) throw MachineIniError(MachineIniError::Kind::Missing, kMachineIniMissing);
  // Two short lines are all it holds; the bound keeps a wrong file from filling memory.
  std::string text(size_t(1) << 20, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  return parseMachineIni(text);
}

}  // namespace machine
