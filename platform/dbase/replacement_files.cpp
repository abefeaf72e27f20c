#include "platform/dbase/replacement_files.h"

#include <string>

#include "platform/dbase/table_swap.h"
#include "platform/hw/process_state.h"

namespace platform::dbase {

namespace {

constexpr std::string_view kMarker = ".new~";

}  // namespace

std::filesystem::path replacementPath(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  p += platform::hw::processMarked(kMarker);
  return p;
}

int removeLeftovers(const std::filesystem::path& folder) {
  // A swap a killed program left is undone or finished first: its new files are among these.
  finishSwaps(folder);
  return platform::hw::removeOwnerless(folder, [](const std::filesystem::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.rfind(kMarker);
    std::error_code ec;
    if (at == std::string::npos || at == 0 || !entry.is_regular_file(ec)) return pid_t(0);
    return platform::hw::processIdOf(std::string_view(name).substr(at + kMarker.size()));
  });
}

}  // namespace platform::dbase
