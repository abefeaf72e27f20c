#pragma once
// A package rename, whole or absent whatever moment the program is killed at.
//
// A rename touches the package library row and every row of the other system tables that names
// the package: its lead rows, glue dots, vision row and parts, far too many rows to write in one
// piece. The package row decides: before it is posted under its new name a note beside the
// library, ".CMPLIB.DBF.rename~<process id>~XXXXXX", names the package by both names, its key
// before and after, never by row number, which a pack changes (held by the renaming program
// while it runs); after it the other rows follow, and then the note
// goes. A program killed before the package row was posted leaves the row under its old name
// and nothing else changed: the next start drops the note. One killed after it leaves rows
// under both names: the next start, or the next rename, carries the rest to the new name.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/data/held_note.h"
#include "platform/dbase/table.h"

namespace machine {

// What keeps package `from` from being renamed `to`: "" when nothing does, else the message
// naming the table that holds rows of the package which cannot follow (rows of both names that
// cannot be merged, or a column too narrow for the new name).
std::string packageRenameProblem(const std::string& from, const std::string& to);

// The rows outside the package library that name package `from` (its lead rows, glue dots,
// vision row and parts), every one locked before any is written: a rename meeting a row another
// program holds is refused whole instead of being left half done.
class PackageRenameRows {
 public:
  PackageRenameRows() = default;
  // Locks them all, or throws platform::dbase::DbError telling the operator which row is held
  // and by what program (then nothing stays locked).
  static PackageRenameRows lock(const std::string& from, const std::string& to);
  // Gives every one of them the name `to` (the glue dots' keys too) and lets go of them.
  void carry();

 private:
  std::string from_, to_;
  std::vector<std::unique_ptr<platform::dbase::Cursor>> tables_;
};

// Renames every row outside the package library that names package `from`, locking them all
// first.
void carryPackageName(const std::string& from, const std::string& to);

// The note of the rename of package `from` of the "system" library to `to`, written before the
// package row is posted; remove it once carryPackageName is done.
HeldNote notePackageRename(const std::string& from, const std::string& to);

// Finishes or drops the renames that programs killed meanwhile (or a rename of this one that
// failed) left in the "system" folder `folder`; returns how many notes were dealt with. A note
// whose tables are held elsewhere waits for the next call.
int finishInterruptedRenames(const std::filesystem::path& folder);

}  // namespace machine
