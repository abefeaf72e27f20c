#pragma once
// The one state of a .DBF file that every cursor of this process shares: the file descriptor and
// its OS locks, the header, all records in memory, the compiled tags with their indexes, and the
// record locks of pending edits. Internal to the engine.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/key_index.h"
#include "platform/dbase/mdx_file.h"
#include "platform/dbase/row_journal.h"
#include "platform/dbase/table.h"

namespace platform::dbase {

class KeyExpression;
class FilterExpression;

struct Tag {
  IndexDef def;
  std::unique_ptr<KeyExpression> key;
  std::unique_ptr<FilterExpression> forFilter;
  char keyType = 'C';
  // Built when a cursor first walks or seeks the tag; until then writes leave it alone, since
  // it is built from the rows as they are at that moment.
  KeyIndex index;
  bool built = false;
  std::string scratch;  // reused key buffers: a post evaluates keys without allocating
  std::string scratch2;

  bool includes(const uint8_t* record) const;
  // The index entry of a record (key, inverted for descending tags, then the record number).
  void entryFor(const uint8_t* record, uint32_t recno, std::string& out) const;
};

class SharedTable {
 public:
  // The state of a file, created on first use. Exclusive fails while anything else (a cursor of
  // this process or another program) holds the file; shared fails while it is held exclusively.
  static std::shared_ptr<SharedTable> acquire(const std::filesystem::path& file, OpenMode mode);
  ~SharedTable();
  SharedTable(const SharedTable&) = delete;
  SharedTable& operator=(const SharedTable&) = delete;

  const std::filesystem::path& file() const { return file_; }
  const std::string& name() const { return name_; }  // file name for messages
  bool exclusive() const { return exclusive_; }
  const std::vector<FieldDef>& fields() const { return header_.fields; }
  size_t recordLength() const { return header_.recordLength; }
  uint32_t count() const { return count_; }
  uint32_t deletedCount() const { return deleted_; }
  const uint8_t* record(uint32_t recno) const {
    return records_.data() + size_t(recno - 1) * header_.recordLength;
  }
  // Kept apart from the records: navigation tests it on every step without touching the row.
  bool isDeleted(uint32_t recno) const { return deletedFlags_[recno - 1] != 0; }
  uint64_t changes() const { return changes_; }

  const std::vector<std::unique_ptr<Tag>>& tags() const { return tags_; }
  // Tag i with its index built over the rows as they are now.
  const Tag& readyTag(size_t i) const;
  // Why the table is open without the tags of its production index; empty when it is not.
  const std::string& indexProblem() const { return indexProblem_; }
  int tagIndex(std::string_view name) const;  // -1 when missing
  // Whether the production index file beside the table holds exactly the tags over the rows
  // that the table has now (a program killed between writing the two leaves one behind).
  bool productionIndexCurrent() const;

  // Record locks of pending edits (in this process and, in shared mode, between programs).
  void lockRecord(uint32_t recno, const void* owner);
  void unlockRecord(uint32_t recno, const void* owner);

  // Re-reads one record from the file (shared mode) so an edit starts from what another program
  // may have written.
  void reloadRecord(uint32_t recno);
  // Writes a changed record through and keeps the indexes.
  void writeRecord(uint32_t recno, const uint8_t* data);
  // Appends a record (after seeing what other programs appended); returns its number.
  uint32_t appendRecord(const uint8_t* data);
  // Loads rows another program appended since (cheap: reads the record count).
  void catchUp();
  // Re-reads every record from the file.
  void reloadAll();
  void sync();  // fdatasync plus the production index

  // Maintenance; the table must be exclusive.
  void regenerate();
  void pack();
  void empty();
  // Every row replaced by `records` (count records of this table's layout) in one new file.
  void replaceAll(const std::vector<uint8_t>& records, uint32_t count);
  void addField(FieldDef field);
  void widenTextField(std::string_view name, uint8_t length);
  void addTag(const IndexDef& def);
  void deleteTag(std::string_view name);

 private:
  SharedTable(std::filesystem::path file, int fd, bool exclusive, bool readOnly);
  void load();
  void loadTags(const std::vector<IndexDef>& defs);
  std::unique_ptr<Tag> compileTag(const IndexDef& def) const;
  void buildTag(Tag& tag) const;
  // Forgets the entries of every tag: they are built again from the rows when next used.
  void dropIndexes();
  void loadRecords(uint32_t from, uint32_t to);  // appends records from..to-1 (0-based) of the file
  void applyChange(uint32_t recno, const uint8_t* newData);
  void requireExclusive(const char* what) const;
  // Sets the unfinished-write mark of the header before this program's first write.
  void markUnfinished();
  // At close: the last holder makes the index file describe the rows and clears the mark.
  void closeCleanly();
  void requireWritable() const;
  void touchDate();
  // Writes a whole new file beside the old one and renames it over, with the production index
  // file in the same swap when the table has tags; returns whether it did the index too.
  bool rewrite(DbfHeader header, const std::vector<uint8_t>& records, uint32_t count);
  // The tags as the production index file describes them.
  std::vector<TagInfo> tagInfos() const;
  void writeProductionIndex();
  std::filesystem::path mdxPath() const;
  void preadAll(void* buf, size_t n, off_t offset) const;
  void pwriteAll(const void* buf, size_t n, off_t offset) const;

  std::filesystem::path file_;
  std::string name_;
  int fd_ = -1;
  bool exclusive_ = false;
  bool readOnly_ = false;
  DbfHeader header_;
  uint32_t count_ = 0;
  uint32_t deleted_ = 0;
  std::vector<uint8_t> records_;
  std::vector<uint8_t> deletedFlags_;
  void recountDeleted();
  // A record whose deletion flag is neither blank nor '*' is damage, never a row to show.
  void checkFlag(const uint8_t* rec, uint32_t recno) const;
  void requirePlainHeader(const char* what) const;
  std::vector<std::unique_ptr<Tag>> tags_;
  // Tags of the production index that another program made with a key this engine cannot
  // evaluate: kept in the file as that program left them, never used or updated here.
  std::vector<TagInfo> carried_;
  bool renumbering_ = false;  // a pack is writing rows under new numbers
  std::string indexProblem_;
  bool loaded_ = false;  // load() read the header, the rows and the index
  bool marked_ = false;  // this program set the unfinished-write mark and has not cleared it
  // changes_ when the index file was last known to describe the rows.
  mutable uint64_t indexCurrentAt_ = ~uint64_t{0};
  std::map<uint32_t, const void*> recordLocks_;
  uint64_t changes_ = 0;
  bool rowsChanged_ = false;
  std::vector<uint8_t> scratch_;
  RowJournal journal_;
  off_t recordOffset(uint32_t recno) const {
    return off_t(header_.headerLength) + off_t(recno - 1) * off_t(header_.recordLength);
  }
  bool spansPages(uint32_t recno) const {
    return RowJournal::spansPages(uint64_t(recordOffset(recno)), header_.recordLength);
  }
};

}  // namespace platform::dbase
