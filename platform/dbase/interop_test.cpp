// Our files read by an independent reader of the distribution, and its files read by us.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::readBytes;
using testing::TestFolder;
using testing::writeBytes;

const std::string kPython = "/usr/bin/python3";
// DBASE_TESTDATA has to be defined by the build as a string literal naming the folder of the
// script.
const std::string kScript = std::string(DBASE_TESTDATA) + "/dbf_interop.py";

// A failed import and a missing interpreter both give a non-zero status, so either one makes the
// tests skip instead of fail. The output is discarded to keep the test log quiet.
bool pythonReadersInstalled() {
  std::string cmd = kPython + " -c 'import dbf, dbfread' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Returns all the script prints, with error output merged in and a non-zero exit status added at
// the end. An empty result therefore means that it ran, succeeded and said nothing, which is what
// the tests expect after a write.
std::string runScript(const std::string& what, const std::filesystem::path& file) {
  std::string cmd = kPython + " " + kScript + " " + what + " '" + file.string() + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run " + cmd;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // Waits for the script to end, so a file it writes is complete before the caller opens it.
  int status = pclose(p);
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

TEST(Interop, OurFilesReadFieldByFieldByDbfread) {
  if (!pythonReadersInstalled()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
  TestFolder dir;
  const auto file = dir / "OURS.DBF";
  createTable(file, {{"NAME", 'C', 10, 0, 0},
                     {"QTY", 'N', 6, 0, 0},
                     {"X", 'N', 10, 4, 0},
                     {"F", 'F', 12, 3, 0},
                     {"OK", 'L', 1, 0, 0},
                     {"WHEN", 'D', 8, 0, 0}});
  {
    // The inner block ends the cursor's life before the script opens the file.
    auto c = Cursor::openFile(file);
    c->append();
    c->setString("NAME", "R1");
    c->setInt("QTY", 42);
    c->setDouble("X", -1.5);
    c->setDouble("F", 3.25);
    c->setBool("OK", true);
    c->setDate("WHEN", "20261217");
    c->post();
    c->append();
    // The literal is split because "\x01ab" would be read as one long hex escape. The explicit
    // length states that all 4 bytes belong to the value.
    c->setString("NAME", std::string("\xff\x01"
                                     "ab",
                                     4));
    c->post();
    c->append();
    c->setString("NAME", "GONE");
    c->setInt("QTY", 0);
    c->setBool("OK", false);
    c->post();
    // The row is already posted, so deleting it only marks it, and the script still lists it as
    // "deleted".
    c->deleteRecord();
  }
  // NAME is printed as hex, so 5231 is "R1" and odd bytes stay visible. Fields never set must read
  // as null, while the 0 and false stored in the last row must not.
  EXPECT_EQ(runScript("read", file),
            "live|NAME=5231;QTY=42.000000;X=-1.500000;F=3.250000;OK=T;WHEN=20261217\n"
            "live|NAME=ff016162;QTY=null;X=null;F=null;OK=null;WHEN=null\n"
            "deleted|NAME=474f4e45;QTY=0.000000;X=null;F=null;OK=F;WHEN=null\n");
}

TEST(Interop, FilesWrittenByPythonDbfReadByUs) {
  if (!pythonReadersInstalled()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
  TestFolder dir;
  const auto file = dir / "THEIRS.DBF";
  ASSERT_EQ(runScript("write", file), "");
  auto c = Cursor::openFile(file);
  // The physical count includes the deleted third row and recordCount does not. Moving on from the
  // second row must for the same reason reach the end of the table.
  ASSERT_EQ(c->physicalCount(), 3u);
  EXPECT_EQ(c->recordCount(), 2u);
  EXPECT_EQ(c->getString("NAME"), "R1");
  EXPECT_EQ(c->getInt("QTY"), 42);
  EXPECT_DOUBLE_EQ(c->getDouble("X"), -1.5);
  EXPECT_TRUE(c->getBool("OK"));
  EXPECT_EQ(c->getDate("WHEN"), "20261217");
  c->next();
  EXPECT_EQ(c->getString("NAME"), std::string("\xff\x01"
                                              "ab",
                                              4));
  for (const char* f : {"QTY", "X", "OK", "WHEN"}) EXPECT_TRUE(c->isNull(f)) << f;
  c->next();
  EXPECT_TRUE(c->eof());
  EXPECT_FALSE(c->bookmarkValid(Bookmark{3}));  // the deleted row
  // And what we then write into their file, they still read.
  c->gotoRecord(1);
  c->edit();
  c->setDouble("X", 2.25);
  c->post();
  // Lets go of the file before the script reads it back.
  c.reset();
  EXPECT_NE(runScript("read", file).find("X=2.250000"), std::string::npos);
}

// What other writers store for "no value", put by hand into a file the dbf package wrote: record
// 1 (NAME C10, QTY N6, X N10.4, OK L, WHEN D) starts after the 193-byte header.
struct ForeignValue {
  const char* name;
  // Counted from the deletion flag at 0, which puts NAME at 1, QTY at 11, X at 17, OK at 27 and
  // WHEN at 28.
  size_t offset;  // within the record
  const char* bytes;
  const char* field;
  const char* reads;  // getString of a number, getDate of a date; nullptr = "null"
  // When set, `reads` is not looked at: the getter must throw and isNull must still say false.
  bool error = false;
};

TEST(Interop, ForeignValuesReadAsOtherReadersReadThem) {
  if (!pythonReadersInstalled()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
  TestFolder dir;
  const auto file = dir / "THEIRS.DBF";
  ASSERT_EQ(runScript("write", file), "");
  const std::vector<uint8_t> original = readBytes(file);
  // The 32-byte file header, five 32-byte field descriptors and one terminator byte: 193.
  const size_t row = 32 + 5 * 32 + 1;
  const ForeignValue cases[] = {
      {"number of stars", 11, "******", "QTY", nullptr},
      {"wide number of stars", 17, "**********", "X", nullptr},
      {"stars after blanks", 11, "   ***", "QTY", nullptr},
      {"a number", 11, "    -7", "QTY", "-7"},
      {"stars inside a number", 11, "  1**2", "QTY", nullptr, true},
      {"date of zeros", 28, "00000000", "WHEN", nullptr},
      {"leap day", 28, "20240229", "WHEN", "20240229"},
      {"no leap day", 28, "20260229", "WHEN", nullptr, true},
      {"month 13", 28, "20261301", "WHEN", nullptr, true},
      {"letters", 28, "2026AB17", "WHEN", nullptr, true},
  };
  for (const auto& c : cases) {
    // Each case starts from the untouched bytes, so one bad value cannot carry over into the next.
    std::vector<uint8_t> bytes = original;
    // Copies without the terminating zero, which would otherwise overwrite the first byte of the
    // next field.
    std::memcpy(&bytes[row + c.offset], c.bytes, std::strlen(c.bytes));
    writeBytes(file, bytes);
    auto cursor = Cursor::openFile(file);
    const bool date = std::string(c.field) == "WHEN";
    if (c.error) {
      if (date)
        EXPECT_THROW(cursor->getDate(c.field), DbError) << c.name;
      else
        EXPECT_THROW(cursor->getDouble(c.field), DbError) << c.name;
      // Damaged content is not the same as no value: a caller that asks isNull first still runs
      // into the error instead of treating the field as empty.
      EXPECT_FALSE(cursor->isNull(c.field)) << c.name;
    } else if (!c.reads) {
      EXPECT_TRUE(cursor->isNull(c.field)) << c.name;
      if (date)
        EXPECT_EQ(cursor->getDate(c.field), "") << c.name;
      else
        EXPECT_EQ(cursor->getDouble(c.field), 0) << c.name;
    } else {
      EXPECT_FALSE(cursor->isNull(c.field)) << c.name;
      EXPECT_EQ(date ? cursor->getDate(c.field) : cursor->getString(c.field), c.reads) << c.name;
    }
    // The rest of the record reads as before.
    EXPECT_EQ(cursor->getString("NAME"), "R1") << c.name;
  }
}

// A table of version 0x30: its descriptors carry their displacement and a 263-byte backlink area
// follows them. Posts, pack and empty keep every header byte they need not change; a
// restructure or a production index is refused rather than written in a layout its own readers
// would misread.
TEST(Interop, TableWithBacklinkKeepsItsHeaderThroughPackAndEmpty) {
  if (!pythonReadersInstalled()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
  TestFolder dir;
  const auto file = dir / "LINKED.DBF";
  ASSERT_EQ(runScript("write-backlink", file), "");
  std::vector<uint8_t> bytes = readBytes(file);
  ASSERT_EQ(bytes[0], 0x30);
  // The header length is stored low byte first in bytes 8 and 9; here it must come to 32 + 160 + 1
  // + 263 = 456.
  const size_t headerLength = size_t(bytes[8] | (bytes[9] << 8));
  ASSERT_EQ(headerLength, 32u + 5 * 32 + 1 + 263);
  const std::string backlink = "..\\JOBS\\LINE3.DBC";
  // Puts recognisable text at the start of the backlink area, byte 193, so that a header rebuilt
  // without it would show up in the comparison below.
  std::memcpy(&bytes[32 + 5 * 32 + 1], backlink.data(), backlink.size());
  writeBytes(file, bytes);
  const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + long(headerLength));

  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    EXPECT_EQ(c->recordCount(), 2u);
    EXPECT_EQ(c->getString("NAME"), "R1");
    EXPECT_EQ(c->getInt("QTY"), 42);
    EXPECT_EQ(c->getDate("WHEN"), "20261217");
    c->edit();
    c->setDouble("X", 2.25);
    c->post();
    // The first call proves the refusal and the second reads its message. Both come before pack,
    // so the later header check also shows that the refused calls changed nothing there.
    EXPECT_THROW(c->addField({"EXTRA", 'C', 4, 0, 0}), DbError);
    try {
      c->addField({"EXTRA", 'C', 4, 0, 0});
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("version 0x30"), std::string::npos) << e.what();
    }
    EXPECT_THROW(c->addIndex({"NAME", "NAME", "", false, false}), DbError);
    c->pack();
  }
  std::vector<uint8_t> packed = readBytes(file);
  ASSERT_GE(packed.size(), headerLength);
  for (size_t i = 0; i < headerLength; ++i) {
    if (i >= 1 && i <= 7) continue;  // date of the last update and the record count
    ASSERT_EQ(packed[i], header[i]) << "header byte " << i;
  }
  // Byte 4 is the low byte of the record count.
  EXPECT_EQ(packed[4], 2);
  EXPECT_EQ(runScript("read", file),
            "live|NAME=5231;QTY=42.000000;X=2.250000;OK=T;WHEN=20261217\n"
            "live|NAME=ff016162;QTY=null;X=null;OK=null;WHEN=null\n");
  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    c->emptyTable();
  }
  std::vector<uint8_t> emptied = readBytes(file);
  ASSERT_GE(emptied.size(), headerLength);
  // From byte 8 on, emptying the table must keep everything, from the header length through the
  // descriptors to the backlink.
  EXPECT_TRUE(std::equal(header.begin() + 8, header.end(), emptied.begin() + 8));
  EXPECT_EQ(runScript("read", file), "");
}

}  // namespace
}  // namespace platform::dbase
