#include "table_viewer/viewer_tables.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/dbase/engine_services.h"
#include "platform/dbase/mdx_file.h"
#include "platform/hw/scripted_operator.h"
#include "table_viewer/parts_table_test.h"
#include "table_viewer/table_files.h"

namespace table_viewer {
namespace {

namespace db = platform::dbase;
namespace fs = std::filesystem;
using platform::hw::ScriptedOperator;

class Folder {
 public:
  Folder() {
    static std::atomic<int> serial{0};
    path_ = fs::temp_directory_path() /
            ("table_viewer_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using testing::makeParts;

// The NAME column of every row of a cursor, in its order, read fresh from the file.
std::vector<std::string> namesInFile(const fs::path& file) {
  db::Cursor c(file);
  c.open();
  std::vector<std::string> names;
  for (c.first(); !c.eof(); c.next()) names.push_back(c.getString("NAME"));
  return names;
}

std::vector<std::string> shownNames(platform::dataset::Table& t) {
  std::vector<std::string> names;
  for (t.first(); !t.eof(); t.next()) names.push_back(t.fieldByName("NAME").asString());
  return names;
}

// Another program of the installation: a child process that opens tables when told. It is
// forked before the test opens anything itself, so it shares no open table with this process and
// meets this process's tables only through the OS locks, as a separate program would.
class OtherProgram {
 public:
  OtherProgram() {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      serve(toChild[0], fromChild[1]);
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    out_ = toChild[1];
    in_ = fromChild[0];
  }
  ~OtherProgram() {
    ::close(out_);  // the child ends at the end of its input
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Opens the table and keeps it open until release(); false when the engine refuses.
  bool hold(const fs::path& file, db::OpenMode mode) {
    std::string request(1, mode == db::OpenMode::Exclusive ? 'e' : 's');
    request += file.string();
    request += '\n';
    return ask(request) == '1';
  }
  void release() { ask("r\n"); }
  // Whether the table can be opened exclusively right now (and closed again).
  bool getsExclusive(const fs::path& file) {
    const bool ok = hold(file, db::OpenMode::Exclusive);
    release();
    return ok;
  }

 private:
  char ask(const std::string& request) {
    if (::write(out_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("write to child");
    char reply = 0;
    if (::read(in_, &reply, 1) != 1) throw std::runtime_error("child gone");
    return reply;
  }

  static void serve(int in, int out) {
    std::unique_ptr<db::Cursor> held;
    std::string line;
    char c;
    while (::read(in, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      char reply = '1';
      if (line == "r") {
        held.reset();
      } else {
        const db::OpenMode mode = line[0] == 'e' ? db::OpenMode::Exclusive : db::OpenMode::Shared;
        try {
          held = db::Cursor::openFile(line.substr(1), db::OpenOptions{.mode = mode});
        } catch (const db::DbError&) {
          reply = '0';
        }
      }
      line.clear();
      if (::write(out, &reply, 1) != 1) return;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

class ViewerTablesTest : public ::testing::Test {
 protected:
  ViewerTablesTest() : viewer(ui, [this](bool on) { busyNow = on, busyCalls += on; }) {
    viewer.setFolder(folder.path());
  }

  Folder folder;
  ScriptedOperator ui;
  bool busyNow = false;
  int busyCalls = 0;
  ViewerTables viewer;
};

TEST(TableFilesTest, ListsTablesWithoutRegardToCaseAndAllFilesOnRequest) {
  Folder f;
  for (const char* name : {"b.DBF", "a.dbf", "C.Dbf", "notes.txt", "x.dbf.bak", "dbf"})
    std::ofstream(f / name) << "x";
  fs::create_directory(f / "sub.dbf");
  EXPECT_EQ(listTableFiles(f.path()), (std::vector<std::string>{"a.dbf", "b.DBF", "C.Dbf"}));
  EXPECT_EQ(listTableFiles(f.path(), FileFilter::AllFiles),
            (std::vector<std::string>{"a.dbf", "b.DBF", "C.Dbf", "dbf", "notes.txt", "x.dbf.bak"}));
  EXPECT_EQ(listSubfolders(f.path()), std::vector<std::string>{"sub.dbf"});
  EXPECT_THROW(listTableFiles(f / "missing"), fs::filesystem_error);
}

TEST_F(ViewerTablesTest, DisplayListsTagsAndTheIndexSwitchOrdersTheRows) {
  makeParts(folder / "PARTS.DBF", {{"C", 1}, {"A", 3}, {"B", 2}});
  viewer.displayTable("PARTS.DBF");
  EXPECT_EQ(viewer.indexNames(), (std::vector<std::string>{"NAME", "QTY"}));
  auto& t = viewer.table1();
  EXPECT_EQ(shownNames(t), (std::vector<std::string>{"C", "A", "B"}));

  viewer.selectIndexName("QTY");  // selected, no choice yet: nothing changes
  EXPECT_EQ(t.indexName(), "");
  viewer.chooseIndex(IndexChoice::On);
  EXPECT_EQ(shownNames(t), (std::vector<std::string>{"C", "B", "A"}));
  viewer.selectIndexName("NAME");
  EXPECT_EQ(shownNames(t), (std::vector<std::string>{"A", "B", "C"}));
  viewer.chooseIndex(IndexChoice::Off);
  EXPECT_EQ(shownNames(t), (std::vector<std::string>{"C", "A", "B"}));

  // A new display starts over: no index, no choice; "On" without a name changes nothing.
  viewer.displayTable("PARTS.DBF");
  EXPECT_EQ(t.indexName(), "");
  EXPECT_EQ(viewer.indexChoice(), IndexChoice::None);
  EXPECT_EQ(viewer.selectedIndexName(), "");
  viewer.chooseIndex(IndexChoice::On);
  EXPECT_EQ(t.indexName(), "");
  EXPECT_EQ(shownNames(t), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(ViewerTablesTest, TableWithoutTagsHasNoIndexNames) {
  makeParts(folder / "plain.dbf", {{"A", 1}}, {}, false);
  viewer.displayTable("plain.dbf");
  EXPECT_TRUE(viewer.indexNames().empty());
  EXPECT_TRUE(viewer.table1().active());
}

TEST_F(ViewerTablesTest, DisplayOfNothingOrOfABadFileRaisesAndShowsNothing) {
  makeParts(folder / "PARTS.DBF", {{"A", 1}});
  std::ofstream(folder / "junk.dbf") << "not a table";
  viewer.displayTable("PARTS.DBF");
  for (const char* name : {"", "missing.dbf", "junk.dbf", "../PARTS.DBF"}) {
    SCOPED_TRACE(name);
    EXPECT_ANY_THROW(viewer.displayTable(name));
    EXPECT_FALSE(viewer.table1().active());
    EXPECT_TRUE(viewer.indexNames().empty());
  }
}

TEST_F(ViewerTablesTest, CloseAndDisplayKeepPostedEditsAndDropAHalfEditedRow) {
  struct Case {
    const char* command;
    const char* file;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"Close", "CLOSE.DBF", [&] { viewer.closeTables(); }},
      {"Display Table", "DISPLAY.DBF", [&] { viewer.displayTable("OTHER.DBF"); }},
  };
  makeParts(folder / "OTHER.DBF", {{"O", 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    makeParts(folder / c.file, {{"A", 1}, {"B", 2}});
    viewer.displayTable(c.file);
    auto& t = viewer.table1();
    t.edit();
    t.fieldByName("NAME").setAsString("Z");
    t.post();  // confirmed
    t.next();
    t.edit();
    t.fieldByName("NAME").setAsString("Y");  // never confirmed
    c.run();
    EXPECT_EQ(namesInFile(folder / c.file), (std::vector<std::string>{"Z", "B"}));
    viewer.closeTables();
  }
}

TEST_F(ViewerTablesTest, PackRemovesDeletedRowsOfEverySelectedTable) {
  makeParts(folder / "ONE.DBF", {{"C", 1}, {"A", 2}, {"B", 3}}, {2});
  makeParts(folder / "two.dbf", {{"X", 1}, {"Y", 2}}, {1, 2});
  viewer.displayTable("ONE.DBF");
  EXPECT_EQ(viewer.packTables({"ONE.DBF", "two.dbf"}), (std::vector<int>{0, 0}));
  EXPECT_TRUE(ui.satisfied());  // success shows nothing
  EXPECT_FALSE(busyNow);
  EXPECT_EQ(busyCalls, 1);
  // The table shown before the command is shown again, packed.
  EXPECT_TRUE(viewer.table1().active());
  EXPECT_TRUE(viewer.dataSource1().enabled());
  EXPECT_EQ(viewer.shownFile(), "ONE.DBF");
  EXPECT_EQ(shownNames(viewer.table1()), (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(viewer.indexNames(), (std::vector<std::string>{"NAME", "QTY"}));
  viewer.closeTables();

  db::Cursor one(folder / "ONE.DBF", db::OpenOptions{.index = "NAME"});
  one.open();
  EXPECT_EQ(one.physicalCount(), 2u);
  EXPECT_EQ(one.getString("NAME"), "B");  // the index was rebuilt over the packed rows
  EXPECT_EQ(namesInFile(folder / "two.dbf"), std::vector<std::string>{});
  EXPECT_EQ(db::Cursor::openFile(folder / "two.dbf")->physicalCount(), 0u);

  // With no table shown the command leaves the grid without one (until the next display).
  EXPECT_EQ(viewer.packTables({"two.dbf"}), std::vector<int>{0});
  EXPECT_FALSE(viewer.table1().active());
  EXPECT_FALSE(viewer.dataSource1().enabled());
}

// A pack refused by another program's hold still gives the operator the table back.
TEST_F(ViewerTablesTest, ThePackOfATableInUseShowsTheShownTableAgain) {
  makeParts(folder / "PARTS.DBF", {{"A", 1}, {"B", 2}}, {1});
  makeParts(folder / "OTHER.DBF", {{"X", 1}});
  OtherProgram other;
  ASSERT_TRUE(other.hold(folder / "OTHER.DBF", db::OpenMode::Shared));
  viewer.displayTable("PARTS.DBF");
  EXPECT_THROW(viewer.packTables({"OTHER.DBF"}), db::DbError);
  EXPECT_EQ(viewer.shownFile(), "PARTS.DBF");
  EXPECT_TRUE(viewer.dataSource1().enabled());
  EXPECT_EQ(shownNames(viewer.table1()), std::vector<std::string>{"B"});  // row 1 is deleted
  other.release();
}

// The index list always names the tags of the table on screen, and of no other.
TEST_F(ViewerTablesTest, TheIndexListFollowsTheShownTable) {
  makeParts(folder / "PARTS.DBF", {{"A", 1}});
  fs::create_directory(folder / "sub");
  makeParts(folder / "sub" / "plain.dbf", {{"A", 1}}, {}, false);
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"Close", [&] { viewer.closeTables(); }},
      {"Index", [&] { viewer.indexTables({"PARTS.DBF"}); }},
      {"another folder", [&] { viewer.setFolder(folder / "sub"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    viewer.setFolder(folder.path());
    viewer.displayTable("PARTS.DBF");
    viewer.selectIndexName("NAME");
    viewer.chooseIndex(IndexChoice::On);
    ASSERT_EQ(viewer.indexNames(), (std::vector<std::string>{"NAME", "QTY"}));
    c.act();
    EXPECT_FALSE(viewer.table1().active());
    EXPECT_TRUE(viewer.indexNames().empty());
    EXPECT_EQ(viewer.selectedIndexName(), "");
    EXPECT_EQ(viewer.indexChoice(), IndexChoice::None);
  }
  viewer.displayTable("plain.dbf");
  EXPECT_TRUE(viewer.indexNames().empty());
  viewer.setFolder(folder / "sub" / "");  // the same folder: the table stays
  EXPECT_TRUE(viewer.table1().active());
}

TEST_F(ViewerTablesTest, PackByNameGivesTheEngineResultCodes) {
  makeParts(folder / "PARTS.DBF", {{"A", 1}, {"B", 2}}, {1});
  makeParts(folder / "OTHER.DBF", {{"A", 1}});
  db::Cursor shared(folder / "PARTS.DBF");
  db::Cursor closed(folder / "PARTS.DBF");
  struct Case {
    const char* what;
    db::Cursor* cursor;
    bool exclusive;
    const char* name;
    const char* driver;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"no cursor", nullptr, false, "PARTS.DBF", "DBASE", 9990,
       "The specified database handle or cursor handle is invalid or NULL"},
      {"closed cursor", &closed, false, "PARTS.DBF", "DBASE", 9990,
       "The specified database handle or cursor handle is invalid or NULL"},
      {"no name", &shared, true, "", "DBASE", 9986,
       "The specified table name or the pointer to the table name is NULL"},
      {"other driver", &shared, true, "PARTS.DBF", "PARADOX", 9991, "The table type is unknown"},
      {"missing table", &shared, true, "NOPE.DBF", "DBASE", 10024, "The table name does not exist"},
      {"another table", &shared, true, "OTHER.DBF", "DBASE", 10024,
       "The table name does not exist"},
      {"shared cursor", &shared, false, "PARTS.DBF", "DBASE", 10253,
       "The table is not open in the exclusive mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shared.close();
    shared.setExclusive(c.exclusive);
    shared.open();
    EXPECT_EQ(packDbaseTable(c.cursor, c.name, c.driver), c.code);
    EXPECT_EQ(db::packResultText(c.code), c.message);
    EXPECT_EQ(shared.physicalCount(), 2u);  // nothing packed
  }
  shared.close();
  shared.setExclusive(true);
  shared.open();
  EXPECT_EQ(packDbaseTable(&shared, "parts.dbf", "dbase"), 0);
  EXPECT_EQ(shared.physicalCount(), 1u);
}

TEST_F(ViewerTablesTest, PackTableLeavesTheTableClosedWithItsExclusiveSetting) {
  makeParts(folder / "PARTS.DBF", {{"A", 1}, {"B", 2}}, {2});
  db::Cursor t(folder / "PARTS.DBF");
  t.open();
  std::vector<std::string> reported;
  EXPECT_EQ(table_viewer::PackTable(t, [&](const std::string& s) { reported.push_back(s); }), 0);
  EXPECT_FALSE(t.isOpen());
  EXPECT_FALSE(t.exclusive());
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(namesInFile(folder / "PARTS.DBF"), std::vector<std::string>{"A"});

  db::Cursor missing(folder / "GONE.DBF");
  EXPECT_THROW(table_viewer::PackTable(missing), db::DbError);  // the open fails before any pack
  EXPECT_FALSE(missing.exclusive());
}

TEST_F(ViewerTablesTest, IndexRewritesTheProductionIndexOfEverySelectedTable) {
  std::vector<std::pair<fs::path, std::string>> goodIndexes;
  for (const char* name : {"ONE", "TWO"}) {
    const fs::path dbf = folder / (std::string(name) + ".DBF");
    makeParts(dbf, {{"B", 2}, {"A", 1}});
    const fs::path mdx = folder / (std::string(name) + ".MDX");
    goodIndexes.emplace_back(mdx, readFile(mdx));
    // A stale index as another tool may leave it: the tags without the rows' keys.
    std::vector<db::TagInfo> tags = db::readMdxTags(mdx);
    db::writeMdx(mdx, dbf.filename().string(), db::Cursor::openFile(dbf)->fields(), tags, 0,
                 [](uint32_t) -> const uint8_t* { return nullptr; });
    ASSERT_NE(readFile(mdx), goodIndexes.back().second);
  }
  viewer.indexTables(listTableFiles(folder.path()));
  for (const auto& [mdx, good] : goodIndexes) EXPECT_EQ(readFile(mdx), good) << mdx;
  EXPECT_FALSE(viewer.source().isOpen());
  EXPECT_FALSE(viewer.dataSource1().enabled());
  EXPECT_FALSE(busyNow);
}

// Another program has the table open, shared (the machine program at work) or exclusively:
// both commands fail with the engine's error before touching the file, show no pack message,
// restore the cursor and leave the table free once the other program lets go.
TEST_F(ViewerTablesTest, ATableInUseByAnotherProgramIsNeitherPackedNorIndexed) {
  makeParts(folder / "PARTS.DBF", {{"A", 1}, {"B", 2}}, {1});
  const std::string dbf = readFile(folder / "PARTS.DBF");
  const std::string mdx = readFile(folder / "PARTS.MDX");
  OtherProgram other;
  for (db::OpenMode mode : {db::OpenMode::Shared, db::OpenMode::Exclusive}) {
    SCOPED_TRACE(mode == db::OpenMode::Shared ? "shared" : "exclusive");
    {
      ASSERT_TRUE(other.hold(folder / "PARTS.DBF", mode));
      try {
        viewer.packTables({"PARTS.DBF"});
        ADD_FAILURE() << "pack went ahead";
      } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()), "Table PARTS.DBF is in use by another program");
      }
      EXPECT_FALSE(busyNow);
      EXPECT_THROW(viewer.indexTables({"PARTS.DBF"}), db::DbError);
      EXPECT_FALSE(busyNow);
      EXPECT_FALSE(viewer.source().isOpen());
      EXPECT_TRUE(viewer.source().exclusive());
      EXPECT_EQ(readFile(folder / "PARTS.DBF"), dbf);
      EXPECT_EQ(readFile(folder / "PARTS.MDX"), mdx);
      EXPECT_TRUE(ui.satisfied());
      other.release();
    }
  }
  EXPECT_EQ(viewer.packTables({"PARTS.DBF"}), std::vector<int>{0});
  EXPECT_EQ(namesInFile(folder / "PARTS.DBF"), std::vector<std::string>{"B"});
}

TEST_F(ViewerTablesTest, TheFirstTableInUseEndsTheCommandAfterTheTablesBeforeIt) {
  makeParts(folder / "A.DBF", {{"A", 1}, {"B", 2}}, {1});
  makeParts(folder / "B.DBF", {{"A", 1}, {"B", 2}}, {1});
  makeParts(folder / "C.DBF", {{"A", 1}, {"B", 2}}, {1});
  OtherProgram other;
  ASSERT_TRUE(other.hold(folder / "B.DBF", db::OpenMode::Shared));
  EXPECT_THROW(viewer.packTables({"A.DBF", "B.DBF", "C.DBF"}), db::DbError);
  EXPECT_EQ(namesInFile(folder / "A.DBF"), std::vector<std::string>{"B"});
  EXPECT_EQ(db::Cursor::openFile(folder / "C.DBF")->physicalCount(), 2u);
}

// The other direction of the same lock: while the viewer shows a table, another program cannot
// take it exclusively; after "Close" it can.
TEST_F(ViewerTablesTest, TheShownTableKeepsOtherProgramsFromTakingItExclusively) {
  makeParts(folder / "PARTS.DBF", {{"A", 1}});
  OtherProgram other;
  viewer.displayTable("PARTS.DBF");
  EXPECT_FALSE(other.getsExclusive(folder / "PARTS.DBF"));
  viewer.closeTables();
  EXPECT_TRUE(other.getsExclusive(folder / "PARTS.DBF"));
}

}  // namespace
}  // namespace table_viewer
