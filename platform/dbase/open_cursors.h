#pragma once
// Who in this process holds a table file: work that needs a file alone (a pack, a restructure,
// a replacement) finds the program's own cursors on it here, so that they can let go for it.

#include <filesystem>
#include <vector>

#include "platform/dbase/table.h"

namespace platform::dbase {

// The open cursors of this process on `file` (any path that names it), in the order they were
// opened.
std::vector<Cursor*> openCursorsOn(const std::filesystem::path& file);

// The open cursors of this process on any table file in `folder`, in the order they were opened.
std::vector<Cursor*> openCursorsIn(const std::filesystem::path& folder);

}  // namespace platform::dbase
