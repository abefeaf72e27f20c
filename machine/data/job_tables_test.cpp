/*
 * Checks the sort keys against literal expected texts and the job table check against an in-memory
 * table. The key tests replace the part libraries with small lookups. The table check is observed
 * through its callbacks and through the row on which the fake table ends.
 */
#include "machine/data/job_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace machine {
namespace {

TEST(AssemblySortKey, Distance) {
  struct Case {
    double x, y;
    const char* text;
  };
  // The signs vanish in the squares, so (-6, -8) gives 10. A small value is rounded twice:
  // 0.0123456 to 0.0123, then to three decimals as 0.012.
  const Case cases[] = {{3, 4, "005.000"},   {3.14159, 0, "003.140"}, {12.345, 0, "012.300"},
                        {0, 0, "000.000"},   {120, 0, "120.000"},     {0, -0.0123456, "000.012"},
                        {-6, -8, "010.000"}, {99.96, 0, "100.000"}};
  for (const auto& c : cases) EXPECT_EQ(sortKeyDistance(c.x, c.y), c.text) << c.x << "," << c.y;
}

TEST(AssemblySortKey, Keys) {
  const std::map<std::string, SortKeyPart> library = {{"R1", {"02", 0.062}}, {"U7", {"12", 0.1}}};
  SortKeyPartLookup lookup = [&](std::string_view part) -> std::optional<SortKeyPart> {
    auto it = library.find(std::string(part));
    if (it == library.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    double x, y;
    const char* board;
    const char* part;
    int width;
    const char* key;
  };
  // The width only cuts and does not pad: R1 at width 25 takes two characters, at width 1 just
  // "R". The third blank in front of 0.000 is the separator after the empty nozzle.
  const Case cases[] = {
      {3, 4, "1", "R1", 25, "02 0.062 R1 005.000 1"},
      {0, 0, "2", "R1", 25, "02 0.062 R1 000.000 2"},
      {120, 0, "1", "U7", 25, "12 0.100 U7 120.000 1"},
      {3, 4, "1", "MISSING", 25, "   0.000 MISSING 005.000 1"},  // no nozzle: two blanks
      {3, 4, "10", "R1", 1, "02 0.062 R 005.000 10"},            // part cut to the column
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildAssemblySortKey(c.x, c.y, c.board, c.part, c.width, lookup), c.key) << c.key;
  }
  // Sorting the keys groups by nozzle, then thickness, then part, then distance.
  EXPECT_LT(buildAssemblySortKey(9, 0, "1", "R1", 25, lookup),
            buildAssemblySortKey(0, 0, "1", "U7", 25, lookup));
  // The boards are in the opposite order, 9 before 1, so this holds only if distance ranks ahead
  // of board.
  EXPECT_LT(buildAssemblySortKey(2, 0, "9", "R1", 25, lookup),
            buildAssemblySortKey(10, 0, "1", "R1", 25, lookup));
}

TEST(AssemblySortKey, OlderKeyPlacesEachPartAtItsCharacter) {
  SortKeyPartLookup lookup = [](std::string_view part) -> std::optional<SortKeyPart> {
    if (part == "R1") return SortKeyPart{"02", 0.062};
    return std::nullopt;
  };
  // Each replacement has the length of the text it covers, so the string stays at 80. Indexes are
  // one less than the character positions: 25 + 9 = 34 is index 33, 25 + 17 = 42 is index 41.
  std::string expected(80, ' ');
  expected.replace(0, 2, "02");
  expected.replace(7, 2, "R1");        // character 8
  expected.replace(33, 7, "005.000");  // character size + 9
  expected.replace(41, 1, "1");        // character size + 17
  EXPECT_EQ(buildAssemblySortKeyWithoutThickness(3, 4, "1", "R1", 25, lookup), expected);

  // With no nozzle the key starts as blanks alone, yet part, distance and board must land on the
  // same characters as for a known part.
  std::string missing(80, ' ');
  missing.replace(7, 2, "ZZ");
  missing.replace(33, 7, "000.000");
  missing.replace(41, 1, "3");
  EXPECT_EQ(buildAssemblySortKeyWithoutThickness(0, 0, "3", "ZZ", 25, lookup), missing);
}

class FakeJobTable : public JobRecordTable {
 public:
  std::vector<std::string> jobs;
  // Current row, counted from 1. Appending and reading both move it, so finding 1 at the end shows
  // that first() was called afterwards.
  int position = 0;
  int rowCount() override { return int(jobs.size()); }
  void appendRow() override {
    jobs.emplace_back();
    position = int(jobs.size());
  }
  std::string jobOfRow(int row) override {
    position = row;
    // at() throws when the row does not exist, so reading row 2 before the table has been filled
    // up fails the test.
    return jobs.at(size_t(row - 1));
  }
  void first() override { position = 1; }
};

TEST(CheckJobRecord, NamedJobSetsTheCaption) {
  FakeJobTable table;
  // Row 1 has text as well, so the caption shows which row was read.
  table.jobs = {"Job Number", "/inst/work0/demo.zip"};
  std::string caption;
  bool asked = false;
  checkJobRecord(table, {[&](const std::string& c) { caption = c; },
                         [&](const std::string&) { return asked = true; }, nullptr});
  EXPECT_EQ(caption, "/inst/work0/demo.zip");
  EXPECT_FALSE(asked);
  EXPECT_EQ(table.position, 1);
}

TEST(CheckJobRecord, UnnamedJobGetsItsRowsAndTheSaveQuestion) {
  // The table starts with no rows, so both are appended and row 2 is empty. The caption callback
  // must then stay silent, and a save may follow only the answer yes.
  for (bool answer : {true, false}) {
    FakeJobTable table;
    std::string question;
    int saves = 0;
    checkJobRecord(table, {[&](const std::string&) { ADD_FAILURE(); },
                           [&](const std::string& q) {
                             question = q;
                             return answer;
                           },
                           [&] { ++saves; }});
    EXPECT_EQ(table.jobs.size(), 2u);
    EXPECT_EQ(question,
              "Warning: the file name is not availible for default data files, Do you want save "
              "the default data?");
    EXPECT_EQ(saves, answer ? 1 : 0);
    EXPECT_EQ(table.position, 1);
  }
}

}  // namespace
}  // namespace machine
