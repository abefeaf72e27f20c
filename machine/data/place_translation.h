#pragma once
// The translation of a taught job into board coordinates, whole or absent whatever moment the
// program is killed at, and never applied twice.
//
// The translated place rows are written as a new PLACE.DBF that replaces the old one in one
// rename; the alignment row (its marks in board coordinates and TRANSLATED) is posted after
// that. Between the two a note beside the place table, ".PLACE.DBF.translation~<pid>~XXXXXX"
// (held by the translating program while it runs), holds what the alignment row is to get and
// a check sum of the translated rows. A program killed before the rename leaves the job
// untranslated; one killed after it leaves the note, and the next start of the machine program,
// or the next translation, finishes the alignment row from it. Only when the place rows are
// exactly the translated ones the note describes is the job marked translated; otherwise the
// note is dropped and the job stays as it is.

#include <array>
#include <filesystem>
#include <functional>
#include <utility>

namespace machine {

// The alignment row's eight coordinates in the order of its columns BA1X, BA1Y, BA2X, BA2Y,
// GF1X, GF1Y, GF2X, GF2Y.
using AlignmentMarks = std::array<double, 8>;
inline constexpr std::array<const char*, 8> kAlignmentMarkColumns = {
    "BA1X", "BA1Y", "BA2X", "BA2Y", "GF1X", "GF1Y", "GF2X", "GF2Y"};

// A machine point's board coordinates.
using BoardMap = std::function<std::pair<double, double>(double x, double y)>;

// Translates every row of `placeFile` (X, Y, and CX1, CY1 of rows with a local fiducial) by
// `toBoard` and posts `marks` with TRANSLATED into the first row of align.DBF beside it. The
// place table must be free for exclusive use (no cursor of this process open on it). Whole or
// absent: an error leaves both tables as they were and reaches the caller. A job marked
// translated (also by the note of a killed translation, finished first) is left as it is.
void translatePlaceFile(const std::filesystem::path& placeFile, const BoardMap& toBoard,
                        const AlignmentMarks& marks);

// Finishes or drops what a translation in `folder` left when its program was killed (or failed
// between the two tables in this one); returns how many notes were dealt with.
int finishInterruptedTranslation(const std::filesystem::path& folder);

}  // namespace machine
