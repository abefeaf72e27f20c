#pragma once
// The layout of every dBase table the programs open, in one place: the creator of a new
// installation, the start-up checks and the tests all take columns, index tags and the rows a
// new installation starts with from here. Plain data; no table engine is involved.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace machine {

struct FieldSpec {
  std::string name;  // at most 10 characters, upper case
  char type = 'C';   // 'C', 'N', 'F', 'L' or 'D'
  int length = 0;
  int decimals = 0;
};

struct TagSpec {
  std::string name, expression;
};

struct TableSchema {
  std::string alias, fileName;  // alias "system" or "work"; file name as the programs spell it
  std::vector<FieldSpec> fields;
  std::vector<TagSpec> tags;
};

// Every table of the "system" and "work" aliases.
const std::vector<TableSchema>& tableSchemas();
// Looks a table up by alias and file name, both without regard to case; nullptr when unknown.
const TableSchema* findTableSchema(std::string_view alias, std::string_view fileName);

using FieldValue = std::variant<std::string, double, bool>;
struct DefaultRow {
  std::vector<std::pair<std::string, FieldValue>> values;  // unnamed fields stay blank
};
struct TableDefaults {
  std::string alias, fileName;
  std::vector<DefaultRow> rows;
};

// The rows a new installation's tables start with, so that the simulated machine can home and
// run: the settings keys, the four axes, the retry options and the vision rows of both aliases.
// They follow the running program's meaning of the settings.
const std::vector<TableDefaults>& defaultRows();

// The production index file that holds a table's tags ("PLACE.DBF" -> "PLACE.MDX").
std::string indexFileName(const TableSchema& table);

// What workfile.cfg lists for a new installation: the work tables, their index files and the
// fiducial reference images of the job.
std::vector<std::string> defaultWorkfileNames();

}  // namespace machine
