// A table whose index file may not describe its rows is told by its header: the unfinished-write
// mark is set before a program's first write and cleared only by the last program to close the
// table, after it has made the index file describe every row, whoever wrote them. A program that
// dies with the table open leaves it set; a clean table is known without reading its rows.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/other_program_test.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::TestFolder;

uint8_t mark(const std::filesystem::path& table) {
  return testing::readBytes(table)[kUnfinishedWriteOffset];
}

bool indexDescribesRows(const std::filesystem::path& table) {
  return Cursor::openFile(table)->productionIndexCurrent();
}

std::filesystem::path partsTable(const TestFolder& dir) {
  const auto file = dir / "PARTS.DBF";
  createTable(file, {{"CODE", 'C', 10, 0, 0}}, {{"CODE", "CODE", "", false, false}});
  auto c = Cursor::openFile(file);
  for (const char* code : {"B", "A", "C"}) {
    c->append();
    c->setString("CODE", code);
    c->post();
  }
  return file;
}

TEST(UnfinishedWriteMark, SetByTheFirstWriteAndClearedByACleanClose) {
  TestFolder dir;
  const auto file = partsTable(dir);
  EXPECT_EQ(mark(file), 0);
  EXPECT_FALSE(indexCheckNeeded(file));
  {
    auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
    EXPECT_EQ(mark(file), 0);  // opening and reading write nothing
    c->edit();
    c->setString("CODE", "Z");
    c->post();
    EXPECT_EQ(mark(file), 1);
    EXPECT_TRUE(indexCheckNeeded(file));
  }
  EXPECT_EQ(mark(file), 0);
  EXPECT_FALSE(indexCheckNeeded(file));
  EXPECT_TRUE(indexDescribesRows(file));
}

// The last holder clears the mark, having taken in the rows another program wrote: here the other
// program appends and closes while this one still holds the table.
TEST(UnfinishedWriteMark, OnlyTheLastHolderClearsItWithTheIndexOfEveryonesRows) {
  TestFolder dir;
  const auto file = partsTable(dir);
  {
    auto c = Cursor::openFile(file);
    EXPECT_EQ(testing::LockProbe({"append", file.string(), "5", "P"}).finish(), 0);
    EXPECT_EQ(mark(file), 1);  // written, and this program still holds it
    EXPECT_TRUE(indexCheckNeeded(file));
  }
  EXPECT_EQ(mark(file), 0);
  EXPECT_FALSE(indexCheckNeeded(file));
  EXPECT_TRUE(indexDescribesRows(file));
  EXPECT_EQ(Cursor::openFile(file)->recordCount(), 8u);

  // This program writes and closes first; the other program, which only read, closes last.
  {
    testing::OtherProgramHolds other(file);
    ASSERT_TRUE(other.ready());
    {
      auto c = Cursor::openFile(file);
      c->append();
      c->setString("CODE", "Q");
      c->post();
    }
    EXPECT_EQ(mark(file), 1);
  }
  EXPECT_EQ(mark(file), 0);
  EXPECT_TRUE(indexDescribesRows(file));
}

TEST(UnfinishedWriteMark, AProgramThatDiesWithTheTableOpenLeavesItForTheNextCheck) {
  TestFolder dir;
  const auto file = partsTable(dir);
  const pid_t child = ::fork();
  if (child == 0) {
    auto c = Cursor::openFile(file);
    c->append();
    c->setString("CODE", "K");
    c->post();
    ::_exit(0);  // no close, as a killed program
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(mark(file), 1);
  EXPECT_TRUE(indexCheckNeeded(file));
  EXPECT_FALSE(indexDescribesRows(file));
  // Other readers read the marked table as ever.
  if (testing::pythonModulesInstalled("dbfread")) {
    EXPECT_EQ(testing::runPython("import dbfread, sys\n"
                                 "print(len(list(dbfread.DBF(sys.argv[1]))))\n",
                                 file),
              "4\n");
  }
  // The next program to hold it alone and close it makes the index good and clears the mark.
  Cursor::openFile(file, {"", "", OpenMode::Exclusive});
  EXPECT_EQ(mark(file), 0);
  EXPECT_TRUE(indexDescribesRows(file));
  EXPECT_FALSE(indexCheckNeeded(file));
}

// A table written by a program that keeps no such mark is known by its file time.
TEST(UnfinishedWriteMark, ATableWrittenAfterItsIndexFileIsCheckedToo) {
  TestFolder dir;
  const auto file = partsTable(dir);
  EXPECT_FALSE(indexCheckNeeded(file));
  std::filesystem::last_write_time(
      dir / "PARTS.MDX", std::filesystem::last_write_time(file) - std::chrono::seconds(2));
  EXPECT_TRUE(indexCheckNeeded(file));
  touchIndexFile(file);
  EXPECT_FALSE(indexCheckNeeded(file));
}

}  // namespace
}  // namespace platform::dbase
