/*
 * Carries out table maintenance either through a Cursor or directly on the files of a table.
 * Saving and restoring indexes share one fixed record layout: encodeIndexDesc fills a record,
 * decodeIndexDesc checks and reads it, and the .IDX file is those records end to end.
 * Regenerating, packing and emptying go through withExclusive, which reopens the table for sole
 * use and leaves it closed, while the field changes expect a table the caller already holds
 * exclusively. The functions that judge a production index read header bytes and file times
 * without opening a table. Failures are thrown as DbError, except that PackTable returns codes for
 * the cases it recognises itself.
 */
#include "platform/dbase/engine_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

#include "platform/dbase/alias.h"
#include "platform/dbase/dbf_file.h"
#include "platform/dbase/expression.h"
#include "platform/dbase/mdx_file.h"
#include "platform/dbase/replacement_files.h"
#include "platform/dbase/row_journal.h"

namespace platform::dbase {

namespace {

// Each field starts where the one before it ends: 0 + 32 = 32, 32 + 256 = 288, 288 + 256 = 544,
// then four single bytes up to 548, and 548 + 260 = 808. Encoding and decoding both use these
// offsets, so moving one makes files already saved unreadable.
constexpr size_t kNameAt = 0, kNameSize = 32;
constexpr size_t kExprAt = 32, kExprSize = 256;
constexpr size_t kForAt = 288, kForSize = 256;
constexpr size_t kUniqueAt = 544, kDescendingAt = 545, kDriverAt = 546, kVersionAt = 547;
constexpr size_t kTableAt = 548, kTableSize = 260;
constexpr size_t kKeyLengthAt = 808;
constexpr uint8_t kDriverDbase = 1;
constexpr uint8_t kDescVersion = 1;

// Writes no terminator of its own: it relies on the record being zeroed and on the text being
// shorter than its field, so a 32-byte field takes at most 31 characters.
void putText(IndexDescRecord& r, size_t at, size_t size, const std::string& text,
             const char* what) {
  if (text.size() >= size)
    throw DbError(std::string("Index description: ") + what + " longer than " +
                  std::to_string(size - 1) + " characters");
  std::memcpy(r.data() + at, text.data(), text.size());
}

// The search for the terminator stops at the end of the field, so an unterminated text is refused
// instead of running on into the next field. Bytes after the first zero are ignored.
std::string getText(const uint8_t* r, size_t at, size_t size, const char* what) {
  const void* end = std::memchr(r + at, 0, size);
  if (!end) throw DbError(std::string("Malformed index description: ") + what + " not terminated");
  return std::string(reinterpret_cast<const char*>(r + at),
                     static_cast<const uint8_t*>(end) - (r + at));
}

// The stem drops both folder and extension, so "ORDERS.DBF" and "ORDERS" lead to the same
// "ORDERS.IDX". Saving and restoring must both find the file through here.
std::filesystem::path indexDescFile(const std::string& indexAlias, const std::string& tableName) {
  std::filesystem::path folder = aliasPath(indexAlias);
  return findTableFile(folder, std::filesystem::path(tableName).stem().string() + ".IDX");
}

// Runs `work` on the table opened exclusively; afterwards the table is closed and its exclusive
// setting is what it was, also when `work` throws.
template <typename Work>
void withExclusive(Cursor& table, Work work) {
  // The setting is read before anything changes and is switched only while the table is closed. A
  // failed open is inside the try as well, so a table in use by somebody else still gets its old
  // setting back.
  const bool wasExclusive = table.exclusive();
  table.close();
  table.setExclusive(true);
  try {
    table.open();
    work();
  } catch (...) {
    table.close();
    table.setExclusive(wasExclusive);
    throw;
  }
  table.close();
  table.setExclusive(wasExclusive);
}

}  // namespace

std::unique_ptr<Cursor> openDbaseTable(const std::string& database, const std::string& tableName,
                                       const std::string& indexName, const std::string& filter) {
  OpenOptions options;
  options.index = indexName;
  options.filter = filter;
  return Cursor::openTable(TableLocation{database, tableName}, options);
}

void getAliasPath(const std::string& dbName, std::string& path) {
  std::string folder = aliasPath(dbName).string();
  // The callers' buffers hold 260 characters; a longer folder would be cut into a wrong one.
  if (folder.size() > 260)
    throw DbError("Folder of alias " + dbName + " is longer than 260 characters");
  // Assigned last, so the caller's string keeps its value when the alias is refused.
  path = folder;
}

// A name longer than 31 characters is cut without an error. The zeroed array supplies the
// terminator, and subType keeps its 0.
FieldDescRecord makeFieldDesc(const std::string& name, uint8_t type, uint16_t size,
                              uint8_t decimals) {
  FieldDescRecord d;
  std::memcpy(d.name, name.data(), std::min<size_t>(name.size(), sizeof d.name - 1));
  d.type = type;
  d.size = size;
  d.decimals = decimals;
  return d;
}

namespace {

// Decimals are taken over for float and numeric fields alone, and the size is ignored for dates
// and logicals, whose widths are fixed. The bounded length lets a name fill all 32 bytes without a
// terminator.
FieldDef fieldFromDesc(const FieldDescRecord& desc) {
  FieldDef f;
  f.name = upperAscii(std::string(desc.name, strnlen(desc.name, sizeof desc.name)));
  // A size of 0 means the default width of the type. The limit is tested on the 16-bit value,
  // before the narrowing: 300 would otherwise become 44.
  auto width = [&](uint16_t fallback) -> uint8_t {
    uint16_t w = desc.size ? desc.size : fallback;
    if (w > 254) throw DbError("Field " + f.name + ": size " + std::to_string(w) + " too large");
    return static_cast<uint8_t>(w);
  };
  switch (desc.type) {
    case kTypeString:
      f.type = 'C';
      f.length = width(10);
      break;
    case kTypeDate:
      f.type = 'D';
      f.length = 8;
      break;
    case kTypeBool:
      f.type = 'L';
      f.length = 1;
      break;
    case kTypeInt16:
      f.type = 'N';
      // Six characters hold the longest 16-bit value, -32768; the 11 used for 32-bit integers hold
      // -2147483648.
      f.length = width(6);
      break;
    case kTypeInt32:
      f.type = 'N';
      f.length = width(11);
      break;
    case kTypeFloat:
      f.type = 'F';
      f.length = width(20);
      f.decimals = desc.decimals;
      break;
    case kTypeNumeric:
      f.type = 'N';
      f.length = width(20);
      f.decimals = desc.decimals;
      break;
    default:
      throw DbError("Field " + f.name + ": unknown field type code " + std::to_string(desc.type));
  }
  return f;
}

}  // namespace

void addField(Cursor& table, const FieldDescRecord& desc) {
  if (!table.isOpen()) throw DbError("Table must be opened to restructure");
  if (!table.exclusive()) throw DbError("Table must be opened exclusively to restructure");
  FieldDef field = fieldFromDesc(desc);
  // The error is held back until the table has been closed and opened again, so the caller gets an
  // open table along with the exception. If reopening itself throws, that error is the one the
  // caller sees.
  std::exception_ptr failure;
  try {
    table.addField(field);
  } catch (...) {
    failure = std::current_exception();
  }
  table.close();
  table.open();
  if (failure) std::rethrow_exception(failure);
}

void widenTextField(Cursor& table, const std::string& field, uint8_t length) {
  if (!table.isOpen()) throw DbError("Table must be opened to restructure");
  if (!table.exclusive()) throw DbError("Table must be opened exclusively to restructure");
  // Held back for the same reason as in addField: the table is reopened first, then the error goes
  // on to the caller.
  std::exception_ptr failure;
  try {
    table.widenTextField(field, length);
  } catch (...) {
    failure = std::current_exception();
  }
  table.close();
  table.open();
  if (failure) std::rethrow_exception(failure);
}

IndexDescRecord encodeIndexDesc(const IndexDef& def, const std::string& tableFile,
                                uint16_t keyLength) {
  // Zeroing the whole record terminates each text and fills the reserved tail; putText depends on
  // it.
  IndexDescRecord r{};
  putText(r, kNameAt, kNameSize, def.name, "tag name");
  putText(r, kExprAt, kExprSize, def.expression, "key expression");
  putText(r, kForAt, kForSize, def.filter, "condition");
  r[kUniqueAt] = def.unique ? 1 : 0;
  r[kDescendingAt] = def.descending ? 1 : 0;
  r[kDriverAt] = kDriverDbase;
  r[kVersionAt] = kDescVersion;
  // This text is cut to 259 characters where the others would throw, because decodeIndexDesc never
  // reads it back.
  putText(r, kTableAt, kTableSize, tableFile.substr(0, kTableSize - 1), "table name");
  // Low byte first: a key length of 100 is stored as 100, 0.
  r[kKeyLengthAt] = static_cast<uint8_t>(keyLength);
  r[kKeyLengthAt + 1] = static_cast<uint8_t>(keyLength >> 8);
  return r;
}

// Driver and version are checked before any text is read, since the offsets hold for that one
// layout. The filter may be empty, but a tag without a name or key is refused. The stored table
// name and key length are not looked at.
IndexDef decodeIndexDesc(const uint8_t* r) {
  if (r[kDriverAt] != kDriverDbase || r[kVersionAt] != kDescVersion)
    throw DbError("Malformed index description: unknown driver or version");
  IndexDef d;
  d.name = getText(r, kNameAt, kNameSize, "tag name");
  d.expression = getText(r, kExprAt, kExprSize, "key expression");
  d.filter = getText(r, kForAt, kForSize, "condition");
  if (d.name.empty() || d.expression.empty())
    throw DbError("Malformed index description: no tag name or key expression");
  d.unique = r[kUniqueAt] != 0;
  d.descending = r[kDescendingAt] != 0;
  return d;
}

// All records are built in memory before the target is touched. A table without indexes gives an
// empty file, which restoreIndexes takes as "no indexes" and not as "nothing saved".
void saveIndexes(const std::string& indexAlias, const std::string& database,
                 const std::string& tableName) {
  auto table = openDbaseTable(database, tableName, "", "");
  std::string bytes;
  const std::string file = table->filePath().filename().string();
  for (const IndexDef& def : table->indexes()) {
    // keyLength takes no tag, so the tag has to be made the current one first.
    table->setIndex(def.name);
    IndexDescRecord r = encodeIndexDesc(def, file, static_cast<uint16_t>(table->keyLength()));
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  std::filesystem::path target = indexDescFile(indexAlias, tableName);
  const std::filesystem::path tmp = replacementPath(target);
  const mode_t mode = replacementMode(target);
  {
    // Written under a temporary name and renamed over the target once complete, so a failed write
    // leaves the previous descriptions in place. The block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw DbError("Cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::permissions(tmp, std::filesystem::perms(mode),
                               std::filesystem::perm_options::replace, ec);
  std::filesystem::rename(tmp, target, ec);
  if (ec) throw DbError("Cannot write " + target.string() + ": " + ec.message());
}

void restoreIndexes(const std::string& indexAlias, const std::string& database,
                    const std::string& tableName) {
  auto table = openDbaseTable(database, tableName, "", "");
  // openDbaseTable opens shared, and changing the indexes needs the table exclusively, hence the
  // second open.
  table->close();
  table->setExclusive(true);
  table->open();
  std::filesystem::path descFile = indexDescFile(indexAlias, tableName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(descFile, ec)) return;
  std::ifstream in(descFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Catches a file that could not be opened. Without it the string would be empty, which counts as
  // zero records, and every index of the table would be deleted.
  if (!in.good() && !in.eof()) throw DbError("Cannot read " + descFile.string());
  if (bytes.size() % kIndexDescSize != 0)
    throw DbError("Index description file " + descFile.string() + " is not a whole number of " +
                  std::to_string(kIndexDescSize) + "-byte records");
  // Every record is read before the table changes, so a damaged file changes nothing.
  std::vector<IndexDef> defs;
  for (size_t at = 0; at < bytes.size(); at += kIndexDescSize)
    defs.push_back(decodeIndexDesc(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  for (const IndexDef& existing : table->indexes()) table->deleteIndex(existing.name);
  for (const IndexDef& def : defs) table->addIndex(def);
}

void regenIndexes(Cursor& table) {
  withExclusive(table, [&] { table.regenerateIndexes(); });
}

std::string packResultText(int code) {
  switch (code) {
    case kPackNoTableName:
      return "The specified table name or the pointer to the table name is NULL";
    case kPackInvalidHandle:
      return "The specified database handle or cursor handle is invalid or NULL";
    case kPackUnknownType:
      return "The table type is unknown";
    case kPackNoSuchTable:
      return "The table name does not exist";
    case kPackNotExclusive:
      return "The table is not open in the exclusive mode";
    default:
      return {};
  }
}

// The name and the file are checked before the table is touched, so with those two codes the
// cursor stays as it was. A file whose status cannot be read counts as missing. Errors from
// opening or packing are thrown and not turned into a code.
int PackTable(Cursor& table, const std::function<void(const std::string&)>& report) {
  int code = kPackOk;
  std::error_code ec;
  if (table.tableName().empty()) {
    code = kPackNoTableName;
  } else if (!std::filesystem::is_regular_file(table.filePath(), ec)) {
    code = kPackNoSuchTable;
  } else {
    withExclusive(table, [&] {
      if (!table.exclusive())
        code = kPackNotExclusive;
      else
        table.pack();
    });
  }
  std::string text = packResultText(code);
  if (!text.empty() && report) report(text);
  return code;
}

void emptyTable(Cursor& table) {
  // withExclusive leaves the table closed with its old setting, so the open that follows uses the
  // caller's sharing mode. When emptying throws, that open is not reached and the table stays
  // closed.
  withExclusive(table, [&] { table.emptyTable(); });
  table.open();
}

// A flag other than 1 is left alone and counts as success; an unreadable flag byte or a failed
// write throws.
void setMdxFlag(const std::filesystem::path& fileName, uint8_t value) {
  int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw DbError("Cannot open " + fileName.string() + ": " + std::strerror(errno));
  uint8_t flag = 0;
  bool ok = ::pread(fd, &flag, 1, kMdxFlagOffset) == 1;
  if (ok && flag == 1) ok = ::pwrite(fd, &value, 1, kMdxFlagOffset) == 1;
  ::close(fd);
  if (!ok) throw DbError("Cannot set the index flag of " + fileName.string());
}

namespace {

// Reads in two steps, because the header gives its own length in bytes 8 and 9, low byte first:
// 0x61 0x01 is 97 + 256 = 353 bytes. The length is held between 32 and the file size, so a damaged
// value cannot ask for more than the file has. A shorter file is handed to parseDbfHeader as it
// is.
DbfHeader readHeader(const std::filesystem::path& table) {
  std::ifstream in(table, std::ios::binary);
  if (!in) throw DbError("Cannot open " + table.string());
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  std::vector<uint8_t> head(std::min<uint64_t>(size, 32));
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  if (head.size() == 32) {
    const size_t headerLength = size_t(head[8] | (head[9] << 8));
    head.resize(std::min<uint64_t>(size, std::max<size_t>(headerLength, 32)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  }
  return parseDbfHeader(head.data(), head.size(), size, table.filename().string());
}

}  // namespace

std::vector<FieldDef> tableFields(const std::string& database, const std::string& tableName) {
  // The cursor is never opened; it serves to turn database and table name into a path.
  return readHeader(Cursor(TableLocation{database, tableName}).filePath()).fields;
}

ProductionIndex readProductionIndex(const std::filesystem::path& table) {
  // Outside the try on purpose of the result: a damaged table throws, while trouble with the index
  // file ends up in `problem`.
  const DbfHeader header = readHeader(table);
  ProductionIndex result;
  if (header.mdxFlag != 1 || header.backlink) return result;
  try {
    const std::filesystem::path mdx = findSibling(table, "MDX");
    if (mdx.empty()) throw DbError("the file is missing");
    for (const TagInfo& t : readMdxTags(mdx)) {
      IndexDef def{t.name, t.expression, t.filter, t.unique, t.descending};
      try {
        // The compiled expressions are thrown away; what counts is whether they compile against
        // the fields of this table. The inner catch sets aside one tag and goes on with the next.
        KeyExpression::compile(t.expression, header.fields);
        if (!t.filter.empty()) FilterExpression::compile(t.filter, header.fields);
      } catch (const DbError& e) {
        result.unkept.push_back({std::move(def), e.what()});
        continue;
      }
      result.tags.push_back(std::move(def));
    }
  } catch (const DbError& e) {
    // Clearing both lists keeps the result unambiguous: where there is a problem, there are no
    // tags beside it.
    result.tags.clear();
    result.unkept.clear();
    result.problem = e.what();
  }
  return result;
}

namespace {

// The first 32 bytes of a table's header; false when there are not so many.
bool readHead(const std::filesystem::path& table, uint8_t (&head)[32]) {
  std::ifstream in(table, std::ios::binary);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(head), sizeof head));
}

}  // namespace

// A header that cannot be read in full counts as unfinished. The mark is tested only when
// hasBacklink is false for the first byte, whereas a row journal counts for either kind of table.
bool writeLeftUnfinished(const std::filesystem::path& table) {
  uint8_t head[32] = {};
  std::error_code ec;
  return !readHead(table, head) || (!hasBacklink(head[0]) && head[kUnfinishedWriteOffset] != 0) ||
         std::filesystem::exists(RowJournal::pathFor(table), ec);
}

// The order matters: the flag is tested before the journal and the file times, so a table that
// claims no production index is never sent to a check. Where a time or the header cannot be read,
// the answer is true, the careful side.
bool indexCheckNeeded(const std::filesystem::path& table) {
  std::error_code ec;
  uint8_t head[32] = {};
  if (!readHead(table, head)) return true;
  if (hasBacklink(head[0]) || head[kMdxFlagOffset] != 1) return false;
  if (writeLeftUnfinished(table)) return true;
  const std::filesystem::path mdx = findSibling(table, "MDX");
  if (mdx.empty()) return true;
  const auto tableTime = std::filesystem::last_write_time(table, ec);
  if (ec) return true;
  const auto indexTime = std::filesystem::last_write_time(mdx, ec);
  // Equal times count as up to date; an index even one tick older than its table does not.
  return ec || indexTime < tableTime;
}

void touchIndexFile(const std::filesystem::path& table) {
  const std::filesystem::path mdx = findSibling(table, "MDX");
  if (mdx.empty()) return;
  // UTIME_NOW makes the system use the current time for both access and modification time and
  // ignore the seconds given here. indexCheckNeeded compares against that modification time.
  const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ::utimensat(AT_FDCWD, mdx.c_str(), now, 0);
}

}  // namespace platform::dbase
