#pragma once
// The step log that times the assembly cycle: up to 600 named steps with the tick count at which
// each was reached, recorded only while "Record Timing Infomation" is on. The timing window shows
// it and writes it to timing.dat.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw/clock.h"

namespace machine {

class StepLog {
 public:
  static constexpr size_t kEntries = 600;
  static constexpr size_t kNameLength = 50;

  struct Entry {
    std::string name;  // empty after the last entry
    uint32_t ticks = 0;
  };

  // Empties every entry (and the one after the last).
  void clear();
  // Records `name` (its first 50 characters) at `ticks` while fewer than 600 entries are used;
  // later steps are dropped.
  void log(std::string_view name, uint32_t ticks);
  size_t count() const { return count_; }
  // The used entries in order.
  std::vector<Entry> entries() const;

 private:
  std::array<Entry, kEntries + 1> entries_{};
  size_t count_ = 0;
};

// The program's step log, its switch ("Record Timing Infomation") and the clock it reads.
extern StepLog stepLog;
extern bool recordTiming;
void setStepLogClock(platform::hw::Clock* clock);
void clearStepLog();
// Records the step when recordTiming is on.
void logStep(std::string_view name);

// One row of the timing window: the step, its milliseconds since the first step and since the
// step before (empty for the first).
struct TimingRow {
  std::string step;
  std::string time;
  std::string interval;
};
std::vector<TimingRow> timingRows(const StepLog& log);
// The lines of timing.dat: "name,elapsed,interval", the first "name,0, 0".
std::string timingFileText(const StepLog& log);
// timing.dat rewritten (created or emptied) in `folder`; std::filesystem::filesystem_error when
// it cannot be written.
void writeTimingFile(const std::filesystem::path& folder, const StepLog& log);
inline constexpr const char* kTimingFileName = "timing.dat";

}  // namespace machine
