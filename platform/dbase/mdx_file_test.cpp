/*
 * Writes small tables out as production index files and checks the result from two sides: through
 * the reader, and by decoding pages, tag headers and tree nodes from the raw bytes. The hand
 * decoding matters because a reader and a writer sharing one wrong idea of the layout would still
 * agree with each other. The last tests pass in damaged files and unacceptable tags and expect
 * DbError, with an existing index left byte for byte as it was.
 */
#include "platform/dbase/mdx_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::TestFolder;

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
uint32_t get16(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8);
}

// A small table: NAME C8, NBR N6, DT D8; rows built by hand.
struct Table {
  // The last number of each field is its offset in the row: byte 0 is the deletion flag, so NAME
  // starts at 1, NBR at 1 + 8 = 9 and DT at 9 + 6 = 15.
  std::vector<FieldDef> fields{
      {"NAME", 'C', 8, 0, 1}, {"NBR", 'N', 6, 0, 9}, {"DT", 'D', 8, 0, 15}};
  std::vector<std::vector<uint8_t>> rows;
  void add(const std::string& name, const std::string& nbr, const std::string& dt,
           bool deleted = false) {
    std::vector<uint8_t> r(23, ' ');
    r[0] = deleted ? '*' : ' ';
    std::memcpy(&r[1], name.data(), std::min<size_t>(name.size(), 8));
    // Right-aligns the number: "-2" goes to 9 + 6 - 2 = 13, the field's last two bytes. More than
    // 6 characters would run back into NAME.
    std::memcpy(&r[9 + 6 - nbr.size()], nbr.data(), nbr.size());
    std::memcpy(&r[15], dt.data(), dt.size());
    rows.push_back(std::move(r));
  }
  // The callback hands out pointers into `rows`, which must therefore stay unchanged during the
  // write; at() throws for a recno of 0 or past the end.
  void write(const std::filesystem::path& p, const std::vector<TagInfo>& tags) const {
    writeMdx(p, "PARTS.DBF", fields, tags, static_cast<uint32_t>(rows.size()),
             [this](uint32_t recno) { return rows.at(recno - 1).data(); });
  }
};

const std::vector<TagInfo> kTags = {
    {"NAME", "NAME", "", false, false},
    {"NBR", "NBR", "", false, false},
    {"NBRNAME", "STR(NBR,6)+UPPER(NAME)", "NBR > 1", false, false},
    {"DT", "DT", "", false, true},
    {"UNAME", "upper(name)", "", true, false},
};

// Leaves out keyType and keyLength, which the readers fill while kTags still has them at zero.
bool operator==(const TagInfo& a, const TagInfo& b) {
  return a.name == b.name && a.expression == b.expression && a.filter == b.filter &&
         a.unique == b.unique && a.descending == b.descending;
}

TEST(MdxFile, WrittenTagsReadBack) {
  TestFolder dir;
  Table t;
  t.add("bolt", "3", "20240101");
  t.add("nut", "1", "20231231");
  t.add("Bolt", "-2", "", true);
  t.write(dir / "PARTS.MDX", kTags);
  auto back = readMdxTags(dir / "PARTS.MDX");
  ASSERT_EQ(back.size(), kTags.size());
  for (size_t i = 0; i < kTags.size(); ++i) {
    SCOPED_TRACE(kTags[i].name);
    EXPECT_TRUE(back[i] == kTags[i])
        << back[i].name << " " << back[i].expression << " " << back[i].filter;
  }
  // The same from the bytes.
  auto bytes = testing::readBytes(dir / "PARTS.MDX");
  EXPECT_EQ(parseMdxTags(bytes.data(), bytes.size()).size(), kTags.size());
  // Nothing else left in the folder (the new file was renamed over).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(MdxFile, AnEmptyTableAndNoTagsStillMakeAValidFile) {
  TestFolder dir;
  Table t;
  t.write(dir / "A.MDX", kTags);
  EXPECT_EQ(readMdxTags(dir / "A.MDX").size(), kTags.size());
  t.write(dir / "B.MDX", {});
  EXPECT_TRUE(readMdxTags(dir / "B.MDX").empty());
}

