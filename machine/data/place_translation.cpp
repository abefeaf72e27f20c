#include "machine/data/place_translation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dbase/batch_copy.h"
#include "platform/dbase/table.h"
#include "platform/hw/process_state.h"

namespace machine {

namespace fs = std::filesystem;
using platform::dbase::Cursor;
using platform::dbase::DbError;

namespace {

constexpr std::string_view kNote = ".translation~";

uint64_t checkSum(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

struct Note {
  uint64_t rows = 0;
  uint64_t sum = 0;
  AlignmentMarks marks{};
};

fs::path notePath(const fs::path& placeFile) {
  return placeFile.parent_path() / ("." + placeFile.filename().string() + std::string(kNote) +
                                    std::to_string(::getpid()));
}

void syncFolder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// The note is on disk whole before the place table is replaced; a note a kill cut short lacks
// its last line and is read as none.
void writeNote(const fs::path& path, const Note& note) {
  std::string text = "rows " + std::to_string(note.rows) + " ";
  char hex[32];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, note.sum);
  text += hex;
  text += "\n";
  for (size_t i = 0; i < note.marks.size(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %.17g\n", kAlignmentMarkColumns[i], note.marks[i]);
    text += line;
  }
  text += "end\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0666 & ~platform::hw::processMask());
  if (fd < 0) throw DbError("Cannot write " + path.string());
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      throw DbError("Cannot write " + path.string());
    }
    done += size_t(put);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) {
    ::unlink(path.c_str());
    throw DbError("Cannot write " + path.string());
  }
  syncFolder(path.parent_path());
}

std::optional<Note> readNote(const fs::path& path) {
  std::ifstream in(path);
  std::string word;
  Note note;
  std::string hex;
  if (!(in >> word >> note.rows >> hex) || word != "rows") return std::nullopt;
  char* end = nullptr;
  note.sum = std::strtoull(hex.c_str(), &end, 16);
  if (hex.empty() || *end != '\0') return std::nullopt;
  for (size_t i = 0; i < note.marks.size(); ++i) {
    if (!(in >> word >> note.marks[i]) || word != kAlignmentMarkColumns[i]) return std::nullopt;
  }
  if (!(in >> word) || word != "end") return std::nullopt;
  return note;
}

std::unique_ptr<Cursor> openAlignment(const fs::path& folder) {
  auto align = std::make_unique<Cursor>(platform::dbase::TableLocation{folder.string(), "align.DBF"});
  align->open();
  return align;
}

bool alignmentTranslated(const fs::path& folder) {
  auto align = openAlignment(folder);
  return !align->eof() && align->getBool("TRANSLATED");
}

void postMarks(const fs::path& folder, const AlignmentMarks& marks) {
  auto align = openAlignment(folder);
  if (align->eof())
    align->append();
  else
    align->edit();
  for (size_t i = 0; i < marks.size(); ++i) align->setDouble(kAlignmentMarkColumns[i], marks[i]);
  align->setBool("TRANSLATED", true);
  align->post();
}

std::unique_ptr<Cursor> openExclusive(const fs::path& placeFile) {
  platform::dbase::OpenOptions o;
  o.mode = platform::dbase::OpenMode::Exclusive;
  return Cursor::openFile(placeFile, o);
}

}  // namespace

void translatePlaceFile(const fs::path& placeFile, const BoardMap& toBoard,
                        const AlignmentMarks& marks) {
  const fs::path folder = placeFile.parent_path();
  finishInterruptedTranslation(folder);

  std::vector<uint8_t> before, after;
  auto place = openExclusive(placeFile);
  const size_t length = place->recordLength();
  const size_t x = place->field("X"), y = place->field("Y");
  const size_t cx = place->field("CX1"), cy = place->field("CY1");
  const size_t fiducial = place->field("FIDUCIAL");
  for (place->first(); !place->eof(); place->next()) {
    const uint8_t* stored = place->recordBuffer();
    before.insert(before.end(), stored, stored + length);
    const bool hasFiducial =
        place->getBool(fiducial) || place->getDouble(cx) != 0 || place->getDouble(cy) != 0;
    // The engine's own field writing, on a row that is never posted.
    place->edit();
    try {
      const auto [bx, by] = toBoard(place->getDouble(x), place->getDouble(y));
      place->setDouble(x, bx);
      place->setDouble(y, by);
      if (hasFiducial) {
        const auto [fx, fy] = toBoard(place->getDouble(cx), place->getDouble(cy));
        place->setDouble(cx, fx);
        place->setDouble(cy, fy);
      }
      const uint8_t* translated = place->recordBuffer();
      after.insert(after.end(), translated, translated + length);
    } catch (...) {
      place->cancel();
      throw;
    }
    place->cancel();
  }

  const fs::path note = notePath(placeFile);
  writeNote(note, {after.size() / std::max<size_t>(length, 1), checkSum(after.data(), after.size()),
                   marks});
  try {
    place->replaceAllRows(after);
  } catch (...) {
    fs::remove(note);
    throw;
  }
  place.reset();
  try {
    postMarks(folder, marks);
  } catch (...) {
    // The place rows go back; should that fail too, the note finishes the job later.
    try {
      openExclusive(placeFile)->replaceAllRows(before);
      fs::remove(note);
    } catch (...) {
    }
    throw;
  }
  std::error_code ec;
  fs::remove(note, ec);
}

int finishInterruptedTranslation(const fs::path& folder) {
  int dealt = 0;
  std::error_code ec;
  std::vector<fs::path> notes;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.rfind(kNote);
    if (name.empty() || name[0] != '.' || at == std::string::npos || at < 2) continue;
    const std::string digits = name.substr(at + kNote.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(digits));
    // A running program's translation is its own business.
    if (pid != ::getpid() && !platform::hw::processGone(pid)) continue;
    notes.push_back(entry.path());
  }
  for (const fs::path& path : notes) {
    const std::string name = path.filename().string();
    const fs::path placeFile = folder / name.substr(1, name.rfind(kNote) - 1);
    const std::optional<Note> note = readNote(path);
    try {
      if (note && fs::exists(placeFile) && !alignmentTranslated(folder)) {
        const platform::dbase::TableImage image = platform::dbase::readTableImage(placeFile);
        std::vector<uint8_t> rows;
        for (const auto& r : image.rows) rows.insert(rows.end(), r.begin(), r.end());
        // The place rows are the translated ones: the translation got past its rename.
        if (image.rows.size() == note->rows && checkSum(rows.data(), rows.size()) == note->sum)
          postMarks(folder, note->marks);
      }
    } catch (const std::exception&) {
      // A table another program holds now: the note waits for the next start or translation.
      continue;
    }
    fs::remove(path, ec);
    ++dealt;
  }
  return dealt;
}

}  // namespace machine
