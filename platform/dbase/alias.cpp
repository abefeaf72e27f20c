/*
 * Keeps the process-wide map from alias names to folders and turns a database name and a table
 * name into a file path. Functions that touch the map lock it for themselves and look names up in
 * upper case. databaseFolder asks the map first and the disk second; findTableFile then searches
 * that folder, and findSibling searches beside a file already found.
 */
#include "platform/dbase/alias.h"

#include <map>
#include <mutex>
#include <system_error>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/field.h"

namespace platform::dbase {

namespace {

// The mutex is not recursive, so a function here must let go of it before calling another one that
// locks.
struct AliasMap {
  std::mutex mutex;
  // The key is the upper-case name; the value holds the spelling last given to setAlias, which
  // aliasNames returns, and the folder.
  std::map<std::string, std::pair<std::string, std::filesystem::path>> byUpperName;
};

AliasMap& aliases() {
  static AliasMap map;
  return map;
}

}  // namespace

void setAlias(std::string_view name, const std::filesystem::path& folder) {
  if (name.empty()) throw DbError("An alias needs a name");
  AliasMap& m = aliases();
  std::lock_guard lock(m.mutex);
  m.byUpperName[upperAscii(name)] = {std::string(name), folder};
}

void removeAlias(std::string_view name) {
  AliasMap& m = aliases();
  std::lock_guard lock(m.mutex);
  m.byUpperName.erase(upperAscii(name));
}

void clearAliases() {
  AliasMap& m = aliases();
  std::lock_guard lock(m.mutex);
  m.byUpperName.clear();
}

bool hasAlias(std::string_view name) {
  AliasMap& m = aliases();
  std::lock_guard lock(m.mutex);
  return m.byUpperName.count(upperAscii(name)) != 0;
}

std::filesystem::path aliasPath(std::string_view name) {
  AliasMap& m = aliases();
  std::lock_guard lock(m.mutex);
  auto it = m.byUpperName.find(upperAscii(name));
  if (it == m.byUpperName.end()) throw DbError("Unknown database alias: " + std::string(name));
  return it->second.second;
}

std::vector<std::string> aliasNames() {
  AliasMap& m = aliases();
  std::lock_guard lock(m.mutex);
  std::vector<std::string> out;
  for (const auto& [upper, entry] : m.byUpperName) out.push_back(entry.first);
  return out;
}

std::filesystem::path databaseFolder(std::string_view database) {
  if (hasAlias(database)) return aliasPath(database);
  std::error_code ec;
  std::filesystem::path folder(database);
  if (!database.empty() && std::filesystem::is_directory(folder, ec)) return folder;
  throw DbError("Unknown database alias: " + std::string(database));
}

std::filesystem::path findTableFile(const std::filesystem::path& folder, std::string_view table) {
  std::filesystem::path name(table);
  // PARTS becomes PARTS.dbf, but a dot inside the name counts as an extension, so PARTS.OLD stays
  // as it is.
  if (!name.has_extension()) name += ".dbf";
  std::filesystem::path direct = folder / name;
  std::error_code ec;
  if (std::filesystem::exists(direct, ec) || name.has_parent_path()) return direct;
  std::string wanted = name.filename().string();
  // Reached when the exact spelling is absent. A folder that cannot be read ends the loop through
  // ec, and the caller gets the direct path instead of an exception.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (equalsNoCase(it->path().filename().string(), wanted)) return it->path();
  }
  return direct;
}

std::filesystem::path findSibling(const std::filesystem::path& file, std::string_view extension) {
  // The extension is passed without its dot: motion.dbf with mdx gives motion.mdx.
  std::string wanted = file.stem().string() + "." + std::string(extension);
  std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (equalsNoCase(it->path().filename().string(), wanted)) return it->path();
  }
  return {};
}

}  // namespace platform::dbase
