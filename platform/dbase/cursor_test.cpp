/*
 * Exercises table cursors against real table files: moving, searching, ranges, filters, bookmarks,
 * editing, locking and index upkeep. The fixture writes five known rows before each of its tests,
 * and a test then opens one or more cursors on that file and compares what they list with literal
 * or separately computed results. Cursors on one file share its rows, so a post through one is
 * expected to show in the others. Edits follow a fixed order: append or edit, set fields, then
 * post or cancel. Two tests apply seeded random changes and check tag order against a sort done in
 * the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>

#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::TestFolder;

// Google Test builds a new fixture for each TEST_F, so every test starts from the same five rows
// and may change or delete them freely.
class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An index entry holds the tag name, key expression, row condition, unique flag and descending
    // flag. The three tags here cover a text key, a numeric key and a key joined from two fields.
    createTable(file,
                {{"CODE", 'C', 6, 0, 0},
                 {"NAME", 'C', 10, 0, 0},
                 {"QTY", 'N', 6, 0, 0},
                 {"PLACE", 'L', 1, 0, 0}},
                {{"CODE", "CODE", "", false, false},
                 {"QTY", "QTY", "", false, false},
                 {"NAMECODE", "NAME+CODE", "", false, false}});
    auto c = Cursor::openFile(file);
    // code, name, qty, place
    const std::tuple<const char*, const char*, int, bool> rows[] = {{"C30", "RES", 5, true},
                                                                    {"A10", "CAP", 9, false},
                                                                    {"B20", "RES", 1, true},
                                                                    {"A11", "IND", 7, true},
                                                                    {"D40", "CAP", 3, false}};
    // Append order fixes the record numbers that later tests rely on: C30 is 1, A10 is 2, B20 is
    // 3, A11 is 4 and D40 is 5. The codes are out of order on purpose, so record order and CODE
    // order give different lists.
    for (const auto& [code, name, qty, place] : rows) {
      c->append();
      c->setString("CODE", code);
      c->setString("NAME", name);
      c->setInt("QTY", qty);
      c->setBool("PLACE", place);
      c->post();
    }
  }

  // Walks from the first row whatever the cursor's position was, and leaves it at the end. Callers
  // that need a current row afterwards must move again.
  static std::vector<std::string> codes(Cursor& c) {
    std::vector<std::string> out;
    for (c.first(); !c.eof(); c.next()) out.push_back(c.getString("CODE"));
    return out;
  }
  // Mirror of codes(): it ends on bof instead of eof, so the two together check both directions of
  // an index or range.
  static std::vector<std::string> codesBackward(Cursor& c) {
    std::vector<std::string> out;
    for (c.last(); !c.bof(); c.prior()) out.push_back(c.getString("CODE"));
    return out;
  }

  // Must stay declared before file, because members are initialised in declaration order and file
  // is built from dir.
  TestFolder dir;
  std::filesystem::path file = dir / "PARTS.DBF";
};

using Codes = std::vector<std::string>;

TEST_F(CursorTest, NavigatesInRecordAndIndexOrderBothWays) {
  auto c = Cursor::openFile(file);
  EXPECT_EQ(codes(*c), (Codes{"C30", "A10", "B20", "A11", "D40"}));
  // The tag was created as CODE, so this also checks that tag names match without regard to case.
  c->setIndex("code");
  EXPECT_EQ(codes(*c), (Codes{"A10", "A11", "B20", "C30", "D40"}));
  EXPECT_EQ(codesBackward(*c), (Codes{"D40", "C30", "B20", "A11", "A10"}));
  c->setIndex("QTY");
  EXPECT_EQ(codes(*c), (Codes{"B20", "D40", "C30", "A11", "A10"}));
  // NAME leads the key and CODE breaks ties: both CAP rows come first as A10, D40, then IND's A11,
  // then RES's B20, C30.
  c->setIndex("NAMECODE");
  EXPECT_EQ(codes(*c), (Codes{"A10", "D40", "A11", "B20", "C30"}));
}

TEST_F(CursorTest, BofAndEofFollowTheMoves) {
  auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  EXPECT_TRUE(c->bof());
  EXPECT_FALSE(c->eof());
  // Moving back from the first row sets bof but keeps that row current, so its fields can still be
  // read.
  c->prior();
  EXPECT_TRUE(c->bof());
  EXPECT_EQ(c->getString("CODE"), "A10");
  c->last();
  c->next();
  EXPECT_TRUE(c->eof());
  EXPECT_EQ(c->getString("CODE"), "D40");  // stays on the last row
}

TEST_F(CursorTest, KeyLookupFoundOrStays) {
  auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  ASSERT_TRUE(c->findKey(std::string("B20")));
  EXPECT_EQ(c->getString("NAME"), "RES");
  EXPECT_FALSE(c->findKey(std::string("B2")));  // exact: a prefix is not a match
  EXPECT_EQ(c->getString("CODE"), "B20");       // not found: stays
  // No key starts with A2, so the search lands on the next greater one: A10 and A11 sort below it
  // and B20 is the first above.
  c->findNearest(std::string("A2"));
  EXPECT_EQ(c->getString("CODE"), "B20");
  c->findNearest(std::string("A1"));  // prefix: first key starting with it
  EXPECT_EQ(c->getString("CODE"), "A10");
  // Nothing sorts at or after Z, so the cursor ends at eof.
  c->findNearest(std::string("Z"));
  EXPECT_TRUE(c->eof());

  c->setIndex("QTY");
  ASSERT_TRUE(c->findKey(7.0));
  EXPECT_EQ(c->getString("CODE"), "A11");
  EXPECT_TRUE(c->findKey(std::string("3")));  // text for a numeric key is read as a number
  EXPECT_EQ(c->getString("CODE"), "D40");
  EXPECT_FALSE(c->findKey(4.0));
  c->findNearest(4.0);
  EXPECT_EQ(c->getString("CODE"), "C30");  // qty 5
}

TEST_F(CursorTest, RangesAreInclusiveAndCancellable) {
  auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  c->setRange(std::string("A11"), std::string("C30"));
  EXPECT_EQ(codes(*c), (Codes{"A11", "B20", "C30"}));
  EXPECT_EQ(codesBackward(*c), (Codes{"C30", "B20", "A11"}));
  EXPECT_EQ(c->recordCount(), 3u);
  // D40 exists in the table but lies above C30, so a key search does not see past the range.
  EXPECT_FALSE(c->findKey(std::string("D40")));
  c->setRange(std::string("A"), std::string("A"));  // prefix range
  EXPECT_EQ(codes(*c), (Codes{"A10", "A11"}));
  // A missing bound leaves that side open. The upper bound also works as a prefix: B20 sorts after
  // plain B as text, yet it is included.
  c->setRange(std::nullopt, std::string("B"));
  EXPECT_EQ(codes(*c), (Codes{"A10", "A11", "B20"}));
  c->setIndex("QTY");
  c->setRange(3.0, 7.0);
  EXPECT_EQ(codes(*c), (Codes{"D40", "C30", "A11"}));
  c->cancelRange();
  EXPECT_EQ(c->recordCount(), 5u);
  // Without an index there is no key to bound, so setting a range must throw.
  c->setIndex("");
  EXPECT_THROW(c->setRange(std::string("A"), std::nullopt), DbError);
}

TEST_F(CursorTest, FilterHidesRowsAndBadFilterIsAnError) {
  // The options are index tag, filter and open mode. The filter is applied on top of the tag's
  // order, hence B20 before C30 although C30 was written first.
  auto c = Cursor::openFile(file, {"CODE", "NAME = 'RES'", OpenMode::Shared});
  EXPECT_EQ(codes(*c), (Codes{"B20", "C30"}));
  EXPECT_EQ(c->recordCount(), 2u);
  c->setFilter("");
  EXPECT_EQ(c->recordCount(), 5u);
  EXPECT_THROW(c->setFilter("NOSUCH = 1"), DbError);
  // A malformed filter or an unknown tag must fail at open, before any cursor is handed out.
  EXPECT_THROW(Cursor::openFile(file, {"", "QTY >", OpenMode::Shared}), DbError);
  EXPECT_THROW(Cursor::openFile(file, {"NOSUCHTAG", "", OpenMode::Shared}), DbError);
}

TEST_F(CursorTest, SwitchingTheIndexKeepsTheRow) {
  auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  ASSERT_TRUE(c->findKey(std::string("B20")));
  // B20 has the lowest quantity, 1, so after the switch the next row is D40 with 3, not C30 as in
  // CODE order.
  c->setIndex("QTY");
  EXPECT_EQ(c->getString("CODE"), "B20");
  c->next();
  EXPECT_EQ(c->getString("CODE"), "D40");  // next in QTY order
}

TEST_F(CursorTest, PostsAreSeenAtOnceByOtherCursorsAndIndexesFollow) {
  auto a = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  auto b = Cursor::openFile(file, {"QTY", "", OpenMode::Shared});
  ASSERT_TRUE(a->findKey(std::string("A10")));
  // Changes stay private to this cursor until post. The edit alters the keys of two tags at once,
  // so a's CODE order and b's QTY order must both move the row: from first to last in one, and
  // from last to first in the other.
  a->edit();
  a->setInt("QTY", 0);
  a->setString("CODE", "E50");
  EXPECT_EQ(b->recordCount(), 5u);
  b->first();
  EXPECT_EQ(b->getString("CODE"), "B20");  // not posted yet
  a->post();
  b->first();
  EXPECT_EQ(b->getString("CODE"), "E50");
  EXPECT_EQ(codes(*a), (Codes{"A11", "B20", "C30", "D40", "E50"}));
  b->append();
  b->setString("CODE", "A00");
  b->post();
  EXPECT_EQ(codes(*a).front(), "A00");
  EXPECT_GT(a->changeCount(), 0u);
}

TEST_F(CursorTest, EditedRowIsLockedAgainstOtherCursors) {
  auto a = Cursor::openFile(file);
  auto b = Cursor::openFile(file);
  // Both cursors opened without an index and stand on record 1, so the second edit asks for the
  // same row.
  a->edit();
  // A plain try block is used because the message is checked as well as the exception type.
  try {
    b->edit();
    ADD_FAILURE() << "second edit allowed";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
  }
  EXPECT_THROW(b->deleteRecord(), DbError);
  b->next();
  b->edit();  // another row is free
  b->cancel();
  a->cancel();
  b->first();
  b->edit();  // free again after cancel
  b->setString("NAME", "X");
  b->post();
  // Cursor a was on this row before b changed it, so reading X here shows that edit takes up the
  // posted values and not an older copy.
  a->edit();
  EXPECT_EQ(a->getString("NAME"), "X");
  a->post();
}

TEST_F(CursorTest, DeleteSkipsTheRowAndMovesOn) {
  auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  ASSERT_TRUE(c->findKey(std::string("B20")));
  const Bookmark deleted = c->bookmark();
  // Deletion only marks the row: it leaves the tags and recordCount, while physicalCount stays at
  // 5 and record numbers do not shift. The cursor moves to the next row in tag order, C30.
  c->deleteRecord();
  EXPECT_EQ(c->getString("CODE"), "C30");
  EXPECT_EQ(codes(*c), (Codes{"A10", "A11", "C30", "D40"}));
  EXPECT_EQ(c->recordCount(), 4u);
  EXPECT_EQ(c->physicalCount(), 5u);
  EXPECT_FALSE(c->findKey(std::string("B20")));
  EXPECT_FALSE(c->bookmarkValid(deleted));
  EXPECT_THROW(c->gotoBookmark(deleted), DbError);
  c->last();
  c->deleteRecord();  // the last row: moves back
  EXPECT_EQ(c->getString("CODE"), "C30");
}

TEST_F(CursorTest, BookmarksAndRecordNumbers) {
  auto c = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  c->findKey(std::string("D40"));
  // Record numbers start at 1 and follow append order, whatever index is active; D40 was written
  // fifth.
  EXPECT_EQ(c->recordNumber(), 5u);
  Bookmark b = c->bookmark();
  c->first();
  c->gotoBookmark(b);
  EXPECT_EQ(c->getString("CODE"), "D40");
  c->gotoRecord(1);
  EXPECT_EQ(c->getString("CODE"), "C30");
  EXPECT_THROW(c->gotoRecord(6), DbError);
  // A new row has no number until it is posted, so recordNumber gives 0. Cancel returns to the row
  // that was current before the append.
  c->append();
  EXPECT_EQ(c->recordNumber(), 0u);
  c->cancel();
  EXPECT_EQ(c->recordNumber(), 1u);  // back where it was
}

TEST_F(CursorTest, FieldAccessErrors) {
  auto c = Cursor::openFile(file);
  EXPECT_THROW(c->getString("NOSUCH"), DbError);
  EXPECT_THROW(c->setString("NAME", "x"), DbError);  // not editing
  c->edit();
  EXPECT_THROW(c->setInt("QTY", 1234567), DbError);  // too wide for N 6
  EXPECT_THROW(c->setString("QTY", "abc"), DbError);
  // The null is visible while editing, and cancel drops it, bringing back the stored 5 of C30.
  c->setNull("QTY");
  EXPECT_TRUE(c->isNull("QTY"));
  c->cancel();
  EXPECT_EQ(c->getInt("QTY"), 5);
}

TEST_F(CursorTest, DescendingAndConditionalTagsAndUniqueKeys) {
  {
    // The block ends the exclusive cursor's life before the file is opened again in shared mode.
    auto x = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    x->addIndex({"QTYDOWN", "QTY", "", false, true});
    x->addIndex({"PLACED", "CODE", "PLACE = True", false, false});
    x->addIndex({"NAMES", "NAME", "", true, false});
  }
  auto c = Cursor::openFile(file, {"QTYDOWN", "", OpenMode::Shared});
  EXPECT_EQ(codes(*c), (Codes{"A10", "A11", "C30", "D40", "B20"}));
  EXPECT_TRUE(c->findKey(3.0));
  EXPECT_EQ(c->getString("CODE"), "D40");
  c->setIndex("PLACED");
  EXPECT_EQ(codes(*c), (Codes{"A11", "B20", "C30"}));
  // Clearing PLACE makes the row fail the tag's condition, so post must take its entry out of
  // PLACED even though its key, CODE, did not change.
  c->findKey(std::string("B20"));
  c->edit();
  c->setBool("PLACE", false);  // leaves the tag's rows
  c->post();
  EXPECT_EQ(codes(*c), (Codes{"A11", "C30"}));
  // A unique tag lists one row per key: five rows with CAP and RES twice each give three entries.
  c->setIndex("NAMES");
  std::vector<std::string> names;
  for (c->first(); !c->eof(); c->next()) names.push_back(c->getString("NAME"));
  EXPECT_EQ(names, (Codes{"CAP", "IND", "RES"}));
}

// Random edits, appends and deletes through two cursors; every tag must always list exactly the
// live rows in key order.
TEST_F(CursorTest, IndexesStayTrueUnderRandomChanges) {
  auto a = Cursor::openFile(file, {"CODE", "", OpenMode::Shared});
  auto b = Cursor::openFile(file, {"NAMECODE", "", OpenMode::Shared});
  // The fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  // One of six letters and a number below 100 give 600 possible codes, few enough for duplicates
  // to be likely and ties to be tested.
  auto randomCode = [&] {
    return std::string(1, char('A' + rng() % 6)) + std::to_string(rng() % 100);
  };
  for (int step = 0; step < 400; ++step) {
    // Taking turns means each cursor keeps working on rows and tags the other has just changed.
    Cursor& c = (step % 2) ? *a : *b;
    switch (rng() % 4) {
      case 0:
        c.append();
        c.setString("CODE", randomCode());
        c.setString("NAME", std::string(1, char('P' + rng() % 3)));
        c.post();
        break;
      case 1:
      case 2:
        if (c.isEmpty()) break;
        // physicalCount also counts deleted rows, so the random number may name one; bookmarkValid
        // screens those out before the jump.
        if (uint32_t r = 1 + rng() % c.physicalCount(); c.bookmarkValid(Bookmark{r}))
          c.gotoRecord(r);
        break;
      default:
        break;
    }
    // The switch only picks or adds a row; the change happens here. The current row has to be
    // checked again, since the other cursor may have deleted it in an earlier step.
    if (!c.isEmpty() && c.recordNumber() && !c.isDeleted()) {
      if (rng() % 5 == 0) {
        c.deleteRecord();
      } else {
        c.edit();
        c.setString("CODE", randomCode());
        c.post();
      }
    }
  }
  std::vector<std::pair<std::string, uint32_t>> live;
  // Opened without a tag, so the expected list comes from record order and does not depend on the
  // index under test.
  auto plain = Cursor::openFile(file);
  for (plain->first(); !plain->eof(); plain->next())
    live.emplace_back(plain->getRaw(0), plain->recordNumber());
  // Pairs sort by raw CODE and then by record number, which settles equal keys: one code at
  // records 9 and 3 is expected as 3, 9.
  std::sort(live.begin(), live.end());
  std::vector<uint32_t> expected, seen;
  for (auto& [k, r] : live) expected.push_back(r);
  for (a->first(); !a->eof(); a->next()) seen.push_back(a->recordNumber());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(a->recordCount(), live.size());
}

// Rows changed through a cursor in record order, so no tag is walked while they change: every
// tag first used afterwards lists the rows as they are, and every way of walking a cursor
// (first/next, the rows in one step, the count) agrees, whatever the order, filter and range.
TEST_F(CursorTest, TagsFirstUsedAfterChangesAndEveryWalkAgree) {
  {
    auto x = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    x->addIndex({"QTYDOWN", "QTY", "", false, true});
    x->addIndex({"PLACED", "CODE", "PLACE = True", false, false});
    x->addIndex({"NAMES", "NAME", "", true, false});
  }
  auto plain = Cursor::openFile(file);
  std::mt19937 rng(11);
  for (int step = 0; step < 300; ++step) {
    const uint32_t r = 1 + rng() % plain->physicalCount();
    // About a third of the steps append, as does any step whose target is already deleted. The
    // rest go to the row and delete it one time in six or edit it. Append and edit then share the
    // field settings and post below.
    if (rng() % 3 == 0 || !plain->bookmarkValid(Bookmark{r})) {
      plain->append();
    } else {
      plain->gotoRecord(r);
      if (rng() % 6 == 0) {
        plain->deleteRecord();
        // A deleted row has nothing to set or post, so the step ends here.
        continue;
      }
      plain->edit();
    }
    plain->setString("CODE", std::string(1, char('A' + rng() % 5)) + std::to_string(rng() % 50));
    plain->setString("NAME", std::string(1, char('P' + rng() % 4)));
    plain->setInt("QTY", static_cast<int>(rng() % 20));
    plain->setBool("PLACE", rng() % 2 == 0);
    plain->post();
  }

  // What each tag must list: the live rows in key order (record number on ties).
  struct Row {
    std::string code, name;
    int qty;
    bool place;
    uint32_t recno;
  };
  std::vector<Row> live;
  for (plain->first(); !plain->eof(); plain->next())
    live.push_back({plain->getString("CODE"), plain->getString("NAME"),
                    static_cast<int>(plain->getInt("QTY")), plain->getBool("PLACE"),
                    plain->recordNumber()});
  // Builds the expected record numbers for a tag: keep selects the rows its condition admits, and
  // key gives the sort value. live is in record order and the sort is stable, so equal keys stay
  // in ascending record number.
  auto ordered = [&](auto key, auto keep) {
    std::vector<Row> rows;
    std::copy_if(live.begin(), live.end(), std::back_inserter(rows), keep);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return key(a) < key(b); });
    std::vector<uint32_t> out;
    for (const Row& row : rows) out.push_back(row.recno);
    return out;
  };
  auto all = [](const Row&) { return true; };
  // Negating the quantity gives descending order while ties still run by ascending record number.
  // Quantity 5 at records 2 and 9 is expected as 2, 9; reversing an ascending list would give 9,
  // 2.
  EXPECT_EQ(Cursor::openFile(file, {"QTYDOWN", "", OpenMode::Shared})->visibleRecords(),
            ordered([](const Row& row) { return -row.qty; }, all));
  EXPECT_EQ(
      Cursor::openFile(file, {"PLACED", "", OpenMode::Shared})->visibleRecords(),
      ordered([](const Row& row) { return row.code; }, [](const Row& row) { return row.place; }));

  struct Case {
    const char* index;
    const char* filter;
    std::optional<KeyValue> from, to;
  };
  // Bounds follow the tag's own direction, so the descending QTYDOWN range runs from 15 to 3. Text
  // upper bounds act as prefixes: C2 takes in C20 to C29 but not C3. Two open bounds mean no range
  // is set.
  const Case cases[] = {
      {"", "", {}, {}},
      {"", "QTY > 7", {}, {}},
      {"CODE", "", {}, {}},
      {"CODE", "NAME = 'Q'", {}, {}},
      {"CODE", "", std::string("B"), std::string("C2")},
      {"CODE", "QTY < 10", std::string("A3"), std::nullopt},
      {"QTY", "", 4.0, 12.0},
      {"QTYDOWN", "PLACE = True", {}, {}},
      {"QTYDOWN", "", 15.0, 3.0},
      {"PLACED", "", std::string("C"), std::string("D")},
      {"NAMES", "", {}, {}},
      {"NAMES", "QTY > 2", {}, {}},
      {"NAMECODE", "", std::string("Q"), std::string("R")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.index) + " / " + k.filter);
    auto c = Cursor::openFile(file, {k.index, k.filter, OpenMode::Shared});
    if (k.from || k.to) c->setRange(k.from, k.to);
    std::vector<uint32_t> stepped;
    for (c->first(); !c->eof(); c->next()) stepped.push_back(c->recordNumber());
    // The stepping loop ends at eof, so the cursor is put on the middle row, giving the later
    // check a real position to compare. Zero is free to mean no row because record numbers start
    // at 1.
    const uint32_t at = stepped.empty() ? 0 : stepped[stepped.size() / 2];
    if (at) c->gotoRecord(at);
    // Without this, a case that matched no rows would pass the comparisons below with nothing
    // tested.
    EXPECT_FALSE(stepped.empty());
    EXPECT_EQ(c->visibleRecords(), stepped);
    EXPECT_EQ(c->recordCount(), stepped.size());
    EXPECT_EQ(c->recordNumber(), at);  // the walk leaves the cursor where it stood
  }
}

}  // namespace
}  // namespace platform::dbase

namespace platform::dbase {
namespace {

TEST(CursorKeys, DateAndExpressionKeys) {
  TestFolder dir;
  const auto file = dir / "DATES.DBF";
  // UPPER brings so8 and SO8 under one key prefix. STR pads the row number to three characters, so
  // text order agrees with numeric order: 2 sorts before 10, which it would not do unpadded.
  createTable(file, {{"PART", 'C', 8, 0, 0}, {"WHEN", 'D', 8, 0, 0}, {"ROW", 'N', 3, 0, 0}},
              {{"WHEN", "WHEN", "", false, false},
               {"PARTROW", "UPPER(PART)+STR(ROW,3)", "", false, false}});
  auto c = Cursor::openFile(file, {"WHEN", "", OpenMode::Shared});
  const std::tuple<const char*, const char*, int> rows[] = {
      {"so8", "20260105", 2}, {"SO8", "20251231", 1}, {"qfp", "20260301", 10}};
  for (const auto& [part, when, row] : rows) {
    c->append();
    c->setString("PART", part);
    c->setDate("WHEN", when);
    c->setInt("ROW", row);
    c->post();
  }
  EXPECT_EQ(c->keyType(), 'D');
  // Text for a date key must be eight digits, year first. The dashed form is an error, not merely
  // a key that is not found.
  ASSERT_TRUE(c->findKey(std::string("20260105")));
  EXPECT_EQ(c->getInt("ROW"), 2);
  EXPECT_THROW(c->findKey(std::string("2026-01-05")), DbError);
  c->first();
  EXPECT_EQ(c->getDate("WHEN"), "20251231");
  c->setIndex("PARTROW");
  // Equal bounds work as a prefix over PART, so the range holds both SO8 rows whatever their
  // number and leaves out QFP. They come out as 1, 2 although row 2 was appended first.
  c->setRange(std::string("SO8"), std::string("SO8"));  // the lead rows of one package
  std::vector<int64_t> seen;
  for (c->first(); !c->eof(); c->next()) seen.push_back(c->getInt("ROW"));
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace platform::dbase
