#pragma once
// Upgrades of old tables, run at the first activation of the main window (and some after a
// job archive is opened). Each looks whether its field or row is there and adds it when not,
// so running them again changes nothing. They open tables through the database aliases
// ("system", "work"); engine errors reach the caller.

#include "platform/dbase/table.h"

namespace machine {

// MOTION.DBF: when its last field is not JERK, adds JERK (16-bit integer, width 6) and gives
// every axis JERK 9000 (the table then needs to be free for exclusive use); when it is, raises
// every JERK of 100 or less to 9000. True when the field was added.
bool addJerkField();

// NozLoc.DBF: when the first row's ID is shorter than 2 characters, puts "0" in front of every
// ID shorter than 2 characters ("3" becomes "03").
void padNozzleIds();
// CMPLIB.DBF: the same for NOZZEL_TYP.
void padNozzleTypes();
// The package table (the main window's CMPLIB.DBF cursor): every row whose PIK_ADJ_X is
// neither "T" nor "F" gets "F" and the tolerances PIK_OFF_X, PIK_OFF_Y 100; then the first row.
void setDimensionCheckDefaults(platform::dbase::Cursor& packages);
// ASSEMBLY.DBF (alias "WORK", exclusive): when its last field is not OFFSET, adds OFFSET
// (16-bit integer, width 6). True when the field was added.
bool addAssemblyOffsetField();
// The reject mark's error limit (pixels). The match caps any limit at a third of the
// reference's area, as for the fiducial rows, so a mark printed a little larger or smaller, or
// seen through a camera a few percent off its scale, is still the mark. It was once 100: 14 %
// of the area of the 0.06 in mark the row is made for, so that a mark 8 % off its size was
// refused and every good board image taken as rejected.
inline constexpr int kRejectMarkErrorLimit = 2500;
// The job's FIDTYPES.DBF: the reject-mark vision row "R1" when missing; a row still exactly as
// this upgrade once wrote it (limit 100) gets kRejectMarkErrorLimit, any other is left alone.
void ensureRejectMarkRow();
// SYSSET.DBF: "GLUEDELAY" (X 50, S1 "Blank") and "TRAYFORMAT" (zeros, S1 "Blank") when missing.
void ensureGlueDelayRow();
void ensureTrayFormatRow();
// glue.dbf once held package names in 15 characters against the package library's 20, so the
// dots of a longer name were stored but never found again. Widens the column, keeping every
// row; true when it changed the table.
bool widenGluePackageField();

// Which program runs them: the older program knows only the first four.
enum class UpgradeSet { current, older };

// All of them in the order of the first activation: addJerkField, padNozzleIds, padNozzleTypes,
// setDimensionCheckDefaults, then (current program) addAssemblyOffsetField, ensureRejectMarkRow,
// ensureGlueDelayRow, ensureTrayFormatRow.
void runStartUpUpgrades(platform::dbase::Cursor& packages, UpgradeSet set = UpgradeSet::current);

}  // namespace machine
