/*
 * Creates an empty table and, when index tags are given, its production index file. Definitions
 * are normalised and checked in memory first, then the index is written, and the table comes last,
 * through a temporary file renamed over the target. layoutFields must run before the key
 * expressions are compiled and the header is encoded, since it gives each field its place in the
 * record.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/expression.h"
#include "platform/dbase/mdx_file.h"
#include "platform/dbase/replacement_files.h"
#include "platform/dbase/table.h"

namespace platform::dbase {

// Offsets start at 1 because byte 0 of a dBASE record holds the deletion flag. Lengths 10 and 8
// give offsets 1 and 11 and a record length of 19, which is returned.
uint16_t layoutFields(std::vector<FieldDef>& fields) {
  uint32_t offset = 1;
  for (FieldDef& f : fields) {
    f.offset = static_cast<uint16_t>(offset);
    offset += f.length;
    // Checked after each addition in 32 bits, so neither the next offset nor the returned length
    // can wrap when cut to 16 bits.
    if (offset > 0xFFFF) throw DbError("Record too long");
  }
  return static_cast<uint16_t>(offset);
}

void createTable(const std::filesystem::path& file, std::vector<FieldDef> fields,
                 const std::vector<IndexDef>& tags, bool replace) {
  std::error_code ec;
  if (!replace && std::filesystem::exists(file, ec))
    throw DbError("Table " + file.string() + " already exists");
  for (FieldDef& f : fields) {
    // Done before the duplicate check below, so that "code" and "CODE" count as the same field.
    f.name = upperAscii(f.name);
    if (f.name.empty() || f.name.size() > 10)
      throw DbError("Field name '" + f.name + "' must have 1 to 10 characters");
    if (!isSupportedType(f.type))
      throw DbError(std::string("Unsupported field type '") + f.type + "' of field " + f.name);
    if (f.type == 'L') f.length = 1;
    if (f.type == 'D') f.length = 8;
    if (f.type != 'N' && f.type != 'F') f.decimals = 0;
    // A number with decimals needs room for the point and at least one digit before it: length 5
    // with 3 decimals passes, length 4 with 3 does not.
    if (f.length == 0 || ((f.type == 'N' || f.type == 'F') &&
                          (f.length > 20 || (f.decimals && f.decimals + 1 >= f.length))))
      throw DbError("Field " + f.name + " has an impossible size");
  }
  for (size_t i = 0; i < fields.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (fields[i].name == fields[j].name)
        throw DbError("Field " + fields[i].name + " appears twice");
  layoutFields(fields);

  std::vector<TagInfo> infos;
  for (const IndexDef& d : tags) {
    KeyExpression::compile(d.expression, fields);  // a bad expression fails before any file exists
    if (!d.filter.empty()) FilterExpression::compile(d.filter, fields);
    TagInfo t;
    t.name = upperAscii(d.name);
    t.expression = d.expression;
    t.filter = d.filter;
    t.unique = d.unique;
    t.descending = d.descending;
    infos.push_back(std::move(t));
  }

  DbfHeader header;
  header.fields = fields;
  header.mdxFlag = infos.empty() ? 0 : 1;
  stampToday(header);
  std::vector<uint8_t> bytes = encodeDbfHeader(header);
  bytes.push_back(kEndMark);

  if (!infos.empty()) {
    std::string ext = file.extension().string();
    // The extension includes its dot, so ext[1] is its first letter. "parts.dbf" gets "parts.mdx";
    // "PARTS.DBF", or a name without extension, gets ".MDX".
    bool lower = ext.size() > 1 && ext[1] >= 'a' && ext[1] <= 'z';
    std::filesystem::path mdx =
        file.parent_path() / (file.stem().string() + (lower ? ".mdx" : ".MDX"));
    writeMdx(mdx, file.filename().string(), fields, infos, 0,
             [](uint32_t) -> const uint8_t* { return nullptr; });
  }
  const std::filesystem::path tmp = replacementPath(file);
  const mode_t mode = replacementMode(file);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing here reports a full disk while the file at the table's own path is still untouched.
    if (!out.flush()) throw DbError("Cannot write " + tmp.string());
  }
  std::filesystem::permissions(tmp, std::filesystem::perms(mode),
                               std::filesystem::perm_options::replace, ec);
  // Only a file that already has its permissions is renamed; a failure of either step leaves ec
  // set for the cleanup below.
  if (!ec) std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw DbError("Cannot create " + file.string());
  }
}

}  // namespace platform::dbase
