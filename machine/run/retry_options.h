#pragma once
// The retry options: one row of retry.DBF per feeder kind ("ELECTRIC", "STICK", "TRAY") and per
// inspection kind ("LASER", "VISION"), read by the pick-and-place cycle to decide how often to
// retry and what follows when the tries are used up. The readers work on the retry options
// window's table (index TYPE), so that window's position moves with every read.

#include <cstdint>
#include <string>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/dbase/table.h"

namespace machine {

// One row of a feeder kind.
struct feederError {
  std::string TYPE;
  std::string MODE;  // "ABORT", "SKIP", "PAUSE" or empty
  std::int32_t PICK_TIMES = 0;
  std::int32_t FEED_TIMES = 0;
  bool SWITCH = false;
  bool NEXTFEEDER = false;
  std::int32_t WAIT = 0;  // ms
};

// One row of an inspection kind.
struct analysis_retry_option {
  std::int32_t PICK_TIMES = 0;
  std::string MODE;
};

// Row "LASER" and row "VISION"; both keep their last values when their row is missing.
extern analysis_retry_option laserRetry;
extern analysis_retry_option visionRetry;

// "ELECTRIC" for nodes 1 to 12, "STICK" 13 to 32, "TRAY" 33 to 64; empty for any other node.
std::string feederKind(int node);

// The row of the node's kind copied into rec; False (rec untouched) for a node outside 1..64
// or a missing row.
bool readFeederRetry(platform::dbase::Cursor& retry, feederError& rec, int node);
bool readLaserRetry(platform::dbase::Cursor& retry);
bool readVisionRetry(platform::dbase::Cursor& retry);

// --- the retry options window's logic (Tfrm_retry_options) -----------------------------------

inline constexpr const char* kRetryTabs[] = {"Electric Feeder", "Stick Feeder", "Tray Feeder",
                                             "Laser", "Vision"};
inline constexpr const char* kRetryTabRows[] = {"ELECTRIC", "STICK", "TRAY", "LASER", "VISION"};
inline constexpr const char* kRetryModes[] = {"ABORT", "SKIP", "PAUSE", ""};

// Which controls a tab shows. The pick counts and the mode are always shown.
struct RetryTabView {
  bool waitAndSwitches = false;  // dbtxt_wait, its label, dbchk_next_feeder, dbchk_switch
  bool feedCount = false;        // dbtxt_feed_count and its label
  std::string feedCountLabel;    // empty: unchanged
};

// What a tab (0..4) shows.
RetryTabView retryTabView(int tab);
// The caption of the switch box for its state.
inline const char* switchCaption(bool checked) {
  return checked ? "ON" : "OFF";
}

inline constexpr const char* kRetryOptionsWindowName = "frm_retry_options";

// The window's table: retry.DBF of the "system" alias on index TYPE, opened at start-up and
// kept open; the readers above work on its cursor.
class RetryOptionsTables {
 public:
  RetryOptionsTables();
  platform::dataset::Table Table1{kRetryOptionsWindowName, "Table1"};
  platform::dataset::DataSource DataSource1{"DataSource1"};

  void open();
  platform::dbase::Cursor& retry() { return Table1.cursor(); }
  // The tab's row (appended with its TYPE when missing) and what the tab shows.
  RetryTabView TabControl1Change(int tab);
  // Closing the window posts an edit in progress.
  void onClose();
};

}  // namespace machine
