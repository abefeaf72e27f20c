#include "machine/data/place_translation.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "machine/data/held_note.h"
#include "platform/dbase/batch_copy.h"
#include "platform/dbase/table.h"

namespace machine {

namespace fs = std::filesystem;
using platform::dbase::Cursor;
using platform::dbase::DbError;

namespace {

constexpr std::string_view kNote = ".translation";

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

std::string noteText(const Note& note) {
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
  // A note a kill cut short lacks its last line and is read as none.
  text += "end\n";
  return text;
}

std::optional<Note> readNote(const std::string& text) {
  std::istringstream in(text);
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
  // A dead translation's note finished here may have been this very translation.
  finishInterruptedTranslation(folder);
  if (alignmentTranslated(folder)) return;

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

  // The note is on disk whole, and held, before the place table is replaced.
  HeldNote note(folder, placeFile.filename().string(), kNote,
                noteText({after.size() / std::max<size_t>(length, 1),
                          checkSum(after.data(), after.size()), marks}));
  try {
    place->replaceAllRows(after);
  } catch (...) {
    note.remove();
    throw;
  }
  place.reset();
  try {
    postMarks(folder, marks);
  } catch (...) {
    // The place rows go back; should that fail too, the note finishes the job later.
    try {
      openExclusive(placeFile)->replaceAllRows(before);
      note.remove();
    } catch (...) {
    }
    throw;
  }
  note.remove();
}

int finishInterruptedTranslation(const fs::path& folder) {
  // A running program's translation holds its note and is its own business; a note that cannot
  // be finished now (a table another program holds) waits for the next start or translation.
  return HeldNote::finishLeft(folder, kNote, [&](const HeldNote& note) {
    const fs::path& placeFile = note.subject();
    const std::optional<Note> said = readNote(note.text());
    if (!said || !fs::exists(placeFile) || alignmentTranslated(folder)) return;
    const platform::dbase::TableImage image = platform::dbase::readTableImage(placeFile);
    std::vector<uint8_t> rows;
    for (const auto& r : image.rows) rows.insert(rows.end(), r.begin(), r.end());
    // The place rows are the translated ones: the translation got past its rename.
    if (image.rows.size() == said->rows && checkSum(rows.data(), rows.size()) == said->sum)
      postMarks(folder, said->marks);
  });
}

}  // namespace machine
