#pragma once
// A new installation: when the chosen folder holds none, the programs create one that is
// complete at once — the folder layout with installation.ini, machine.ini and workfile.cfg,
// every table of both aliases with its index tags and the rows a machine starts with, the
// fiducial reference shapes, and a demonstration job both in the work folder and saved as an
// archive in the jobs folder — so that the simulated machine can start, home and run it.

#include <filesystem>
#include <string>
#include <vector>

#include "machine/data/installation.h"
#include "machine/data/table_schema.h"
#include "platform/dbase/table.h"

namespace machine {

// The demonstration job's archive in the jobs folder, and the job name it carries.
inline constexpr const char* kDemoJobName = "demo";
std::filesystem::path demoJobArchive(const Installation& installation);

// True when `home` holds an installation (its installation.ini).
bool hasInstallation(const std::filesystem::path& home);

// Creates whatever of a complete installation is missing in `home` and returns it. Files that
// exist already are never replaced (a folder of an older installation keeps its tables); the
// demonstration job is written only into a work folder without a place table. When creation
// fails, an installation.ini written by this call is removed again, so that the next start
// tries again, and the error (InstallationError, platform::dbase::DbError,
// JobArchiveError) reaches the caller.
//
// `MOTION.DBF` and `ASSEMBLY.DBF` are created in their older layout, without `JERK` and
// `OFFSET`: the start-up upgrades add those fields to old and new installations alike. The
// older program runs no upgrade for `OFFSET`, so its assembly table gets the field at once.
Installation createNewInstallation(const std::filesystem::path& home);

// The installation at `home`, created first when there is none.
Installation openOrCreateInstallation(const std::filesystem::path& home);

// Points the database aliases "system", "work" and "WrkIndex" at the installation's folders.
void setInstallationAliases(const Installation& installation);

// The engine's description of a schema's columns and index tags.
std::vector<platform::dbase::FieldDef> fieldDefs(const TableSchema& table);
std::vector<platform::dbase::IndexDef> indexDefs(const TableSchema& table);

// Fields a new installation leaves out of a table (the old layout the start-up upgrades
// complete); empty for most tables.
std::vector<std::string> fieldsAddedByUpgrades(const TableSchema& table);

}  // namespace machine
