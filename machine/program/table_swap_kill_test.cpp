// A table and its production index file are replaced as one step, whatever moment the program is
// killed at: "Pack and Index", the place-table import and the inventory import run on tables of
// 100,000 rows in a second process that is killed at random moments; after the next start every
// index file, walked by another program's reader, leads to exactly the rows of its table, and the
// table holds its rows from before or from after the command.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "machine/data/fresh_installation_test.h"
#include "machine/program/child_kill_test.h"
#include "machine/program/startup.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/batch_copy.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/table.h"
#include "platform/hw/scripted_operator.h"

namespace machine {
namespace {

namespace fs = std::filesystem;
namespace db = platform::dbase;

constexpr uint32_t kRows = 100000;

uint32_t rowsOf(const fs::path& file) {
  const std::string bytes = testing::readFileBytes(file);
  uint32_t n = 0;
  for (int b = 3; b >= 0; --b) n = n << 8 | uint8_t(bytes[size_t(4 + b)]);
  return n;
}

// Adds `count` rows to a table straight into its file, copies of its first row with `column`
// numbered from `prefix`, every second one deleted when `deleteHalf`: a large table built quickly.
void growTable(const fs::path& file, const char* column, const char* prefix, uint32_t count,
               bool deleteHalf) {
  auto first = db::Cursor::openFile(file);
  first->first();
  const db::FieldDef field = first->fields()[first->field(column)];
  const size_t length = first->recordLength();
  std::vector<uint8_t> row(first->recordBuffer(), first->recordBuffer() + length);
  first.reset();
  std::string bytes = testing::readFileBytes(file);
  const uint32_t had = rowsOf(file);
  const size_t header = size_t(uint8_t(bytes[8])) | size_t(uint8_t(bytes[9])) << 8;
  bytes.resize(header + size_t(had) * length);  // the end mark goes
  for (uint32_t i = 0; i < count; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%07u", prefix, i);
    std::fill_n(row.begin() + long(field.offset), field.length, uint8_t(' '));
    std::copy_n(text, std::min<size_t>(field.length, std::strlen(text)),
                row.begin() + long(field.offset));
    row[0] = deleteHalf && i % 2 ? '*' : ' ';
    bytes.append(reinterpret_cast<const char*>(row.data()), length);
  }
  bytes.push_back('\x1a');
  const uint32_t rows = had + count;
  for (int b = 0; b < 4; ++b) bytes[size_t(4 + b)] = char(uint8_t(rows >> (8 * b)));
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

// Another program's walk of the table's index file (exit code 0: it describes the table).
int walkIndex(const fs::path& table, std::string& report) {
  const std::string command = "perl '" WALK_PRODUCTION_INDEX "' '" + table.string() + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return -1;
  std::array<char, 512> line;
  report.clear();
  while (std::fgets(line.data(), int(line.size()), out)) report += line.data();
  const int status = ::pclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TableSwapKill : public ::testing::Test {
 protected:
  TableSwapKill() {
    // The program's own tables with indexes first, as the start leaves them.
    start();
    parts = db::findTableFile(inst.system(), "SKULIB.DBF");
    place = db::findTableFile(inst.work(), "PLACE.DBF");
    growTable(parts, "SKU_NBR", "K", kRows, true);
    // The files the imports read: a place file and an inventory of 100,000 rows each.
    fs::copy_file(place, sources / "PLACEIN.DBF");
    growTable(sources / "PLACEIN.DBF", "SKU_NBR", "P", kRows, false);
    fs::copy_file(parts, sources / "PARTSIN.DBF");
    growTable(sources / "PARTSIN.DBF", "SKU_NBR", "N", kRows, false);
    // Indexes over the large table as they stood before the command.
    {
      db::OpenOptions o;
      o.mode = db::OpenMode::Exclusive;
      db::Cursor::openFile(parts, o)->regenerateIndexes();
    }
    for (const fs::path& folder : {inst.system(), inst.work()}) {
      fs::create_directories(pristine / folder.filename());
      for (const auto& e : fs::directory_iterator(folder))
        fs::copy(e.path(), pristine / folder.filename() / e.path().filename(),
                 fs::copy_options::recursive);
    }
  }
  ~TableSwapKill() override {
    std::error_code ec;
    fs::remove_all(pristine, ec);
    fs::remove_all(sources, ec);
  }

  void restore() {
    for (const fs::path& folder : {inst.system(), inst.work()}) {
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
      for (const auto& e : fs::directory_iterator(pristine / folder.filename()))
        fs::copy(e.path(), folder / e.path().filename(), fs::copy_options::recursive);
    }
  }

  // `command` in a child process, killed after `delay` (a negative delay lets it finish).
  // Returns how long it ran.
  std::chrono::microseconds runInChild(const std::function<void()>& command,
                                       std::chrono::microseconds delay) {
    return testing::runKilledAfter(
        [&](const std::function<void()>& ready) {
          ready();
          command();
          return 0;
        },
        delay);
  }

  // The next start of the machine program.
  void start() {
    platform::hw::ScriptedOperator op;
    startUpRepairs(inst.installation(), op);
    endStartUpRepairs();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  }

  testing::FreshInstallation inst;
  fs::path pristine = testing::makeTempFolder();
  fs::path sources = testing::makeTempFolder();
  fs::path parts, place;
};

// A table's rows replaced by an import's: the engine steps of the place-table and inventory
// imports once the file is read and matched.
void importInto(const fs::path& table, const fs::path& source) {
  const db::TableImage image = db::readTableImage(source);
  db::OpenOptions o;
  o.mode = db::OpenMode::Exclusive;
  auto target = db::Cursor::openFile(table, o);
  target->replaceAllRows(db::matchRecords(image, target->fields()));
}

TEST_F(TableSwapKill, EveryIndexDescribesItsTableAfterAKillAndTheNextStart) {
  struct Command {
    const char* name;
    fs::path table;
    std::function<void()> run;
  };
  const uint32_t partsBefore = rowsOf(parts), placeBefore = rowsOf(place);
  const Command commands[] = {
      {"Pack and Index", parts,
       [] {
         // The steps "Pack and Index" takes for each table.
         db::Cursor table(db::TableLocation{"system", "SKULIB.DBF"}, {});
         if (db::PackTable(table) != db::kPackOk) throw std::runtime_error("pack refused");
         db::regenIndexes(table);
       }},
      {"place import", place, [&] { importInto(place, sources / "PLACEIN.DBF"); }},
      {"inventory import", parts, [&] { importInto(parts, sources / "PARTSIN.DBF"); }},
  };
  std::mt19937 random(20261218);
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    restore();
    const auto whole = runInChild(command.run, std::chrono::microseconds(-1));
    const uint32_t before = command.table == parts ? partsBefore : placeBefore;
    const uint32_t after = rowsOf(command.table);
    ASSERT_NE(after, before);
    int absent = 0, done = 0;
    for (int round = 0; round < 4; ++round) {
      restore();
      // Half the kills fall in the last third, where the new files take the old ones' places.
      const long from = round % 2 ? long(whole.count()) * 2 / 3 : 0;
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<long>(from, long(whole.count()))(random));
      runInChild(command.run, delay);
      start();
      const std::string when = std::string(command.name) + ", round " + std::to_string(round) +
                               ", killed after " + std::to_string(delay.count()) + " us";
      const uint32_t rows = rowsOf(command.table);
      EXPECT_TRUE(rows == before || rows == after) << when << ": " << rows << " rows";
      absent += rows == before;
      done += rows == after;
      for (const fs::path& table : {parts, place}) {
        std::string report;
        EXPECT_EQ(walkIndex(table, report), 0) << when << "\n" << report;
      }
      if (HasFailure()) return;
    }
    std::printf("%s: %d kills before the swap, %d after (whole %lld ms)\n", command.name, absent,
                done, static_cast<long long>(whole.count() / 1000));
  }
}

}  // namespace
}  // namespace machine
