#include "platform/dataset/table_registry.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/dataset/table.h"
#include "platform/dbase/open_cursors.h"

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

namespace {

// Runs `work` while the cursors `holders` names let go, the table components among them first.
void withHoldersFree(const std::function<std::vector<dbase::Cursor*>()>& holders,
                     const std::function<void()>& work) {
  const std::vector<dbase::Cursor*> held = holders();
  // The components first, in creation order, so that they come back as they went and their
  // views follow; the bare cursors of the program's units after them.
  std::vector<Table*> tables;
  for (Table* t : registeredTables()) {
    if (t->active() && std::find(held.begin(), held.end(), &t->cursor()) != held.end())
      tables.push_back(t);
  }
  for (Table* t : tables) t->close();
  const std::vector<dbase::Cursor*> cursors = holders();
  for (dbase::Cursor* c : cursors) c->close();
  // Every holder is taken up again even when one cannot be; the first failure is told after.
  auto takeUp = [&] {
    std::exception_ptr failure;
    for (dbase::Cursor* c : cursors) {
      try {
        c->open();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    for (Table* t : tables) {
      try {
        t->open();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    return failure;
  };
  try {
    work();
  } catch (...) {
    takeUp();  // the work's own failure is the one the caller hears of
    throw;
  }
  if (auto failure = takeUp()) std::rethrow_exception(failure);
}

}  // namespace

void withFilesFree(const std::vector<std::filesystem::path>& files,
                   const std::function<void()>& work, const Table* keep) {
  withHoldersFree(
      [&] {
        std::vector<dbase::Cursor*> held;
        for (const auto& f : files) {
          for (dbase::Cursor* c : dbase::openCursorsOn(f)) {
            if (keep && c == &keep->cursor()) continue;
            if (std::find(held.begin(), held.end(), c) == held.end()) held.push_back(c);
          }
        }
        return held;
      },
      work);
}

void withFolderFree(const std::filesystem::path& folder, const std::function<void()>& work) {
  withHoldersFree([&] { return dbase::openCursorsIn(folder); }, work);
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
