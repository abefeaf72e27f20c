/*
 * Keeps a whole .DBF table in memory, one image per canonical path in the process, and writes row
 * changes through to the file. Opening takes a lock, checks that the name still leads to the
 * locked file, then loads header, rows and tag definitions. A row change goes to the file first
 * and to memory and the built tags second; catchUp, reloadRecord and reloadAll take in what other
 * programs wrote. Packing, replacing rows and changing fields need an exclusive open and go
 * through rewrite, which swaps in a new file. changes_ moves with rows and tags, and
 * indexCurrentAt_ remembers its value when the index file last matched.
 */
#include "platform/dbase/shared_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/expression.h"
#include "platform/dbase/lock_holder.h"
#include "platform/dbase/mdx_file.h"
#include "platform/dbase/os_locks.h"
#include "platform/dbase/replacement_files.h"
#include "platform/dbase/table_swap.h"

namespace platform::dbase {

namespace {

// Lock bytes far beyond any real file end: the open lock (read = shared user, write =
// exclusive user), the append lock, then one byte per record for pending edits.
constexpr off_t kOpenLock = 0x40000000;
// Held while a row is added, so two programs cannot give out the same record number.
constexpr off_t kAppendLock = kOpenLock + 1;
// Record numbers start at 1, so record 5 locks byte 0x40000015.
constexpr off_t kRecordLockBase = kOpenLock + 16;

using detail::errnoText;
using detail::lockHolder;
using detail::osLock;
using detail::osUnlock;

// Weak pointers, so the registry keeps no table open. The mutex is recursive because ~SharedTable
// takes it too, and that can run on the same thread inside acquire, for example when load throws.
struct Registry {
  std::recursive_mutex mutex;
  std::map<std::string, std::weak_ptr<SharedTable>> tables;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Assembles the bytes low first, whatever the host's byte order: 2C 01 00 00 gives 300.
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

TagInfo toTagInfo(const IndexDef& d) {
  TagInfo t;
  t.name = d.name;
  t.expression = d.expression;
  t.filter = d.filter;
  t.unique = d.unique;
  t.descending = d.descending;
  return t;
}

// Positional, so the values must stay in the order of IndexDef's members.
IndexDef toIndexDef(const TagInfo& t) {
  return IndexDef{t.name, t.expression, t.filter, t.unique, t.descending};
}

// One handler for the whole process; while it is empty, notice drops its messages.
std::function<void(const std::string&)>& noticeHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

}  // namespace

void setNoticeHandler(std::function<void(const std::string&)> handler) {
  noticeHandler() = std::move(handler);
}

void notice(const std::string& message) {
  if (noticeHandler()) noticeHandler()(message);
}

// The deletion flag plays no part of its own: a deleted record keeps its entry unless the filter
// leaves it out.
bool Tag::includes(const uint8_t* record) const {
  return !forFilter || forFilter->matches(record);
}

// Builds key bytes of fixed length followed by the record number, so equal keys still give
// distinct entries and an entry can be erased exactly.
void Tag::entryFor(const uint8_t* record, uint32_t recno, std::string& out) const {
  out.clear();
  key->evaluate(record, out);
  const size_t len = index.keyLength();
  out.resize(len, ' ');
  // Complementing the bytes turns the order round: 'A' (0x41) becomes 0xBE and 'B' (0x42) becomes
  // 0xBD, so B sorts first. The record number is added afterwards and still rises within equal
  // keys.
  if (def.descending)
    for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  // High byte first, so that comparing bytes compares numbers: 300 is stored as 00 00 01 2C.
  out.push_back(static_cast<char>(recno >> 24));
  out.push_back(static_cast<char>(recno >> 16));
  out.push_back(static_cast<char>(recno >> 8));
  out.push_back(static_cast<char>(recno));
}

// The registry settles sharing within the process, the open lock settles it between programs. An
// exclusive request fails while any owner in this process holds the table, and a shared one fails
// while it is held exclusively.
std::shared_ptr<SharedTable> SharedTable::acquire(const std::filesystem::path& file,
                                                  OpenMode mode) {
  std::error_code ec;
  // Links and relative spellings must come down to one key; otherwise one file would get two
  // images in the process, each unaware of the other's rows.
  std::filesystem::path path = std::filesystem::canonical(file, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec))
    throw DbError("Table does not exist: " + file.string());
  const std::string key = path.string();
  const std::string name = path.filename().string();
  const bool exclusive = mode == OpenMode::Exclusive;

