#include "machine/data/settings.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"

namespace machine {
using platform::dbase::Cursor;

namespace {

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
    if (table.isNull(f)) return fallback;
    try {
      return std::int32_t(table.getInt(f));
    } catch (const platform::dbase::DbError&) {
      return fallback;
    }
  }
  auto v = wholeNumber(table.getString(f));
  return v ? std::int32_t(*v) : fallback;
}

bool isTrueText(const std::string& text) {
  const std::string t = trimBlanks(text);
  return t == "T" || t == "t" || t == "Y" || t == "y";
}

void clearSysdata(Tsysdata& s) {
  s.X = s.Y = s.Z = s.T = 0;
  s.S1 = kSysdataMissing;
}

void copySysdata(const Cursor& table, Tsysdata& s) {
  s.X = table.getDouble("X");
  s.Y = table.getDouble("Y");
  s.Z = table.getDouble("Z");
  s.T = table.getDouble("T");
  s.S1 = table.getString("S1");
}

std::unique_ptr<Cursor> openSettings() {
  return platform::dbase::openDbaseTable("SYSTEM", "sysset.dbf", "ID", "");
}

// Runs `body` and puts the table back on the row it stood on.
template <class Body>
void keepingRow(Cursor& table, Body body) {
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
  clearSysdata(s);
  s.found = false;
  auto table = openSettings();
  s.found = getSysdata(id, s, *table);
  if (!s.found) {
    table->append();
    table->setString("ID", id);
    table->post();
  }
}

int getSysXY(const std::string& id, double& x, double& y, platform::hw::UiServices& ui) {
  auto table = openSettings();
  table->first();
  if (table->findKey(id)) {
    x = table->getDouble("X");
    y = table->getDouble("Y");
    return 0;
  }
  ui.showMessage("No record entry of " + id + " in SYSSET.DBF of system");
  const bool empty = table->isEmpty();
  x = empty ? 0 : table->getDouble("X");
  y = empty ? 0 : table->getDouble("Y");
  return 1;
}

void saveXY(const std::string& id, const std::array<double, 2>& xy, Cursor& settings) {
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
  l.laserScale = 0.055118;
  l.laserStopBits = 0;
  l.laserSignX = l.laserSignY = 1;
  keepingRow(settings, [&] {
    if (!settings.findKey(std::string("LASERSET"))) return;
    const std::string type = settings.getString("S1");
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
  return 1;
}

void getPackageParm(const std::string& pkgType, Cursor* table, TdbPackageParm& p) {
  if (pkgType.empty() || !table || !table->findKey(pkgType)) return;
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
  f.found = false;
  const auto key = wholeNumber(id);
  if (!key || !table->findKey(double(*key))) return;
  f.ID = intOf(*table, "ID", 0);
  f.NODE = intOf(*table, "NODE", 0);
  f.SLOT = intOf(*table, "SLOT", 0);
  f.PITCH = intOf(*table, "PITCH", 0);
  f.STATE = intOf(*table, "STATE", 0);
  f.COUNT = intOf(*table, "COUNT", 0);
  f.SKU_NBR = table->getString("SKU_NBR");
  f.STAT = table->getString("STAT");
  f.PP_X = table->getDouble("PP_X");
  f.PP_Y = table->getDouble("PP_Y");
  f.PP_Z = table->getDouble("PP_Z");
  f.ORENTATION = table->getDouble("ORENTATION");
  f.found = true;
}

int getLeadParm(const std::string& pkgType, Cursor* table, TdbLeadRows& rows) {
  if (pkgType.empty() || !table) return -1;
  if (!table->findKey(pkgType)) return -1;
  const std::string package = pkgType.substr(0, pkgType.find_last_not_of(' ') + 1);
  for (size_t i = 0; i < rows.size() && !table->eof(); ++i, table->next()) {
    if (table->getString("PKG_TYPE") != package) break;
    TdbLeadParm& r = rows[i];
    r.ID1 = intOf(*table, "ID1", 0);
    r.ROW = intOf(*table, "ROW", 1);
    r.REAL_NBR = intOf(*table, "REAL_NBR", 0);
    r.DUMMY_NBR = intOf(*table, "DUMMY_NBR", 0);
    r.LEAD_PITCH = table->getDouble("LEAD_PITCH");
    r.LEADLENGTH = table->getDouble("LEADLENGTH");
    r.LEADWIDTH = table->getDouble("LEADWIDTH");
    r.LEAD_TYPE = table->getString("LEAD_TYPE");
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
  v.refFile = (std::filesystem::path(v.dbPath) / v.fileName).string();
  readVisionWindow(*table, v);
  v.found = 1;
}

void readVisionWindow(Cursor& table, Tvision& v) {
  v.threshold = intOf(table, "THRESHOLD", 0);
  v.polarity = intOf(table, "POL", 0);
  v.minArea = intOf(table, "AREA", 0);
  v.errorLimit = intOf(table, "ERROR", 0);
  v.xc = intOf(table, "XC", 0);
  v.yc = intOf(table, "YC", 0);
  v.xl = intOf(table, "XL", 0);
  v.yl = intOf(table, "YL", 0);
}

void loadNozzleTable(TdbNozzleTable& t) {
  t.fill(TdbNozzleParm{});
  std::array<bool, kMaxNozzle + 1> filled{};
  auto table = platform::dbase::openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "");
  for (table->first(); !table->eof(); table->next()) {
    const auto n = wholeNumber(table->getString("ID")).value_or(2);
    if (n < 1 || n > kMaxNozzle) continue;
    TdbNozzleParm& e = t[size_t(n)];
    e.X_LOC = table->getDouble("X_LOC");
    e.Y_LOC = table->getDouble("Y_LOC");
    e.Z_LOC = table->getDouble("Z_LOC");
    e.LAZER_HGT = table->getDouble("LAZER_HGT");
    e.LAZER_CTR = table->getDouble("LAZER_CTR");
    e.id = std::int32_t(n);
    filled[size_t(n)] = true;
  }
  for (size_t n = 1; n <= kMaxNozzle; ++n) {
    if (filled[n]) t[n].hgtDiff = t[n <= 20 ? 2 : 22].LAZER_HGT - t[n].LAZER_HGT;
  }
}

void rebuildFeederIndexes() {
  platform::dbase::restoreIndexes("WrkIndex", "WORK", "FEEDER2.DBF");
}

void rotatePoint(TrotateParm& r) {
  const double c = std::cos(r.angle), s = std::sin(r.angle);
  r.rx = r.cx + c * (r.x - r.cx) - s * (r.y - r.cy);
  r.ry = r.cy + c * (r.y - r.cy) + s * (r.x - r.cx);
}

}  // namespace machine
