#include "machine/data/put_back_record.h"

#include <gtest/gtest.h>

#include <fstream>

namespace machine {
namespace {

class PutBackRecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("put_back_record_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    file = putBackRecordFile(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir, file;
};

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
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.text);
    Tpp written;
    written.putBackPlace = c.place;
    written.putBackWhat = c.part;
    written.putBackX = 1.0 / 3;
    written.putBackY = -7.123456789012345;
    written.putBackZ = -0.61;
    written.pickT = 270.5;
    writePutBackRecord(file, written);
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
  for (const size_t cut : {text.size() - 4, text.size() / 2, size_t(5)}) {
    SCOPED_TRACE(cut);
    std::ofstream(file, std::ios::trunc) << text.substr(0, cut);
    EXPECT_FALSE(readPutBackRecord(file, pp));
    EXPECT_EQ(pp.putBackPlace, PutBackPlace::TrayPocket);
    EXPECT_EQ(pp.putBackX, 4);
  }
}

}  // namespace
}  // namespace machine
