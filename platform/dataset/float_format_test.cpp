/*
 * Checks formatFloat() against a table of pictures and shortestFloat() on single values, with the
 * picture and value printed when a case fails.
 */
#include "platform/dataset/float_format.h"

#include <gtest/gtest.h>

namespace platform::dataset {
namespace {

// 2.25 and 1234567.25 have exact binary forms, so scaling by ten gives true halves that must round
// up.
TEST(FloatFormat, PicturesAsTheWindowsUseThem) {
  struct Case {
    const char* picture;
    double value;
    const char* text;
  } cases[] = {
      {"#.0000", 0.5, ".5000"},
      {"#.0000", 12.34567, "12.3457"},
      {"#.0000", -0.00004, ".0000"},
      {"#.0000", -0.00005, "-.0001"},
      {"0.00", 0, "0.00"},
      {"0.0", 2.25, "2.3"},
      {"#.000", 3, "3.000"},
      {"#.##", 1.5, "1.5"},
      {"#,##0.0", 1234567.25, "1,234,567.3"},
      {"0.0 in", 1.04, "1.0 in"},
      {"000", 7, "007"},
      {"", 0.1, "0.1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatFloat(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

TEST(FloatFormat, ShortestFormDropsTrailingZeros) {
  EXPECT_EQ(shortestFloat(25.4), "25.4");
  EXPECT_EQ(shortestFloat(1), "1");
  EXPECT_EQ(shortestFloat(-0.0), "0");
  // The sum is 0.30000000000000004 as a double; fifteen significant digits drop the tail.
  EXPECT_EQ(shortestFloat(0.1 + 0.2), "0.3");
}

}  // namespace
}  // namespace platform::dataset
