/*
 * Keeps a side file next to a table so that a row left half written by a killed program can be
 * completed. A writer stores the row's old and new images in a slot, writes the row, then clears
 * the slot; an entry still found later is checked and, if the row is cut between the two images,
 * the new one is written again. A shared gate lock, held while the file is open, guards its
 * removal, and slot locks keep writers apart. The layout must be set before any slot is used, as
 * offsets and checks depend on it.
 */
#include "platform/dbase/row_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dbase/field.h"
#include "platform/dbase/os_locks.h"

namespace platform::dbase {

namespace {

constexpr uint32_t kMagic = 0x574A5248;  // "HRJW"
// Magic, record number, header length and record length (4 bytes each), then the table's inode and
// the checksum (8 each).
constexpr size_t kEntryHeader = 32;
// Advisory locks may lie past the end of a file, so these bytes need not exist; slot 3 is locked
// at kGateLock + 19.
constexpr off_t kGateLock = 0x40000000;
constexpr off_t kSlotLockBase = kGateLock + 16;

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t get64(const uint8_t* p) {
  return uint64_t{get32(p)} | (uint64_t{get32(p + 4)} << 32);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A torn or stale entry must not pass for a whole one; a strong mix of every byte is enough.
uint64_t checksum(const uint8_t* p, size_t n, uint64_t h) {
  constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * k;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    h = (h ^ *p++) * k;
    --n;
  }
  h ^= h >> 32;
  return h * k;
}

using detail::errnoText;
using detail::osLock;
using detail::osUnlock;

// False on an error and also when the file ends early, so a slot that was never written counts as
// holding no entry.
bool preadFull(int fd, void* buf, size_t n, off_t offset) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
    offset += got;
  }
  return true;
}

void pwriteFull(int fd, const void* buf, size_t n, off_t offset, const std::string& name) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    ssize_t put = ::pwrite(fd, p, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw DbError("Cannot write " + name + ": " + errnoText());
    p += put;
    n -= size_t(put);
    offset += put;
  }
}

}  // namespace

RowJournal::RowJournal(std::filesystem::path table, int tableFd, bool alone)
    : table_(std::move(table)),
      path_(pathFor(table_)),
      name_(table_.filename().string()),
      tableFd_(tableFd),
      alone_(alone) {}

RowJournal::~RowJournal() {
  closeFile();
}

std::filesystem::path RowJournal::pathFor(const std::filesystem::path& table) {
  return table.parent_path() / ("." + table.filename().string() + ".rows");
}

// The inode ties entries to this very file: one made for a table since replaced under the same
// name is not applied to the new one.
void RowJournal::setLayout(int tableFd, uint32_t headerLength, uint32_t recordLength) {
  tableFd_ = tableFd;
  headerLength_ = headerLength;
  recordLength_ = recordLength;
  struct stat table {};
  tableInode_ = fstat(tableFd, &table) == 0 ? uint64_t(table.st_ino) : 0;
}

bool RowJournal::openFile(bool create) {
  if (fd_ >= 0) return true;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
      if (errno == ENOENT && !create) return false;
      throw DbError("Cannot open " + path_.string() + ": " + errnoText());
    }
    osLock(fd, F_RDLCK, kGateLock, true);
    // The last program to close the table may have removed the file meanwhile.
    struct stat opened {
    }, current{};
    // Without this check we could hold a lock on an unlinked file that later openers never see,
    // and our entries would be lost to them. Closing drops the lock before the next attempt.
    if (fstat(fd, &opened) != 0 || stat(path_.c_str(), &current) != 0 ||
        opened.st_ino != current.st_ino || opened.st_dev != current.st_dev) {
      ::close(fd);
      continue;
    }
    struct stat table {};
    // Whoever may write the table may finish its entries.
    if (opened.st_size == 0 && fstat(tableFd_, &table) == 0)
      (void)::fchmod(fd, table.st_mode & 0666);
    fd_ = fd;
    return true;
  }
  throw DbError("Cannot open " + path_.string() + ": it keeps being replaced");
}

void RowJournal::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Rounds the header and both images up to whole 512-byte units: records of 300 bytes need 632, so
// slots are 1024 apart and slot 2 starts at 2048.
uint64_t RowJournal::slotOffset(uint32_t slot) const {
  const uint64_t size = (kEntryHeader + 2 * uint64_t{recordLength_} + 511) / 512 * 512;
  return slot * size;
}

void RowJournal::lockSlot(uint32_t slot) {
  osLock(fd_, F_WRLCK, kSlotLockBase + slot, true);
}

bool RowJournal::tryLockSlot(uint32_t slot) {
  return osLock(fd_, F_WRLCK, kSlotLockBase + slot, false);
}

void RowJournal::unlockSlot(uint32_t slot) {
  osUnlock(fd_, kSlotLockBase + slot);
}

// Wiping the magic alone is enough; finishSlot ignores whatever else the slot still holds.
void RowJournal::clearSlot(uint32_t slot) {
  const uint8_t zero[4] = {};
  pwriteFull(fd_, zero, sizeof zero, off_t(slotOffset(slot)), path_.string());
}

