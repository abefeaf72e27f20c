/*
 * Checks the list and its double click against a test installation that each case sets up afresh.
 * The first test builds and resets the assembly table, then compares the results under two program
 * profiles; the second adds a feeder row with a similar part number and expects the answer to stay
 * the same. The profile is put in place first, because the code under test reads it on each call.
 */
#include "machine/run/not_placed_list.h"

#include <gtest/gtest.h>

#include "machine/data/program_profile.h"
#include "machine/run/assembly_table.h"
#include "machine/run/run_installation_test.h"
#include "platform/dataset/table.h"
#include "platform/dbase/engine_services.h"

namespace machine {
namespace {

using platform::dataset::Table;

// Returns the same table, so that setting it up can stand inside an argument list.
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
  // The second program does without the package look-up and the double click, hence the blank part
  // type and no action for either part.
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
    // Stops the test on a wrong count, before the first row is read.
    ASSERT_EQ(fillNotPlacedList(list, false), 24);
    const auto& first = list.rows.at(0);
    EXPECT_EQ(first[3], "R10K");
    EXPECT_EQ(first[4], c.partType);
    // Together with the unchanged part status below, this shows that the state was empty and the
    // text came from the search for a ready slot.
    EXPECT_EQ(first[6], "Setting Ok");
    EXPECT_EQ(first[7], "Assembly not run");
    EXPECT_EQ(notPlacedDoubleClick("R10K").kind, c.oneFeeder);
    EXPECT_EQ(notPlacedDoubleClick("U358").kind, c.twoFeeders);
  }
}

// A part whose number begins another's: the double click finds the part's own feeders only.
TEST(NotPlacedList, ADoubleClickFindsThePartsOwnFeedersOnly) {
  ScopedProgramProfile profile(ProgramProfile::forProgram(Program::harnwick));
  testing::RunInstallation inst;
  const NotPlacedAction own = notPlacedDoubleClick("R10K");
  ASSERT_EQ(own.kind, NotPlacedAction::Kind::feederSetUp);
  {
    // The added row must lie on another node than the part's own: on the same node, a wrong match
    // would not raise the count of node changes and the kind would stay feederSetUp.
    const int node = own.node == 9 ? 10 : 9;
    auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "", "");
    feeders->append();
    feeders->setInt("ID", node * 10000 + 1);
    feeders->setInt("NODE", node);
    feeders->setInt("SLOT", 1);
    feeders->setString("SKU_NBR", "R10K2");
    feeders->setString("STAT", "0");
    feeders->setInt("COUNT", 5);
    feeders->post();
  }
  const NotPlacedAction after = notPlacedDoubleClick("R10K");
  EXPECT_EQ(after.kind, NotPlacedAction::Kind::feederSetUp);
  EXPECT_EQ(after.node, own.node);
  EXPECT_EQ(after.slot, own.slot);
}

}  // namespace
}  // namespace machine
