/*
 * Checks the threshold tables, the tagged sort, the shared records and the rule for reference file
 * names without a grabber or a window. The tables and records are global, so each table test calls
 * setTh first, and the routine installed in the interface is removed again.
 */
#include "vision/vp_interface.h"

#include <gtest/gtest.h>

#include "vision/measuring.h"

namespace vision {
namespace {

TEST(SetTh, NormalPolarity) {
  setTh(100, 0);
  const ThresholdTables& t = thresholdTables();
  EXPECT_EQ(t.threshold, 100);
  for (int g = 0; g < 256; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(t.binarisation[size_t(g)], g >= 100 ? 1 : 0);
    EXPECT_EQ(t.binary[size_t(g)], g >= 100 ? 255 : 0);
    EXPECT_EQ(t.linear[size_t(g)], g);
  }
}

TEST(SetTh, InvertedPolarity) {
  setTh(100, 1);
  const ThresholdTables& t = thresholdTables();
  for (int g = 0; g < 256; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(t.binarisation[size_t(g)], g >= 100 ? 1 : 0);
    EXPECT_EQ(t.linear[size_t(g)], 255 - g);
    // 255 - 100 = 155 is the first grey that turns dark, so 154 is the last bright one.
    EXPECT_EQ(t.binary[size_t(g)], g <= 154 ? 255 : 0);
  }
}

TEST(SetTh, OtherPolarityChangesTheBinarisationOnly) {
  setTh(100, 1);
  // Must be a copy: a reference would follow the second setTh, and the comparison would hold
  // whatever it did.
  const ThresholdTables before = thresholdTables();
  setTh(30, 2);
  const ThresholdTables& t = thresholdTables();
  EXPECT_EQ(t.linear, before.linear);
  EXPECT_EQ(t.binary, before.binary);
  EXPECT_EQ(t.binarisation[29], 0);
  EXPECT_EQ(t.binarisation[30], 1);
}

TEST(SortDoublesWithTags, TagsFollowTheirValues) {
  std::vector<double> v{3.0, 1.0, 2.0};
  std::vector<int32_t> tags{7, 8, 9};
  sortDoublesWithTags(v, tags, 0, 2);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(tags, (std::vector<int32_t>{8, 9, 7}));

  std::vector<double> one{5.0, 1.0};
  std::vector<int32_t> oneTags{1, 2};
  // A range of one element has nothing to sort, although the whole array is out of order.
  sortDoublesWithTags(one, oneTags, 1, 1);
  EXPECT_EQ(one, (std::vector<double>{5.0, 1.0}));
  sortDoublesWithTags(one, oneTags, 0, 5);  // a range past the end is refused
  EXPECT_EQ(oneTags, (std::vector<int32_t>{1, 2}));
}

TEST(Records, OneAddressForTheLifeOfTheLibrary) {
  EXPECT_EQ(getVpInterface(), getVpInterface());
  EXPECT_EQ(getLensCorrect(), getLensCorrect());
  int seen = -1;
  getVpInterface()->cameraSelect = [&](int32_t c) { seen = c; };
  getVpInterface()->cameraSelect(1);
  EXPECT_EQ(seen, 1);
  // The lambda refers to a local variable, and the record outlives this test.
  getVpInterface()->cameraSelect = {};
}

TEST(ReferenceNames, OnlyPlainNamesInsideTheFolder) {
  // Two dots inside a name are allowed; only the whole name ".." is refused.
  for (const char* ok : {"G1", "G1.REF", "fid 2.ref", "a..b"})
    EXPECT_TRUE(isPlainFileName(ok)) << ok;
  for (const char* bad :
       {"", ".", "..", "../G1", "/etc/passwd", "sub/G1", "sub\\G1", "C:G1", "c:\\work\\G1.REF"})
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  // The explicit length keeps the zero byte and the x after it. Without it the string would end at
  // "G1" and be accepted.
  EXPECT_FALSE(isPlainFileName(std::string("G1\0x", 4)));
  Tvision v;
  v.dbPath = "/inst/work";
  v.fileName = "G1.REF";
  EXPECT_EQ(referencePath(v), std::filesystem::path("/inst/work/G1.REF"));
  v.fileName = "../system/SF";
  // The path is refused by an exception, so no file outside dbPath is named.
  EXPECT_THROW(referencePath(v), VisionError);
}

}  // namespace
}  // namespace vision
