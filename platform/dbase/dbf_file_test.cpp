/*
 * Checks the table format against exact bytes, the rounding and parsing of single values, and the
 * errors for damaged headers. The round trip and the damage test create real files through
 * createTable and Cursor and then read or alter their bytes. The two tests between them call the
 * field functions directly on a small record buffer. The expected offsets and lengths rest on the
 * field list of everyType, so a change there shifts the numbers in both file tests.
 */
#include "platform/dbase/dbf_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::readBytes;
using testing::TestFolder;
using testing::writeBytes;

// The six lengths add up to 47, which makes a record of 48 bytes with its deletion flag and a
// header of 32 + 192 + 1 = 225 bytes.
std::vector<FieldDef> everyType() {
  return {{"NAME", 'C', 10, 0, 0}, {"QTY", 'N', 6, 0, 0}, {"X", 'N', 10, 4, 0},
          {"F", 'F', 12, 3, 0},    {"OK", 'L', 1, 0, 0},  {"WHEN", 'D', 8, 0, 0}};
}

TEST(DbfFile, EveryTypeRoundTripsByteExact) {
  TestFolder dir;
  const auto file = dir / "PARTS.DBF";
  createTable(file, everyType());
  {
    auto c = Cursor::openFile(file);
    c->append();
    // The lower-case name checks that fields are found without regard to case.
    c->setString("name", "R1");
    c->setInt("QTY", 42);
    c->setDouble("X", -1.5);
    c->setDouble("F", 3.25);
    c->setBool("OK", true);
    c->setDate("WHEN", "20261217");
    c->post();
    c->append();  // every field left blank: nulls
    c->post();
    c->append();
    // The length 4 is given and the literal split, so that the escape \x01 does not take in the
    // letters a and b as further hex digits.
    c->setString("NAME", std::string("\xff\x01"
                                     "ab",
                                     4));
    c->setInt("QTY", 0);
    c->setDouble("X", 0);
    c->setBool("OK", false);
    c->post();
    c->append();
    c->setString("NAME", "GONE");
    c->post();
    // Deleting only marks the row: it stays in the file and in the header's count, which is why
    // four rows are expected below.
    c->deleteRecord();
  }
  const std::vector<uint8_t> bytes = readBytes(file);
  const size_t hl = 32 + 6 * 32 + 1, rl = 1 + 10 + 6 + 10 + 12 + 1 + 8;
  // 225 bytes of header, 4 rows of 48 and the end mark make 418 bytes.
  ASSERT_EQ(bytes.size(), hl + 4 * rl + 1);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes[4], 4);  // record count
  EXPECT_EQ(bytes[8] | (bytes[9] << 8), int(hl));
  EXPECT_EQ(bytes[10] | (bytes[11] << 8), int(rl));
  EXPECT_EQ(bytes[hl - 1], 0x0D);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_NE(bytes[1] | bytes[2] | bytes[3], 0);  // last-update date set
  const char* row1 = reinterpret_cast<const char*>(&bytes[hl]);
  // Flag, name padded on the right, numbers padded on the left with their fixed decimals, then the
  // logical and the date with no gap between them.
  EXPECT_EQ(std::string(row1, rl), " R1            42   -1.5000       3.250T20261217");
  // The fourth row starts at 225 + 3 * 48 = 369, and its first byte is the deletion flag.
  EXPECT_EQ(bytes[hl + 3 * rl], '*');

  auto c = Cursor::openFile(file);
  EXPECT_EQ(c->physicalCount(), 4u);
  EXPECT_EQ(c->recordCount(), 3u);
  EXPECT_EQ(c->getString("NAME"), "R1");
  EXPECT_EQ(c->getInt("QTY"), 42);
  EXPECT_DOUBLE_EQ(c->getDouble("X"), -1.5);
  EXPECT_DOUBLE_EQ(c->getDouble("F"), 3.25);
  EXPECT_TRUE(c->getBool("OK"));
  EXPECT_EQ(c->getDate("WHEN"), "20261217");
  c->next();
  for (const char* name : {"NAME", "QTY", "X", "F", "OK", "WHEN"})
    EXPECT_TRUE(c->isNull(name)) << name;
  c->next();
  EXPECT_EQ(c->getString("NAME"), std::string("\xff\x01"
                                              "ab",
                                              4));
  // A stored 0 or false must stay different from the blank fields of the row before.
  EXPECT_FALSE(c->isNull("QTY"));
  EXPECT_EQ(c->getInt("QTY"), 0);
  EXPECT_FALSE(c->isNull("OK"));
  EXPECT_FALSE(c->getBool("OK"));
  c->next();
  EXPECT_TRUE(c->eof());  // the deleted row is skipped
}

