/*
 * Copies rows of dBase tables into plain records, and writes a few settings back. Most readers
 * find a row by key, then hand it to readColumns, which walks a list of column names beside a list
 * of record members and converts by the member's type. Functions given a cursor move it, and only
 * those that go through keepingRow put it back; the others open a table for the length of the
 * call. Nozzle heights need a second pass once the whole table is read.
 */
#include "machine/data/settings.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <variant>

#include "platform/dataset/table_registry.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"

namespace machine {
using platform::dbase::Cursor;

namespace {

// Only the space character counts as blank; a tab stays. Text of blanks alone gives an empty
// string.
std::string trimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// A whole decimal number with an optional sign and surrounding blanks; nothing else.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
  const std::string t = trimBlanks(text);
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  // Refuses empty text and a lone sign, which also makes t[0] valid at the return. At most 18
  // digits keep v below 10^18, so the sum cannot overflow 64 bits. " -007 " gives -7.
  if (i == t.size() || t.size() - i > 18) return std::nullopt;
  std::int64_t v = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
    v = v * 10 + (t[k] - '0');
  }
  return t[0] == '-' ? -v : v;
}

// A column read as an integer: numeric columns rounded, blank ones `fallback`; text columns
// when they hold a whole number, else `fallback`.
std::int32_t intOf(const Cursor& table, const char* name, std::int32_t fallback) {
  const size_t f = table.field(name);
  const char type = table.fields()[f].type;
  if (type == 'N' || type == 'F') {
    // A blank numeric column is caught before the read, so it gives the fallback and not whatever
    // number a blank would convert to.
    if (table.isNull(f)) return fallback;
    try {
      return std::int32_t(table.getInt(f));
    } catch (const platform::dbase::DbError&) {
      return fallback;
    }
  }
  // Text such as "12.5" or "3 mm" is not a whole number and gives the fallback.
  auto v = wholeNumber(table.getString(f));
  return v ? std::int32_t(*v) : fallback;
}

// One letter alone counts as true: "TRUE", "Yes" and a blank column all read as false.
bool isTrueText(const std::string& text) {
  const std::string t = trimBlanks(text);
  return t == "T" || t == "t" || t == "Y" || t == "y";
}

// Where a column of a row goes in its record.
template <class Record>
using Member = std::variant<std::int32_t Record::*, double Record::*, std::string Record::*>;

// Copies each named column into its member: whole numbers through intOf (0 for a blank or
// unreadable one), decimals and texts as the table holds them.
template <class Record, size_t N>
void readColumns(const Cursor& table, const char* const (&names)[N],
                 const Member<Record> (&members)[N], Record& r) {
  // Name i belongs to member i. The shared N stops lists of different lengths from compiling, but
  // not two entries in a different order, so a column and its member must be added at the same
  // place in both lists.
  for (size_t i = 0; i < N; ++i) {
    const Member<Record>& m = members[i];
    // The member's type picks the conversion, so changing a record field between int32, double and
    // string changes how its column is read.
    if (auto* whole = std::get_if<std::int32_t Record::*>(&m)) {
      r.*(*whole) = intOf(table, names[i], 0);
    } else if (auto* decimal = std::get_if<double Record::*>(&m)) {
      r.*(*decimal) = table.getDouble(names[i]);
    } else {
      r.*std::get<std::string Record::*>(m) = table.getString(names[i]);
    }
  }
}

const char* const kSysdataColumns[] = {"X", "Y", "Z", "T", "S1"};
const Member<Tsysdata> kSysdataMembers[] = {&Tsysdata::X, &Tsysdata::Y, &Tsysdata::Z, &Tsysdata::T,
                                            &Tsysdata::S1};

const char* const kFeederColumns[] = {"ID",      "NODE", "SLOT", "PITCH", "STATE", "COUNT",
                                      "SKU_NBR", "STAT", "PP_X", "PP_Y",  "PP_Z",  "ORENTATION"};
const Member<TdbFeederParm> kFeederMembers[] = {
    &TdbFeederParm::ID,      &TdbFeederParm::NODE,  &TdbFeederParm::SLOT,
    &TdbFeederParm::PITCH,   &TdbFeederParm::STATE, &TdbFeederParm::COUNT,
    &TdbFeederParm::SKU_NBR, &TdbFeederParm::STAT,  &TdbFeederParm::PP_X,
    &TdbFeederParm::PP_Y,    &TdbFeederParm::PP_Z,  &TdbFeederParm::ORENTATION};

