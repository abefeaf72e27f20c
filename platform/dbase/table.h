#pragma once
// Cursors over dBase tables.
//
// One shared table state exists per .DBF file per process: the records live in memory, every
// index tag is kept there as a sorted structure of (encoded key, record number), and every
// cursor over the file reads the same state, so a post through one cursor is seen at once by
// all others. Posts are written through to the file at once (no fsync per post). Between
// processes the .DBF carries OS locks: shared openers hold a read lock on a lock byte, an
// exclusive opener needs the write lock on it, an append takes the file's write lock and
// re-reads the record count first, and an edited record holds a lock of its own.
//
// A Cursor mirrors a table component: it is created closed with a location and options, opened,
// closed and reopened; the exclusive setting changes only while it is closed. Cursors over one
// file are to be used from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dbase/field.h"

namespace platform::dbase {

class SharedTable;
class FilterExpression;
struct Tag;

enum class OpenMode { Shared, Exclusive };

enum class EditState { Closed, Browse, Edit, Insert };

// Where a table lives: a database name (an alias, or a folder path) and a table file name
// ("MOTION.DBF"; found without regard to case, ".dbf" added when there is no extension).
struct TableLocation {
  std::string database;
  std::string table;
};

struct OpenOptions {
  std::string index{};   // tag name of the active index; empty = physical record order
  std::string filter{};  // filter expression; empty = no filter
  OpenMode mode = OpenMode::Shared;
};

// An index tag of the production index.
struct IndexDef {
  std::string name;        // tag name, upper case, at most 10 characters
  std::string expression;  // key expression, e.g. "PKG_TYPE+STR(ROW,2)"
  std::string filter;      // FOR condition; empty = every row
  bool unique = false;     // only the first row (in record order) of each key is shown
  bool descending = false;
};

// A key value for look-ups and ranges: text for character keys (raw 8-bit bytes), a number for
// numeric keys; a date key takes text "YYYYMMDD" or a number.
using KeyValue = std::variant<std::string, double>;

// A bookmark is the record number: it stays valid while the index changes, until a pack.
struct Bookmark {
  uint32_t recno = 0;
  bool valid() const { return recno != 0; }
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

class Cursor {
 public:
  Cursor(TableLocation location, OpenOptions options = {});
  // Opens a table by folder path (the table viewer) rather than by alias.
  Cursor(const std::filesystem::path& file, OpenOptions options = {});
  ~Cursor();  // cancels a pending edit and closes
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Opens and closes a cursor in one call: open, then first row.
  static std::unique_ptr<Cursor> openTable(TableLocation location, OpenOptions options = {});
  static std::unique_ptr<Cursor> openFile(const std::filesystem::path& file,
                                          OpenOptions options = {});

  // --- component properties -------------------------------------------------------------
  void open();   // throws DbError; leaves the cursor on the first row
  void close();  // a pending edit is cancelled
  bool isOpen() const;
  bool exclusive() const { return options_.mode == OpenMode::Exclusive; }
  void setExclusive(bool on);                       // only while closed
  void setLocation(TableLocation location);         // only while closed
  void setFile(const std::filesystem::path& file);  // only while closed
  const TableLocation& location() const { return location_; }
  const std::string& databaseName() const { return location_.database; }
  const std::string& tableName() const { return location_.table; }
  std::filesystem::path filePath() const;  // resolved .DBF path (also while closed)

  // --- navigation (deleted rows, rows outside the filter and the range are skipped) -------
  void first();
  void last();
  void next();
  void prior();
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool isEmpty() const;             // no visible row
  uint32_t recordNumber() const;    // physical record number of the current row; 0 when none
  uint32_t recordCount() const;     // visible rows (filter, range and deleted rows applied)
  uint32_t physicalCount() const;   // records in the file, deleted ones included
  void gotoRecord(uint32_t recno);  // throws DbError for a missing or deleted record
  Bookmark bookmark() const { return Bookmark{recordNumber()}; }
  void gotoBookmark(Bookmark b) { gotoRecord(b.recno); }
  bool bookmarkValid(Bookmark b) const;
  // The record numbers of every visible row in the cursor's order, with rows other programs
  // appended since; the cursor stays where it is (a pending change is posted first).
  std::vector<uint32_t> visibleRecords();

