#include "platform/dataset/table_registry.h"

#include <algorithm>
#include <mutex>

namespace platform::dataset {

namespace {
// Tables are made and walked on the user-interface thread; the lock only keeps a table made by
// a test's worker thread from corrupting the list.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<Table*>& registry() {
  static std::vector<Table*> tables;
  return tables;
}
}  // namespace

std::vector<Table*> registeredTables() {
  std::lock_guard lock(registryMutex());
  return registry();
}

namespace detail {
void registerTable(Table* table) {
  std::lock_guard lock(registryMutex());
  registry().push_back(table);
}
void unregisterTable(Table* table) {
  std::lock_guard lock(registryMutex());
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), table), r.end());
}
}  // namespace detail

}  // namespace platform::dataset
