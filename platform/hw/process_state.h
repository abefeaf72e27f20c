#pragma once
// What a process may ask of the system about processes without side effects: whether another
// process is gone, and its own file mode mask. Files left behind by a process that was killed
// carry its id in their name; they may be removed only once that process no longer runs.

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <fstream>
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

}  // namespace platform::hw
