#pragma once
// New files that replace a table, an index file or a saved index description are written beside
// it as "<name>.new~<process id>" and renamed over it. A program killed in between leaves that
// file behind; the name tells whose it was, so it can be removed once that program is gone and
// never while it still runs.

#include <sys/types.h>

#include <filesystem>

#include "platform/hw/process_state.h"

namespace platform::dbase {

// The name a new file for `target` is written under by this process.
std::filesystem::path replacementPath(const std::filesystem::path& target);

// Removes the replacement files in `folder` whose process no longer runs, once the table swaps
// such a process left are undone or finished (table_swap.h); returns how many files went.
int removeLeftovers(const std::filesystem::path& folder);

// The permission bits a replacement of `target` gets (shared with the job archives).
using platform::hw::replacementMode;

}  // namespace platform::dbase
