#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

extern char** environ;

namespace platform::dbase {
namespace {

using testing::TestFolder;

// Another program on the same table: the lock probe, with a pipe on its stdin that keeps it
// holding the table until closed.
class Probe {
 public:
  explicit Probe(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), DBASE_LOCK_PROBE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DBASE_LOCK_PROBE, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Probe() {
    if (pid_ > 0) finish();
  }
  // True when the probe printed "ready" (it holds the table).
  bool ready() {
    char buf[16] = {};
    ssize_t n = read(stdout_, buf, sizeof buf - 1);
    return n > 0 && std::string(buf).rfind("ready", 0) == 0;
  }
  int finish() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    close(stdout_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

int run(std::vector<std::string> args) {
  return Probe(std::move(args)).finish();
}

class LockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    createTable(file, {{"CODE", 'C', 8, 0, 0}, {"N", 'N', 5, 0, 0}},
                {{"CODE", "CODE", "", false, false}});
    auto c = Cursor::openFile(file);
    for (const char* code : {"A", "B"}) {
      c->append();
      c->setString("CODE", code);
      c->post();
    }
  }
  TestFolder dir;
  std::filesystem::path file = dir / "SHARED.DBF";
  OpenOptions exclusive{"", "", OpenMode::Exclusive};
};

TEST_F(LockingTest, ExclusiveOpenRefusedWhileAnotherProgramHoldsTheTable) {
  {
    Probe holder({"hold", file.string(), "shared"});
    ASSERT_TRUE(holder.ready());
    try {
      Cursor::openFile(file, exclusive);
      ADD_FAILURE() << "exclusive open allowed";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos)
          << e.what();
    }
    auto shared = Cursor::openFile(file);  // sharing is fine
    EXPECT_EQ(holder.finish(), 0);
  }
  auto mine = Cursor::openFile(file, exclusive);
  EXPECT_EQ(run({"open", file.string(), "shared"}), 3);
  EXPECT_EQ(run({"open", file.string(), "exclusive"}), 3);
  mine.reset();
  EXPECT_EQ(run({"open", file.string(), "exclusive"}), 0);
}

TEST_F(LockingTest, ExclusiveOpenRefusedWhileAnotherCursorIsOpen) {
  auto shared = Cursor::openFile(file);
  EXPECT_THROW(Cursor::openFile(file, exclusive), DbError);
  shared.reset();
  auto mine = Cursor::openFile(file, exclusive);
  EXPECT_THROW(Cursor::openFile(file), DbError);
}

TEST_F(LockingTest, AppendsOfTwoProgramsAreAllKept) {
  auto mine = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  Probe other({"append", file.string(), "300", "P"});
  for (int i = 0; i < 300; ++i) {
    mine->append();
    mine->setString("CODE", std::string("M").append(std::to_string(i)));
    mine->post();
  }
  ASSERT_EQ(other.finish(), 0);
  mine->first();  // sees the other program's rows
  EXPECT_EQ(mine->recordCount(), 602u);
  EXPECT_TRUE(mine->findKey(std::string("P299")));
  mine.reset();
  auto fresh = Cursor::openFile(file);
  std::set<std::string> codes;
  for (; !fresh->eof(); fresh->next()) codes.insert(fresh->getString("CODE"));
  EXPECT_EQ(codes.size(), 602u);
}

TEST_F(LockingTest, EditedRecordIsLockedAgainstAnotherProgram) {
  auto mine = Cursor::openFile(file);
  mine->edit();
  EXPECT_EQ(run({"edit", file.string(), "1"}), 3);
  EXPECT_EQ(run({"edit", file.string(), "2"}), 0);
  mine->setString("CODE", "Z");
  mine->post();
  EXPECT_EQ(run({"edit", file.string(), "1"}), 0);
}

TEST_F(LockingTest, RefreshSeesAnotherProgramsEdits) {
  auto mine = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  {
    // Edit through a second table state: only another process has one, so change the bytes.
    auto bytes = testing::readBytes(file);
    const size_t hl = bytes[8] | (bytes[9] << 8);
    bytes[hl + 1] = 'C';  // record 1: "A" becomes "C"
    testing::writeBytes(file, bytes);
  }
  mine->refresh();
  std::vector<std::string> codes;
  for (mine->first(); !mine->eof(); mine->next()) codes.push_back(mine->getString("CODE"));
  EXPECT_EQ(codes, (std::vector<std::string>{"B", "C"}));
}

}  // namespace
}  // namespace platform::dbase