  // --- keys on the active index ---------------------------------------------------------
  // Exact look-up (character values are padded to the key length). Found: the cursor stands on
  // that row and true is returned; not found: the cursor stays where it was.
  bool findKey(const KeyValue& value);
  // First row whose key is >= value; a character value compares as a prefix. The cursor goes to
  // the end (eof) when no key is that large.
  void findNearest(const KeyValue& value);
  // Limits the rows to keys between start and end, both inclusive; an absent bound is open.
  // Character bounds compare as prefixes over their own length: pad a value to the key's width
  // for an exact match. Moves to the first row of the range.
  void setRange(std::optional<KeyValue> start, std::optional<KeyValue> end);
  void cancelRange();
  bool hasRange() const { return range_.active; }
  // `text` blank-padded to the active index's key length: as a range bound it takes that whole
  // key only ("QFP4" alone would also take "QFP44"). Throws without an active index.
  std::string wholeKey(std::string_view text) const;

  // --- indexes and filter -----------------------------------------------------------------
  std::vector<IndexDef> indexes() const;
  // Why the table is open without the tags of its production index (missing or damaged file);
  // empty when it is not. Such a table opens in record order even when an index was asked for.
  std::string indexProblem() const;
  const std::string& activeIndex() const { return options_.index; }
  // Switches the active index ("" = record order) while open, keeping the current row.
  void setIndex(std::string_view name);
  const std::string& filter() const { return options_.filter; }
  // Sets the filter ("" = none); when open it takes effect at once and the cursor goes to the
  // first row.
  void setFilter(std::string_view text);
  // The key length and type ('C', 'N', 'D') of the active index; throws without one.
  size_t keyLength() const;
  char keyType() const;

  // --- editing ----------------------------------------------------------------------------
  EditState state() const { return state_; }
  void edit();    // locks the current row; throws DbError when another cursor or program has it
  void append();  // a new blank row, numbered at post
  void post();    // writes through and keeps every index; a no-op in Browse
  void cancel();  // drops the pending change and releases the row lock
  // Takes row `recno`'s lock ahead of its edit, for a change that must hold every row it writes
  // before it writes any; an edit of the row through this cursor goes on under it, and its post
  // or cancel lets it go. Throws DbError naming who holds the row.
  void lockRecord(uint32_t recno);
  // Lets go of the rows locked ahead and not yet edited (also done by close).
  void unlockRecords();
  void deleteRecord();  // soft delete of the current row; moves to the next row (or the prior)
  // Writes the table's pending file data and the production index to disk.
  void flush();
  // Re-reads the file to see rows another program wrote or changed since.
  void refresh();
  // Changes whenever any cursor of this process changes the table (to refresh views).
  uint64_t changeCount() const;

  // --- fields -----------------------------------------------------------------------------
  const std::vector<FieldDef>& fields() const;
  int fieldIndex(std::string_view name) const;  // without regard to case; -1 when missing
  size_t field(std::string_view name) const;    // throws DbError naming the field and table

  bool isNull(size_t field) const;
  std::string getString(size_t field) const;  // raw bytes; trailing blanks of C fields removed
  std::string getRaw(size_t field) const;     // the stored bytes as they are
  double getDouble(size_t field) const;       // null = 0; text that is no number throws
  int64_t getInt(size_t field) const;         // getDouble rounded to the nearest integer
  bool getBool(size_t field) const;           // L: T/t/Y/y; null = false; N: non-zero
  // "YYYYMMDD"; "" when null (blank or 00000000); throws DbError when it holds no valid date.
  std::string getDate(size_t field) const;

  // Setters need Edit or Insert. Text into N/F/L/D is parsed; "" makes the field null.
  void setString(size_t field, std::string_view value);
  void setDouble(size_t field, double value);  // throws when the value does not fit the field
  void setInt(size_t field, int64_t value);
  void setBool(size_t field, bool value);
  void setDate(size_t field, std::string_view yyyymmdd);
  void setNull(size_t field);