struct NumberCase {
  char type;
  uint8_t length, decimals;
  double value;
  const char* text;  // nullptr: must be refused
};

TEST(DbfFile, NumbersAreWrittenAsDbaseWritesThem) {
  // 2.5 must give 3, where rounding half to even would give 2. 1.005 lies slightly below its
  // decimal form in binary, yet must give 1.01. 123456 with two decimals needs nine characters and
  // does not fit in eight.
  const NumberCase cases[] = {
      {'N', 8, 2, 3.14159, "    3.14"}, {'N', 5, 0, -12, "  -12"},
      {'N', 6, 2, -0.001, "  0.00"},    {'N', 3, 0, 2.5, "  3"},
      {'N', 6, 2, 1.005, "  1.01"},     {'N', 5, 1, -9.96, "-10.0"},
      {'N', 4, 0, 0.4, "   0"},         {'F', 10, 3, 12.0625, "    12.063"},
      {'N', 6, 0, 999999, "999999"},    {'N', 6, 0, 1000000, nullptr},
      {'N', 8, 2, 123456.0, nullptr},   {'N', 8, 2, NAN, nullptr},
      {'N', 8, 2, INFINITY, nullptr},
  };
  for (const auto& c : cases) {
    FieldDef f{"V", c.type, c.length, c.decimals, 1};
    // Byte 0 stands for the deletion flag, and the field lies at offset 1 behind it.
    std::vector<uint8_t> rec(1 + c.length, ' ');
    if (c.text) {
      storeNumber(f, rec.data(), c.value);
      EXPECT_EQ(std::string(rec.begin() + 1, rec.end()), c.text) << c.value;
    } else {
      EXPECT_THROW(storeNumber(f, rec.data(), c.value), DbError) << c.value;
      // A refused value must leave the field untouched, here still all blanks.
      EXPECT_EQ(std::string(rec.begin() + 1, rec.end()), std::string(c.length, ' '));
    }
  }
}

TEST(DbfFile, TextIsParsedForTheFieldType) {
  // The three fields overlap at offset 1 of one buffer, so a check is valid only until the next
  // store.
  FieldDef n{"N", 'N', 8, 2, 1}, l{"L", 'L', 1, 0, 1}, d{"D", 'D', 8, 0, 1};
  std::vector<uint8_t> rec(9, ' ');
  storeParsed(n, rec.data(), " 12.5 ");
  EXPECT_EQ(fieldNumber(n, rec.data()), 12.5);
  storeParsed(n, rec.data(), "");
  EXPECT_TRUE(fieldIsNull(n, rec.data()));
  EXPECT_THROW(storeParsed(n, rec.data(), "12x"), DbError);
  storeParsed(l, rec.data(), "yes");
  EXPECT_EQ(fieldBool(l, rec.data()), true);
  EXPECT_THROW(storeParsed(l, rec.data(), "maybe"), DbError);
  EXPECT_THROW(storeParsed(d, rec.data(), "20261301"), DbError);
  // This text has nine characters and already fails on its length.
  EXPECT_THROW(storeParsed(d, rec.data(), "2026-12-1"), DbError);
  // Written past the store functions, which would refuse it, to stand for what another program may
  // have left in the file.
  std::memcpy(rec.data() + 1, "  12,5  ", 8);  // not a number as stored: a clear error
  EXPECT_THROW(fieldNumber(n, rec.data()), DbError);
}

