/*
 * Tests the operations that rewrite a table or its production index: pack, empty, adding a field,
 * adding, deleting, saving and restoring tags, and clearing up after an interrupted swap. The
 * fixture gives each of its tests a new folder with six rows, two of them deleted, one tag on ID
 * and two aliases. Many checks open the table again or read the raw bytes, so that they see what
 * reached the disk and not just what a cursor holds in memory. The carried-tag test at the end
 * builds its own table and index file.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/dbase/alias.h"
#include "platform/dbase/dbf_file.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/mdx_file.h"
#include "platform/dbase/replacement_files.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::readBytes;
using testing::TestFolder;

using Rows = std::vector<std::string>;

class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAlias("WORK", dir.path());
    setAlias("WrkIndex", dir.path() / "idx");
    std::filesystem::create_directories(dir.path() / "idx");
    createTable(file, {{"ID", 'C', 4, 0, 0}, {"X", 'N', 8, 3, 0}, {"ON", 'L', 1, 0, 0}},
                {{"ID", "ID", "", false, false}});
    auto c = Cursor::openFile(file);
    // Row i holds ID "Ri", X = i * 1.25 and ON true for odd i, so later tests can work out each
    // value from the record number.
    for (int i = 1; i <= 6; ++i) {
      c->append();
      c->setString("ID", std::string("R").append(std::to_string(i)));
      c->setDouble("X", i * 1.25);
      c->setBool("ON", i % 2);
      c->post();
    }
    // Rows 2 and 5 deleted.
    c->gotoRecord(2);
    c->deleteRecord();
    c->gotoRecord(5);
    c->deleteRecord();
  }
  // Aliases are set through free functions and not held by the fixture, so without this the next
  // test could still resolve names to this test's folder.
  void TearDown() override { clearAliases(); }

  // Reads through a cursor of its own; by default the rows come in the order of the ID tag, and
  // deleted rows are left out.
  Rows ids(const OpenOptions& o = {"ID", "", OpenMode::Shared}) {
    auto c = Cursor::openFile(file, o);
    Rows out;
    for (; !c->eof(); c->next()) out.push_back(c->getString("ID"));
    return out;
  }

  TestFolder dir;
  std::filesystem::path file = dir / "FEEDER2.DBF";
  OpenOptions exclusive{"ID", "", OpenMode::Exclusive};
};

TEST_F(MaintenanceTest, PackKeepsExactlyTheLiveRows) {
  // Alias and table name are given in lower case and without the extension, and still have to find
  // FEEDER2.DBF.
  Cursor c(TableLocation{"work", "feeder2"});
  c.open();
  std::string shown;
  {
    // The pack opens the table exclusively itself, which fails while another user has it.
    auto holder = Cursor::openFile(file);
    EXPECT_THROW(PackTable(c), DbError);
    // The failed pack must not leave the cursor asking for exclusive use the next time it opens.
    EXPECT_FALSE(c.exclusive());
  }
  // The other cursor went out of scope with the block above, so the exclusive open can succeed
  // now.
  EXPECT_EQ(PackTable(c, [&](const std::string& m) { shown = m; }), kPackOk);
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(c.isOpen());
  EXPECT_FALSE(c.exclusive());  // setting restored
  auto bytes = readBytes(file);
  EXPECT_EQ(bytes[4], 4);  // record count in the header
  // With no tag named the rows come in physical order, which shows that the pack keeps the order
  // of the live rows.
  EXPECT_EQ(ids({"", "", OpenMode::Shared}), (Rows{"R1", "R3", "R4", "R6"}));
  auto p = Cursor::openFile(file, {"ID", "", OpenMode::Shared});
  EXPECT_TRUE(p->findKey(std::string("R6")));
  // Records 2 and 5 are gone, so old record 6 is now number 4, and the rebuilt tag has to point
  // there. Its X is still 6 * 1.25 = 7.5.
  EXPECT_EQ(p->recordNumber(), 4u);
  EXPECT_DOUBLE_EQ(p->getDouble("X"), 7.5);
  EXPECT_EQ(p->physicalCount(), 4u);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string().find("~"), std::string::npos) << entry.path();  // no leftovers
}

TEST_F(MaintenanceTest, PackResultCodes) {
  std::vector<std::string> shown;
  auto report = [&](const std::string& m) { shown.push_back(m); };
  Cursor missing(TableLocation{"work", "NOSUCH.DBF"});
  // Unlike a table in use, which makes PackTable throw, a missing table or name comes back as a
  // code, with its text passed to the callback.
  EXPECT_EQ(PackTable(missing, report), kPackNoSuchTable);
  Cursor unnamed(TableLocation{"work", ""});
  EXPECT_EQ(PackTable(unnamed, report), kPackNoTableName);
  EXPECT_EQ(shown, (Rows{"The table name does not exist",
                         "The specified table name or the pointer to the table name is NULL"}));
  EXPECT_EQ(packResultText(kPackNotExclusive), "The table is not open in the exclusive mode");
  EXPECT_EQ(packResultText(kPackInvalidHandle),
            "The specified database handle or cursor handle is invalid or NULL");
  EXPECT_EQ(packResultText(kPackUnknownType), "The table type is unknown");
  // A code without a text of its own gives an empty string.
  EXPECT_EQ(packResultText(12345), "");
}

TEST_F(MaintenanceTest, MaintenanceNeedsExclusive) {
  // Opened shared, so each call below has to be refused before it changes anything.
  auto c = Cursor::openFile(file);
  EXPECT_THROW(c->pack(), DbError);
  EXPECT_THROW(c->emptyTable(), DbError);
  EXPECT_THROW(c->regenerateIndexes(), DbError);
  EXPECT_THROW(c->addIndex({"X", "X", "", false, false}), DbError);
  try {
    addField(*c, makeFieldDesc("OFFSET", kTypeInt16, 6));
    ADD_FAILURE();
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Table must be opened exclusively to restructure");
  }
  // A closed cursor is refused too, with a message of its own.
  c->close();
  try {
    addField(*c, makeFieldDesc("OFFSET", kTypeInt16, 6));
    ADD_FAILURE();
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Table must be opened to restructure");
  }
  EXPECT_EQ(Cursor::openFile(file)->fields().size(), 3u);  // nothing changed
}

TEST_F(MaintenanceTest, EmptyKeepsStructureAndTags) {
  Cursor c(TableLocation{"WORK", "FEEDER2.DBF"}, {"ID", "", OpenMode::Shared});
  emptyTable(c);
  // emptyTable leaves the cursor open and shared, whereas PackTable and regenIndexes leave it
  // closed in these tests.
  EXPECT_TRUE(c.isOpen());
  EXPECT_FALSE(c.exclusive());
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(c.physicalCount(), 0u);
  EXPECT_EQ(c.fields().size(), 3u);
  EXPECT_EQ(c.indexes().size(), 1u);
  c.append();
  c.setString("ID", "N1");
  c.post();
  EXPECT_EQ(ids(), (Rows{"N1"}));
  // Header 32, three field descriptors of 32, a terminator, one record of 14 (deletion flag plus 4
  // + 8 + 1) and the end mark: 144 bytes.
  EXPECT_EQ(readBytes(file).size(), size_t(32 + 3 * 32 + 1 + 1 * 14 + 1));
}

TEST_F(MaintenanceTest, AddFieldKeepsEveryRowAndValue) {
  auto c = Cursor::openFile(file, exclusive);
  addField(*c, makeFieldDesc("offset", kTypeInt16, 6));
  ASSERT_EQ(c->fields().size(), 4u);
  const FieldDef& f = c->fields().back();
  // The name was given in lower case and is stored in upper case; the 16-bit integer type becomes
  // a numeric field of the requested width 6.
  EXPECT_EQ(f.name, "OFFSET");
  EXPECT_EQ(f.type, 'N');
  EXPECT_EQ(f.length, 6);
  EXPECT_EQ(c->physicalCount(), 6u);  // deleted rows are kept too
  c->setIndex("");
  int n = 0;
  for (c->first(); !c->eof(); c->next(), ++n) {
    // Record numbers survive the restructuring, deleted rows included, so each row's values can be
    // checked against its own number.
    const uint32_t r = c->recordNumber();
    EXPECT_EQ(c->getString("ID"), std::string("R").append(std::to_string(r)));
    EXPECT_DOUBLE_EQ(c->getDouble("X"), r * 1.25);
    EXPECT_EQ(c->getBool("ON"), bool(r % 2));
    // Existing rows have no value for the new field; they read as null and not as 0.
    EXPECT_TRUE(c->isNull("OFFSET"));
  }
  // Records 1, 3, 4 and 6: the two deleted rows are in the file but not in the walk.
  EXPECT_EQ(n, 4);
  c->first();
  c->edit();
  c->setInt("OFFSET", 9000);
  c->post();
  EXPECT_THROW(addField(*c, makeFieldDesc("OFFSET", kTypeInt16, 6)), DbError);  // twice
  EXPECT_TRUE(c->isOpen());  // reopened also after the failure
  c.reset();
  auto again = Cursor::openFile(file, {"ID", "", OpenMode::Shared});
  // The value was written after the restructuring and is read through a new cursor, so the new
  // field's place in the record has to agree with the header on disk.
  EXPECT_EQ(again->getInt("OFFSET"), 9000);
  EXPECT_TRUE(again->findKey(std::string("R4")));
}

TEST_F(MaintenanceTest, TagsAreWrittenToTheProductionIndexAndReadBack) {
  {
    auto c = Cursor::openFile(file, exclusive);
    c->addIndex({"XDOWN", "X", "", false, true});
    // The cursor was opened with ID as its active tag, so this deletes the tag in use.
    c->deleteIndex("ID");
    EXPECT_EQ(c->activeIndex(), "");  // the active tag is gone
    EXPECT_THROW(c->deleteIndex("ID"), DbError);
    // An expression naming an unknown field is refused, and the later count of one tag shows that
    // nothing of it was kept.
    EXPECT_THROW(c->addIndex({"BAD", "NOSUCHFIELD", "", false, false}), DbError);
  }
  EXPECT_EQ(readBytes(file)[kMdxFlagOffset], 1);
  auto c = Cursor::openFile(file, {"XDOWN", "", OpenMode::Shared});
  ASSERT_EQ(c->indexes().size(), 1u);
  EXPECT_TRUE(c->indexes()[0].descending);
  // XDOWN sorts X downwards, so the largest value, 7.5 of row 6, comes first.
  EXPECT_EQ(c->getString("ID"), "R6");
  c.reset();
  {
    auto x = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    x->deleteIndex("XDOWN");
  }
  EXPECT_EQ(readBytes(file)[kMdxFlagOffset], 0);
  // Deleting the last tag clears the flag in the table header and removes the index file; a flag
  // left at 1 would make the next open report a missing index.
  EXPECT_TRUE(findSibling(file, "MDX").empty());
}

TEST_F(MaintenanceTest, MissingProductionIndexIsReportedUntilTheFlagIsCleared) {
  // Only the index file goes; the header flag still says there is one. The table has to open all
  // the same, without tags and with the problem described.
  std::filesystem::remove(findSibling(file, "MDX"));
  {
    auto c = Cursor::openFile(file, {"ID", "", OpenMode::Shared});
    EXPECT_TRUE(c->indexes().empty());
    EXPECT_NE(c->indexProblem().find("missing"), std::string::npos) << c->indexProblem();
  }
  setMdxFlag(file, 0);
  auto c = Cursor::openFile(file);
  EXPECT_TRUE(c->indexes().empty());
  EXPECT_EQ(c->indexProblem(), "");
  EXPECT_EQ(readBytes(file)[kMdxFlagOffset], 0);
  setMdxFlag(file, 7);  // only a flag of 1 is changed
  EXPECT_EQ(readBytes(file)[kMdxFlagOffset], 0);
  EXPECT_THROW(setMdxFlag(dir / "nothere.dbf", 0), DbError);
}

TEST_F(MaintenanceTest, RegenerateRebuildsAndRestoresTheSetting) {
  Cursor c(file, {"ID", "", OpenMode::Shared});
  regenIndexes(c);
  // The cursor ends up closed and back in shared mode, both after success and, as the last check
  // shows for the mode, after a refusal.
  EXPECT_FALSE(c.isOpen());
  EXPECT_FALSE(c.exclusive());
  auto holder = Cursor::openFile(file);
  EXPECT_THROW(regenIndexes(c), DbError);  // somebody else has it open
  EXPECT_FALSE(c.exclusive());
}

TEST_F(MaintenanceTest, IndexDescriptionsSurviveSaveAndRestore) {
  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    // A tag with a filter and the unique setting, so that the round trip covers more than name and
    // expression.
    c->addIndex({"ONX", "ID", "ON = True", true, false});
  }
  saveIndexes("WrkIndex", "work", "FEEDER2.DBF");
  const auto descFile = dir.path() / "idx" / "FEEDER2.IDX";
  // One fixed-size description for each of the two tags, ID and ONX.
  ASSERT_EQ(std::filesystem::file_size(descFile), 2 * kIndexDescSize);
  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    c->deleteIndex("ONX");
    c->deleteIndex("ID");
    // OTHER is not among the saved descriptions, so the restore has to drop it as well as bring
    // the two others back.
    c->addIndex({"OTHER", "X", "", false, false});
  }
  restoreIndexes("WrkIndex", "WORK", "FEEDER2.DBF");
  auto c = Cursor::openFile(file);
  auto defs = c->indexes();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].name, "ID");
  EXPECT_EQ(defs[1].name, "ONX");
  EXPECT_EQ(defs[1].filter, "ON = True");
  EXPECT_TRUE(defs[1].unique);
  c.reset();

  std::filesystem::remove(descFile);
  restoreIndexes("WrkIndex", "WORK", "FEEDER2.DBF");  // no file: indexes as they are
  EXPECT_EQ(Cursor::openFile(file)->indexes().size(), 2u);

  // One byte more than a single description, so the size is no whole number of descriptions.
  testing::writeBytes(descFile, std::vector<uint8_t>(kIndexDescSize + 1, 0));
  EXPECT_THROW(restoreIndexes("WrkIndex", "WORK", "FEEDER2.DBF"), DbError);
  EXPECT_EQ(Cursor::openFile(file)->indexes().size(), 2u);  // a damaged file changes nothing
}

TEST_F(MaintenanceTest, AliasesAndTableNamesIgnoreCase) {
  std::string path;
  getAliasPath("wOrK", path);
  EXPECT_EQ(path, dir.path().string());
  EXPECT_THROW(getAliasPath("nosuch", path), DbError);
  // The tag name is matched without regard to case as well.
  auto c = openDbaseTable("work", "feeder2.dbf", "id", "");
  EXPECT_EQ(c->getString("ID"), "R1");
  auto f = openDbaseTable("WORK", "Feeder2", "", "ON = True");
  EXPECT_EQ(f->recordCount(), 2u);  // R1 and R3 (R5 is deleted)
  EXPECT_THROW(openDbaseTable("WORK", "missing.dbf", "", ""), DbError);
  EXPECT_THROW(openDbaseTable("NOALIAS", "feeder2.dbf", "", ""), DbError);
  // A folder path works as the database name (the table viewer).
  auto v = openDbaseTable(dir.path().string(), "FEEDER2.DBF", "", "");
  EXPECT_EQ(v->recordCount(), 4u);
}

// A pack replaces the table and its index file in one swap. The state a kill between the renames
// leaves (a note naming both new files, by a program that is gone) is finished when the table
// was replaced and undone when it was not, by the next program that clears the folder's
// leftovers; a note a kill cut short was written before any rename and undoes too.
TEST_F(MaintenanceTest, ASwapLeftByAKilledProgramIsFinishedOrUndone) {
  const std::filesystem::path mdx = dir / "FEEDER2.MDX";
  // Both files are kept as they were before the pack, so that each case can put the old state back
  // byte for byte.
  const std::vector<uint8_t> oldTable = readBytes(file), oldIndex = readBytes(mdx);
  {
    auto c = Cursor::openFile(file, exclusive);
    c->pack();
    EXPECT_TRUE(c->productionIndexCurrent());
  }
  const std::vector<uint8_t> newTable = readBytes(file), newIndex = readBytes(mdx);
  // If the pack left the index bytes alike, the checks below could not tell a finished swap from
  // an undone one.
  ASSERT_NE(oldIndex, newIndex);
  // A child that exits at once and has been waited for supplies the id of a program that is no
  // longer running. It leaves through _exit, so that it runs neither the test's destructors nor
  // its exit handlers.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string mark = ".new~" + std::to_string(gone);
  const std::string freshTable = "FEEDER2.DBF" + mark, freshIndex = "FEEDER2.MDX" + mark;
  auto write = [](const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  // Each name is preceded by its length, as in 11:FEEDER2.DBF.
  auto named = [](const std::string& name) { return std::to_string(name.size()) + ":" + name; };
  // One line per file, the new name and then the name it replaces; the closing "end" marks a note
  // that was written completely.
  const std::string whole = named(freshTable) + " " + named("FEEDER2.DBF") + "\n" +
                            named(freshIndex) + " " + named("FEEDER2.MDX") + "\nend\n";
  struct Case {
    const char* what;
    bool tableReplaced;
    std::string note;
    bool finished;
  };
  // Thirty characters end inside the note's first line, so neither the first pair of names nor the
  // end mark is complete.
  const Case cases[] = {{"killed between the table and the index", true, whole, true},
                        {"killed before the table", false, whole, false},
                        {"killed while writing the note", false, whole.substr(0, 30), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(file, c.tableReplaced ? newTable : oldTable);
    write(mdx, oldIndex);
    // Once the table has been renamed its new file no longer exists under the temporary name, so
    // this file is written only when the table still has its old bytes.
    if (!c.tableReplaced) write(dir / freshTable, newTable);
    write(dir / freshIndex, newIndex);
    std::ofstream(dir / (".FEEDER2.DBF.swap~" + std::to_string(gone) + "~Ab12Cd")) << c.note;

    removeLeftovers(dir.path());
    EXPECT_EQ(readBytes(file), c.finished ? newTable : oldTable);
    EXPECT_EQ(readBytes(mdx), c.finished ? newIndex : oldIndex);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.is_regular_file()) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Whichever way the swap went, the note and the temporary files have to be gone.
    EXPECT_EQ(left, (Rows{"FEEDER2.DBF", "FEEDER2.MDX"}));
    auto t = Cursor::openFile(file);
    // Table and index have to belong together afterwards, both old or both new.
    EXPECT_TRUE(t->productionIndexCurrent());
  }
}

// An index file that does not describe the rows the table has (left from before its last
// change) is told apart from one that does, and written again by a regeneration.
TEST_F(MaintenanceTest, AnIndexFileLeftFromBeforeTheTableIsToldApart) {
  const std::filesystem::path mdx = dir / "FEEDER2.MDX";
  const std::vector<uint8_t> before = readBytes(mdx);
  auto c = Cursor::openFile(file, exclusive);
  EXPECT_TRUE(c->productionIndexCurrent());
  c->pack();
  EXPECT_TRUE(c->productionIndexCurrent());
  // Puts back the index from before the pack. It describes six rows under their old numbers, while
  // the table now has four.
  std::ofstream(mdx, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
  EXPECT_FALSE(c->productionIndexCurrent());
  c->regenerateIndexes();
  EXPECT_TRUE(c->productionIndexCurrent());
}

// A tag another program made with a key this engine cannot evaluate rides along in the index
// file through every write: its description unchanged, its entries as that program left them
// (only a pack, which renumbers the rows, leaves it without entries), never used here.
TEST(CarriedTag, AnotherProgramsTagSurvivesPostsRegenerationAndPack) {
  TestFolder dir;
  const auto file = dir / "PARTS.DBF";
  createTable(file, {{"CODE", 'C', 4, 0, 0}});
  {
    auto c = Cursor::openFile(file);
    for (const char* code : {"B", "A", "C"}) {
      c->append();
      c->setString("CODE", code);
      c->post();
    }
  }
  TagInfo other("OTHER", "METAPHONE(CODE)", "", false, true);
  other.carried = true;
  other.keyType = 'C';
  other.keyLength = 6;
  // Listed in descending key order, as the tag is marked descending; rows 1, 2 and 3 hold B, A and
  // C.
  other.entries = {{"XC    ", 3}, {"XB    ", 1}, {"XA    ", 2}};
  const std::vector<FieldDef> fields = Cursor::openFile(file)->fields();
  const std::vector<uint8_t> raw = readBytes(file);
  writeMdx(dir / "PARTS.MDX", "PARTS.DBF", fields,
           {TagInfo("CODE", "CODE", "", false, false), other}, 3,
           [&](uint32_t r) { return raw.data() + raw[8] + (raw[9] << 8) + (r - 1) * 5; });
  {  // createTable left the index flag 0: it had no tags then
    std::vector<uint8_t> bytes = readBytes(file);
    bytes[kMdxFlagOffset] = 1;
    testing::writeBytes(file, bytes);
  }
  auto carried = [&] {
    std::vector<TagInfo> tags = readMdxTags(dir / "PARTS.MDX");
    // Marks the tag by name before its entries are loaded, since the test, not the file, says here
    // which tag is carried.
    for (TagInfo& t : tags) t.carried = t.name == "OTHER";
    readCarriedEntries(dir / "PARTS.MDX", tags);
    return tags;
  };
  {
    auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
    EXPECT_EQ(c->indexProblem(), "");
    ASSERT_EQ(c->indexes().size(), 1u);  // only the tag it keeps is one to use
    c->append();
    c->setString("CODE", "D");
    c->post();
  }
  auto tags = carried();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[1].expression, "METAPHONE(CODE)");
  EXPECT_TRUE(tags[1].descending);
  // Row 4 was added, yet the carried tag gets no entry for it: its key cannot be worked out here.
  EXPECT_EQ(tags[1].entries, other.entries);
  EXPECT_TRUE(Cursor::openFile(file)->productionIndexCurrent());
  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    c->regenerateIndexes();
    c->gotoRecord(1);
    c->deleteRecord();
  }
  // The entry for record 1 is still there although that row is now deleted.
  EXPECT_EQ(carried()[1].entries, other.entries);
  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    c->pack();
  }
  tags = carried();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[1].expression, "METAPHONE(CODE)");
  EXPECT_TRUE(tags[1].entries.empty());
  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    // The tag can still be deleted by name, although indexes() does not list it.
    c->deleteIndex("OTHER");
  }
  EXPECT_EQ(readMdxTags(dir / "PARTS.MDX").size(), 1u);
}

}  // namespace
}  // namespace platform::dbase
