#pragma once
// The independent dBase reader and writer of the tests: the distribution's Python packages
// dbfread and dbf. Tests that need them skip when they are not installed.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace platform::dbase::testing {

// `python3` on PATH may be another interpreter without the distribution's packages.
inline const std::string kPython = "/usr/bin/python3";

inline bool pythonModulesInstalled(const std::string& modules) {
  return std::system((kPython + " -c 'import " + modules + "' >/dev/null 2>&1").c_str()) == 0;
}

// Runs `program` (Python source) with `file` as sys.argv[1]; its standard output, with a last
// line saying so when it did not end well.
inline std::string runPython(const std::string& program, const std::filesystem::path& file) {
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("dbf_check_" + std::to_string(::getpid()) + ".py");
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs(program.c_str(), f);
    std::fclose(f);
  }
  const std::string command = kPython + " '" + script.string() + "' '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 512> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    if (pclose(p) != 0) out += "\nexit status not 0";
  } else {
    out = "cannot run " + command;
  }
  std::filesystem::remove(script);
  return out;
}

}  // namespace platform::dbase::testing
