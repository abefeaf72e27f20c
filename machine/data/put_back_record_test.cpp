/*
 * Checks that the note of what is on the nozzle survives a trip through a file, and that its point
 * is accepted only where it belongs. The file tests write one Tpp with writePutBackRecord, read
 * into another with readPutBackRecord and compare the fields exactly. Damaged and older records
 * are written as plain text over the same path. The last test uses no file: it fills a Tpp through
 * setPutBack and puts it to putBackFits with a hand-made set of places.
 */
#include "machine/data/put_back_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace machine {
namespace {

class PutBackRecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at once apart, and the test name keeps the
    // tests of one program apart.
    dir = std::filesystem::temp_directory_path() /
          ("put_back_record_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // Only the directory is made here, so a test starts without a record; the missing-record check
    // relies on that.
    file = putBackRecordFile(dir);
  }
  // Runs after a failed ASSERT too, so a broken test leaves no record behind.
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir, file;
};

// One round trip: text is the whole message expected for place and part. An empty part goes with
// the two places whose message names no part number.
struct RecordCase {
  PutBackPlace place;
  const char* part;
  const char* text;
};

// What a program started later reads is what was written, to the last bit, and the box names the
// part and where it goes.
TEST_F(PutBackRecordFile, ALaterProgramReadsWhatWasWrittenAndTheBoxSaysWhatAndWhere) {
  const RecordCase cases[] = {
      {PutBackPlace::Holder, "",
       "The calibration target is still held on the nozzle: it is put back in its holder now."},
      {PutBackPlace::Trash, "R0603-1K",
       "Part R0603-1K is still held on the nozzle: it is put in the trash now."},
      {PutBackPlace::TrayPocket, "QFP 44",
       "Part QFP 44 is still held on the nozzle: it is put back in its tray pocket now."},
      {PutBackPlace::Unknown, "",
       "A part is still held on the nozzle: it is put in the trash now."},
  };
  // The cases share one path, so from the second on the write meets an existing record.
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.text);
    Tpp written;
    written.putBackPlace = c.place;
    written.putBackWhat = c.part;
    // 1/3 has no exact binary or short decimal form, so a record written with too few digits would
    // fail the exact comparison below.
    written.putBackX = 1.0 / 3;
    written.putBackY = -7.123456789012345;
    written.putBackZ = -0.61;
    written.pickT = 270.5;
    writePutBackRecord(file, written);
    // A fresh Tpp, so that matching values can only have come from the file.
    Tpp read;
    ASSERT_TRUE(readPutBackRecord(file, read));
    EXPECT_EQ(read.putBackPlace, c.place);
    EXPECT_EQ(read.putBackWhat, c.part);
    EXPECT_EQ(read.putBackX, written.putBackX);
    EXPECT_EQ(read.putBackY, written.putBackY);
    EXPECT_EQ(read.putBackZ, written.putBackZ);
    EXPECT_EQ(read.pickT, written.pickT);
    EXPECT_EQ(heldPartPutBackText(read), c.text);
  }
  // Replaced whole: nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);
}

// No record, or one cut short, is no record: the run state keeps what it has.
TEST_F(PutBackRecordFile, AMissingOrCutRecordChangesNothing) {
  // Both values differ from the defaults and from the record written below (Holder, 9), so a reset
  // shows as well as a half-copied record.
  Tpp pp;
  pp.putBackPlace = PutBackPlace::TrayPocket;
  pp.putBackX = 4;
  EXPECT_FALSE(readPutBackRecord(file, pp));
  Tpp full;
  full.putBackPlace = PutBackPlace::Holder;
  full.putBackX = 9;
  writePutBackRecord(file, full);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cutting four characters takes off as much as a closing "end" line with its newline, so a
  // record lacking just its end must be refused too. The size_t(5) gives the list one element
  // type, which the loop needs.
  for (const size_t cut : {text.size() - 4, text.size() / 2, size_t(5)}) {
    SCOPED_TRACE(cut);
    // The unnamed stream closes at the end of this statement, so the shortened text is on disk
    // before it is read.
    std::ofstream(file, std::ios::trunc) << text.substr(0, cut);
    EXPECT_FALSE(readPutBackRecord(file, pp));
    EXPECT_EQ(pp.putBackPlace, PutBackPlace::TrayPocket);
    EXPECT_EQ(pp.putBackX, 4);
  }
}

