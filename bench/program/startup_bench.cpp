// The machine program's start on the simulated machine in virtual time, from the configuration
// read to the end of the main window's first activation (tables opened, start-up repairs, homing),
// and its end: on the demonstration's installation, and on one whose part library, assembly file
// and place table hold 100,000 rows each. The large installation is started after a clean end and
// after the program was killed in the middle of posts to its place table, whose index file the
// start must then make good again (checked after every start, outside the time measured).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/program/offscreen_main.h"
#include "machine/data/fresh_installation_test.h"
#include "machine/devices/safety_monitor.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "platform/dbase/dbf_file.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"

namespace machine {
namespace {

constexpr uint32_t kLargeRows = 100000;

// Every row of the table replaced by `rows` rows made from its first row (or a blank one), each
// with its own keys, written as one new file.
void fillTable(const std::string& alias, const std::string& table, uint32_t rows,
               const std::function<void(const platform::dbase::Cursor&, uint8_t*, uint32_t)>& row) {
  platform::dbase::OpenOptions options;
  options.mode = platform::dbase::OpenMode::Exclusive;
  platform::dbase::Cursor cursor(platform::dbase::TableLocation{alias, table}, options);
  cursor.open();
  const size_t length = cursor.recordLength();
  std::vector<uint8_t> model(length, ' ');
  if (!cursor.isEmpty()) model.assign(cursor.recordBuffer(), cursor.recordBuffer() + length);
  model[0] = ' ';
  std::vector<uint8_t> records;
  records.reserve(length * rows);
  for (uint32_t i = 0; i < rows; ++i) {
    records.insert(records.end(), model.begin(), model.end());
    row(cursor, records.data() + records.size() - length, i);
  }
  cursor.replaceAllRows(records);
}

void setText(const platform::dbase::Cursor& c, uint8_t* record, const char* field,
             const std::string& text) {
  platform::dbase::storeText(c.fields()[c.field(field)], record, text);
}

void makeLarge() {
  char key[32];
  fillTable("system", "SKULIB.DBF", kLargeRows, [&](const auto& c, uint8_t* rec, uint32_t i) {
    static const char* kParts[] = {"R10K", "C100N", "Q2N7002", "U358"};
    std::snprintf(key, sizeof key, "P%06u", i);
    // The demonstration's parts keep their names, so its job still finds them.
    setText(c, rec, "SKU_NBR", i < 4 ? kParts[i] : key);
  });
  fillTable("work", "PLACE.DBF", kLargeRows, [&](const auto& c, uint8_t* rec, uint32_t i) {
    std::snprintf(key, sizeof key, "%06u", i + 1);
    setText(c, rec, "KEY", key);
    std::snprintf(key, sizeof key, "R%06u", i + 1);
    setText(c, rec, "REF", key);
  });
  fillTable("work", "ASSEMBLY.DBF", kLargeRows, [&](const auto& c, uint8_t* rec, uint32_t i) {
    std::snprintf(key, sizeof key, "%08u", i + 1);
    setText(c, rec, "KEY", key);
    platform::dbase::storeNumber(c.fields()[c.field("NBR")], rec, double(i + 1));
    setText(c, rec, "SKU_NBR", "R10K");
  });
}

// The posting program of the kill case: this program started again with "--post-until-killed"
// and the place table's path. It changes one row after another, saying "r" after its first post.
constexpr const char* kPostUntilKilled = "--post-until-killed";

[[noreturn]] void postUntilKilled(const char* file) {
  try {
    auto place = platform::dbase::Cursor::openFile(file);
    for (uint32_t n = 0;; ++n) {
      place->edit();
      char ref[16];
      std::snprintf(ref, sizeof ref, "K%06u", n);
      place->setString("REF", ref);
      place->post();
      if (n == 0) (void)!::write(1, "r", 1);
      place->next();
      if (place->eof()) place->first();
    }
  } catch (...) {
  }
  ::_exit(3);
}

// A program killed while it posts to the place table, a random moment after its first post. It
// is a process of its own (not a fork of this one, whose pages a fork would leave to copy).
void killDuringPosts(const testing::FreshInstallation& inst, std::mt19937& random) {
  const std::string table = platform::dbase::findTableFile(inst.work(), "PLACE.DBF").string();
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string flag = kPostUntilKilled, path = table;
  char* argv[] = {self.data(), flag.data(), path.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the posting program");
  }
  char c = 0;
  const bool started = ::read(out[0], &c, 1) == 1;
  ::close(out[0]);
  if (started)
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!started) throw std::runtime_error("the posting program did not start");
}

// One start to the end of the first activation, and the program's end.
void startAndEnd(const Installation& installation) {
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
  const bool started = program.start(installation, {&op, &clock, nullptr, &sim});
  const bool homed = machineHomed;
  program.form6().close();
  program.finish();
  machineHomed = false;
  if (!started || !homed) throw std::runtime_error("the program did not start homed");
  if (!op.unexpected().empty())
    throw std::runtime_error("unexpected box: " + op.unexpected().front());
}

// The place table's index file describes its rows and no unfinished write is marked.
void requirePlaceIndexGood(const testing::FreshInstallation& inst) {
  const auto table = platform::dbase::findTableFile(inst.work(), "PLACE.DBF");
  if (testing::readFileBytes(table)[platform::dbase::kUnfinishedWriteOffset] != 0)
    throw std::runtime_error("PLACE.DBF is still marked unfinished after the start");
  if (!platform::dbase::Cursor::openFile(table)->productionIndexCurrent())
    throw std::runtime_error("PLACE.MDX does not describe PLACE.DBF after the start");
}

enum class Before { cleanEnd, killDuringPosts };

void runStarts(benchmark::State& state, bool large, Before before) {
  std::string error;
  try {
    testing::FreshInstallation inst;
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    if (large) makeLarge();
    startAndEnd(inst.installation());  // the first start's upgrades are not what is measured
    std::mt19937 random(20261218);
    for (auto _ : state) {
      if (before == Before::killDuringPosts) {
        state.PauseTiming();
        killDuringPosts(inst, random);
        state.ResumeTiming();
      }
      startAndEnd(inst.installation());
      if (before == Before::killDuringPosts) {
        state.PauseTiming();
        requirePlaceIndexGood(inst);
        state.ResumeTiming();
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_StartDemonstration(benchmark::State& state) {
  runStarts(state, false, Before::cleanEnd);
}
void BM_StartLargeTablesAfterCleanEnd(benchmark::State& state) {
  runStarts(state, true, Before::cleanEnd);
}
void BM_StartDemonstrationAfterKillDuringPosts(benchmark::State& state) {
  runStarts(state, false, Before::killDuringPosts);
}
void BM_StartLargeTablesAfterKillDuringPosts(benchmark::State& state) {
  runStarts(state, true, Before::killDuringPosts);
}
BENCHMARK(BM_StartDemonstration)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_StartLargeTablesAfterCleanEnd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_StartDemonstrationAfterKillDuringPosts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_StartLargeTablesAfterKillDuringPosts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace machine

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == machine::kPostUntilKilled)
    machine::postUntilKilled(argv[2]);
  return machine::runOffscreenBenchmarks(argc, argv);
}