// The damage works on a copy of a good file's bytes; expected names the check that has to catch
// it.
struct CorruptCase {
  const char* name;
  void (*damage)(std::vector<uint8_t>&);
  const char* expected;  // part of the message
};

TEST(DbfFile, CorruptFilesGiveClearErrors) {
  TestFolder dir;
  const auto good = dir / "GOOD.DBF";
  createTable(good, everyType());
  {
    auto c = Cursor::openFile(good);
    c->append();
    c->setString("NAME", "A");
    c->post();
  }
  const std::vector<uint8_t> original = readBytes(good);
  // The good file has one record, so it is 225 + 48 + 1 = 274 bytes long. Descriptor n, counted
  // from 0, starts at 32 + 32 * n, with its type at +11 and its length at +16. The type cases
  // therefore hit QTY and the date case hits WHEN.
  const CorruptCase cases[] = {
      {"short", [](std::vector<uint8_t>& b) { b.resize(20); }, "shorter than"},
      {"header length", [](std::vector<uint8_t>& b) { b[8] = 0xFF, b[9] = 0xFF; }, "header length"},
      {"tiny header", [](std::vector<uint8_t>& b) { b[8] = 40, b[9] = 0; }, "header length"},
      {"record length", [](std::vector<uint8_t>& b) { b[10] += 3; }, "record length"},
      {"zero record length", [](std::vector<uint8_t>& b) { b[10] = 0, b[11] = 0; },
       "record length"},
      {"count", [](std::vector<uint8_t>& b) { b[4] = 0xE8, b[5] = 3; }, "record count"},
      {"huge count", [](std::vector<uint8_t>& b) { b[4] = b[5] = b[6] = b[7] = 0xFF; },
       "record count"},
      {"truncated rows", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, "record count"},
      {"memo type", [](std::vector<uint8_t>& b) { b[32 + 32 + 11] = 'M'; }, "field QTY in BAD.DBF"},
      {"zero length", [](std::vector<uint8_t>& b) { b[32 + 16] = 0; }, "impossible size"},
      {"date length", [](std::vector<uint8_t>& b) { b[32 + 5 * 32 + 16] = 9; }, "impossible size"},
      {"no terminator", [](std::vector<uint8_t>& b) { b[32 + 6 * 32] = 'X'; }, "BAD.DBF"},
      {"duplicate", [](std::vector<uint8_t>& b) { std::memcpy(&b[64], "NAME\0\0", 6); }, "twice"},
      {"nameless", [](std::vector<uint8_t>& b) { b[32] = 0; }, "no name"},
      // A header length one byte off would read (and later write) every record shifted.
      {"header one byte long", [](std::vector<uint8_t>& b) { b[8] += 1; },
       "header length 226 does not match its 6 field descriptors (225)"},
      {"header one byte short", [](std::vector<uint8_t>& b) { b[8] -= 1; }, "BAD.DBF"},
      {"deletion flag", [](std::vector<uint8_t>& b) { b[225] = 'X'; },
       "Damaged table BAD.DBF: record 1 has the deletion flag 0x58"},
      {"type byte 0xFF", [](std::vector<uint8_t>& b) { b[32 + 32 + 11] = 0xFF; },
       "Unsupported field type 0xFF of field QTY"},
      {"type byte M", [](std::vector<uint8_t>& b) { b[32 + 32 + 11] = 'M'; },
       "Unsupported field type 'M' (0x4D) of field QTY"},
  };
  for (const auto& c : cases) {
    // Starting from the original again keeps the damage of one case out of the next.
    std::vector<uint8_t> bytes = original;
    c.damage(bytes);
    writeBytes(dir / "BAD.DBF", bytes);
    try {
      Cursor::openFile(dir / "BAD.DBF");
      // Reached only when the open did not throw, which means that the damage went unnoticed.
      ADD_FAILURE() << c.name << ": opened";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace platform::dbase