  bool isNull(std::string_view name) const { return isNull(field(name)); }
  std::string getString(std::string_view name) const { return getString(field(name)); }
  double getDouble(std::string_view name) const { return getDouble(field(name)); }
  int64_t getInt(std::string_view name) const { return getInt(field(name)); }
  bool getBool(std::string_view name) const { return getBool(field(name)); }
  std::string getDate(std::string_view name) const { return getDate(field(name)); }
  void setString(std::string_view name, std::string_view v) { setString(field(name), v); }
  void setDouble(std::string_view name, double v) { setDouble(field(name), v); }
  void setInt(std::string_view name, int64_t v) { setInt(field(name), v); }
  void setBool(std::string_view name, bool v) { setBool(field(name), v); }
  void setDate(std::string_view name, std::string_view v) { setDate(field(name), v); }
  void setNull(std::string_view name) { setNull(field(name)); }

  // The current record as stored (byte 0 the deletion flag), or the pending edit buffer;
  // nullptr when there is no current row.
  const uint8_t* recordBuffer() const;
  size_t recordLength() const;
  bool isDeleted() const;  // of the current row (only seen through gotoRecord)

  // --- table maintenance (all need the cursor open exclusively) ---------------------------
  void regenerateIndexes();
  // Whether the production index file describes the table as it is: its tags over exactly the
  // rows the table holds (needs no exclusive use).
  bool productionIndexCurrent() const;
  // Removes deleted rows: a new file is written beside and renamed over; indexes rebuilt.
  void pack();
  // Removes every row (new file renamed over), keeping fields and tags.
  void emptyTable();
  // Batch append into an emptied table: every row replaced by `records` (records of this
  // table's layout, one after another) as one new file renamed over the old; exclusive only.
  void replaceAllRows(const std::vector<uint8_t>& records);
  // Restructure: adds one field at the end, every row and value kept.
  void addField(const FieldDef& field);
  // Restructure: a text field made wider (blank-padded), every row and value kept; a field
  // already as wide is left alone.
  void widenTextField(std::string_view name, uint8_t length);
  // Adds a tag (replacing one of the same name) and writes the production index.
  void addIndex(const IndexDef& def);
  // Deletes a tag by name; throws DbError when there is none.
  void deleteIndex(std::string_view name);

 private:
  struct Range {
    bool active = false;
    bool hasStart = false;
    bool hasEnd = false;
    std::string start;  // encoded bound (inverted for descending tags), compared as a prefix
    std::string end;
  };
  void requireOpen() const;
  void requireEditing() const;
  void browseMode();  // posts a pending change before the cursor moves
  void resolveTag();
  const Tag* activeTag() const;
  bool rowVisible(uint32_t recno) const;
  uint32_t scan(uint32_t fromRecno, bool forward, bool inclusive) const;
  uint32_t scanFromStart(bool forward) const;
  // Every visible row in order, one step each: what first() and next() reach, without the
  // look-up that each next() makes to find its place again.
  template <typename Visit>
  void walkVisible(Visit visit) const;
  std::string encodeKey(const KeyValue& value, bool prefix) const;
  uint8_t* writableBuffer(size_t field);
  const FieldDef& fieldDef(size_t field) const;

  TableLocation location_;
  std::filesystem::path file_;  // set instead of an alias for tables opened by path
  OpenOptions options_;
  std::shared_ptr<SharedTable> table_;
  int tag_ = -1;  // the active tag in the shared table; -1 = record order
  std::unique_ptr<FilterExpression> filterExpr_;
  Range range_;
  EditState state_ = EditState::Closed;
  uint32_t recno_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  std::vector<uint8_t> buffer_;  // pending Edit / Insert record
  std::vector<uint32_t> lockedAhead_;
};

// Where the engine reports what it does on its own that the user should know: a table opened
// without its damaged production index. Process-wide; none by default.
void setNoticeHandler(std::function<void(const std::string&)> handler);
void notice(const std::string& message);

// Creates a new table file (replacing nothing: an existing file is an error unless `replace`).
// Field offsets are computed here; names are upper-cased. With tags, the production index is
// written and the header's index flag set.
void createTable(const std::filesystem::path& file, std::vector<FieldDef> fields,
                 const std::vector<IndexDef>& tags = {}, bool replace = false);

// The record layout for a field list: offsets from 1, the record length returned.
uint16_t layoutFields(std::vector<FieldDef>& fields);

}  // namespace platform::dbase
