#pragma once
// Row images that make a post atomic at the row level. The kernel may cut a write at a page
// boundary (a killed process stops between two pages), so a record that spans a page boundary
// could be left half new and half old and still read back as valid. Before such a record is
// written in place, its old and new images go into a small file beside the table
// (".PLACE.DBF.rows" for "PLACE.DBF"), checksummed; after the in-place write the entry is
// cleared. An entry found later whose writer is gone is finished: the record is completed to the
// new image when it holds only pieces of the old and the new one, and left alone when it holds
// anything else (someone wrote it since). Records within one page never use it; the table stays
// a plain .DBF file for every other reader. Internal to the engine.
//
// Between programs: every program that has the file open holds a read lock on its gate byte (the
// last one to close removes the file); an entry's slot is locked from its write until it is
// cleared, so an entry whose slot can be locked is an entry of a writer that is gone. A record's
// slot is its number modulo the slot count; entries of one slot follow each other.
//
// The file is not synced: after a power cut a record is as safe as the page cache left it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace platform::dbase {

class RowJournal {
 public:
  // `tableFd` is the table's descriptor; setLayout places the records. `alone`: the table is
  // open exclusively, so no other program writes entries meanwhile.
  RowJournal(std::filesystem::path table, int tableFd, bool alone);
  ~RowJournal();
  RowJournal(const RowJournal&) = delete;
  RowJournal& operator=(const RowJournal&) = delete;

  static std::filesystem::path pathFor(const std::filesystem::path& table);
  static constexpr size_t kPageSize = 4096;
  static bool spansPages(uint64_t offset, size_t length) {
    return length > 0 && offset / kPageSize != (offset + length - 1) / kPageSize;
  }

  void setLayout(int tableFd, uint32_t headerLength, uint32_t recordLength);

  // Called with a finished record image that has been written to the table, so the owner can
  // take it into memory.
  using Applied = std::function<void(uint32_t recno, const uint8_t* image)>;
  // Finishes the entries of writers that are gone (at open). Does nothing when there is no
  // file. An editor of such a record elsewhere finishes it under the same slot lock before it
  // reads the record, so it never starts from a cut record.
  void recoverAll(const Applied& applied);
  // Finishes a gone writer's entry of this record (before an edit reads it).
  void recoverRecord(uint32_t recno, const Applied& applied);

  // Writes `after` over `before` at record `recno`: entry, in-place write, entry cleared.
  void write(uint32_t recno, const uint8_t* before, const uint8_t* after);

  // Finishes what is pending and removes the file when no other program has it open (before a
  // rewrite of the table and at its close).
  void retire(const Applied& applied);

 private:
  bool openFile(bool create);
  void closeFile();
  uint64_t slotOffset(uint32_t slot) const;
  uint32_t slotOf(uint32_t recno) const { return recno % kSlots; }
  void lockSlot(uint32_t slot);
  bool tryLockSlot(uint32_t slot);
  void unlockSlot(uint32_t slot);
  // With the slot locked: finishes its entry when there is one (of `recno` only, unless 0).
  void finishSlot(uint32_t slot, uint32_t recno, const Applied& applied);
  void clearSlot(uint32_t slot);

  static constexpr uint32_t kSlots = 16;

  std::filesystem::path table_;
  std::filesystem::path path_;
  std::string name_;
  int tableFd_ = -1;
  int fd_ = -1;
  bool alone_ = false;
  uint32_t headerLength_ = 0;
  uint32_t recordLength_ = 0;
  uint64_t tableInode_ = 0;  // an entry belongs to this file, not to one renamed over it
  std::string buffer_;
};

}  // namespace platform::dbase
