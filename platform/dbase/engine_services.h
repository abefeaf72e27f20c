#pragma once
// The table helpers the programs call on the engine: open by alias, alias folders, restructure
// by one field, the saved index descriptions, index regeneration, pack, empty and the
// production-index flag of foreign files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbase/table.h"

namespace platform::dbase {

// Opens a dBase table on an alias (or folder) with an optional index and filter, shared, on its
// first row. The filter is active exactly when it is not empty. Engine errors reach the caller.
std::unique_ptr<Cursor> openDbaseTable(const std::string& database, const std::string& tableName,
                                       const std::string& indexName, const std::string& filter);

// The fields of a table as its header gives them, without opening it (its rows are not read);
// throws DbError when the table is missing or its header damaged.
std::vector<FieldDef> tableFields(const std::string& database, const std::string& tableName);

// The folder of a database alias, at most 260 characters; an unknown alias throws DbError.
void getAliasPath(const std::string& dbName, std::string& path);

// Logical field type codes of field descriptions (the engine's own numbering).
enum LogicalType : uint8_t {
  kTypeString = 1,   // C
  kTypeDate = 2,     // D
  kTypeBool = 4,     // L
  kTypeInt16 = 5,    // N, no decimals
  kTypeInt32 = 6,    // N, no decimals
  kTypeFloat = 7,    // F (size, decimals)
  kTypeNumeric = 8,  // N (size, decimals)
};

// The 37-byte packed field description `addField` takes.
#pragma pack(push, 1)
struct FieldDescRecord {
  char name[32] = {};   // zero-terminated
  uint8_t type = 0;     // LogicalType
  uint8_t subType = 0;  // 0
  uint16_t size = 0;    // field width
  uint8_t decimals = 0;
};
#pragma pack(pop)
static_assert(sizeof(FieldDescRecord) == 37);

FieldDescRecord makeFieldDesc(const std::string& name, uint8_t type, uint16_t size,
                              uint8_t decimals = 0);

// Adds one field at the end of an open, exclusive table, keeping every row. Throws DbError
// "Table must be opened to restructure" / "Table must be opened exclusively to restructure"
// (nothing changed); the table is reopened also when the restructure fails.
void addField(Cursor& table, const FieldDescRecord& desc);
// Widens a text field, with the same rules and messages as addField.
void widenTextField(Cursor& table, const std::string& field, uint8_t length);

// The 893-byte index description record of the saved index file (<table>.IDX in the folder of
// the index alias). Layout, all text zero-terminated and zero-filled, numbers little-endian:
//   0    char[32]  tag name
//   32   char[256] key expression
//   288  char[256] FOR condition (empty = every row)
//   544  uint8     unique (0/1)
//   545  uint8     descending (0/1)
//   546  uint8     driver: 1 = dBase
//   547  uint8     format version (1)
//   548  char[260] table file name the description was taken from (information only)
//   808  uint16    key length at the time of saving (information only)
//   810  char[83]  reserved, zero
inline constexpr size_t kIndexDescSize = 893;
using IndexDescRecord = std::array<uint8_t, kIndexDescSize>;
IndexDescRecord encodeIndexDesc(const IndexDef& def, const std::string& tableFile,
                                uint16_t keyLength);
IndexDef decodeIndexDesc(const uint8_t* record);  // throws DbError on a malformed record

// Writes the index descriptions of a table to its .IDX file in the folder of `indexAlias`.
void saveIndexes(const std::string& indexAlias, const std::string& database,
                 const std::string& tableName);
// Replaces the indexes of a table by those of its .IDX file in the folder of `indexAlias`;
// nothing changes when that file does not exist.
void restoreIndexes(const std::string& indexAlias, const std::string& database,
                    const std::string& tableName);

// Opens the table exclusively, regenerates all its indexes, closes it and restores its
// exclusive setting (the table is left closed); errors reach the caller.
void regenIndexes(Cursor& table);

// Pack result codes and their texts.
inline constexpr int kPackOk = 0;
inline constexpr int kPackNoTableName = 9986;    // 0x2702
inline constexpr int kPackInvalidHandle = 9990;  // 0x2706
inline constexpr int kPackUnknownType = 9991;    // 0x2707
inline constexpr int kPackNoSuchTable = 10024;   // 0x2728
inline constexpr int kPackNotExclusive = 10253;  // 0x280D
// The message of a known result code; empty for success and unknown codes.
std::string packResultText(int code);

// Packs the table (exclusively opened for the purpose, indexes regenerated), closes it, restores
// its exclusive setting and returns the result code (the table is left closed). A table that
// cannot be opened exclusively (another user has it) throws DbError before any pack. The message of
// a known failure code is given to `report` when one is passed.
int PackTable(Cursor& table, const std::function<void(const std::string&)>& report = {});

// Closes the table, removes all its rows (exclusive, new file renamed over) and opens it again.
void emptyTable(Cursor& table);

// What a table's production index holds, read without opening the table: its tags, or why they
// cannot be used (the file missing or damaged). No tags
// and no problem for a table without one. Throws DbError when the table itself is damaged.
// Tags whose key the engine cannot evaluate (another program's function, a field the table
// lacks) are no problem: they are listed apart, with why, and the engine carries them unchanged.
struct ProductionIndex {
  struct Unkept {
    IndexDef tag;
    std::string why;
  };
  std::vector<IndexDef> tags;
  std::vector<Unkept> unkept;
  std::string problem;
};
ProductionIndex readProductionIndex(const std::filesystem::path& table);

// Whether the production index of a table that nobody has open may not describe its rows, so
// that the start must compare the two: a program wrote the table and did not close it cleanly
// (the unfinished-write mark of the header), a row journal was left behind, the index file is
// missing or older than the table (another program wrote the table without it). Reads only the
// header and the files' times. False for a table without a production index.
bool indexCheckNeeded(const std::filesystem::path& table);
// The first of those reasons alone: a program wrote the table and did not close it cleanly (the
// mark, or a row journal left behind), so its index file is to be written again, not compared.
bool writeLeftUnfinished(const std::filesystem::path& table);
// Makes the production index file of `table` (when there is one) newer than the table: said
// after the index was found or made to describe the rows.
void touchIndexFile(const std::filesystem::path& table);

// When byte 28 of the file's dBase header (the production-index flag) is 1, writes `value`
// there. Throws DbError when the file cannot be opened or is too short for a header.
void setMdxFlag(const std::filesystem::path& fileName, uint8_t value);

}  // namespace platform::dbase
