/*
 * Names temporary files after the process that makes them, and later clears out those whose
 * process has gone. The id appended to a name is what a caller's ownerOf can parse back to decide
 * ownership.
 */
#include "platform/hw/process_state.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform::hw {

std::string processMarked(std::string_view marker) {
  // Built by appending: GCC 12 reports a false overlap in "literal" + std::string at -O3.
  return std::string(marker).append(std::to_string(::getpid()));
}

pid_t processIdOf(std::string_view digits) {
  long pid = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole text must be digits: "12x" stops at the x and gives 0, as does empty text.
  return (err == std::errc() && end == digits.data() + digits.size()) ? pid_t(pid) : 0;
}

mode_t replacementMode(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  // With a mask of 022 this gives 0644.
  return 0666 & ~processMask();
}

int removeOwnerless(const std::filesystem::path& folder,
                    const std::function<pid_t(const std::filesystem::directory_entry&)>& ownerOf) {
  int removed = 0;
  // With the error code, a folder that cannot be opened yields no entries and a count of 0 instead
  // of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code fileEc;
    if (entry.is_symlink(fileEc)) continue;
    const pid_t owner = ownerOf(entry);
    if (owner == 0 || !processGone(owner)) continue;
    // A folder removed with its contents counts as one.
    if (std::filesystem::remove_all(entry.path(), fileEc) > 0 && !fileEc) ++removed;
  }
  return removed;
}

}  // namespace platform::hw
