#pragma once
// Whole-table copies between dBase files: a table read as it lies on disk, its rows laid out as
// the records of another table's structure, and a new table file written in one piece. A file
// brought in from elsewhere is read without the engine (nothing locked or written, its
// production index neither needed nor read, a write-protected file is fine); a table written out
// appears under its name only once it is complete.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbase/field.h"

namespace platform::dbase {

struct TableImage {
  std::vector<FieldDef> fields;
  std::vector<std::vector<uint8_t>> rows;  // live records as stored (deletion flag first)
};

// Reads a DBF file whole; deleted rows are left out. Throws DbError for a file that is not a
// dBase table or is cut short.
TableImage readTableImage(const std::filesystem::path& file);

// The rows of `source` as records of `fields`, one after another: the two field lists must
// hold the same names with the same types (in any order), every row must be live as dBase
// marks it and every value must be one dBase writes and fit its field here. Throws DbError
// naming the field (and row) that does not.
std::vector<uint8_t> matchRecords(const TableImage& source, const std::vector<FieldDef>& fields);

// Writes `image` as a new table (no production index) beside `target` and renames it over.
void writeTableImage(const std::filesystem::path& target, const TableImage& image);

}  // namespace platform::dbase