// Completes or discards the slot's entry; recno 0 accepts an entry of any record. Unless alone
// with the table, the caller must hold the slot lock or the exclusive gate lock. An exception
// leaves the entry in place for a later try.
void RowJournal::finishSlot(uint32_t slot, uint32_t recno, const Applied& applied) {
  uint8_t head[kEntryHeader];
  const off_t at = off_t(slotOffset(slot));
  if (!preadFull(fd_, head, sizeof head, at) || get32(head) != kMagic) return;
  const uint32_t entryRecno = get32(head + 4);
  if (recno != 0 && entryRecno != recno) return;
  const size_t rl = recordLength_;
  struct stat table {};
  bool whole = get32(head + 8) == headerLength_ && get32(head + 12) == rl && entryRecno != 0 &&
               fstat(tableFd_, &table) == 0 && get64(head + 16) == tableInode_;
  const off_t rowAt = off_t(headerLength_) + off_t(entryRecno - 1) * off_t(rl);
  whole = whole && uint64_t(rowAt) + rl <= uint64_t(table.st_size);
  buffer_.resize(2 * rl + rl);
  auto* images = reinterpret_cast<uint8_t*>(buffer_.data());
  // The checksum covers the 20 header bytes from record number to inode, then both images. An
  // entry cut short fails here and is just cleared, as its row had not been touched yet.
  whole = whole && preadFull(fd_, images, 2 * rl, at + off_t(kEntryHeader)) &&
          checksum(images, 2 * rl, checksum(head + 4, 20, 0)) == get64(head + 24);
  if (whole) {
    const uint8_t* before = images;
    const uint8_t* after = images + rl;
    uint8_t* current = images + 2 * rl;
    if (!preadFull(tableFd_, current, rl, rowAt))
      throw DbError("Cannot read " + name_ + ": " + errnoText());
    if (std::memcmp(current, after, rl) != 0) {
      // Only a record cut between the two images is finished; one that holds anything else was
      // written again since.
      bool torn = true;
      // Compares piece by piece up to each page boundary of the table file. With 4096-byte pages,
      // a 23-byte row at 4090 splits into bytes 0-5 and 6-22, and each piece must match one image
      // completely.
      for (size_t a = 0; a < rl && torn;) {
        const uint64_t abs = uint64_t(rowAt) + a;
        const size_t b = std::min<size_t>(rl, a + (kPageSize - abs % kPageSize));
        torn = std::memcmp(current + a, before + a, b - a) == 0 ||
               std::memcmp(current + a, after + a, b - a) == 0;
        a = b;
      }
      // Also true when the whole row still equals the old image: the entry was complete, so the
      // edit is carried forward, not dropped.
      if (torn) {
        pwriteFull(tableFd_, after, rl, rowAt, name_);
        if (applied) applied(entryRecno, after);
      }
    }
  }
  clearSlot(slot);
}

void RowJournal::recoverAll(const Applied& applied) {
  if (!openFile(false)) return;
  for (uint32_t s = 0; s < kSlots; ++s) {
    if (!tryLockSlot(s)) continue;  // a writer at work
    try {
      finishSlot(s, 0, applied);
    } catch (...) {
      unlockSlot(s);
      throw;
    }
    unlockSlot(s);
  }
}

void RowJournal::recoverRecord(uint32_t recno, const Applied& applied) {
  if (!openFile(false)) return;
  const uint32_t s = slotOf(recno);
  // The caller holds the record's lock, so no live writer can be putting an entry of this record
  // here, and a gone writer's entry stays until it is finished: a look without the slot lock
  // tells whether there is anything to do.
  uint8_t head[8];
  if (!preadFull(fd_, head, sizeof head, off_t(slotOffset(s))) || get32(head) != kMagic ||
      get32(head + 4) != recno)
    return;
  lockSlot(s);
  try {
    // Passing recno repeats the check under the lock, since another program may have finished the
    // entry or reused the slot after the look above.
    finishSlot(s, recno, applied);
  } catch (...) {
    unlockSlot(s);
    throw;
  }
  unlockSlot(s);
}

void RowJournal::write(uint32_t recno, const uint8_t* before, const uint8_t* after) {
  openFile(true);
  const uint32_t s = slotOf(recno);
  const size_t rl = recordLength_;
  const off_t rowAt = off_t(headerLength_) + off_t(recno - 1) * off_t(rl);
  // Alone with the table, every entry of a writer that is gone was finished at the open.
  if (!alone_) lockSlot(s);
  try {
    // An entry left here by a writer that is gone belongs to its record before anything else.
    if (!alone_) finishSlot(s, 0, nullptr);
    // Filled only now because finishSlot uses the same buffer.
    buffer_.resize(kEntryHeader + 2 * rl);
    auto* e = reinterpret_cast<uint8_t*>(buffer_.data());
    put32(e, kMagic);
    put32(e + 4, recno);
    put32(e + 8, headerLength_);
    put32(e + 12, uint32_t(rl));
    put64(e + 16, tableInode_);
    std::memcpy(e + kEntryHeader, before, rl);
    std::memcpy(e + kEntryHeader + rl, after, rl);
    put64(e + 24, checksum(e + kEntryHeader, 2 * rl, checksum(e + 4, 20, 0)));
    // This order is what makes recovery work. Killed during the first write, the row is untouched;
    // during the second, the entry can finish it; before the third, the row already equals the new
    // image and only the clearing remains.
    pwriteFull(fd_, e, buffer_.size(), off_t(slotOffset(s)), path_.string());
    pwriteFull(tableFd_, after, rl, rowAt, name_);
    clearSlot(s);
  } catch (...) {
    if (!alone_) unlockSlot(s);
    throw;
  }
  if (!alone_) unlockSlot(s);
}

void RowJournal::retire(const Applied& applied) {
  if (!openFile(false)) return;
  // Only the last program that has the file open removes it.
  if (osLock(fd_, F_WRLCK, kGateLock, false)) {
    for (uint32_t s = 0; s < kSlots; ++s) finishSlot(s, 0, applied);
    ::unlink(path_.c_str());
  }
  closeFile();
}

}  // namespace platform::dbase
