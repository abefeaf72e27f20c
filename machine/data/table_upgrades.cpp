#include "machine/data/table_upgrades.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dataset/table_registry.h"
#include "platform/dbase/engine_services.h"

namespace machine {
using platform::dbase::Cursor;

namespace {

constexpr uint8_t kPackageNameLength = 20;  // PKG_TYPE of CMPLIB.DBF

std::unique_ptr<Cursor> openExclusive(const std::string& database, const std::string& table) {
  platform::dbase::OpenOptions options;
  options.mode = platform::dbase::OpenMode::Exclusive;
  auto cursor = std::make_unique<Cursor>(platform::dbase::TableLocation{database, table}, options);
  cursor->open();
  return cursor;
}

// A restructure needs the table alone: the program's own windows and units that hold it let go
// for the work and take it up again afterwards, so only another program can stand in the way.
void restructure(const std::string& database, const std::string& table,
                 const std::function<void(Cursor&)>& work) {
  const auto file = Cursor(platform::dbase::TableLocation{database, table}).filePath();
  platform::dataset::withFilesFree({file}, [&] {
    auto t = openExclusive(database, table);
    work(*t);
  });
}

// The fields of a table as they are now, without taking it from anyone or reading its rows.
std::vector<platform::dbase::FieldDef> fieldsOf(const std::string& database,
                                                const std::string& table) {
  return platform::dbase::tableFields(database, table);
}

bool lastFieldIs(const Cursor& table, const char* name) {
  return !table.fields().empty() && table.fields().back().name == name;
}

// The 16-bit integer columns the upgrades add: width 6, no decimals.
platform::dbase::FieldDescRecord smallIntField(const char* name) {
  return platform::dbase::makeFieldDesc(name, platform::dbase::kTypeInt16, 6, 0);
}

// Old tables hold one-digit nozzle numbers; the nozzle editor and the package editor list
// them as two digits. The first row tells whether the table is old.
void padToTwoCharacters(const std::string& table, const char* field) {
  auto t = platform::dbase::openDbaseTable("SYSTEM", table, "", "");
  if (t->isEmpty() || t->getString(field).size() >= 2) return;
  for (t->first(); !t->eof(); t->next()) {
    const std::string value = t->getString(field);
    if (value.size() >= 2) continue;
    t->edit();
    t->setString(field, "0" + value);
    t->post();
  }
}

void ensureSettingsRow(const char* id, double x) {
  auto t = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  if (t->findKey(std::string(id))) return;
  t->append();
  t->setString("ID", id);
  t->setDouble("X", x);
  t->setDouble("Y", 0);
  t->setDouble("Z", 0);
  t->setDouble("T", 0);
  t->setString("S1", "Blank");
  t->post();
}

}  // namespace

bool addJerkField() {
  {
    auto shared = platform::dbase::openDbaseTable("SYSTEM", "MOTION.DBF", "", "");
    if (lastFieldIs(*shared, "JERK")) {
      // A jerk this low leaves an S-curve no usable profile on the board.
      for (shared->first(); !shared->eof(); shared->next()) {
        if (shared->getDouble("JERK") > 100) continue;
        shared->edit();
        shared->setInt("JERK", 9000);
        shared->post();
      }
      return false;
    }
  }
  restructure("SYSTEM", "MOTION.DBF", [](Cursor& t) {
    platform::dbase::addField(t, smallIntField("JERK"));
    for (t.first(); !t.eof(); t.next()) {
      t.edit();
      t.setInt("JERK", 9000);
      t.post();
    }
  });
  return true;
}

void padNozzleIds() {
  padToTwoCharacters("NozLoc.DBF", "ID");
}

void padNozzleTypes() {
  padToTwoCharacters("CMPLIB.DBF", "NOZZEL_TYP");
}

void setDimensionCheckDefaults(Cursor& packages) {
  for (packages.first(); !packages.eof(); packages.next()) {
    const std::string check = packages.getString("PIK_ADJ_X");
    if (check == "T" || check == "F") continue;
    packages.edit();
    packages.setString("PIK_ADJ_X", "F");
    packages.setDouble("PIK_OFF_X", 100);
    packages.setDouble("PIK_OFF_Y", 100);
    packages.post();
  }
  packages.first();
}

bool addAssemblyOffsetField() {
  // Looked at first, shared: the table is asked for alone only when it needs the field.
  const auto fields = fieldsOf("WORK", "ASSEMBLY.DBF");
  if (!fields.empty() && fields.back().name == "OFFSET") return false;
  restructure("WORK", "ASSEMBLY.DBF", [](Cursor& t) {
    if (!lastFieldIs(t, "OFFSET")) platform::dbase::addField(t, smallIntField("OFFSET"));
  });
  return true;
}

namespace {
// The row "R1" as the upgrade writes it, apart from its error limit.
constexpr std::pair<const char*, int> kRejectMarkNumbers[] = {
    {"THRESHOLD", 128}, {"POL", 0},  {"AREA", 500}, {"XL", 210},
    {"XC", 320},        {"YL", 220}, {"YC", 240}};
// The limit the upgrade once wrote.
constexpr int kOldRejectMarkErrorLimit = 100;
}  // namespace

void ensureRejectMarkRow() {
  auto t = platform::dbase::openDbaseTable("WORK", "FIDTYPES.DBF", "OBJ_REF", "");
  if (t->findKey(std::string("R1"))) {
    // A row exactly as the upgrade once wrote it was never chosen by anyone: it gets the limit
    // of today. A row anybody changed keeps what they chose.
    bool untouched = t->getString("OBJ_TYPE") == "Rej Mark" && t->getString("FNAME") == "R1" &&
                     t->getInt("ERROR") == kOldRejectMarkErrorLimit;
    for (const auto& [column, value] : kRejectMarkNumbers)
      untouched = untouched && t->getInt(column) == value;
    if (!untouched) return;
    t->edit();
    t->setInt("ERROR", kRejectMarkErrorLimit);
    t->post();
    return;
  }
  t->append();
  t->setString("OBJ_TYPE", "Rej Mark");
  t->setString("OBJ_REF", "R1");
  t->setString("FNAME", "R1");
  for (const auto& [column, value] : kRejectMarkNumbers) t->setInt(column, value);
  t->setInt("ERROR", kRejectMarkErrorLimit);
  t->post();
}

bool widenGluePackageField() {
  bool narrow = false;
  for (const auto& f : fieldsOf("SYSTEM", "glue.dbf"))
    if (f.name == "PKG_TYPE" && f.length < kPackageNameLength) narrow = true;
  if (!narrow) return false;
  restructure("SYSTEM", "glue.dbf", [](Cursor& t) {
    platform::dbase::widenTextField(t, "PKG_TYPE", kPackageNameLength);
  });
  return true;
}

void ensureGlueDelayRow() {
  ensureSettingsRow("GLUEDELAY", 50);
}

void ensureTrayFormatRow() {
  ensureSettingsRow("TRAYFORMAT", 0);
}

void runStartUpUpgrades(Cursor& packages, UpgradeSet set) {
  addJerkField();
  padNozzleIds();
  padNozzleTypes();
  setDimensionCheckDefaults(packages);
  if (set == UpgradeSet::older) return;
  addAssemblyOffsetField();
  ensureRejectMarkRow();
  ensureGlueDelayRow();
  ensureTrayFormatRow();
  widenGluePackageField();
}

}  // namespace machine
