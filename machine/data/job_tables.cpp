/*
 * Builds text keys whose plain string order sorts the assembly rows, and completes a job table at
 * start-up. Both key builders ask the lookup for the part's data and take the distance text from
 * sortKeyDistance. Tables, libraries and dialogs are reached only through the interface and
 * callbacks passed in.
 */
#include "machine/data/job_tables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace machine {

std::string sortKeyDistance(double x, double y) {
  double d = std::sqrt(x * x + y * y);
  // Three significant digits first, then fixed notation with three decimals.
  char sig[64];
  // The rounding goes through text: 12.345 becomes "1.23e+01", is read back as 12.3 and ends as
  // "012.300". A carry works too: 99.96 gives "1.00e+02" and so "100.000".
  std::snprintf(sig, sizeof sig, "%.2e", d);
  char fixed[64];
  std::snprintf(fixed, sizeof fixed, "%.3f", std::strtod(sig, nullptr));
  std::string out = fixed;
  // The zeros make text order equal numeric order below 1000: "002.000" sorts before "010.000",
  // while "2.000" would sort after "10.000".
  if (out.size() < 7) out.insert(0, 7 - out.size(), '0');
  return out;
}

std::string buildAssemblySortKey(double x, double y, std::string_view board,
                                 std::string_view partNumber, int partWidth,
                                 const SortKeyPartLookup& lookup) {
  // Stays at its defaults when the part is not found: the empty nozzle prints as two blanks, the
  // thickness as 0.000.
  SortKeyPart part;
  if (lookup) {
    if (auto found = lookup(partNumber)) part = *found;
  }
  std::string distance = sortKeyDistance(x, y);
  int width = partWidth < 0 ? 0 : partWidth;
  // The first call only measures, so format and arguments must match the second call exactly. The
  // board is passed with its length because a string_view need not end in NUL.
  int length = std::snprintf(nullptr, 0, "%2s %3.3f %.*s %.7s %.*s", part.nozzle.c_str(),
                             part.thickness, width, std::string(partNumber).c_str(),
                             distance.c_str(), int(board.size()), board.data());
  std::string key(size_t(length) + 1, '\0');
  std::snprintf(key.data(), key.size(), "%2s %3.3f %.*s %.7s %.*s", part.nozzle.c_str(),
                part.thickness, width, std::string(partNumber).c_str(), distance.c_str(),
                int(board.size()), board.data());
  key.resize(size_t(length));
  return key;
}

std::string buildAssemblySortKeyWithoutThickness(double x, double y, std::string_view board,
                                                 std::string_view partNumber, int partWidth,
                                                 const SortKeyPartLookup& lookup) {
  std::string nozzle;
  if (lookup) {
    if (auto found = lookup(partNumber)) nozzle = found->nozzle;
  }
  // Insertion at a 1-based character position, past the end appending.
  auto insertAt = [](std::string& s, std::string_view what, size_t position) {
    // The clamp is needed because insert throws for a position beyond the end.
    s.insert(std::min(position - 1, s.size()), what);
  };
  std::string key = nozzle + std::string(80, ' ');
  size_t width = partWidth < 0 ? 0 : size_t(partWidth);
  // Each insertion pushes the rest to the right, so the order must run from left to right. With
  // width 25 the part goes to index 7, the distance to 33 and the board to 41.
  insertAt(key, partNumber, 8);
  insertAt(key, sortKeyDistance(x, y), width + 9);
  insertAt(key, board, width + 17);
  key.resize(80);
  return key;
}

void checkJobRecord(JobRecordTable& table, const JobRecordActions& actions) {
  while (table.rowCount() < 2) table.appendRow();
  std::string job = table.jobOfRow(2);
  if (!job.empty()) {
    if (actions.setCaption) actions.setCaption(job);
  } else if (actions.askYesNo && actions.askYesNo(kNoJobNameQuestion)) {
    if (actions.saveJobAs) actions.saveJobAs();
  }
  // Reading row 2 may have moved the table, so it is put back on row 1 last.
  table.first();
}

}  // namespace machine
