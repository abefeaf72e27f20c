#pragma once
// Every Table component of every window, in creation order, so that the table commands (open,
// close, re-index, pack, empty by Tag) can walk them all. Tables enter on construction and
// leave on destruction; the list belongs to the user-interface thread.

#include <filesystem>
#include <functional>
#include <vector>

namespace platform::dataset {

class Table;

// A snapshot in creation order; each table names its window (ownerName) and itself (name).
std::vector<Table*> registeredTables();

// Runs `work`, which needs `files` alone (exclusively), while this process's own holders of
// them let go: every table component open on one of them is closed, then every other cursor of
// the process on them, and all are opened again afterwards, also when `work` raises. `keep` is
// left as it is. What still holds a file then is another program, which the engine reports.
void withFilesFree(const std::vector<std::filesystem::path>& files,
                   const std::function<void()>& work, const Table* keep = nullptr);

// The same for work that replaces table files of `folder` wholesale (a job opened into the work
// folder): every holder of a table there lets go, and takes up afterwards the file that then
// stands under its name.
void withFolderFree(const std::filesystem::path& folder, const std::function<void()>& work);

namespace detail {
void registerTable(Table* table);
void unregisterTable(Table* table);
}  // namespace detail

}  // namespace platform::dataset