// Walks a tag's B-tree and returns the record numbers of its leaves in order.
void walk(const std::vector<uint8_t>& f, uint32_t page, size_t itemLen, std::vector<uint32_t>& out,
          int depth = 0) {
  // Ends the descent if a wrong pointer leads back to a node above. A failed ASSERT leaves just
  // this call; its callers go on.
  ASSERT_LT(depth, 10);
  size_t at = size_t(page) * 512;
  ASSERT_LE(at + 1024, f.size());
  uint32_t n = get32(f, at);
  // One slot past the n keys must fit too, as the next line reads a pointer there. With 12-byte
  // items n can be 83: 8 + 84 * 12 = 1016.
  ASSERT_LE(8 + (n + 1) * itemLen, 1024u);
  // The slot after the last key tells the node kinds apart: an inner node has its last child's
  // pointer there, a leaf zero. An inner node of 2 keys is walked through 3 children.
  bool inner = get32(f, at + 8 + n * itemLen) != 0;
  for (uint32_t i = 0; i < n + (inner ? 1 : 0); ++i) {
    uint32_t p = get32(f, at + 8 + i * itemLen);
    if (inner)
      walk(f, p, itemLen, out, depth + 1);
    else
      out.push_back(p);
  }
}

TEST(MdxFile, TreesHoldEveryRowInKeyOrder) {
  TestFolder dir;
  Table t;
  // Enough rows for inner nodes: NAME keys (item 12 bytes) fill a node with 83 keys.
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    // 7919 shares no factor with 1000, so v takes each value from -500 to 499 exactly once; i = 1
    // gives 919 - 500 = 419.
    int v = (i * 7919) % n - n / 2;  // a shuffled run of numbers, negative ones too
    char name[9];
    // v + n runs from 500 to 1499, so the zero-padded names sort as text just as the numbers do.
    std::snprintf(name, sizeof name, "K%05d", v + n);
    // Even i, which are the odd record numbers, get 1 January and the others 2 January: two runs
    // of 500 equal date keys.
    t.add(name, std::to_string(v), "2024" + std::string(i % 2 ? "0102" : "0101"), i % 10 == 0);
  }
  t.write(dir / "P.MDX", {{"NAME", "NAME", "", false, false},
                          {"NBR", "NBR", "", false, true},
                          {"DT", "DT", "", false, false}});
  auto f = testing::readBytes(dir / "P.MDX");
  ASSERT_EQ(f[0], 2);
  ASSERT_EQ(get16(f, 28), 3u);
  EXPECT_EQ(get32(f, 32) * 512, f.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[4])), "PARTS");

  auto recnos = [&](int tag) {
    uint32_t head = get32(f, 544 + 32 * tag);
    size_t h = size_t(head) * 512;
    std::vector<uint32_t> out;
    walk(f, get32(f, h), get16(f, h + 18), out);
    return out;
  };
  // Takes the number from the source row, not from the key, so the order is judged independently
  // of the key encoding.
  auto value = [&](uint32_t recno) {
    return std::stoi(std::string(reinterpret_cast<const char*>(&t.rows[recno - 1][9]), 6));
  };
  // Text keys ascending (deleted rows kept).
  auto byName = recnos(0);
  // As the numbers are distinct, this count together with the strict order below also proves that
  // no record is missing or listed twice.
  ASSERT_EQ(byName.size(), size_t(n));
  for (size_t i = 1; i < byName.size(); ++i) EXPECT_LT(value(byName[i - 1]), value(byName[i]));
  // Numbers descending, negative ones included.
  auto byNbr = recnos(1);
  ASSERT_EQ(byNbr.size(), size_t(n));
  for (size_t i = 1; i < byNbr.size(); ++i) EXPECT_GT(value(byNbr[i - 1]), value(byNbr[i]));
  // Dates: equal keys in record order.
  auto byDate = recnos(2);
  ASSERT_EQ(byDate.size(), size_t(n));
  for (size_t i = 0; i < byDate.size(); ++i)
    EXPECT_EQ(byDate[i], i < n / 2 ? 2 * i + 1 : 2 * (i - n / 2) + 2);

  // Tag header of the numeric tag: BCD keys of 12 bytes, descending; the date tag is secondary
  // type 1.
  size_t h1 = size_t(get32(f, 544 + 32)) * 512;
  EXPECT_EQ(f[h1 + 9], 'N');
  EXPECT_EQ(get16(f, h1 + 12), 12u);
  EXPECT_EQ(f[h1 + 8] & 0x08, 0x08);
  size_t h2 = size_t(get32(f, 544 + 64)) * 512;
  EXPECT_EQ(get16(f, h2 + 16), 1u);
}

