#pragma once
// A note beside the tables of an operation that spans several writes, saying what the
// operation does so that a later program can finish or drop it after a kill.
//
// The note's writer holds a lock on it for as long as the operation runs; the system lets go of
// the lock when the writer dies, however it dies. A note nobody holds is therefore one left by a
// program that is gone, whatever process has since taken that program's id (after a reboot ids
// come round again). Notes are named "." + subject + marker + "~<process id>~XXXXXX"; the id
// is only there for the reader of a folder listing.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace machine {

class HeldNote {
 public:
  HeldNote() = default;
  // Writes `text` as a new note for `subject` (a file of `folder`) and holds it. On disk whole
  // when this returns; throws platform::dbase::DbError when it cannot be written.
  HeldNote(const std::filesystem::path& folder, const std::string& subject, std::string_view marker,
           const std::string& text);
  ~HeldNote();
  HeldNote(HeldNote&& other) noexcept;
  HeldNote& operator=(HeldNote&& other) noexcept;
  HeldNote(const HeldNote&) = delete;
  HeldNote& operator=(const HeldNote&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // The file the note is about, beside it.
  const std::filesystem::path& subject() const { return subject_; }
  // What the note says; a claimed note cut short by a kill holds what was written of it.
  const std::string& text() const { return text_; }

  // The operation is over: the note goes, then the lock (and the path: it names nothing now).
  void remove();
  // Lets go of the note and leaves it on disk, for the next claim to finish or drop.
  void release();

  // The notes of `marker` in `folder` that nobody holds any more, each held by this process now
  // (a note another claim removed meanwhile is left out). Notes written before notes were held
  // are named "." + subject + marker + "~<process id>": such a note counts as left when no
  // process has that id, or when the one that has it started after the note was written.
  static std::vector<HeldNote> claimLeft(const std::filesystem::path& folder,
                                         std::string_view marker);
  // Claims the notes left (as claimLeft) and runs `finish` on each: the note goes once `finish`
  // returns; one it could not finish now (a table another program holds) is let go for the next
  // start. Returns how many notes went.
  static int finishLeft(const std::filesystem::path& folder, std::string_view marker,
                        const std::function<void(const HeldNote&)>& finish);

 private:
  int fd_ = -1;
  std::filesystem::path path_, subject_;
  std::string text_;
};

}  // namespace machine
