#pragma once
// Every Table component of every window, in creation order, so that the table commands (open,
// close, re-index, pack, empty by Tag) can walk them all. Tables enter on construction and
// leave on destruction; the list belongs to the user-interface thread.

#include <vector>

namespace platform::dataset {

class Table;

// A snapshot in creation order; each table names its window (ownerName) and itself (name).
std::vector<Table*> registeredTables();

namespace detail {
void registerTable(Table* table);
void unregisterTable(Table* table);
}  // namespace detail

}  // namespace platform::dataset
