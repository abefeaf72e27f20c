#pragma once
// A table and its production index file replaced as one step.
//
// Both new files are written whole beside their targets first; then a note beside them,
// ".<table>.swap~<process id>~XXXXXX", names each new file and the file it replaces, the table
// first, and the renames follow; the note goes after the last. The swapping program holds a lock
// on the note while it runs, so a note nobody holds is one a killed program left. The next
// program to look (finishSwaps, run before leftover files are removed) undoes a swap whose table
// was not yet replaced (the old table and index stay, the new files go) and finishes one whose
// table was (the new index follows), so no other program finds a new table beside its old
// index for longer than the swap itself.

#include <filesystem>
#include <string>
#include <vector>

namespace platform::dbase {

struct SwapFile {
  std::filesystem::path fresh;   // written whole, synced
  std::filesystem::path target;  // replaced by it
};

// Renames every fresh file over its target, in order, under a note in `folder` (`subject` names
// the note: the table's file name). Throws DbError when the note cannot be written (nothing
// renamed, the fresh files removed) or a rename fails (the note stays for the next finishSwaps).
void swapFiles(const std::filesystem::path& folder, const std::string& subject,
               const std::vector<SwapFile>& files);

// Undoes or finishes the swaps in `folder` whose programs are gone; returns how many.
int finishSwaps(const std::filesystem::path& folder);

}  // namespace platform::dbase
