#include "platform/dbase/replacement_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "platform/hw/process_state.h"

namespace platform::dbase {

namespace {

constexpr std::string_view kMarker = ".new~";

}  // namespace

std::filesystem::path replacementPath(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  p += std::string(kMarker) + std::to_string(::getpid());
  return p;
}

int removeLeftovers(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.rfind(kMarker);
    if (at == std::string::npos || at == 0) continue;
    const std::string_view digits = std::string_view(name).substr(at + kMarker.size());
    long pid = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (err != std::errc() || end != digits.data() + digits.size()) continue;
    std::error_code fileEc;
    if (!entry.is_regular_file(fileEc) || entry.is_symlink(fileEc)) continue;
    if (platform::hw::processGone(pid_t(pid)) && std::filesystem::remove(entry.path(), fileEc))
      ++removed;
  }
  return removed;
}

mode_t replacementMode(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  return 0666 & ~platform::hw::processMask();
}

}  // namespace platform::dbase
