#pragma once
// The production index file beside a table: the multiple-index layout of dBase IV, so that other
// tools read our tags and an existing installation's file tells us its tag names and expressions.
//
// Layout written (512-byte pages, 1024-byte blocks, little-endian):
//  - pages 0-3: file header (version 2, dates, table name, block size, production flag,
//    48 tag slots of 32 bytes, tags in use, page count) and at byte 544 the tag table: header
//    page, name, key format, the name-ordered tree threads (<, >, parent; 1-based slots), key type.
//    At most 47 tags, so that the table ends inside the header pages.
//  - per tag one header block: root page, page count, key format (0x08 descending, 0x10 plain
//    field, 0x40 unique), key type, key length, keys per node, secondary type (1 = date), item
//    length, unique flag (byte 23), key expression (byte 24, 220 bytes, NUL-ended), and when the
//    tag has a FOR condition byte 246 = 1 and the condition at byte 512 (220 bytes, NUL-ended);
//    then its B-tree: nodes of one block, a 32-bit key count and 4 unused bytes, then items of
//    (32-bit pointer, key) padded to a multiple of 4. Leaves point at record numbers; an inner
//    node holds its children's last keys and one more pointer, to its last child, after them.
//  - keys: text raw and blank-padded, numbers as 12-byte BCD (exponent byte 0x34 + digits before
//    the point, digit count << 2 with 0x80 for a negative, then up to 20 digits two per byte),
//    dates as the Julian day number in a little-endian double. Deleted rows stay in every tag.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbase/field.h"

namespace platform::dbase {

struct TagInfo {
  TagInfo() = default;
  TagInfo(std::string name, std::string expression, std::string filter, bool unique,
          bool descending)
      : name(std::move(name)),
        expression(std::move(expression)),
        filter(std::move(filter)),
        unique(unique),
        descending(descending) {}

  std::string name;
  std::string expression;
  std::string filter;  // the FOR condition; empty for none
  bool unique = false;
  bool descending = false;
  // The key's type ('C', 'N', 'D') and length as the file gives them; filled by the readers.
  char keyType = 0;
  uint16_t keyLength = 0;
  // A tag whose key this engine cannot evaluate (another program's function, a field the table
  // lacks): written back with its description unchanged and its entries as that program left
  // them (the stored key and the record number, in the file's order), never recomputed.
  bool carried = false;
  std::vector<std::pair<std::string, uint32_t>> entries;
};

// Throws DbError on a damaged file; never reads outside the file.
std::vector<TagInfo> readMdxTags(const std::filesystem::path& mdx);
// The same on the bytes of a whole file; `name` only names it in messages.
std::vector<TagInfo> parseMdxTags(const uint8_t* data, size_t size,
                                  const std::string& name = "index file");

// Fills the entries of the carried tags of `tags` from the trees of the same names in `mdx`. A
// tag the file does not hold, or whose tree cannot be walked, keeps no entries.
void readCarriedEntries(const std::filesystem::path& mdx, std::vector<TagInfo>& tags);
// The same on the bytes of a whole file; never reads outside them.
void carriedEntriesFrom(const uint8_t* data, size_t size, std::vector<TagInfo>& tags);

// The bytes of the production index of `recordCount` rows (recno is 1-based).
std::vector<uint8_t> buildMdx(const std::string& dbfFileName, const std::vector<FieldDef>& fields,
                              const std::vector<TagInfo>& tags, uint32_t recordCount,
                              const std::function<const uint8_t*(uint32_t recno)>& record);
// Whether two production index files hold the same, whenever each was written.
bool sameIndexFile(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Writes `bytes` as the new file `fresh` that is to replace `target` (with its permissions),
// synced to disk; throws DbError, leaving nothing, when it cannot.
void writeNewFile(const std::filesystem::path& fresh, const std::filesystem::path& target,
                  const std::vector<uint8_t>& bytes);

// recno is 1-based. Writes a new file beside the old one and renames it over.
void writeMdx(const std::filesystem::path& mdx, const std::string& dbfFileName,
              const std::vector<FieldDef>& fields, const std::vector<TagInfo>& tags,
              uint32_t recordCount, const std::function<const uint8_t*(uint32_t recno)>& record);

}  // namespace platform::dbase
