#include "machine/data/package_rename.h"

#include <optional>
#include <sstream>
#include <string_view>

#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/table.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLibrary = "CMPLIB.DBF";
constexpr std::string_view kNote = ".rename";

// The tables besides the package library whose rows name a package, and the column that does.
struct PackageHolder {
  const char* table;
  const char* index;  // on the column
  const char* column;
  const char* rows;  // what the rows are, for the operator
  bool exclusive;    // one package's rows only: rows under both names cannot be merged
};
constexpr PackageHolder kPackageHolders[] = {
    {"RLEADS.DBF", "CMPTYPE", "PKG_TYPE", "lead rows", true},
    {"glue.dbf", "PKG_TYPE", "PKG_TYPE", "glue dots", true},
    {"VISION.DBF", "OBJ_REF", "OBJ_REF", "vision row", true},
    {"SKULIB.DBF", "PKG_TYPE", "PKG_TYPE", "parts", false},
};

// The package is named by its key, both names: a pack of the library between the kill and the
// next start renumbers its rows.
struct Rename {
  std::string from, to;
};

// Names are written with their lengths, as they may hold any character.
std::string noteText(const Rename& r) {
  return "from " + std::to_string(r.from.size()) + ":" + r.from + "\nto " +
         std::to_string(r.to.size()) + ":" + r.to + "\nend\n";
}

bool readName(std::istream& in, const char* word, std::string& name) {
  std::string w;
  size_t length = 0;
  char colon = 0;
  if (!(in >> w >> length) || w != word || !in.get(colon) || colon != ':' || length > 4096)
    return false;
  name.resize(length);
  return bool(in.read(name.data(), std::streamsize(length)));
}

// A note a kill cut short lacks its last line and is read as none.
std::optional<Rename> readNote(const std::string& text) {
  std::istringstream in(text);
  Rename r;
  std::string word;
  // Notes of earlier versions begin with the package row's number, which is not trusted: the
  // names alone decide.
  if (text.rfind("recno ", 0) == 0) {
    uint32_t recno = 0;
    if (!(in >> word >> recno)) return std::nullopt;
  }
  if (!readName(in, "from", r.from) || !readName(in, "to", r.to)) return std::nullopt;
  if (!(in >> word) || word != "end") return std::nullopt;
  return r;
}

// Whether the package row was posted under its new name: no package holds the old name (one
// that still does was never renamed, and its rows are its own) and one holds the new name.
bool packageRowRenamed(const Rename& r) {
  auto library = platform::dbase::openDbaseTable("system", std::string(kLibrary), "CMPTYPE", "");
  return !library->findKey(r.from) && library->findKey(r.to);
}

}  // namespace

std::string packageRenameProblem(const std::string& from, const std::string& to) {
  if (from.empty()) return {};
  for (const PackageHolder& h : kPackageHolders) {
    auto t = platform::dbase::openDbaseTable("system", h.table, h.index, "");
    if (!t->findKey(from)) continue;
    const auto width = size_t(t->fields()[t->field(h.column)].length);
    const std::string head = "The package " + from + " cannot be renamed to " + to + ": ";
    if (to.size() > width)
      return head + "the " + h.rows + " of " + h.table + " hold names of at most " +
             std::to_string(width) + " characters.";
    if (h.exclusive && t->findKey(to))
      return head + h.table + " already holds " + h.rows + " named " + to + ".";
  }
  return {};
}

PackageRenameRows PackageRenameRows::lock(const std::string& from, const std::string& to) {
  PackageRenameRows rows;
  rows.from_ = from;
  rows.to_ = to;
  if (from.empty()) return rows;
  for (const PackageHolder& h : kPackageHolders) {
    auto t = platform::dbase::openDbaseTable("system", h.table, h.index, "");
    std::vector<uint32_t> named;
    if (t->findKey(from)) {
      const size_t column = t->field(h.column);
      for (; !t->eof() && t->getString(column) == from; t->next())
        named.push_back(t->recordNumber());
    }
    for (uint32_t recno : named) {
      try {
        t->lockRecord(recno);
      } catch (const platform::dbase::DbError& e) {
        std::string row = "record " + std::to_string(recno) + " of " + h.table;
        if (std::string_view(h.table) == "SKULIB.DBF") {
          t->gotoRecord(recno);
          row = "the part " + t->getString("SKU_NBR") + " (" + row + ")";
        }
        // The engine names the holder after kLockedBy.
        const std::string_view why = e.what(), lockedBy = platform::dbase::kLockedBy;
        const size_t by = why.find(lockedBy);
        const std::string holder = by == std::string_view::npos
                                       ? "another program"
                                       : std::string(why.substr(by + lockedBy.size()));
        // Every lock taken so far goes with the cursors.
        throw platform::dbase::DbError("The package " + from + " cannot be renamed to " + to +
                                       ": " + row + " is held by " + holder +
                                       ". Nothing was renamed.");
      }
    }
    rows.tables_.push_back(std::move(t));
  }
  return rows;
}

void PackageRenameRows::carry() {
  if (from_.empty()) return;
  for (size_t i = 0; i < tables_.size(); ++i) {
    const PackageHolder& h = kPackageHolders[i];
    platform::dbase::Cursor& t = *tables_[i];
    const bool glue = std::string_view(h.table) == "glue.dbf";
    const bool vision = std::string_view(h.table) == "VISION.DBF";
    while (t.findKey(from_)) {
      t.edit();
      t.setString(h.column, to_);
      // A dot's key begins with its package's name.
      if (glue) t.setString("KEY", to_ + char(255) + std::to_string(t.getInt("ID")));
      // A vision row made for the package is described by its name too.
      if (vision && t.getString("OBJ_TYPE") == from_) t.setString("OBJ_TYPE", to_);
      t.post();
    }
  }
  tables_.clear();
}

void carryPackageName(const std::string& from, const std::string& to) {
  PackageRenameRows::lock(from, to).carry();
}

HeldNote notePackageRename(const std::string& from, const std::string& to) {
  const fs::path library =
      platform::dbase::findTableFile(platform::dbase::databaseFolder("system"), kLibrary);
  return HeldNote(library.parent_path(), library.filename().string(), kNote, noteText({from, to}));
}

int finishInterruptedRenames(const fs::path& folder) {
  // A note that cannot be finished now (a table another program holds) waits for the next start
  // or rename.
  return HeldNote::finishLeft(folder, kNote, [](const HeldNote& note) {
    const std::optional<Rename> rename = readNote(note.text());
    if (rename && packageRowRenamed(*rename)) carryPackageName(rename->from, rename->to);
  });
}

}  // namespace machine
