// Posts of records that span a page boundary, killed at random moments: every record reads
// whole (old or new) afterwards and every post that returned is there. Records of 50 KB cover
// many pages, so a kill often lands inside their write: without the row journal about every
// second run of that case finds a cut record.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>

#include "platform/dbase/row_journal.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

extern char** environ;

namespace platform::dbase {
namespace {

using testing::TestFolder;

std::string generationText(uint64_t generation, size_t length) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(generation));
  std::string text;
  while (text.size() < length) text += digits;
  return text.substr(0, length);
}

// A table of `rows` records of `fields` character fields of `width`, all of generation 0.
std::filesystem::path makeTable(const TestFolder& dir, int fields, int width, int rows) {
  std::vector<FieldDef> defs;
  for (int f = 0; f < fields; ++f)
    defs.push_back({"F" + std::to_string(f), 'C', static_cast<uint8_t>(width), 0, 0});
  const auto file = dir / "ROWS.DBF";
  createTable(file, defs);
  auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
  for (int r = 0; r < rows; ++r) {
    c->append();
    for (int f = 0; f < fields; ++f) c->setString(size_t(f), generationText(0, size_t(width)));
    c->post();
  }
  return file;
}

struct Round {
  std::vector<std::pair<uint32_t, uint64_t>> acknowledged;
  bool started = false;
};

// Starts the probe, lets it post for `runFor` ms after it is ready, kills it and collects the
// posts it reported.
Round killedRun(const std::filesystem::path& file, uint64_t firstGeneration, unsigned seed,
                int runFor, bool exclusive) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {DBASE_POST_PROBE, file.string(), std::to_string(firstGeneration),
                                   std::to_string(seed), exclusive ? "exclusive" : "shared"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, DBASE_POST_PROBE, &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  std::string text;
  char buf[4096];
  bool ready = false;
  // Until ready the probe is only starting; from then on it posts for runFor ms.
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
    if (!ready && text.find("ready\n") != std::string::npos) {
      ready = true;
      deadline = Clock::now() + std::chrono::milliseconds(runFor);
    }
  }
  kill(pid, SIGKILL);
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  Round round;
  round.started = ready;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "ready") continue;
    std::istringstream fields(line);
    uint32_t recno = 0;
    uint64_t generation = 0;
    // The last line may have been cut by the kill: it was never a whole report.
    if (lines.eof() || !(fields >> recno >> generation)) break;
    round.acknowledged.emplace_back(recno, generation);
  }
  return round;
}

struct Shape {
  const char* name;
  int fields, width, rows;
  bool exclusive;
};

class KilledPosts : public ::testing::TestWithParam<Shape> {};

TEST_P(KilledPosts, EveryRecordWholeAndEveryReturnedPostKept) {
  const Shape shape = GetParam();
  TestFolder dir;
  const auto file = makeTable(dir, shape.fields, shape.width, shape.rows);
  std::map<uint32_t, uint64_t> lastAcknowledged;
  std::mt19937 random(20261217);
  int posts = 0;
  for (int round = 0; round < 20; ++round) {
    const uint64_t first = uint64_t(round + 1) * 100000000ull;
    Round r = killedRun(file, first, random(), 1 + int(random() % 40), shape.exclusive);
    ASSERT_TRUE(r.started) << "the probe did not start";
    for (auto [recno, generation] : r.acknowledged) lastAcknowledged[recno] = generation;
    posts += int(r.acknowledged.size());

    auto c = Cursor::openFile(file);  // finishes what the killed probe left
    for (uint32_t recno = 1; recno <= c->physicalCount(); ++recno) {
      c->gotoRecord(recno);
      const std::string head = c->getString(size_t(0)).substr(0, 10);
      const uint64_t generation = std::strtoull(head.c_str(), nullptr, 10);
      for (size_t f = 0; f < c->fields().size(); ++f) {
        ASSERT_EQ(c->getString(f), generationText(generation, c->fields()[f].length))
            << "record " << recno << " field " << f << " after round " << round;
      }
      auto it = lastAcknowledged.find(recno);
      if (it != lastAcknowledged.end()) {
        ASSERT_GE(generation, it->second) << "record " << recno << " lost a returned post";
      }
    }
    c.reset();
    EXPECT_FALSE(std::filesystem::exists(RowJournal::pathFor(file))) << "round " << round;
  }
  EXPECT_GT(posts, 0);
}

INSTANTIATE_TEST_SUITE_P(RowSizes, KilledPosts,
                         ::testing::Values(Shape{"rows283", 2, 141, 300, false},
                                           Shape{"rows50k", 200, 254, 8, false},
                                           Shape{"rows50kExclusive", 200, 254, 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowJournal, OnlyRecordsAcrossAPageBoundaryUseIt) {
  EXPECT_FALSE(RowJournal::spansPages(0, 4096));
  EXPECT_TRUE(RowJournal::spansPages(1, 4096));
  EXPECT_TRUE(RowJournal::spansPages(4095, 2));
  EXPECT_FALSE(RowJournal::spansPages(4096, 283));
}

TEST(RowJournal, PostsThatStayWithinAPageLeaveNoFileAndOthersLeaveNoneAfterClose) {
  TestFolder dir;
  const auto file = makeTable(dir, 2, 141, 40);
  auto c = Cursor::openFile(file);
  // Record 15 (header 97 + 14 x 283 = 4059) spans the first page boundary; record 2 does not.
  c->gotoRecord(2);
  c->edit();
  c->setString("F0", "A");
  c->post();
  EXPECT_FALSE(std::filesystem::exists(RowJournal::pathFor(file)));
  c->gotoRecord(15);
  c->edit();
  c->setString("F0", "B");
  c->post();
  EXPECT_TRUE(std::filesystem::exists(RowJournal::pathFor(file)));
  c.reset();
  EXPECT_FALSE(std::filesystem::exists(RowJournal::pathFor(file)));
  c = Cursor::openFile(file);
  c->gotoRecord(15);
  EXPECT_EQ(c->getString("F0"), "B");
}

}  // namespace
}  // namespace platform::dbase