// The row being put down and the pick not yet counted travel with the record; a record of an
// earlier version, which had neither, still reads, with neither.
TEST_F(PutBackRecordFile, TheRowBeingPutDownAndTheUncountedPickAreKeptAndOldRecordsStillRead) {
  Tpp written;
  written.putBackPlace = PutBackPlace::Trash;
  written.putBackWhat = "LM324";
  written.putBackX = 2.5;
  written.placing = true;
  // The runs of blanks inside the key are part of it and must come back unchanged.
  written.placingKey = "01     C100N  001.030 1";
  written.placingPanel = "2";
  written.placingImage = "1";
  written.placingWhat = "LM324 (U3)";
  written.uncountedFeeder = 10102;
  written.uncountedCount = 99.0 / 7;
  writePutBackRecord(file, written);
  Tpp read;
  ASSERT_TRUE(readPutBackRecord(file, read));
  EXPECT_TRUE(read.placing);
  EXPECT_EQ(read.placingKey, "01     C100N  001.030 1");
  EXPECT_EQ(read.placingPanel, "2");
  EXPECT_EQ(read.placingImage, "1");
  EXPECT_EQ(read.placingWhat, "LM324 (U3)");
  EXPECT_EQ(read.uncountedFeeder, 10102);
  EXPECT_EQ(read.uncountedCount, written.uncountedCount);

  // An older record written by hand, with no lines for the row or the pick. `read` still holds
  // placing true and feeder 10102 from the first read, so the false and 0 expected below show that
  // reading clears them.
  std::ofstream(file, std::ios::trunc)
      << "place=pocket\npart=QFP 44\nx=1.5\ny=-2\nz=-0.7\nt=90\nend\n";
  ASSERT_TRUE(readPutBackRecord(file, read));
  EXPECT_EQ(read.putBackPlace, PutBackPlace::TrayPocket);
  EXPECT_EQ(read.putBackWhat, "QFP 44");
  EXPECT_EQ(read.putBackX, 1.5);
  EXPECT_EQ(read.pickT, 90);
  EXPECT_FALSE(read.placing);
  EXPECT_EQ(read.uncountedFeeder, 0);
}

// A record is obeyed only when its point is one of this installation's own of its kind, in the
// travel, with a turn of at most one revolution.
TEST(PutBackPlacesCheck, OnlyThisInstallationsPointsOfTheRecordsKindFit) {
  PutBackPlaces here;
  here.low = {-8, -8, -1.6};
  here.high = {12.5, 12.5, 0.1};
  here.trash = PutBackPoint{10.0, -6.0, 0};
  here.holders = {{3.0, 4.0, -1.1}};
  // The pockets are 0.4 apart in X; the refused 6.9 lies 0.5 beyond the nearer one.
  here.pockets = {{6.0, 1.0, -1.0}, {6.4, 1.0, -1.0}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    PutBackPlace place;
    double x, y, z, t;
    bool fits;
  };
  // The cases bracket the tolerance: 0.1 off in X and Z still fits the holder, 0.5 off in X does
  // not fit a pocket. The millimetre case is the trash times 25.4 (10 to 254, -6 to -152.4).
  // Comparisons with a NaN are false, so a check that only looked for values beyond a limit would
  // let one through.
  const Case cases[] = {
      {"the trash", PutBackPlace::Trash, 10.0, -6.0, 0, 45, true},
      {"the trash, a little off", PutBackPlace::Trash, 10.05, -6.05, 0.02, 0, true},
      {"another installation's trash", PutBackPlace::Trash, 9.0, -6.0, 0, 0, false},
      {"a pocket", PutBackPlace::TrayPocket, 6.4, 1.0, -1.0, -90, true},
      {"between the pockets and beyond", PutBackPlace::TrayPocket, 6.9, 1.0, -1.0, 0, false},
      {"the holder, as a calibration saw it", PutBackPlace::Holder, 3.1, 3.95, -1.0, 0, true},
      {"another installation's holder", PutBackPlace::Holder, 3.8, 4.0, -1.1, 0, false},
      {"the holder's point as a pocket", PutBackPlace::TrayPocket, 3.0, 4.0, -1.1, 0, false},
      {"the trash's point as a holder", PutBackPlace::Holder, 10.0, -6.0, 0, 0, false},
      {"millimetres read as inches", PutBackPlace::Trash, 254.0, -152.4, 0, 0, false},
      {"outside the travel", PutBackPlace::Holder, 3.0, 4.0, -2.0, 0, false},
      {"not a number", PutBackPlace::Trash, nan, -6.0, 0, 0, false},
      {"infinite", PutBackPlace::TrayPocket, 6.0, inf, -1.0, 0, false},
      {"a turn not a number", PutBackPlace::Trash, 10.0, -6.0, 0, nan, false},
      {"a turn of a million degrees", PutBackPlace::Trash, 10.0, -6.0, 0, 1e6, false},
      {"one revolution back", PutBackPlace::Trash, 10.0, -6.0, 0, -360, true},
      {"no place named", PutBackPlace::Unknown, 10.0, -6.0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tpp pp;
    setPutBack(pp, c.place, "R1", c.x, c.y, c.z, c.t);
    EXPECT_EQ(putBackFits(pp, here), c.fits);
  }
  // With no trash set up, nothing fits as the trash.
  here.trash.reset();
  Tpp pp;
  // The point that fitted above is still inside the travel; it is refused now because there is no
  // trash to match.
  setPutBack(pp, PutBackPlace::Trash, "R1", 10.0, -6.0, 0, 0);
  EXPECT_FALSE(putBackFits(pp, here));
}

}  // namespace
}  // namespace machine
