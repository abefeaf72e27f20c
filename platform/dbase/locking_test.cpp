/*
 * Checks locking between cursors of this process and a second program started as a Probe. The
 * probe opens, appends to or edits the same table file and answers through its exit code: 0 for
 * done, 3 for refused by the engine. Each test starts from a fresh table with records A and B and
 * a tag on CODE.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/dbase/other_program_test.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::TestFolder;

// Another program on the same table.
using Probe = testing::LockProbe;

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
    // The probe prints its ready line only after its open succeeded, so the exclusive attempt
    // below surely meets a held table.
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
  // The exclusive cursor has to be gone before the last probe, which would otherwise be refused
  // like the two above.
  mine.reset();
  EXPECT_EQ(run({"open", file.string(), "exclusive"}), 0);
}

TEST_F(LockingTest, ExclusiveOpenRefusedWhileAnotherCursorIsOpen) {
  auto shared = Cursor::openFile(file);
  EXPECT_THROW(Cursor::openFile(file, exclusive), DbError);
  shared.reset();
  auto mine = Cursor::openFile(file, exclusive);
  // An exclusive cursor also shuts out a shared one in the same process.
  EXPECT_THROW(Cursor::openFile(file), DbError);
}

TEST_F(LockingTest, AppendsOfTwoProgramsAreAllKept) {
  auto mine = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  // Started before the loop and awaited after it, so that the two programs can append at the same
  // time.
  Probe other({"append", file.string(), "300", "P"});
  for (int i = 0; i < 300; ++i) {
    mine->append();
    mine->setString("CODE", std::string("M").append(std::to_string(i)));
    mine->post();
  }
  ASSERT_EQ(other.finish(), 0);
  mine->first();  // sees the other program's rows
  // Two rows from the set-up plus 300 from each program.
  EXPECT_EQ(mine->recordCount(), 602u);
  EXPECT_TRUE(mine->findKey(std::string("P299")));
  mine.reset();
  auto fresh = Cursor::openFile(file);
  std::set<std::string> codes;
  for (; !fresh->eof(); fresh->next()) codes.insert(fresh->getString("CODE"));
  // All codes differ, so a row overwritten by the other program would make the set smaller.
  EXPECT_EQ(codes.size(), 602u);
}

TEST_F(LockingTest, EditedRecordIsLockedAgainstAnotherProgram) {
  auto mine = Cursor::openFile(file);
  mine->edit();
  // The cursor is on record 1 after opening; record 2 stays free, so the lock covers one record
  // and not the table.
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
    // The header length is little-endian at offset 8. The first record starts there with its
    // deletion flag, so CODE begins one byte later.
    const size_t hl = bytes[8] | (bytes[9] << 8);
    bytes[hl + 1] = 'C';  // record 1: "A" becomes "C"
    testing::writeBytes(file, bytes);
  }
  mine->refresh();
  std::vector<std::string> codes;
  for (mine->first(); !mine->eof(); mine->next()) codes.push_back(mine->getString("CODE"));
  // Record 2 now comes before record 1: the refresh has to put the changed key in its new place in
  // the tag, not just reread the row.
  EXPECT_EQ(codes, (std::vector<std::string>{"B", "C"}));
}

}  // namespace
}  // namespace platform::dbase
