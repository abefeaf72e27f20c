#include "machine/data/leftovers_and_indexes.h"

#include <algorithm>
#include <set>

#include "machine/data/place_translation.h"
#include "machine/data/table_schema.h"
#include "machine/data/text_compare.h"
#include "platform/archive/archive.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/replacement_files.h"

namespace machine {

namespace fs = std::filesystem;

int removeLeftovers(const Installation& installation) {
  int removed = 0;
  std::set<fs::path> tableFolders = {installation.systemFolder(), installation.workFolder(),
                                     installation.workIndexFolder()};
  for (const auto& folder : tableFolders) removed += platform::dbase::removeLeftovers(folder);
  removed += platform::archive::removeLeftovers(installation.jobsFolder());
  // A job is extracted into a staging folder beside the work folder.
  const fs::path work = fs::absolute(installation.workFolder()).lexically_normal();
  const fs::path beside =
      work.filename().empty() ? work.parent_path().parent_path() : work.parent_path();
  removed += platform::archive::removeLeftovers(beside);
  // A translation killed between its place rows and its alignment row is finished or dropped.
  removed += finishInterruptedTranslation(installation.workFolder());
  return removed;
}

namespace {

// The box's words for the tags an index file holds that this program cannot keep up to date.
std::string unkeptTagsText(const std::string& name,
                           const std::vector<platform::dbase::ProductionIndex::Unkept>& unkept) {
  std::string list;
  for (const auto& u : unkept) {
    if (!list.empty()) list += ", ";
    list += u.tag.name + " (" + u.tag.expression + ": " + u.why + ")";
  }
  return "The index of " + name + " holds tags of another program that this program cannot " +
         "keep up to date: " + list + ". They are kept as they are; after this program has " +
         "changed the table, regenerate them in the program that made them.";
}

}  // namespace

std::string restoreProductionIndex(std::string_view alias, std::string_view fileName) {
  const TableSchema* schema = findTableSchema(alias, fileName);
  if (!schema || schema->tags.empty()) return {};
  const fs::path file =
      platform::dbase::findTableFile(platform::dbase::databaseFolder(schema->alias), fileName);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  const platform::dbase::ProductionIndex found = platform::dbase::readProductionIndex(file);
  const bool carriesOne =
      std::any_of(schema->tags.begin(), schema->tags.end(), [&](const TagSpec& wanted) {
        return std::any_of(found.tags.begin(), found.tags.end(),
                           [&](const auto& tag) { return equalsNoCase(tag.name, wanted.name); });
      });
  const std::string name = file.filename().string();
  std::string unkept = found.unkept.empty() ? std::string() : unkeptTagsText(name, found.unkept);
  // A table every program closed cleanly since its last write, with an index file newer than
  // it, has the index it had then: reading it whole to compare is not needed.
  if (found.problem.empty() && carriesOne && !platform::dbase::indexCheckNeeded(file))
    return unkept;
  const bool unfinished = platform::dbase::writeLeftUnfinished(file);
  {
    platform::dbase::OpenOptions options;
    options.mode = platform::dbase::OpenMode::Exclusive;
    platform::dbase::Cursor table(
        platform::dbase::TableLocation{schema->alias, std::string(fileName)}, options);
    table.open();
    if (found.problem.empty() && carriesOne) {
      // Other programs walk the index file to find rows: one that a kill left describing the
      // rows the table had before (between a pack's new table and its new index file, or before
      // the last posts reached the index) is written again from the table.
      // After a write that was never finished it is written again at once: comparing would
      // cost as much and find it stale all but always.
      if (unfinished || !table.productionIndexCurrent()) table.regenerateIndexes();
    } else {
      const auto present = table.indexes();
      for (const TagSpec& wanted : schema->tags) {
        const bool there = std::any_of(present.begin(), present.end(), [&](const auto& tag) {
          return equalsNoCase(tag.name, wanted.name);
        });
        if (!there) table.addIndex({wanted.name, wanted.expression, "", false, false});
      }
    }
  }
  // The table is closed: its index file is now the newer of the two.
  platform::dbase::touchIndexFile(file);
  if (found.problem.empty() && carriesOne) return unkept;
  std::string message =
      found.problem.empty()
          ? "The index of " + name + " had none of its tags; they have been written again."
          : "The index of " + name + " could not be used (" + found.problem +
                "); it has been built again.";
  return unkept.empty() ? message : message + "\n" + unkept;
}

std::vector<std::string> restoreProductionIndexes() {
  std::vector<std::string> messages;
  for (const TableSchema& schema : tableSchemas()) {
    try {
      std::string m = restoreProductionIndex(schema.alias, schema.fileName);
      if (!m.empty()) messages.push_back(std::move(m));
    } catch (const platform::dbase::DbError&) {
      // In use elsewhere or damaged beyond its index: opening it says what is wrong.
    }
  }
  return messages;
}

}  // namespace machine