// ROW apart: text that is no number counts as row 1 there.
const char* const kLeadColumns[] = {"ID1",        "REAL_NBR",  "DUMMY_NBR", "LEAD_PITCH",
                                    "LEADLENGTH", "LEADWIDTH", "LEAD_TYPE"};
const Member<TdbLeadParm> kLeadMembers[] = {&TdbLeadParm::ID1,        &TdbLeadParm::REAL_NBR,
                                            &TdbLeadParm::DUMMY_NBR,  &TdbLeadParm::LEAD_PITCH,
                                            &TdbLeadParm::LEADLENGTH, &TdbLeadParm::LEADWIDTH,
                                            &TdbLeadParm::LEAD_TYPE};

const char* const kVisionWindowColumns[] = {"THRESHOLD", "POL", "AREA", "ERROR",
                                            "XC",        "YC",  "XL",   "YL"};
const Member<Tvision> kVisionWindowMembers[] = {
    &Tvision::threshold, &Tvision::polarity, &Tvision::minArea, &Tvision::errorLimit,
    &Tvision::xc,        &Tvision::yc,       &Tvision::xl,      &Tvision::yl};

// hgtDiff and id have no column here; loadNozzleTable works them out.
const char* const kNozzleColumns[] = {"X_LOC", "Y_LOC", "Z_LOC", "LAZER_HGT", "LAZER_CTR"};
const Member<TdbNozzleParm> kNozzleMembers[] = {&TdbNozzleParm::X_LOC, &TdbNozzleParm::Y_LOC,
                                                &TdbNozzleParm::Z_LOC, &TdbNozzleParm::LAZER_HGT,
                                                &TdbNozzleParm::LAZER_CTR};

void clearSysdata(Tsysdata& s) {
  s.X = s.Y = s.Z = s.T = 0;
  // The marker tells a missing row from a found one whose S1 is empty.
  s.S1 = kSysdataMissing;
}

void copySysdata(const Cursor& table, Tsysdata& s) {
  readColumns(table, kSysdataColumns, kSysdataMembers, s);
}

// Opened on index "ID", which the findKey calls of its users search. The table is released when
// the caller's pointer goes out of scope.
std::unique_ptr<Cursor> openSettings() {
  return platform::dbase::openDbaseTable("SYSTEM", "sysset.dbf", "ID", "");
}

// Runs `body` and puts the table back on the row it stood on.
template <class Body>
void keepingRow(Cursor& table, Body body) {
  // The mark is taken before body moves the table. Whatever body returns is dropped, so results
  // leave it through captured variables.
  const auto mark = table.bookmark();
  body();
  if (mark.valid() && table.bookmarkValid(mark)) table.gotoBookmark(mark);
}

}  // namespace

// --- settings -------------------------------------------------------------------------------

bool getSysdata(const std::string& id, Tsysdata& s, Cursor& settings) {
  clearSysdata(s);
  if (!settings.findKey(id)) return false;
  copySysdata(settings, s);
  return true;
}

void readSysdata(const std::string& id, Tsysdata& s) {
  // Cleared before the table is opened, so s holds the missing values even if opening throws.
  clearSysdata(s);
  s.found = false;
  auto table = openSettings();
  s.found = getSysdata(id, s, *table);
  // The new row holds only its ID, so the next call for this key finds it: found is then true and
  // S1 is the row's own text, no longer "Fail".
  if (!s.found) {
    table->append();
    table->setString("ID", id);
    table->post();
  }
}

int getSysXY(const std::string& id, double& x, double& y, platform::hw::UiServices& ui) {
  auto table = openSettings();
  // The missing-key path below reads the row the cursor stands on, so the cursor is set on the
  // first row before the search.
  table->first();
  if (table->findKey(id)) {
    x = table->getDouble("X");
    y = table->getDouble("Y");
    return 0;
  }
  ui.showMessage("No record entry of " + id + " in SYSSET.DBF of system");
  // An empty table has no row to read X and Y from.
  const bool empty = table->isEmpty();
  x = empty ? 0 : table->getDouble("X");
  y = empty ? 0 : table->getDouble("Y");
  return 1;
}

