/*
 * Keeps timed steps in a fixed array and turns them into timing rows and file text. logStep passes
 * a step with the current tick to the shared stepLog, timingRows works out the differences, and
 * timingFileText joins them into the lines that writeTimingFile stores. The clock is borrowed, so
 * it must be unset with setStepLogClock(nullptr) before it is destroyed.
 */
#include "machine/run/step_log.h"

#include <fstream>
#include <system_error>

namespace machine {

StepLog stepLog;
bool recordTiming = false;

namespace {
platform::hw::Clock* logClock = nullptr;
}

void StepLog::clear() {
  for (auto& e : entries_) e = Entry{};
  count_ = 0;
}

void StepLog::log(std::string_view name, uint32_t ticks) {
  if (count_ >= kEntries) return;
  entries_[count_] = Entry{std::string(name.substr(0, kNameLength)), ticks};
  ++count_;
}

std::vector<StepLog::Entry> StepLog::entries() const {
  std::vector<Entry> out;
  // The first empty name ends the list, so a step needs a non-empty name for it and those after it
  // to be seen.
  for (size_t i = 0; i < kEntries && !entries_[i].name.empty(); ++i) out.push_back(entries_[i]);
  return out;
}

void setStepLogClock(platform::hw::Clock* clock) { logClock = clock; }

void clearStepLog() { stepLog.clear(); }

void logStep(std::string_view name) {
  if (!recordTiming) return;
  stepLog.log(name, logClock ? logClock->ticks() : 0);
}

std::vector<TimingRow> timingRows(const StepLog& log) {
  std::vector<TimingRow> rows;
  const auto e = log.entries();
  for (size_t k = 0; k < e.size(); ++k) {
    TimingRow r;
    r.step = e[k].name;
    // The ticks are widened to signed 64 bits before subtracting, so a smaller later tick gives a
    // negative time instead of wrapping.
    r.time = std::to_string(int64_t(e[k].ticks) - int64_t(e[0].ticks));
    if (k > 0) r.interval = std::to_string(int64_t(e[k].ticks) - int64_t(e[k - 1].ticks));
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string timingFileText(const StepLog& log) {
  std::string text;
  for (const auto& r : timingRows(log)) {
    text += r.step + "," + r.time + "," + (r.interval.empty() ? " 0" : r.interval) + "\n";
  }
  return text;
}

void writeTimingFile(const std::filesystem::path& folder, const StepLog& log) {
  const auto file = folder / kTimingFileName;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out << timingFileText(log);
  if (!out) {
    throw std::filesystem::filesystem_error("cannot write", file,
                                            std::make_error_code(std::errc::io_error));
  }
}

}  // namespace machine