  Registry& reg = registry();
  // Held through the load, so two threads opening the same table cannot both load it.
  std::lock_guard guard(reg.mutex);
  if (auto it = reg.tables.find(key); it != reg.tables.end()) {
    if (auto existing = it->second.lock()) {
      if (exclusive) throw DbError("Table " + name + " is in use and cannot be opened exclusively");
      if (existing->exclusive_) throw DbError("Table " + name + " is opened exclusively");
      return existing;
    }
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool readOnly = false;
    int fd = ::open(key.c_str(), O_RDWR | O_CLOEXEC);
    // Only a shared open falls back to read-only; an exclusive one needs a write lock, which
    // requires a descriptor open for writing.
    if (fd < 0 && (errno == EACCES || errno == EROFS) && !exclusive) {
      fd = ::open(key.c_str(), O_RDONLY | O_CLOEXEC);
      readOnly = true;
    }
    if (fd < 0) throw DbError("Cannot open table " + key + ": " + errnoText());
    bool locked = false;
    try {
      locked = osLock(fd, exclusive ? F_WRLCK : F_RDLCK, kOpenLock, false);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (!locked) {
      ::close(fd);
      throw DbError(exclusive ? "Table " + name + " is in use by another program"
                              : "Table " + name + " is opened exclusively by another program");
    }
    // A pack in another program may have renamed a new file over this one meanwhile.
    struct stat opened {
    }, current{};
    // The descriptor stays with the old file after a rename, so its inode and device are compared
    // with those now under the name. The check follows the lock because a rewrite runs under an
    // exclusive open, which our lock keeps out from here on.
    if (fstat(fd, &opened) != 0 || stat(key.c_str(), &current) != 0 ||
        opened.st_ino != current.st_ino || opened.st_dev != current.st_dev) {
      ::close(fd);
      continue;
    }
    // From here the table owns the descriptor: when load throws, the destructor closes it.
    std::shared_ptr<SharedTable> table(new SharedTable(path, fd, exclusive, readOnly));
    table->load();
    // Registered only once loaded, so no other caller is handed a table whose load failed.
    reg.tables[key] = table;
    if (!table->indexProblem_.empty()) notice(table->indexProblem_);
    return table;
  }
  throw DbError("Table " + name + " keeps being replaced; cannot open it");
}

// name_ and journal_ are made from file_ after it has taken the path, so file_ must be declared
// before them in the class.
SharedTable::SharedTable(std::filesystem::path file, int fd, bool exclusive, bool readOnly)
    : file_(std::move(file)),
      name_(file_.filename().string()),
      fd_(fd),
      exclusive_(exclusive),
      readOnly_(readOnly),
      journal_(file_, fd, exclusive) {}

// The index file is written before closeCleanly may clear the mark, and the journal is retired
// while the descriptor is still open. Each step catches its own exceptions, since one that left a
// destructor would end the program.
SharedTable::~SharedTable() {
  bool indexWritten = true;
  if (rowsChanged_ && !tags_.empty() && !readOnly_) {
    try {
      writeProductionIndex();
    } catch (...) {
      indexWritten = false;
      // The index file only mirrors what every open rebuilds; losing it loses no data.
    }
  }
  if (indexWritten) {
    try {
      closeCleanly();
    } catch (...) {
      // The mark stays; the next start checks the index of this table.
    }
  }
  if (!readOnly_) {
    try {
      journal_.retire(nullptr);
    } catch (...) {
      // What is left pending is finished by the next program that opens the table.
    }
  }
  if (fd_ >= 0) ::close(fd_);
  Registry& reg = registry();
  std::lock_guard guard(reg.mutex);
  auto it = reg.tables.find(file_.string());
  // Another thread may have opened the path again since the last owner let go; its live entry must
  // stay.
  if (it != reg.tables.end() && it->second.expired()) reg.tables.erase(it);
}

// Costs one flush per open table, not one per post: marked_ lets later calls return at once. It is
// set last, so a failed write or flush is tried again at the next change.
void SharedTable::markUnfinished() {
  if (marked_ || readOnly_ || header_.backlink) return;
  // On disk before the write it announces, so a crash at any point after it leaves it set.
  const uint8_t one = 1;
  pwriteAll(&one, 1, kUnfinishedWriteOffset);
  if (::fdatasync(fd_) != 0) throw DbError("Cannot flush " + name_ + ": " + errnoText());
  header_.unfinishedWrite = 1;
  marked_ = true;
}

// Clears the mark when no other program holds the table, after making the index file match the
// rows. Any early return leaves the mark as it is in the file.
void SharedTable::closeCleanly() {
  // A file that did not load as a table is left exactly as it was found.
  if (!loaded_ || readOnly_ || header_.backlink || !indexProblem_.empty()) return;
  // Read from the file and not from header_, because another program may have set or cleared it
  // since the load.
  uint8_t mark = 0;
  preadAll(&mark, 1, kUnfinishedWriteOffset);
  if (mark == 0) return;
  // Only the last program to hold the table clears the mark: another holder may have written
  // rows its index file does not show yet. Our read lock becomes the write lock when no other
  // program holds the table; then nothing else can write while the index is made good.
  if (!exclusive_ && !osLock(fd_, F_WRLCK, kOpenLock, false)) return;
  // Pending records are finished first, then the rows are read again, so the index is made from
  // what the file really holds. An exclusive table already has that in memory.
  journal_.retire(nullptr);
  if (!exclusive_) reloadAll();
  // Equal counters mean the index was written or compared at this very state. If it was written at
  // 7 and reloadAll then took in one foreign row, changes_ is 8 and the index is written again.
  if ((!tags_.empty() || !carried_.empty()) && indexCurrentAt_ != changes_) writeProductionIndex();
  const uint8_t zero = 0;
  pwriteAll(&zero, 1, kUnfinishedWriteOffset);
  if (::fdatasync(fd_) != 0) throw DbError("Cannot flush " + name_ + ": " + errnoText());
  header_.unfinishedWrite = 0;
  marked_ = false;
  // The index file is the newer of the two: a start finds a table written after its index
  // (by a program that keeps no such mark) by the times of the two files.
  touchIndexFile(file_);
}

// One pread may return fewer bytes than asked, so it goes on until the buffer is full. Reaching
// the end of the file first is an error, never a partly filled buffer.
void SharedTable::preadAll(void* buf, size_t n, off_t offset) const {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw DbError("Cannot read " + name_ + ": " + errnoText());
    if (got == 0) throw DbError("Unexpected end of " + name_);
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
}

// Continues after short writes and interruptions. An error after the first part leaves that part
// in the file, which is why records across a page boundary go through the journal.
void SharedTable::pwriteAll(const void* buf, size_t n, off_t offset) const {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, p, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw DbError("Cannot write " + name_ + ": " + errnoText());
    p += put;
    n -= static_cast<size_t>(put);
    offset += put;
  }
}

// The order is fixed: header, journal layout, recovery of cut records, rows, then tags, since each
// step uses the one before.
void SharedTable::load() {
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw DbError("Cannot read " + name_ + ": " + errnoText());
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::vector<uint8_t> head(std::min<uint64_t>(size, 32));
  if (!head.empty()) preadAll(head.data(), head.size(), 0);
  if (head.size() == 32) {
    // Bytes 8 and 9 of the first 32 give the full header length, low byte first: 61 00 means 97.
    // The header is then read again at that length, held between 32 bytes and the file size.
    uint16_t headerLength = static_cast<uint16_t>(head[8] | (head[9] << 8));
    head.resize(std::min<uint64_t>(size, std::max<uint16_t>(headerLength, 32)));
    preadAll(head.data(), head.size(), 0);
  }
  header_ = parseDbfHeader(head.data(), head.size(), size, name_);
  // The journal finds a record's place by this layout, so it must be set before recoverAll.
  journal_.setLayout(fd_, header_.headerLength, header_.recordLength);
  // Records cut by a writer that was killed are finished before anything reads them.
  if (!readOnly_) journal_.recoverAll(nullptr);
  count_ = header_.recordCount;
  // Read after the recovery, which is why recoverAll gets no callback: finished records arrive
  // with all the others.
  records_.resize(size_t(count_) * header_.recordLength);
  if (!records_.empty()) preadAll(records_.data(), records_.size(), header_.headerLength);
  recountDeleted();
  // The production index only mirrors the rows: one that is missing or cannot be read (or names
  // what the table does not have) leaves the table usable in record order, and says so.
  if (header_.mdxFlag == 1 && !header_.backlink) {
    try {
      std::filesystem::path mdx = findSibling(file_, "MDX");
      if (mdx.empty()) throw DbError("the file is missing");
      // Another program's tag whose key this engine cannot evaluate is carried along as that
      // program wrote it; the tags it can evaluate are kept up to date as ever.
      std::vector<std::unique_ptr<Tag>> tags;
      for (TagInfo& t : readMdxTags(mdx)) {
        try {
          tags.push_back(compileTag(toIndexDef(t)));
        } catch (const DbError&) {
          t.carried = true;
          carried_.push_back(std::move(t));
        }
      }
      tags_ = std::move(tags);
    } catch (const DbError& e) {
      indexProblem_ =
          "Table " + name_ + " is open without its production index: " + std::string(e.what());
      // tags_ is assigned only after the whole loop, but carried_ was filled on the way and has to
      // be emptied.
      carried_.clear();
      loadTags({});
    }
  } else {
    loadTags({});
  }
  // Set last: a table whose load threw is still destroyed, and closeCleanly must then leave its
  // file alone.
  loaded_ = true;
}

// Binds the key and filter to the present field list, so tags must be compiled again once fields
// move or grow. The result has no entries yet; buildTag adds them. Errors are thrown again with
// the tag and table named.
std::unique_ptr<Tag> SharedTable::compileTag(const IndexDef& def) const {
  auto tag = std::make_unique<Tag>();
  tag->def = def;
  tag->def.name = upperAscii(def.name);
  try {
    tag->key = KeyExpression::compile(def.expression, header_.fields);
    if (!def.filter.empty()) tag->forFilter = FilterExpression::compile(def.filter, header_.fields);
  } catch (const DbError& e) {
    throw DbError("Index tag " + tag->def.name + " of " + name_ + ": " + e.what());
  }
  tag->keyType = tag->key->type();
  tag->index = KeyIndex(tag->key->length());
  return tag;
}

// Gathers the entries in record order and hands them over in one block, leaving the sorting to the
// index. Rows the filter excludes get no entry.
void SharedTable::buildTag(Tag& tag) const {
  std::vector<uint8_t> entries;
  entries.reserve(size_t(count_) * tag.index.entrySize());
  std::string entry;
  for (uint32_t r = 1; r <= count_; ++r) {
    const uint8_t* rec = record(r);
    if (!tag.includes(rec)) continue;
    tag.entryFor(rec, r, entry);
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  tag.index.build(std::move(entries));
  tag.built = true;
}

// Builds the entries at first use. Until then applyChange, loadRecords and appendRecord pass the
// tag over, which loses nothing because the build reads the rows as they are at that moment.
const Tag& SharedTable::readyTag(size_t i) const {
  Tag& tag = *tags_.at(i);
  if (!tag.built) buildTag(tag);
  return tag;
}

// Throws away the entries but keeps the compiled keys. Needed whenever rows are replaced or
// renumbered, because each entry ends with a record number; readyTag builds them again.
void SharedTable::dropIndexes() {
  for (auto& tag : tags_) {
    tag->index = KeyIndex(tag->key->length());
    tag->built = false;
  }
}

// Replaces all tags or none: if one definition does not compile, tags_ stays as it was.
void SharedTable::loadTags(const std::vector<IndexDef>& defs) {
  // Compiled now, so that a key this engine cannot evaluate is known at the open; the entries
  // wait until a cursor uses the tag.
  std::vector<std::unique_ptr<Tag>> tags;
  for (const IndexDef& d : defs) tags.push_back(compileTag(d));
  tags_ = std::move(tags);
}

// Returns -1 for an unknown name, and also for a carried tag, which is not in tags_.
int SharedTable::tagIndex(std::string_view name) const {
  for (size_t i = 0; i < tags_.size(); ++i)
    if (equalsNoCase(tags_[i]->def.name, name)) return static_cast<int>(i);
  return -1;
}

// Works on two levels: recordLocks_ separates owners within the process, who share one descriptor,
// and the byte lock separates programs. Locking again by the same owner changes nothing.
void SharedTable::lockRecord(uint32_t recno, const void* owner) {
  auto it = recordLocks_.find(recno);
  if (it != recordLocks_.end()) {
    if (it->second == owner) return;
    throw DbError("Record " + std::to_string(recno) + " of " + name_ + kLockedBy + "another user");
  }
  if (!exclusive_ && !readOnly_) {
    if (!osLock(fd_, F_WRLCK, kRecordLockBase + recno, false)) {
      const std::string holder = lockHolder(fd_, kRecordLockBase + recno);
      throw DbError("Record " + std::to_string(recno) + " of " + name_ + kLockedBy +
                    (holder.empty() ? "another program" : holder));
    }
    // A gone writer's entry is finished before the caller can edit the record. No callback is
    // passed, so the image in memory is unchanged here; reloadRecord brings in the finished one.
    if (recno <= count_ && spansPages(recno)) {
      try {
        journal_.recoverRecord(recno, nullptr);
      } catch (...) {
        // The record is not in recordLocks_ yet, so unlockRecord would never release this byte.
        osUnlock(fd_, kRecordLockBase + recno);
        throw;
      }
    }
  }
  recordLocks_[recno] = owner;
}

// Does nothing when the record is not locked or belongs to another owner, so a repeated call is
// harmless.
void SharedTable::unlockRecord(uint32_t recno, const void* owner) {
  auto it = recordLocks_.find(recno);
  if (it == recordLocks_.end() || it->second != owner) return;
  recordLocks_.erase(it);
  if (!exclusive_ && !readOnly_) osUnlock(fd_, kRecordLockBase + recno);
}

void SharedTable::requireWritable() const {
  if (readOnly_) throw DbError("Table " + name_ + " is read-only");
}

void SharedTable::requireExclusive(const char* what) const {
  if (!exclusive_)
    throw DbError(std::string("Table ") + name_ + " must be opened exclusively to " + what);
}

// Changes memory only; the file must already hold newData. Both entries are made while the old
// image is still in place, so the copy comes after the tag loop.
void SharedTable::applyChange(uint32_t recno, const uint8_t* newData) {
  uint8_t* old = records_.data() + size_t(recno - 1) * header_.recordLength;
  for (auto& tagPtr : tags_) {
    Tag& tag = *tagPtr;
    if (!tag.built) continue;
    bool oldIn = tag.includes(old), newIn = tag.includes(newData);
    if (oldIn) tag.entryFor(old, recno, tag.scratch);
    if (newIn) tag.entryFor(newData, recno, tag.scratch2);
    // The key did not change, so the entry already in the index is right.
    if (oldIn && newIn && tag.scratch == tag.scratch2) continue;
    if (oldIn) tag.index.erase(reinterpret_cast<const uint8_t*>(tag.scratch.data()));
    if (newIn) tag.index.insert(reinterpret_cast<const uint8_t*>(tag.scratch2.data()));
  }
  // Adds 1 when the row becomes deleted, takes 1 away when it is recalled, and adds 0 when the
  // flag stays the same.
  deleted_ += (newData[0] == '*') - (old[0] == '*');
  deletedFlags_[recno - 1] = newData[0] == '*';
  std::memcpy(old, newData, header_.recordLength);
  ++changes_;
  rowsChanged_ = true;
}

// Asks for the date at most once a minute per thread, or when the clock went back. The cached date
// serves every table on the thread, so it is compared with this table's header, and the file is
// written only when they differ.
void SharedTable::touchDate() {
  static thread_local std::time_t lastCheck = 0;
  static thread_local DbfHeader today;
  std::time_t now = std::time(nullptr);
  if (now - lastCheck >= 60 || now < lastCheck) {
    stampToday(today);
    lastCheck = now;
  }
  if (today.year == header_.year && today.month == header_.month && today.day == header_.day)
    return;
  uint8_t date[3] = {today.year, today.month, today.day};
  pwriteAll(date, 3, 1);
  header_.year = today.year;
  header_.month = today.month;
  header_.day = today.day;
}

// Takes a full record image, flag byte included, and does not take the record lock itself. An
// unchanged image returns before the mark is set, so it costs no write.
void SharedTable::writeRecord(uint32_t recno, const uint8_t* data) {
  requireWritable();
  if (recno == 0 || recno > count_)
    throw DbError("No record " + std::to_string(recno) + " in " + name_);
  if (std::memcmp(record(recno), data, header_.recordLength) == 0) return;
  markUnfinished();
  // A record within one page is written whole or not at all; one across a page boundary could
  // be cut between the pages, so it goes through the row journal.
  if (spansPages(recno))
    journal_.write(recno, record(recno), data);
  else
    pwriteAll(data, header_.recordLength, recordOffset(recno));
  touchDate();
  // Memory comes last: if a write above throws, records_ and the tags still show the old row. The
  // journal also needs that old image as its "before".
  applyChange(recno, data);
}

// Takes counts, not record numbers: from 10 to 12 loads records 11 and 12, starting 10 record
// lengths after the header. All flags are checked before anything is added, so a damaged row
// leaves memory as it was.
void SharedTable::loadRecords(uint32_t from, uint32_t to) {
  if (to <= from) return;
  const size_t rl = header_.recordLength;
  std::vector<uint8_t> fresh(size_t(to - from) * rl);
  preadAll(fresh.data(), fresh.size(), off_t(header_.headerLength) + off_t(from) * off_t(rl));
  for (uint32_t r = from + 1; r <= to; ++r) checkFlag(fresh.data() + size_t(r - from - 1) * rl, r);
  // This can move the buffer, so pointers obtained from record() earlier are no longer valid.
  records_.insert(records_.end(), fresh.begin(), fresh.end());
  for (uint32_t r = from + 1; r <= to; ++r) {
    const uint8_t* rec = record(r);
    for (auto& tag : tags_) {
      if (!tag->built || !tag->includes(rec)) continue;
      tag->entryFor(rec, r, tag->scratch);
      tag->index.insert(reinterpret_cast<const uint8_t*>(tag->scratch.data()));
    }
    deleted_ += rec[0] == '*';
    deletedFlags_.push_back(rec[0] == '*');
  }
  count_ = to;
  header_.recordCount = to;
  // rowsChanged_ is left alone, since these rows were written by another program.
  ++changes_;
}

// Takes in rows other programs appended, by the count in header bytes 4 to 7. A count that has not
// grown is ignored.
void SharedTable::catchUp() {
  if (exclusive_) return;
  uint8_t buf[4];
  preadAll(buf, 4, 4);
  uint32_t onDisk = get32(buf);
  if (onDisk <= count_) return;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return;
  // Whole records the file has room for. With a header of 97, records of 283 and a size of 11418,
  // (11418 - 97) / 283 gives 40; the end mark does not count as a row.
  uint64_t room = (uint64_t(st.st_size) - header_.headerLength) / header_.recordLength;
  loadRecords(count_, static_cast<uint32_t>(std::min<uint64_t>(onDisk, room)));
}

uint32_t SharedTable::appendRecord(const uint8_t* data) {
  requireWritable();
  // Releases the append lock on every way out, exceptions included; the pointer stays null when no
  // lock was taken.
  struct Unlock {
    const SharedTable* t;
    ~Unlock() {
      if (t) osUnlock(t->fd_, kAppendLock);
    }
  } unlock{nullptr};
  if (!exclusive_) {
    // The lock comes before catchUp: only under it is count_ + 1 sure to be a number no other
    // program is using.
    osLock(fd_, F_WRLCK, kAppendLock, true);
    unlock.t = this;
    catchUp();
  }
  markUnfinished();
  const size_t rl = header_.recordLength;
  const uint32_t recno = count_ + 1;
  std::vector<uint8_t> out(data, data + rl);
  out.push_back(kEndMark);
  // Row and end mark go out together, starting on the old end mark. With a header of 97 and 40
  // records of 283 that is offset 11417.
  pwriteAll(out.data(), out.size(), off_t(header_.headerLength) + off_t(count_) * off_t(rl));
  // The count goes to the header only after the record is in place: a crash in between leaves
  // the old, consistent table.
  DbfHeader today;
  stampToday(today);
  // Header bytes 1 to 7, the date and then the count with its low byte first, so 300 becomes 2C 01
  // 00 00.
  uint8_t head[7] = {today.year,
                     today.month,
                     today.day,
                     static_cast<uint8_t>(recno),
                     static_cast<uint8_t>(recno >> 8),
                     static_cast<uint8_t>(recno >> 16),
                     static_cast<uint8_t>(recno >> 24)};
  pwriteAll(head, sizeof head, 1);
  header_.year = today.year;
  header_.month = today.month;
  header_.day = today.day;
  // data must not point into records_, because the vector may move while it grows.
  records_.insert(records_.end(), data, data + rl);
  count_ = recno;
  header_.recordCount = recno;
  for (auto& tag : tags_) {
    if (!tag->built || !tag->includes(data)) continue;
    tag->entryFor(data, recno, tag->scratch);
    tag->index.insert(reinterpret_cast<const uint8_t*>(tag->scratch.data()));
  }
  deleted_ += data[0] == '*';
  deletedFlags_.push_back(data[0] == '*');
  ++changes_;
  rowsChanged_ = true;
  return recno;
}

// Refreshes one row from the file. An identical row is not applied, so changes_ moves only for a
// real difference.
void SharedTable::reloadRecord(uint32_t recno) {
  if (exclusive_ || recno == 0 || recno > count_) return;
  std::vector<uint8_t> fresh(header_.recordLength);
  preadAll(fresh.data(), fresh.size(),
           off_t(header_.headerLength) + off_t(recno - 1) * header_.recordLength);
  checkFlag(fresh.data(), recno);
  if (std::memcmp(fresh.data(), record(recno), fresh.size()) != 0) {
    bool ours = rowsChanged_;
    applyChange(recno, fresh.data());
    rowsChanged_ = ours;  // another program's change is nothing of ours to save
  }
}

void SharedTable::reloadAll() {
  if (exclusive_) return;
  catchUp();
  if (count_ == 0) return;
  std::vector<uint8_t> fresh(size_t(count_) * header_.recordLength);
  preadAll(fresh.data(), fresh.size(), header_.headerLength);
  // Every flag is checked before the first row is applied, so a damaged row does not leave the
  // comparison half done.
  for (uint32_t r = 1; r <= count_; ++r) {
    const uint8_t* rec = fresh.data() + size_t(r - 1) * header_.recordLength;
    checkFlag(rec, r);
  }
  for (uint32_t r = 1; r <= count_; ++r) {
    const uint8_t* rec = fresh.data() + size_t(r - 1) * header_.recordLength;
    // A row locked by one of our own cursors keeps the image it has here.
    if (std::memcmp(rec, record(r), header_.recordLength) != 0 && !recordLocks_.count(r))
      applyChange(r, rec);
  }
}

void SharedTable::sync() {
  if (readOnly_) return;
  if (::fdatasync(fd_) != 0) throw DbError("Cannot flush " + name_ + ": " + errnoText());
  if (rowsChanged_ && !tags_.empty()) writeProductionIndex();
}

// An existing index file is used as it is spelled. A new one follows the case of the table's
// extension: place.dbf gets place.mdx and PLACE.DBF gets PLACE.MDX.
std::filesystem::path SharedTable::mdxPath() const {
  std::filesystem::path existing = findSibling(file_, "MDX");
  if (!existing.empty()) return existing;
  std::string ext = file_.extension().string();
  bool lower = ext.size() > 1 && ext[1] >= 'a' && ext[1] <= 'z';
  return file_.parent_path() / (file_.stem().string() + (lower ? ".mdx" : ".MDX"));
}

std::vector<TagInfo> SharedTable::tagInfos() const {
  std::vector<TagInfo> infos;
  for (const auto& t : tags_) infos.push_back(toTagInfo(t->def));
  if (carried_.empty()) return infos;
  infos.insert(infos.end(), carried_.begin(), carried_.end());
  // The carried tags' entries are those of the file as it is now; after a pack renumbered the
  // rows they would lead other readers to the wrong ones, so the tags keep no entries then.
  const std::filesystem::path mdx = findSibling(file_, "MDX");
  if (!mdx.empty() && !renumbering_) readCarriedEntries(mdx, infos);
  return infos;
}

// Brings the index file and the header flag into line with the tags. With no tags left, the file
// goes only if the header had claimed it.
void SharedTable::writeProductionIndex() {
  requireWritable();
  // That family keeps its own index files and flags; nothing of ours is written for it.
  if (header_.backlink) {
    rowsChanged_ = false;
    return;
  }
  uint8_t flag = 0;
  if (tags_.empty() && carried_.empty()) {
    std::filesystem::path mdx = findSibling(file_, "MDX");
    std::error_code ec;
    if (!mdx.empty() && header_.mdxFlag == 1) std::filesystem::remove(mdx, ec);
  } else {
    // tagInfos reads the carried entries out of the present index file as an argument, so before
    // writeMdx replaces that file.
    writeMdx(mdxPath(), file_.filename().string(), header_.fields, tagInfos(), count_,
             [this](uint32_t recno) { return record(recno); });
    flag = 1;
  }
  // Comes after the file is written, so a first index is announced only once it exists.
  if (header_.mdxFlag != flag) {
    pwriteAll(&flag, 1, kMdxFlagOffset);
    header_.mdxFlag = flag;
  }
  rowsChanged_ = false;
  indexCurrentAt_ = changes_;
}

// Builds the expected index in memory and compares it with the file. A match is noted in
// indexCurrentAt_, which spares closeCleanly the write.
bool SharedTable::productionIndexCurrent() const {
  if (header_.backlink || (tags_.empty() && carried_.empty())) return true;
  const std::filesystem::path mdx = findSibling(file_, "MDX");
  if (mdx.empty() || header_.mdxFlag != 1) return false;
  const std::vector<uint8_t> expected =
      buildMdx(file_.filename().string(), header_.fields, tagInfos(), count_,
               [this](uint32_t recno) { return record(recno); });
  std::ifstream in(mdx, std::ios::binary);
  const std::vector<uint8_t> found((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const bool same = sameIndexFile(expected, found);
  if (same) indexCurrentAt_ = changes_;
  return same;
}

// Needs an exclusive open, which its callers check. It leaves the tags' entries alone, so callers
// drop or reload them, and on a false result they write the index file themselves.
bool SharedTable::rewrite(DbfHeader header, const std::vector<uint8_t>& records, uint32_t count) {
  requireWritable();
  header.recordCount = count;
  stampToday(header);
  // The index file is replaced with the table, in one swap, when the table has tags of ours.
  const bool withIndex = !header.backlink && (!tags_.empty() || !carried_.empty());
  if (withIndex) header.mdxFlag = 1;
  // The new file and its index file replace the old ones together: nothing is left unfinished.
  header.unfinishedWrite = 0;
  std::vector<uint8_t> bytes = encodeDbfHeader(header);
  // Taken before the rows are added, so raw holds just the header as written.
  header.raw = bytes;
  bytes.insert(bytes.end(), records.begin(), records.end());
  bytes.push_back(kEndMark);

  // The new file takes the place of the records the journal refers to.
  journal_.retire(nullptr);
  removeLeftovers(file_.parent_path());
  struct stat st {};
  fstat(fd_, &st);
  const std::filesystem::path tmp = replacementPath(file_);
  int nfd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (nfd < 0) throw DbError("Cannot write " + tmp.string() + ": " + errnoText());
  // errnoText() in the callers' arguments is evaluated before the close and unlink here can change
  // errno. It always throws, so nothing after a call runs.
  auto failWith = [&](const std::string& what) {
    ::close(nfd);
    ::unlink(tmp.c_str());
    throw DbError(what);
  };
  // The table keeps its permissions (the creation mode would pass through the file mode mask).
  if (::fchmod(nfd, st.st_mode & 07777) != 0)
    failWith("Cannot set the permissions of " + tmp.string() + ": " + errnoText());
  // The new file is locked before it gets the table's name, so no other program slips in.
  if (!osLock(nfd, F_WRLCK, kOpenLock, false)) failWith("Cannot lock " + tmp.string());
  // pwriteAll writes to fd_, still the old table, so the new file has its own loop.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(nfd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) failWith("Cannot write " + tmp.string() + ": " + errnoText());
    done += static_cast<size_t>(put);
  }
  // The contents must be on disk before the swap gives them the table's name.
  if (::fsync(nfd) != 0) failWith("Cannot write " + tmp.string() + ": " + errnoText());
  std::vector<SwapFile> swap = {{tmp, file_}};
  if (withIndex) {
    const size_t rl = header.recordLength;
    const std::filesystem::path mdx = mdxPath();
    const std::filesystem::path mdxTmp = replacementPath(mdx);
    try {
      // Built from the new header and rows, since header_ and records_ still describe the old
      // file.
      writeNewFile(
          mdxTmp, mdx,
          buildMdx(file_.filename().string(), header.fields, tagInfos(), count,
                   [&](uint32_t recno) { return records.data() + size_t(recno - 1) * rl; }));
    } catch (const DbError& e) {
      failWith(e.what());
    }
    swap.push_back({mdxTmp, mdx});
  }
  try {
    swapFiles(file_.parent_path(), file_.filename().string(), swap);
  } catch (const DbError&) {
    // Nothing was renamed when the note could not be written (the new files are gone then);
    // a rename that failed leaves its note for the next program to finish or undo.
    ::close(nfd);
    throw;
  }
  ::close(fd_);
  // The new descriptor already holds the write lock, so the table is not open to others in
  // between. The members change only from here on; a failure before this leaves them describing
  // the old file.
  fd_ = nfd;
  journal_.setLayout(fd_, header.headerLength, header.recordLength);
  header_ = std::move(header);
  count_ = count;
  records_ = records;
  recountDeleted();
  ++changes_;
  // The new file starts with the mark at zero, so the next change has to set it again.
  marked_ = false;
  if (withIndex) {
    rowsChanged_ = false;
    indexCurrentAt_ = changes_;
  }
  return withIndex;
}

// Each record starts with its flag byte, so rows read at a wrong offset tend to be caught here as
// well.
void SharedTable::checkFlag(const uint8_t* rec, uint32_t recno) const {
  if (rec[0] != ' ' && rec[0] != '*') {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", unsigned{rec[0]});
    throw DbError("Damaged table " + name_ + ": record " + std::to_string(recno) +
                  " has the deletion flag " + hex + ", neither blank nor *");
  }
}

void SharedTable::recountDeleted() {
  deletedFlags_.assign(count_, 0);
  deleted_ = 0;
  for (uint32_t r = 1; r <= count_; ++r) {
    checkFlag(record(r), r);
    deletedFlags_[r - 1] = record(r)[0] == '*';
    deleted_ += deletedFlags_[r - 1];
  }
}

// The index file is written from the rows, not from the dropped entries; the tags in memory are
// rebuilt when next used.
void SharedTable::regenerate() {
  requireExclusive("regenerate its indexes");
  dropIndexes();
  ++changes_;
  writeProductionIndex();
}

// Copies the rows that are not deleted, in order, so later ones move up: with record 2 of 4
// deleted, records 3 and 4 become 2 and 3.
void SharedTable::pack() {
  requireExclusive("pack it");
  const size_t rl = header_.recordLength;
  std::vector<uint8_t> kept;
  kept.reserve(records_.size());
  uint32_t n = 0;
  for (uint32_t r = 1; r <= count_; ++r) {
    if (isDeleted(r)) continue;
    kept.insert(kept.end(), record(r), record(r) + rl);
    ++n;
  }
  // Numbers move only if a row was dropped. tagInfos then leaves out the carried entries, so the
  // flag must be reset on both ways out or later index writes would lose them too.
  renumbering_ = n != count_;
  bool indexed = false;
  try {
    indexed = rewrite(header_, kept, n);
  } catch (...) {
    renumbering_ = false;
    throw;
  }
  renumbering_ = false;
  dropIndexes();
  if (!indexed) writeProductionIndex();
}

// The rows are full images, flag byte included: 3 records of 283 must be exactly 849 bytes.
void SharedTable::replaceAll(const std::vector<uint8_t>& records, uint32_t count) {
  requireExclusive("replace its rows");
  if (records.size() != size_t(count) * header_.recordLength)
    throw DbError("Rows of the wrong length for " + name_);
  const bool indexed = rewrite(header_, records, count);
  dropIndexes();
  if (!indexed) writeProductionIndex();
}

// Keeps the fields and the tag definitions; only the rows go.
void SharedTable::empty() {
  requireExclusive("empty it");
  const bool indexed = rewrite(header_, {}, 0);
  dropIndexes();
  if (!indexed) writeProductionIndex();
}

// Asked before fields change or a tag is added; pack, replaceAll and empty keep the field layout
// and do not call it.
void SharedTable::requirePlainHeader(const char* what) const {
  if (header_.backlink) {
    char version[8];
    std::snprintf(version, sizeof version, "0x%02X", unsigned{header_.version});
    throw DbError("Table " + name_ + " has the header of another dBase variant (version " +
                  version + ", with a backlink area); it cannot be " + what + " here");
  }
}

// Adds the field at the end of each record, filled with blanks. Everything is checked before the
// first row is copied, so a refused field changes nothing.
void SharedTable::addField(FieldDef field) {
  requireExclusive("restructure it");
  requirePlainHeader("restructured");
  field.name = upperAscii(field.name);
  if (field.name.empty() || field.name.size() > 10)
    throw DbError("Field name '" + field.name + "' must have 1 to 10 characters");
  for (char c : field.name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      throw DbError("Field name '" + field.name + "' may hold only letters, digits and _");
  if (std::any_of(header_.fields.begin(), header_.fields.end(),
                  [&](const FieldDef& f) { return f.name == field.name; }))
    throw DbError("Field " + field.name + " already exists in " + name_);
  if (!isSupportedType(field.type))
    throw DbError(std::string("Unsupported field type '") + field.type + "' of field " +
                  field.name);
  // These two types have a fixed length, which replaces whatever the caller gave.
  if (field.type == 'L') field.length = 1;
  if (field.type == 'D') field.length = 8;
  if (field.type != 'N' && field.type != 'F') field.decimals = 0;
  // Decimals need room for the point and at least one more character: length 5 takes 3 decimals (4
  // < 5) but not 4 (5 < 5).
  bool ok = field.length > 0 && (field.type != 'C' || field.length <= 254) &&
            (field.type == 'C' || field.type == 'L' || field.type == 'D' || field.length <= 20) &&
            (field.decimals == 0 || field.decimals + 1 < field.length);
  if (!ok) throw DbError("Field " + field.name + " has an impossible size");
  const size_t oldLength = header_.recordLength;
  if (oldLength + field.length > 0xFFFF) throw DbError("Record of " + name_ + " too long");
  DbfHeader header = header_;
  // The new field starts where the old record ended: at offset 283 for records of 283 bytes.
  field.offset = static_cast<uint16_t>(oldLength);
  header.fields.push_back(field);
  std::vector<uint8_t> records;
  records.reserve(size_t(count_) * (oldLength + field.length));
  for (uint32_t r = 1; r <= count_; ++r) {
    records.insert(records.end(), record(r), record(r) + oldLength);
    records.insert(records.end(), field.length, ' ');
  }
  const bool indexed = rewrite(std::move(header), records, count_);
  // The keys were compiled against the old field list. The definitions are copied out first
  // because loadTags replaces tags_.
  std::vector<IndexDef> defs;
  for (const auto& t : tags_) defs.push_back(t->def);
  loadTags(defs);
  if (!indexed && !tags_.empty()) writeProductionIndex();
}

// Only widens: an equal or smaller length returns without touching the file.
void SharedTable::widenTextField(std::string_view name, uint8_t length) {
  requireExclusive("restructure it");
  requirePlainHeader("restructured");
  const std::string wanted = upperAscii(std::string(name));
  auto it = std::find_if(header_.fields.begin(), header_.fields.end(),
                         [&](const FieldDef& f) { return f.name == wanted; });
  if (it == header_.fields.end()) throw DbError("Field " + wanted + " not found in " + name_);
  if (it->type != 'C') throw DbError("Field " + wanted + " of " + name_ + " is not a text field");
  if (length <= it->length) return;  // already wide enough: nothing to rewrite
  const size_t oldLength = header_.recordLength;
  const size_t grow = size_t(length) - it->length;
  if (oldLength + grow > 0xFFFF) throw DbError("Record of " + name_ + " too long");
  const size_t end = size_t(it->offset) + it->length;  // the first byte after the field
  DbfHeader header = header_;
  // Widening a field at offset 1 from 10 to 15 gives end 11 and grow 5, so the field at 11 moves
  // to 16 while those before it stay.
  for (FieldDef& f : header.fields) {
    if (f.name == wanted)
      f.length = length;
    else if (f.offset >= end)
      f.offset = static_cast<uint16_t>(f.offset + grow);
  }
  std::vector<uint8_t> records;
  records.reserve(size_t(count_) * (oldLength + grow));
  for (uint32_t r = 1; r <= count_; ++r) {
    const uint8_t* row = record(r);
    // The bytes up to the field's end, the blanks, then the rest: a 21-byte record in that example
    // becomes 11 + 5 + 10 = 26 bytes.
    records.insert(records.end(), row, row + end);
    records.insert(records.end(), grow, ' ');
    records.insert(records.end(), row + end, row + oldLength);
  }
  const bool indexed = rewrite(std::move(header), records, count_);
  std::vector<IndexDef> defs;
  for (const auto& t : tags_) defs.push_back(t->def);
  loadTags(defs);
  if (!indexed && !tags_.empty()) writeProductionIndex();
}

// Adds a tag or replaces the one of the same name.
void SharedTable::addTag(const IndexDef& def) {
  requireExclusive("change its indexes");
  requirePlainHeader("given a production index");
  IndexDef d = def;
  d.name = upperAscii(def.name);
  if (d.name.empty() || d.name.size() > 10)
    throw DbError("Index tag name '" + d.name + "' must have 1 to 10 characters");
  // Compiled and built before any list changes, so an expression that fails leaves the present
  // tags in place.
  auto tag = compileTag(d);
  buildTag(*tag);
  // A carried tag of this name gives way, so the index file does not list the name twice.
  std::erase_if(carried_, [&](const TagInfo& t) { return equalsNoCase(t.name, d.name); });
  int existing = tagIndex(d.name);
  if (existing >= 0)
    tags_[size_t(existing)] = std::move(tag);
  else
    tags_.push_back(std::move(tag));
  ++changes_;
  writeProductionIndex();
}

// Looks among our own and the carried tags, and fails only when neither has the name. When the
// last tag goes, writeProductionIndex removes the index file and clears the header flag.
void SharedTable::deleteTag(std::string_view name) {
  requireExclusive("change its indexes");
  int i = tagIndex(name);
  const auto carried =
      std::erase_if(carried_, [&](const TagInfo& t) { return equalsNoCase(t.name, name); });
  if (i < 0 && carried == 0)
    throw DbError("Index tag " + std::string(name) + " not found in " + name_);
  if (i >= 0) tags_.erase(tags_.begin() + i);
  ++changes_;
  writeProductionIndex();
}

}  // namespace platform::dbase