void saveXY(const std::string& id, const std::array<double, 2>& xy, Cursor& settings) {
  // Only X and Y are set, so an existing row keeps its other columns. The cursor stays on the
  // saved row.
  if (settings.findKey(id)) {
    settings.edit();
  } else {
    settings.append();
    settings.setString("ID", id);
  }
  settings.setDouble("X", xy[0]);
  settings.setDouble("Y", xy[1]);
  settings.post();
}

void getCameraOffset(std::array<double, 2>& xy, Cursor& settings, platform::hw::UiServices& ui) {
  // Set first, so a missing row leaves (0, 0).
  xy = {0, 0};
  bool found = false;
  keepingRow(settings, [&] {
    found = settings.findKey(std::string("CAMOFF"));
    if (found) xy = {settings.getDouble("X"), settings.getDouble("Y")};
  });
  if (!found) ui.showMessage("Camera Offset Not Found");
}

LaserSettings readLaserType(Cursor& settings) {
  LaserSettings l;  // low profile, one stop bit until the type is known
  // laserStopBits is a code, not a count: 0 stands for one stop bit.
  l.laserScale = 0.055118;
  l.laserStopBits = 0;
  l.laserSignX = l.laserSignY = 1;
  keepingRow(settings, [&] {
    if (!settings.findKey(std::string("LASERSET"))) return;
    const std::string type = settings.getString("S1");
    // Matched exactly, so "lp" keeps the defaults. "LP" differs from them in the stop bits alone,
    // the scale being the same; "HD" changes the scale and both signs as well.
    if (type == "LP") {
      l.laserStopBits = 2;
      l.laserScale = 0.055118;
    } else if (type == "HD") {
      l.laserStopBits = 2;
      l.laserScale = 0.051134;
      l.laserSignX = l.laserSignY = -1;
    }
  });
  return l;
}

// --- row readers ----------------------------------------------------------------------------

std::int32_t analysisModeCode(const std::string& text) {
  if (text == "C") return 0;
  if (text == "O") return 2;
  // "L" has no test of its own: it lands here with blank and unknown text, and so does a
  // lower-case "c".
  return 1;
}

void getPackageParm(const std::string& pkgType, Cursor* table, TdbPackageParm& p) {
  if (pkgType.empty() || !table || !table->findKey(pkgType)) return;
  // Read one by one because several columns need converting: VACCUM 85 becomes 0.85, IMAGE_MODE a
  // code and PIK_ADJ_X a bool.
  p.PKG_TYPE = table->getString("PKG_TYPE");
  p.PKG_WIDTH = table->getDouble("PKG_WIDTH");
  p.PKG_THICK = table->getDouble("PKG_THICK");
  p.PKG_LENGTH = table->getDouble("PKG_LENGTH");
  p.SCANHGT = table->getDouble("SCANHGT");
  p.SPEED = table->getDouble("SPEED");
  p.VACCUM = table->getDouble("VACCUM") / 100;
  p.PREASURE = table->getDouble("PREASURE") / 100;
  p.PIK_OFF_X = table->getDouble("PIK_OFF_X");
  p.PIK_OFF_Y = table->getDouble("PIK_OFF_Y");
  p.analysisMode = analysisModeCode(table->getString("IMAGE_MODE"));
  p.DELAY_PICK = intOf(*table, "DELAY_PICK", 0);
  p.DELAY_PLAC = intOf(*table, "DELAY_PLAC", 0);
  p.NOZZEL_TYP = intOf(*table, "NOZZEL_TYP", 0);
  p.PIK_ADJ_X = isTrueText(table->getString("PIK_ADJ_X"));
}

void getFeederParm(const std::string& id, Cursor* table, TdbFeederParm& f) {
  if (id.empty() || !table) return;
  // Reset after the guard, so an empty id or null table leaves found as the last call set it.
  f.found = false;
  const auto key = wholeNumber(id);
  // The index is searched by number: "012" looks for 12.0, while "A1" is refused without a search.
  // A miss leaves the other fields as they were.
  if (!key || !table->findKey(double(*key))) return;
  readColumns(*table, kFeederColumns, kFeederMembers, f);
  f.found = true;
}

