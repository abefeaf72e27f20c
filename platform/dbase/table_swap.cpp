/*
 * Carries out table swaps and recovers interrupted ones. swapFiles locks and syncs a note, renames
 * the new files and then drops the note; finishSwaps looks for notes it can lock and goes forward
 * or back by whether the first new file still exists. The order matters: the note must be on disk
 * before the first rename, and may go only after the renames are synced. noteText and readNote
 * must agree on the format, since one program may read what another wrote.
 */
#include "platform/dbase/table_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string_view>

#include "platform/dbase/field.h"
#include "platform/dbase/os_locks.h"

namespace platform::dbase {

namespace fs = std::filesystem;

namespace {

// Shared by both sides: swapFiles builds the note's name with it, and finishSwaps recognises notes
// by it and the leading dot.
constexpr std::string_view kMarker = ".swap~";

// Syncing a file does not cover its name, so creations and renames need the folder synced too.
// This is best effort: a folder that cannot be opened is passed over silently.
void syncFolder(const fs::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// File names only: a note never leads out of its folder. Names are written with their lengths,
// as they may hold blanks.
std::string noteText(const std::vector<SwapFile>& files) {
  // PARTS.T1 replacing PARTS.DBF becomes "8:PARTS.T1 9:PARTS.DBF". The closing "end" shows that
  // the note is whole.
  std::string text;
  for (const SwapFile& f : files) {
    const std::string fresh = f.fresh.filename().string(), target = f.target.filename().string();
    text += std::to_string(fresh.size()) + ":" + fresh + " " + std::to_string(target.size()) + ":" +
            target + "\n";
  }
  return text + "end\n";
}

bool readName(std::istream& in, std::string& name) {
  size_t length = 0;
  char colon = 0;
  // Reading the number skips the blank or line break before it. The length is bounded before the
  // resize, so a damaged note cannot ask for a huge buffer.
  if (!(in >> length) || !in.get(colon) || colon != ':' || length == 0 || length > 255)
    return false;
  name.resize(length);
  if (!in.read(name.data(), std::streamsize(length))) return false;
  // A name starting with a slash would replace the folder altogether when joined to it as a path.
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

// The pairs of a whole note; none for one a kill cut short (written before any rename).
std::vector<SwapFile> readNote(const std::string& text) {
  std::istringstream in(text);
  std::vector<SwapFile> files;
  for (;;) {
    // Skips blanks and line breaks and fails at the end of the text, so a note that stops before
    // "end" gives no files.
    std::istream::sentry skip(in);
    if (!skip) return {};
    // An entry starts with the digits of a length, so an "e" here can only begin the closing word.
    if (in.peek() == 'e') {
      std::string word;
      in >> word;
      return word == "end" ? files : std::vector<SwapFile>{};
    }
    std::string fresh, target;
    if (!readName(in, fresh) || !readName(in, target)) return {};
    files.push_back({fresh, target});
  }
}

std::string readAll(int fd) {
  std::string text;
  char buf[512];
  off_t at = 0;
  for (;;) {
    // A read error ends the loop just as the end of the file does; the text is then short and
    // readNote turns it down.
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, size_t(n));
    at += n;
  }
  return text;
}

}  // namespace

void swapFiles(const fs::path& folder, const std::string& subject,
               const std::vector<SwapFile>& files) {
  std::string name = (folder / ("." + subject)).string() + std::string(kMarker) +
                     std::to_string(::getpid()) + "~XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    for (const SwapFile& f : files) ::unlink(f.fresh.c_str());
    throw DbError("Cannot write the note of a table swap beside " + subject);
  }
  const std::string text = noteText(files);
  // A failed lock is treated like a failed write: the loop is skipped and the cleanup below runs.
  bool written = detail::osLock(fd, F_WRLCK, 0, false);
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += size_t(n);
  }
  if (!written || ::fsync(fd) != 0) {
    ::unlink(name.c_str());
    ::close(fd);
    for (const SwapFile& f : files) ::unlink(f.fresh.c_str());
    throw DbError("Cannot write the note of a table swap beside " + subject);
  }
  syncFolder(folder);
  // The table must come first in the list, because finishSwaps judges the whole swap by the first
  // file.
  for (const SwapFile& f : files) {
    if (::rename(f.fresh.c_str(), f.target.c_str()) != 0) {
      const std::string why = detail::errnoText();
      ::close(fd);  // the note stays, let go, for the next finishSwaps
      throw DbError("Cannot replace " + f.target.string() + ": " + why);
    }
  }
  syncFolder(folder);
  ::unlink(name.c_str());
  ::close(fd);
}

int finishSwaps(const fs::path& folder) {
  int done = 0;
  std::error_code ec;
  std::vector<fs::path> notes;
  // Notes are gathered before any is handled, as the work below renames and deletes entries in the
  // same folder.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.' && name.find(kMarker) != std::string::npos)
      notes.push_back(it->path());
  }
  for (const fs::path& note : notes) {
    // A write lock needs a descriptor open for writing, though only reading follows. A symbolic
    // link fails to open and is skipped.
    const int fd = ::open(note.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // Held: its program is still at it.
    if (!detail::osLock(fd, F_WRLCK, 0, false)) {
      ::close(fd);
      continue;
    }
    const std::vector<SwapFile> files = readNote(readAll(fd));
    std::error_code exists;
    // If the new table's name is gone, its rename happened, and a new index still waiting is moved
    // into place. If it is still there, both new files are deleted and the old pair stays. A note
    // cut short names no files, so just the note is removed, and it still counts in the result.
    const bool tableReplaced = !files.empty() && !fs::exists(folder / files.front().fresh, exists);
    for (const SwapFile& f : files) {
      const fs::path fresh = folder / f.fresh;
      if (!fs::exists(fresh, exists)) continue;
      if (tableReplaced) {
        ::rename(fresh.c_str(), (folder / f.target).c_str());
      } else {
        ::unlink(fresh.c_str());
      }
    }
    syncFolder(folder);
    ::unlink(note.c_str());
    ::close(fd);
    ++done;
  }
  return done;
}

}  // namespace platform::dbase
