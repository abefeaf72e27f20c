#pragma once
// What a process may ask of the system about processes without side effects: whether another
// process is gone, and its own file mode mask. Files left behind by a process that was killed
// carry its id in their name; they may be removed only once that process no longer runs.

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace platform::hw {

// True only when the system says no such process exists (not for a process of another user).
inline bool processGone(pid_t pid) {
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The file mode mask, read without changing it: umask() would change it, for a moment, for
// every thread.
inline mode_t processMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    unsigned mask = 0;
    std::string_view digits(line);
    digits.remove_prefix(6);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
      digits.remove_prefix(1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), mask, 8).ec == std::errc())
      return mode_t(mask);
  }
  return 022;
}

// `marker` followed by this process's id: the part of a temporary name that tells whose it is.
std::string processMarked(std::string_view marker);

// The process id that `digits` spell as a whole, 0 when they are not a number.
pid_t processIdOf(std::string_view digits);

// The permission bits a file written to replace `target` gets: those of `target` when it
// exists, else what the process's file mode mask leaves of 0666.
mode_t replacementMode(const std::filesystem::path& target);

// Removes, with whatever they hold, the entries of `folder` that `ownerOf` names a process for
// (0: not a temporary) once that process no longer runs; links are never followed. Returns how
// many went.
int removeOwnerless(const std::filesystem::path& folder,
                    const std::function<pid_t(const std::filesystem::directory_entry&)>& ownerOf);

}  // namespace platform::hw