int getLeadParm(const std::string& pkgType, Cursor* table, TdbLeadRows& rows) {
  if (pkgType.empty() || !table) return -1;
  if (!table->findKey(pkgType)) return -1;
  // Cuts blanks at the end, so "QFP44  " is compared as "QFP44". For a key of blanks alone npos +
  // 1 wraps to 0 and gives an empty string.
  const std::string package = pkgType.substr(0, pkgType.find_last_not_of(' ') + 1);
  // Ends at another package, the end of the table or a full array. Entries past the last row read
  // keep their old contents, and the caller is not told how many were filled.
  for (size_t i = 0; i < rows.size() && !table->eof(); ++i, table->next()) {
    if (table->getString("PKG_TYPE") != package) break;
    readColumns(*table, kLeadColumns, kLeadMembers, rows[i]);
    rows[i].ROW = intOf(*table, "ROW", 1);
  }
  return 0;
}

void getVisionParm(const std::string& objRef, Cursor* table, Tvision& v) {
  if (objRef.empty() || !table) return;
  v.found = 0;
  if (!table->findKey(objRef)) return;
  v.objRef = table->getString("OBJ_REF");
  v.fileName = table->getString("FNAME");
  // Tables opened by folder rather than alias keep their references beside them.
  if (platform::dbase::hasAlias(table->databaseName())) {
    platform::dbase::getAliasPath(table->databaseName(), v.dbPath);
  } else {
    v.dbPath = table->filePath().parent_path().string();
  }
  // The path join adds the separator; an FNAME that is itself an absolute path replaces dbPath.
  v.refFile = (std::filesystem::path(v.dbPath) / v.fileName).string();
  readVisionWindow(*table, v);
  // Set last, so an exception while reading leaves found at 0.
  v.found = 1;
}

void readVisionWindow(Cursor& table, Tvision& v) {
  // Does no search: the caller puts the table on the row first. The names and paths in v stay as
  // they are.
  readColumns(table, kVisionWindowColumns, kVisionWindowMembers, v);
}

void loadNozzleTable(TdbNozzleTable& t) {
  // Numbers without a row keep zeros and id 0; entry 0 always does, since rows start at 1.
  t.fill(TdbNozzleParm{});
  std::array<bool, kMaxNozzle + 1> filled{};
  auto table = platform::dbase::openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "");
  for (table->first(); !table->eof(); table->next()) {
    // Rows with the same number overwrite each other and the last one read stays; an ID that is no
    // number competes with nozzle 2 in this way.
    const auto n = wholeNumber(table->getString("ID")).value_or(2);
    if (n < 1 || n > kMaxNozzle) continue;
    TdbNozzleParm& e = t[size_t(n)];
    readColumns(*table, kNozzleColumns, kNozzleMembers, e);
    e.id = std::int32_t(n);
    filled[size_t(n)] = true;
  }
  // A separate pass, because the reference row may come after the rows measured against it. With
  // 1.20 for nozzle 2 and 1.05 for nozzle 5, nozzle 5 gets 0.15 and nozzle 2 gets 0.
  for (size_t n = 1; n <= kMaxNozzle; ++n) {
    if (filled[n]) t[n].hgtDiff = t[n <= 20 ? 2 : 22].LAZER_HGT - t[n].LAZER_HGT;
  }
}

void rebuildFeederIndexes() {
  // The restore needs the table alone: the program's own holders (the windows', the run's) let
  // go for it and take it up again with its new tags.
  const auto file =
      platform::dbase::Cursor(platform::dbase::TableLocation{"WORK", "FEEDER2.DBF"}).filePath();
  // The cursor that supplied the path was a temporary and is already gone, so this function does
  // not itself hold the file during the restore.
  platform::dataset::withFilesFree(
      {file}, [] { platform::dbase::restoreIndexes("WrkIndex", "WORK", "FEEDER2.DBF"); });
}

void rotatePoint(TrotateParm& r) {
  // Turns the offset from the centre and adds the centre back. Centre (1, 1), point (3, 1) and a
  // quarter turn give c = 0, s = 1 and the result (1, 3). The point itself is not changed, so r
  // can be used again with another angle.
  const double c = std::cos(r.angle), s = std::sin(r.angle);
  r.rx = r.cx + c * (r.x - r.cx) - s * (r.y - r.cy);
  r.ry = r.cy + c * (r.y - r.cy) + s * (r.x - r.cx);
}

}  // namespace machine
