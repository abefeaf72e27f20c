/*
 * Looks up retry limits in a table keyed by TYPE and prepares the same kind of row for editing by
 * tab. The readers share one seek on the caller's cursor; laser and vision limits land in two
 * globals, feeder limits in the caller's record. The editing side works through its own Table1,
 * opened on first use.
 */
#include "machine/run/retry_options.h"

#include <cmath>

namespace machine {

analysis_retry_option laserRetry;
analysis_retry_option visionRetry;

// Nodes outside 1 to 64 give an empty kind, which readFeederRetry turns into false before touching
// its record.
std::string feederKind(int node) {
  if (node >= 1 && node <= 12) return "ELECTRIC";
  if (node >= 13 && node <= 32) return "STICK";
  if (node >= 33 && node <= 64) return "TRAY";
  return {};
}

namespace {

// Leaves the cursor on the TYPE index; the previous index is not restored.
bool seek(platform::dbase::Cursor& retry, const std::string& type) {
  if (retry.activeIndex() != "TYPE") retry.setIndex("TYPE");
  return retry.findKey(type);
}

std::int32_t whole(double v) {
  return std::int32_t(std::lround(v));
}

bool readAnalysis(platform::dbase::Cursor& retry, const char* type, analysis_retry_option& rec) {
  if (!seek(retry, type)) return false;
  // Rounded first, then narrowed to 16 bits: 2.5 becomes 3, but 40000 would wrap to -25536.
  rec.PICK_TIMES = std::int32_t(std::int16_t(whole(retry.getDouble("PICK_TIMES"))));
  rec.MODE = retry.getString("MODE");
  return true;
}

}  // namespace

bool readFeederRetry(platform::dbase::Cursor& retry, feederError& rec, int node) {
  const std::string kind = feederKind(node);
  if (kind.empty() || !seek(retry, kind)) return false;
  rec.TYPE = retry.getString("TYPE");
  rec.MODE = retry.getString("MODE");
  rec.PICK_TIMES = std::int32_t(std::int16_t(whole(retry.getDouble("PICK_TIMES"))));
  rec.FEED_TIMES = std::int32_t(std::int16_t(whole(retry.getDouble("FEED_TIMES"))));
  rec.SWITCH = retry.getBool("SWITCH");
  rec.NEXTFEEDER = retry.getBool("NEXTFEEDER");
  rec.WAIT = whole(retry.getDouble("WAIT"));
  return true;
}

// When the row is missing this returns false and laserRetry keeps its earlier values.
bool readLaserRetry(platform::dbase::Cursor& retry) {
  return readAnalysis(retry, "LASER", laserRetry);
}

bool readVisionRetry(platform::dbase::Cursor& retry) {
  return readAnalysis(retry, "VISION", visionRetry);
}

RetryOptionsTables::RetryOptionsTables() {
  Table1.setDatabaseName("system");
  Table1.setTableName("retry.DBF");
  Table1.setIndexName("TYPE");
  Table1.setTag(9);
  DataSource1.setTable(&Table1);
}

void RetryOptionsTables::open() {
  if (!Table1.active()) Table1.open();
}

RetryTabView RetryOptionsTables::TabControl1Change(int tab) {
  open();
  // Must come before findKey moves the cursor off the row being edited.
  Table1.checkBrowseMode();
  if (tab < 0 || tab > 4) return {};
  const std::string type = kRetryTabRows[tab];
  if (!Table1.findKey(type)) {
    // A missing row is created with just its TYPE set, then sought again so the cursor stands on
    // it.
    Table1.append();
    Table1.fieldByName("TYPE").setAsString(type);
    Table1.post();
    Table1.findKey(type);
  }
  return retryTabView(tab);
}

void RetryOptionsTables::onClose() {
  if (Table1.active()) Table1.checkBrowseMode();
}

RetryTabView retryTabView(int tab) {
  switch (tab) {
    case 0:
      return {true, true, "Retry Feed Count"};
    case 1:
      return {true, false, "Retry Feed Count"};
    case 2:
      return {true, true, "Retry Cell Count"};
    default:
      return {false, false, ""};
  }
}

}  // namespace machine
