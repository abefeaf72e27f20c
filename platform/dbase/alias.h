#pragma once
// Database aliases: names ("system", "work", "WrkIndex") that stand for folders of the
// installation. The map is process-wide configuration, filled at start-up; names compare
// without regard to case.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dbase {

// Adds or replaces an alias. The folder need not exist yet.
void setAlias(std::string_view name, const std::filesystem::path& folder);
void removeAlias(std::string_view name);
void clearAliases();
bool hasAlias(std::string_view name);
// The folder of an alias; throws DbError "Unknown database alias: <name>".
std::filesystem::path aliasPath(std::string_view name);
std::vector<std::string> aliasNames();

// The folder a "database name" stands for: an alias when one of that name exists, otherwise the
// name taken as a folder path (the table viewer opens tables by folder). Throws DbError when the
// name is neither an alias nor an existing folder.
std::filesystem::path databaseFolder(std::string_view database);

// The file of a table inside a folder, found without regard to case ("MOTION.DBF" finds
// "motion.dbf"); a name without extension gets ".dbf". When no file matches, the path is the folder
// plus the name as given (so that creating it uses the caller's spelling).
std::filesystem::path findTableFile(const std::filesystem::path& folder, std::string_view table);

// A file beside `file` whose name differs only in extension and case, e.g. the production index
// "MOTION.MDX" of "motion.dbf"; empty when none exists.
std::filesystem::path findSibling(const std::filesystem::path& file, std::string_view extension);

}  // namespace platform::dbase
