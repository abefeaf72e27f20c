/*
 * Tests the whole-table copies against real files in a temporary folder. Tables are built through
 * Cursor, read back as images, matched to another field list, and put into a table through
 * replaceAllRows or writeTableImage. The tests share one three-field structure whose record is 22
 * bytes long: the deletion flag, then 10, 10 and 1.
 */
#include "platform/dbase/batch_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::TestFolder;

// The offsets are left at 0 here; code that works on raw records calls layoutFields on a copy
// first.
const std::vector<FieldDef> kParts = {
    {"REF", 'C', 10, 0, 0}, {"X", 'N', 10, 4, 0}, {"ON", 'L', 1, 0, 0}};

void addRow(Cursor& c, const std::string& ref, double x, bool on) {
  c.append();
  c.setString("REF", ref);
  c.setDouble("X", x);
  c.setBool("ON", on);
  c.post();
}

TEST(BatchCopy, ReadsAProtectedFileWithoutItsProductionIndex) {
  TestFolder dir;
  const auto file = dir / "SRC.DBF";
  createTable(file, kParts, {{"REF", "REF", ""}});
  {
    auto c = Cursor::openFile(file);
    addRow(*c, "R1", 1.5, true);
    addRow(*c, "GONE", 0, false);
    // After a post the cursor stands on the row just appended, so this deletes GONE.
    c->deleteRecord();
    addRow(*c, "R2", -2.25, false);
  }
  // With the index gone and the file read-only, the read can succeed only if it needs neither the
  // index nor write access.
  std::filesystem::remove(dir / "SRC.MDX");
  ::chmod(file.c_str(), 0444);
  const auto before = testing::readBytes(file);
  const TableImage image = readTableImage(file);
  ASSERT_EQ(image.rows.size(), 2u);
  EXPECT_EQ(image.fields.size(), 3u);
  EXPECT_EQ(testing::readBytes(file), before);
  ::chmod(file.c_str(), 0644);
}

TEST(BatchCopy, RowsMatchedByNameAndType) {
  TestFolder dir;
  const auto src = dir / "SRC.DBF";
  // Same fields in another order, X wider and with more decimals.
  createTable(src, {{"ON", 'L', 1, 0, 0}, {"X", 'N', 12, 5, 0}, {"REF", 'C', 10, 0, 0}});
  {
    auto c = Cursor::openFile(src);
    addRow(*c, "R1", 1.5, true);
  }
  std::vector<FieldDef> target = kParts;
  layoutFields(target);
  const auto records = matchRecords(readTableImage(src), target);
  // One row: flag, REF, X and ON in the target's order, although the source stores them the other
  // way round.
  ASSERT_EQ(records.size(), 1u + 10 + 10 + 1);
  EXPECT_EQ(std::string(records.begin() + 1, records.begin() + 11), "R1        ");
  // 1.5 in a field of width 10 with 4 decimals is right-aligned: four blanks and six characters.
  EXPECT_EQ(std::string(records.begin() + 11, records.begin() + 21), "    1.5000");
  EXPECT_EQ(records[21], 'T');

  struct Case {
    std::vector<FieldDef> fields;
    double x;
    std::string message;
  };
  // Each case breaks one rule. In the last one the source field is wide enough, but 123456789.5
  // with 4 decimals takes 14 characters and the target has 10.
  const Case cases[] = {
      {{{"REF", 'C', 10, 0, 0}, {"X", 'N', 10, 4, 0}}, 1, "Field ON is missing from the table"},
      {{{"REF", 'C', 10, 0, 0}, {"X", 'N', 10, 4, 0}, {"ON", 'L', 1, 0, 0}, {"MORE", 'L', 1, 0, 0}},
       1,
       "Field MORE is not a field of the table"},
      {{{"REF", 'C', 10, 0, 0}, {"X", 'C', 10, 0, 0}, {"ON", 'L', 1, 0, 0}},
       1,
       "Field X has type C instead of N"},
      {{{"REF", 'C', 10, 0, 0}, {"X", 'N', 20, 4, 0}, {"ON", 'L', 1, 0, 0}},
       123456789.5,
       "does not fit field X"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto file = dir / ("BAD" + std::to_string(++n) + ".DBF");
    createTable(file, c.fields);
    {
      auto cur = Cursor::openFile(file);
      cur->append();
      cur->setDouble("X", c.x);
      cur->post();
    }
    try {
      (void)matchRecords(readTableImage(file), target);
      // Reached only when matchRecords did not throw.
      ADD_FAILURE() << c.message;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(BatchCopy, AllRowsReplacedInOneNewFileWithTheIndexesKept) {
  TestFolder dir;
  const auto file = dir / "PARTS.DBF";
  createTable(file, kParts, {{"REF", "REF", ""}});
  {
    auto c = Cursor::openFile(file);
    addRow(*c, "OLD", 9, false);
  }
  TableImage image{kParts, {}};
  layoutFields(image.fields);
  // B goes in before A, so finding A first later on shows that the rows come in the order of the
  // REF index.
  for (const char* ref : {"B", "A"}) {
    std::vector<uint8_t> rec(22, ' ');
    storeText(image.fields[0], rec.data(), ref);
    storeNumber(image.fields[1], rec.data(), 2);
    storeBool(image.fields[2], rec.data(), true);
    image.rows.push_back(rec);
  }
  std::vector<uint8_t> all;
  for (const auto& r : image.rows) all.insert(all.end(), r.begin(), r.end());
  OpenOptions o;
  o.mode = OpenMode::Exclusive;
  o.index = "REF";
  auto c = Cursor::openFile(file, o);
  c->replaceAllRows(all);
  EXPECT_EQ(c->recordCount(), 2u);
  EXPECT_EQ(c->getString("REF"), "A");
  // 3 bytes are no multiple of 22; the call must throw and leave both rows in place.
  EXPECT_THROW(c->replaceAllRows({1, 2, 3}), DbError);
  EXPECT_EQ(c->recordCount(), 2u);
  c->close();
  // A shared cursor refuses.
  auto shared = Cursor::openFile(file);
  EXPECT_THROW(shared->replaceAllRows(all), DbError);

  // Written out as a table of its own.
  const auto copy = dir / "COPY.DBF";
  writeTableImage(copy, image);
  auto back = Cursor::openFile(copy);
  EXPECT_EQ(back->recordCount(), 2u);
  EXPECT_DOUBLE_EQ(back->getDouble("X"), 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "COPY.MDX"));
}

}  // namespace
}  // namespace platform::dbase