TEST(MdxFile, NumberAndDateKeyEncodings) {
  TestFolder dir;
  Table t;
  t.add("a", "123", "20000101");
  t.write(dir / "E.MDX", {{"NBR", "NBR", "", false, false}, {"DT", "DT", "", false, false}});
  auto f = testing::readBytes(dir / "E.MDX");
  auto firstKey = [&](int tag) {
    size_t h = size_t(get32(f, 544 + 32 * tag)) * 512;
    // With one row the root is itself a leaf; its first key follows the 8-byte node header and the
    // 4-byte record number, hence 12.
    size_t leaf = size_t(get32(f, h)) * 512;
    return std::vector<uint8_t>(f.begin() + leaf + 12, f.begin() + leaf + 12 + (tag == 0 ? 12 : 8));
  };
  // 123 has three digits before the point: 0x34 + 3 = 0x37, then the count 3 << 2, then the digits
  // packed as 12 30.
  EXPECT_EQ(firstKey(0), (std::vector<uint8_t>{0x37, 3 << 2, 0x12, 0x30, 0, 0, 0, 0, 0, 0, 0, 0}));
  double jd;
  auto d = firstKey(1);
  std::memcpy(&jd, d.data(), 8);
  EXPECT_EQ(jd, 2451545.0);
}

TEST(MdxFile, ReadingADamagedFileIsAnErrorNeverACrash) {
  TestFolder dir;
  Table t;
  t.add("bolt", "3", "20240101");
  t.write(dir / "G.MDX",
          {{"NAME", "NAME", "", false, false}, {"NBRF", "NBR", "NBR > 0", false, false}});
  const auto good = testing::readBytes(dir / "G.MDX");
  // Offsets for the cases that patch a tag header, taken from the intact file. The second tag has
  // a FOR condition because one case overwrites its text.
  const size_t tag1 = size_t(get32(good, 544)) * 512;
  const size_t tag2 = size_t(get32(good, 576)) * 512;
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"cut inside the header", [](auto& b) { b.resize(100); }},
      {"cut after the header pages", [](auto& b) { b.resize(2048); }},
      {"cut inside a tag header", [&](auto& b) { b.resize(tag2 + 100); }},
      {"entry length", [](auto& b) { b[26] = 0; }},
      {"block size", [](auto& b) { b[22] = b[23] = 0; }},
      {"tags in use", [](auto& b) { b[28] = 200; }},
      {"more tags than slots", [](auto& b) { b[25] = 1; }},
      {"tag header in the file header", [](auto& b) { b[544] = 1, b[545] = b[546] = b[547] = 0; }},
      {"tag header far outside", [](auto& b) { b[544] = b[545] = b[546] = b[547] = 0xff; }},
      {"name without end", [](auto& b) { std::memset(&b[548], 'A', 11); }},
      {"empty name", [](auto& b) { b[548] = 0; }},
      {"name with control byte", [](auto& b) { b[549] = 1; }},
      {"same name twice", [](auto& b) { std::memcpy(&b[580], "NAME\0", 5); }},
      {"key type", [&](auto& b) { b[tag1 + 9] = 'X'; }},
      {"expression without end", [&](auto& b) { std::memset(&b[tag1 + 24], 'A', 220); }},
      {"empty expression", [&](auto& b) { b[tag1 + 24] = 0; }},
      {"FOR condition without end", [&](auto& b) { std::memset(&b[tag2 + 512], 'A', 220); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    c.damage(bytes);
    EXPECT_THROW(parseMdxTags(bytes.data(), bytes.size()), DbError);
    testing::writeBytes(dir / "BAD.MDX", bytes);
    try {
      readMdxTags(dir / "BAD.MDX");
      ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("BAD.MDX"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(readMdxTags(dir / "MISSING.MDX"), DbError);
}

TEST(MdxFile, BadTagsAreRefusedAndTheOldFileKept) {
  TestFolder dir;
  Table t;
  t.add("bolt", "3", "20240101");
  t.write(dir / "K.MDX", kTags);
  const auto before = testing::readBytes(dir / "K.MDX");
  // In turn: an empty name, 11 characters where 10 fit, a blank in a name, an unknown field in the
  // key and in the condition, names differing only in case, 234 characters for a 220-byte
  // expression, and 48 tags where 47 are allowed.
  const std::vector<std::vector<TagInfo>> bad = {
      {{"", "NAME", "", false, false}},
      {{"ELEVENCHARS", "NAME", "", false, false}},
      {{"A B", "NAME", "", false, false}},
      {{"X", "NOFIELD", "", false, false}},
      {{"X", "NAME", "NOFIELD = 1", false, false}},
      {{"X", "NAME", "", false, false}, {"x", "NBR", "", false, false}},
      {{"X", std::string(230, ' ') + "NAME", "", false, false}},
      std::vector<TagInfo>(48, TagInfo{"X", "NAME", "", false, false}),
  };
  for (const auto& tags : bad) {
    EXPECT_THROW(t.write(dir / "K.MDX", tags), DbError);
    EXPECT_EQ(testing::readBytes(dir / "K.MDX"), before);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace platform::dbase
