// The engine on a 10,000-row table shaped like the assembly table: open with three indexes,
// key look-ups, edits with post, pack and index regeneration. The aim for the shared edit and post:
// under half the time of an update of one row in an embedded SQL engine in write-ahead-log mode
// (about 31 us for a prepared update by row id on this kind of machine, so under 15 us).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbase/table.h"

using namespace platform::dbase;

namespace {

constexpr int kRows = 10000;

std::string refOf(int i) {
  return std::string("R").append(std::to_string(100000 + i));
}

struct BenchFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("dbase_bench_" + std::to_string(::getpid()));
  BenchFolder() { std::filesystem::create_directories(path); }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::filesystem::path folder() {
  static const BenchFolder dir;
  return dir.path;
}

// A fresh assembly-shaped table; every tenth row deleted when asked.
std::filesystem::path makeTable(const std::string& name, bool withDeleted = false) {
  const auto file = folder() / name;
  createTable(file,
              {{"KEY", 'C', 40, 0, 0},
               {"NBR", 'N', 4, 0, 0},
               {"REF", 'C', 10, 0, 0},
               {"SKU_NBR", 'C', 25, 0, 0},
               {"FEEDER", 'C', 10, 0, 0},
               {"X", 'N', 10, 4, 0},
               {"Y", 'N', 10, 4, 0},
               {"THETA", 'N', 8, 3, 0},
               {"PLACE", 'L', 1, 0, 0},
               {"GLUE", 'L', 1, 0, 0},
               {"PLACED", 'L', 1, 0, 0},
               {"OFFSET", 'N', 6, 0, 0}},
              {{"REF", "REF", "", false, false},
               {"PARTREF", "SKU_NBR+REF", "", false, false},
               {"NBR", "NBR", "", false, false}},
              true);
  auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
  for (int i = 0; i < kRows; ++i) {
    c->append();
    c->setString(0, "KEY" + std::to_string(i * 7919 % kRows));
    c->setInt(1, i % 12 + 1);
    c->setString(2, refOf((i * 7919) % kRows));
    c->setString(3, "PART-" + std::to_string(i % 250));
    c->setString(4, std::string("F").append(std::to_string(i % 60)));
    c->setDouble(5, i * 0.0125);
    c->setDouble(6, i * 0.0075);
    c->setDouble(7, (i % 4) * 90.0);
    c->setBool(8, true);
    c->setBool(9, i % 3 == 0);
    c->setBool(10, false);
    c->setInt(11, 0);
    c->post();
    if (withDeleted && i % 10 == 0) c->deleteRecord();
  }
  return file;
}

void BM_OpenWithThreeIndexes(benchmark::State& state) {
  const auto file = makeTable("OPEN.DBF");
  for (auto _ : state) {
    auto c = Cursor::openFile(file, {"REF", "", OpenMode::Shared});
    benchmark::DoNotOptimize(c->recordNumber());
  }
}
BENCHMARK(BM_OpenWithThreeIndexes)->Unit(benchmark::kMillisecond);

void BM_KeyLookup(benchmark::State& state) {
  const auto file = makeTable("LOOKUP.DBF");
  auto c = Cursor::openFile(file, {"REF", "", OpenMode::Shared});
  std::vector<KeyValue> keys;
  for (int i = 0; i < kRows; ++i) keys.emplace_back(refOf((i * 31) % kRows));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->findKey(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyLookup);

// Edit a coordinate and a flag of one row and post it (written through, indexes kept). Shared:
// the edit takes the record's OS lock and re-reads the record, the post writes it and unlocks;
// exclusive: the post's one write.
void BM_EditPost(benchmark::State& state) {
  const auto file = makeTable("POST.DBF");
  auto c =
      Cursor::openFile(file, {"", "", state.range(0) ? OpenMode::Exclusive : OpenMode::Shared});
  uint32_t recno = 1;
  double x = 0;
  for (auto _ : state) {
    c->gotoRecord(recno);
    c->edit();
    c->setDouble(5, x += 0.001);
    c->setBool(10, true);
    c->post();
    if (++recno > kRows) recno = 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditPost)->ArgName("exclusive")->Arg(0)->Arg(1);

// Shared edit and post of the rows that span a 4 KiB page boundary only (one in thirty-two of
// these rows): their post writes a row image beside the table first, so that a kill between
// the pages cannot leave a row half new and half old.
void BM_EditPostAcrossPages(benchmark::State& state) {
  const auto file = makeTable("POSTSPAN.DBF");
  auto c = Cursor::openFile(file, {"", "", OpenMode::Shared});
  const uint64_t headerLength = 32 + 32 * c->fields().size() + 1;
  const uint64_t rl = c->recordLength();
  std::vector<uint32_t> spanning;
  for (uint32_t r = 1; r <= kRows; ++r) {
    const uint64_t at = headerLength + (r - 1) * rl;
    if (at / 4096 != (at + rl - 1) / 4096) spanning.push_back(r);
  }
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    c->gotoRecord(spanning[i]);
    c->edit();
    c->setDouble(5, x += 0.001);
    c->setBool(10, true);
    c->post();
    if (++i == spanning.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditPostAcrossPages);

// The same with a change of an indexed key (the index entry moves).
void BM_EditKeyPost(benchmark::State& state) {
  const auto file = makeTable("POSTKEY.DBF");
  auto c = Cursor::openFile(file, {"", "", OpenMode::Shared});
  uint32_t recno = 1;
  int n = 0;
  for (auto _ : state) {
    c->gotoRecord(recno);
    c->edit();
    c->setInt(1, ++n % 12 + 1);
    c->post();
    if (++recno > kRows) recno = 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditKeyPost);

void BM_Pack(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto file = makeTable("PACK.DBF", true);
    auto c = Cursor::openFile(file, {"REF", "", OpenMode::Exclusive});
    state.ResumeTiming();
    c->pack();
  }
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RegenerateIndexes(benchmark::State& state) {
  const auto file = makeTable("REGEN.DBF");
  auto c = Cursor::openFile(file, {"REF", "", OpenMode::Exclusive});
  for (auto _ : state) c->regenerateIndexes();
}
BENCHMARK(BM_RegenerateIndexes)->Unit(benchmark::kMillisecond);

}  // namespace
