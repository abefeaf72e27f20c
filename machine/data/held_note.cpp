#include "machine/data/held_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/dbase/field.h"
#include "platform/hw/process_state.h"

namespace machine {

namespace fs = std::filesystem;
using platform::dbase::DbError;

namespace {

// The whole file, for writing: a second holder is another program's (or another claim's) even
// inside this process, as the locks belong to the open file, not to the process.
bool lockWhole(int fd, bool wait) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == -1) {
    if (errno == EINTR) continue;
    return false;
  }
  return true;
}

void syncFolder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += size_t(put);
  }
  return ::fsync(fd) == 0;
}

std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buf, size_t(got));
  }
  return text;
}

// When process `pid` started, in seconds since the epoch; 0 when the system does not say.
long long processStart(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // The start time is the 22nd field; the text after the name begins with the 3rd.
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return 0;
  const unsigned long long ticks = std::strtoull(field.c_str(), nullptr, 10);
  std::ifstream system("/proc/stat");
  long long boot = 0;
  while (std::getline(system, line))
    if (line.rfind("btime ", 0) == 0) boot = std::atoll(line.c_str() + 6);
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (boot == 0 || perSecond <= 0) return 0;
  return boot + static_cast<long long>(ticks / static_cast<unsigned long long>(perSecond));
}

// A note of the unheld kind names its writer by id alone: the writer is gone when no process
// has the id, or when the process that has it started after the note was last written (the
// boot time is known to the second only, hence the margin).
bool unheldNoteLeft(pid_t writer, const struct stat& note) {
  if (platform::hw::processGone(writer)) return true;
  const long long started = processStart(writer);
  return started != 0 && started > static_cast<long long>(note.st_mtim.tv_sec) + 1;
}

}  // namespace

HeldNote::HeldNote(const fs::path& folder, const std::string& subject, std::string_view marker,
                   const std::string& text)
    : subject_(folder / subject), text_(text) {
  std::string name = (folder / ("." + subject + std::string(marker) + "~" +
                                std::to_string(::getpid()) + "~XXXXXX"))
                         .string();
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw DbError("Cannot write a note beside " + subject_.string());
  path_ = name;
  // A claim may take the note in the moment before it is held, find it empty and remove it:
  // a note no longer in the folder protects nothing, and the operation does not start.
  struct stat st {};
  const bool written = lockWhole(fd_, true) &&
                       ::fchmod(fd_, 0666 & ~platform::hw::processMask()) == 0 &&
                       writeAll(fd_, text) && ::fstat(fd_, &st) == 0;
  if (!written || st.st_nlink == 0) {
    if (!written) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    throw DbError("Cannot write " + path_.string());
  }
  syncFolder(folder);
}

HeldNote::~HeldNote() {
  release();
}

HeldNote::HeldNote(HeldNote&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      subject_(std::move(other.subject_)),
      text_(std::move(other.text_)) {}

HeldNote& HeldNote::operator=(HeldNote&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    subject_ = std::move(other.subject_);
    text_ = std::move(other.text_);
  }
  return *this;
}

void HeldNote::remove() {
  if (fd_ < 0) return;
  // Removed while still held, so no claim finds it half gone.
  ::unlink(path_.c_str());
  release();
  path_.clear();
}

void HeldNote::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int HeldNote::finishLeft(const fs::path& folder, std::string_view marker,
                         const std::function<void(const HeldNote&)>& finish) {
  int dealt = 0;
  for (HeldNote& note : claimLeft(folder, marker)) {
    try {
      finish(note);
    } catch (const std::exception&) {
      note.release();
      continue;
    }
    note.remove();
    ++dealt;
  }
  return dealt;
}

std::vector<HeldNote> HeldNote::claimLeft(const fs::path& folder, std::string_view marker) {
  std::vector<HeldNote> notes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.rfind(std::string(marker) + "~");
    if (name.empty() || name[0] != '.' || at == std::string::npos || at < 2) continue;
    // "~<id>" (a note nobody held) or "~<id>~XXXXXX" (a held one).
    const std::string_view rest = std::string_view(name).substr(at + marker.size() + 1);
    const size_t tilde = rest.find('~');
    const pid_t writer = platform::hw::processIdOf(rest.substr(0, tilde));
    if (writer == 0 || (tilde != std::string_view::npos && rest.size() - tilde != 7)) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st {};
    const bool left = lockWhole(fd, false) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      st.st_nlink > 0 &&
                      (tilde != std::string_view::npos || unheldNoteLeft(writer, st));
    if (!left) {
      ::close(fd);
      continue;
    }
    HeldNote note;
    note.fd_ = fd;
    note.path_ = entry.path();
    note.subject_ = folder / name.substr(1, at - 1);
    note.text_ = readAll(fd);
    notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace machine
