#include "machine/run/not_placed_list.h"

#include <gtest/gtest.h>

#include "machine/data/program_profile.h"
#include "machine/run/assembly_table.h"
#include "machine/run/run_installation_test.h"
#include "platform/dataset/table.h"

namespace machine {
namespace {

using platform::dataset::Table;

Table& workTable(Table& t, const char* file, const char* index = "") {
  t.setDatabaseName("work");
  t.setTableName(file);
  t.setIndexName(index);
  return t;
}

// The demonstration job built and reset, not run yet: every placement is listed. R10K lies
// in one slot of one feeder, U358 in a feeder and a tray.
TEST(NotPlacedList, ByProgram) {
  struct Case {
    Program program;
    const char* partType;  // of R10K
    NotPlacedAction::Kind oneFeeder, twoFeeders;
  };
  const Case cases[] = {
      {Program::harnwick, "0805", NotPlacedAction::Kind::feederSetUp,
       NotPlacedAction::Kind::feederList},
      {Program::tessarund, "", NotPlacedAction::Kind::none, NotPlacedAction::Kind::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.program));
    ScopedProgramProfile profile(ProgramProfile::forProgram(c.program));
    testing::RunInstallation inst;
    Table assembly{"TestRun", "Assembly"}, panels{"TestRun", "Panels"},
        offsets{"TestRun", "Offsets"}, place{"TestRun", "Place"};
    workTable(assembly, "ASSEMBLY.DBF").open();
    buildAssemblyTable(assembly, workTable(panels, "PANEL.DBF"),
                       workTable(offsets, "OFFSET.DBF", "KEY"), workTable(place, "PLACE.DBF"));
    resetAssemblyTable(assembly, true, true);

    NotPlacedList list;
    ASSERT_EQ(fillNotPlacedList(list, false), 24);
    const auto& first = list.rows.at(0);
    EXPECT_EQ(first[3], "R10K");
    EXPECT_EQ(first[4], c.partType);
    EXPECT_EQ(first[6], "Setting Ok");
    EXPECT_EQ(first[7], "Assembly not run");
    EXPECT_EQ(notPlacedDoubleClick("R10K").kind, c.oneFeeder);
    EXPECT_EQ(notPlacedDoubleClick("U358").kind, c.twoFeeders);
  }
}

}  // namespace
}  // namespace machine
