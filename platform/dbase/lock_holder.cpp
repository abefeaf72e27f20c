/*
 * Finds the process behind a lock by searching /proc. lockHolder takes the device and inode of the
 * open file, walks the fdinfo entries of every other process it can read, and lets lineCovers
 * match each "lock:" line against that file and byte. The first match ends the search and is named
 * from the process's comm file.
 */
#include "platform/dbase/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::dbase::detail {

namespace {

// Whether a "lock:" line of /proc/<id>/fdinfo/<fd> covers `byte` of the file (`dev`, `ino`):
// "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:10952754 1000007 1000007" (end "EOF" for open).
bool lineCovers(const std::string& line, dev_t dev, ino_t ino, off_t byte) {
  std::istringstream in(line);
  std::string label, number, kind, advisory, type, pid, file, start, end;
  if (!(in >> label >> number >> kind >> advisory >> type >> pid >> file >> start >> end))
    return false;
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
  // Device numbers are hexadecimal and the inode decimal: fe:00:10952754 is major 254, minor 0,
  // inode 10952754.
  if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) return false;
  if (inode != ino || major != ::major(dev) || minor != ::minor(dev)) return false;
  // A line in another form (a waiting lock, a kernel's own layout) says nothing of this byte.
  char* rest = nullptr;
  const long long from = std::strtoll(start.c_str(), &rest, 10);
  if (*rest != '\0') return false;
  if (end == "EOF") return from <= byte;
  const long long to = std::strtoll(end.c_str(), &rest, 10);
  return *rest == '\0' && from <= byte && to >= byte;
}

}  // namespace

std::string lockHolder(int fd, off_t byte) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string self = std::to_string(::getpid());
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string id = proc->path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id == self)
      continue;
    std::error_code fdEc;
    // Errors here go to fdEc, apart from the outer ec, so a process that has ended or denies
    // access is passed over and the search goes on with the next one.
    for (fs::directory_iterator info(proc->path() / "fdinfo", fdEc), stop; !fdEc && info != stop;
         info.increment(fdEc)) {
      std::ifstream in(info->path());
      std::string line;
      bool holds = false;
      while (!holds && std::getline(in, line))
        holds = line.rfind("lock:", 0) == 0 && lineCovers(line, st.st_dev, st.st_ino, byte);
      if (!holds) continue;
      std::string name;
      std::getline(std::ifstream(proc->path() / "comm"), name);
      // If comm gives no name, for instance because the process has just ended, the id alone is
      // reported.
      return (name.empty() ? "process " + id : name + " (process " + id + ")");
    }
  }
  return {};
}

}  // namespace platform::dbase::detail
