/*
 * Runs job saving and opening against real files in a fresh temporary folder per test. Most tests
 * save an archive, change the work folder, extract and compare the folder's whole content with a
 * snapshot. Archives that saveJobArchive would not produce are built directly with libzip, to show
 * that a refused archive changes nothing on disk.
 */
#include "machine/data/job_archive.h"
#include "platform/dbase/table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace machine {
namespace {
namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the data can be read back by the
// next call.
void writeFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

// File name to content, one level deep. Comparing two of these maps finds added, lost and changed
// files at once, whatever order the directory is listed in.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    out[e.path().filename()] = readFile(e.path());
  return out;
}

class JobArchiveTest : public ::testing::Test {
 protected:
  fs::path root;
  fs::path work;
  fs::path jobs;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs this string's own modifiable
    // buffer.
    std::string pattern = (fs::temp_directory_path() / "job_archive_test.XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    work = root / "work";
    // Beside the work folder, not in it: snapshots of the work folder then hold no archives, and
    // the root holds exactly two entries, which the refusal test counts.
    jobs = root / "work0";
    fs::create_directories(work);
    fs::create_directories(jobs);
  }
  void TearDown() override { fs::remove_all(root); }

  // One zip entry as it is to be stored; the file type bits in the mode decide between regular
  // file, directory and symlink.
  struct Raw {
    std::string name;
    std::string data;
    unsigned mode = S_IFREG | 0644;
  };
  // The source buffers are not copied (last argument 0) and libzip reads them only in zip_close,
  // so the entries must outlive that call.
  fs::path rawZip(const std::vector<Raw>& entries) {
    fs::path file = jobs / "foreign.zip";
    int code = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (const auto& e : entries) {
      zip_int64_t idx =
          (e.mode & S_IFMT) == S_IFDIR
              ? zip_dir_add(z, e.name.c_str(), 0)
              : zip_file_add(z, e.name.c_str(),
                             zip_source_buffer(z, e.data.data(), e.data.size(), 0), 0);
      // Unix modes sit in the upper 16 bits of the external attributes. A symlink with 0777 has
      // mode 0xA1FF and is stored as 0xA1FF0000.
      zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                       zip_uint32_t(e.mode) << 16);
    }
    zip_close(z);
    return file;
  }
};

TEST(WorkfileList, LinesAreCutAndCounted) {
  EXPECT_EQ(parseWorkfileList("PLACE.DBF\r\nPLACE.MDX\r\n\r\nG1"),
            (std::vector<std::string>{"PLACE.DBF", "PLACE.MDX", "G1"}));
  // 26 letters are cut after the 20th, T.
  EXPECT_EQ(parseWorkfileList("ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"),
            (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST"}));
  std::string many;
  // Five lines more than the limit; F41 to F45 must be dropped.
  for (int i = 1; i <= 45; ++i) many.append("F").append(std::to_string(i)).append("\n");
  auto names = parseWorkfileList(many);
  ASSERT_EQ(names.size(), 40u);
  EXPECT_EQ(names.back(), "F40");
}

TEST_F(JobArchiveTest, SaveAndOpenRoundTrip) {
  writeFile(work / "PLACE.DBF", "place rows");
  writeFile(work / "job.dbf", "job rows");
  writeFile(work / "G1", "reference");
  writeFile(work / "notes.txt", "not a work file");
  const std::vector<std::string> names = {"PLACE.DBF", "job.dbf", "G1", "G2", "A1", "Comp"};
  std::vector<std::string> messages;
  fs::path zip = jobs / "demo.zip";
  saveJobArchive(zip, work, names, [&](const std::string& m) { messages.push_back(m); });

  // G2, A1 and Comp are all absent, but only G2 is worth a message.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"File " + (work / "G2").string() + " is missing!!!"}));
  std::vector<std::string> held;
  for (const auto& e : platform::archive::listEntries(zip)) held.push_back(e.name);
  EXPECT_EQ(held, (std::vector<std::string>{"PLACE.DBF", "job.dbf", "G1"}));
  // A second opinion from the unzip tool, which has to be installed where the test runs; -t checks
  // the stored data without extracting it.
  EXPECT_EQ(std::system(("unzip -tqq '" + zip.string() + "' >/dev/null").c_str()), 0);

  const auto saved = snapshot(work);
  // Without this edit the comparison below would hold even if nothing were extracted. notes.txt is
  // not in the archive, so the equal snapshots also show that opening leaves other files alone.
  writeFile(work / "PLACE.DBF", "edited since");
  EXPECT_EQ(extractJob(zip, work), zip.string());
  EXPECT_EQ(snapshot(work), saved);
}

// A cursor the program keeps on a work table reads the opened job's rows afterwards, and its
// posts reach the opened file.
TEST_F(JobArchiveTest, OpeningAJobGivesTheProgramsCursorsTheOpenedTables) {
  platform::dbase::createTable(work / "FEEDER2.DBF", {{"SKU_NBR", 'C', 10, 0, 0}});
  platform::dbase::Cursor held(work / "FEEDER2.DBF");
  held.open();
  held.append();
  held.setString("SKU_NBR", "SAVED");
  held.post();
  const fs::path zip = jobs / "saved.zip";
  saveJobArchive(zip, work, {"FEEDER2.DBF"}, [](const std::string& m) { ADD_FAILURE() << m; });
  // Edited after the save: the archive holds SAVED and the file on disk EDITED, so reading SAVED
  // later proves that the cursor moved to the extracted file.
  held.edit();
  held.setString("SKU_NBR", "EDITED");
  held.post();

  EXPECT_EQ(extractJob(zip, work), zip.string());
  ASSERT_TRUE(held.isOpen());
  held.first();
  EXPECT_EQ(held.getString("SKU_NBR"), "SAVED");
  held.edit();
  held.setString("SKU_NBR", "POSTED");
  held.post();
  held.close();
  // Opened anew by path, this cursor finds POSTED only if the post went to the file now standing
  // under that name and not to the replaced one.
  auto fresh = platform::dbase::Cursor::openFile(work / "FEEDER2.DBF");
  EXPECT_EQ(fresh->getString("SKU_NBR"), "POSTED");
}

TEST_F(JobArchiveTest, SaveReplacesThePreviousArchiveOnlyWhenComplete) {
  writeFile(work / "PLACE.DBF", "v1");
  fs::path zip = jobs / "demo.zip";
  saveJobArchive(zip, work, {"PLACE.DBF"}, nullptr);
  const std::string first = readFile(zip);

  // The valid name comes first, so an archive written before all names were checked would show up
  // in the comparison.
  EXPECT_THROW(saveJobArchive(zip, work, {"PLACE.DBF", "../secret"}, nullptr), JobArchiveError);
  EXPECT_EQ(readFile(zip), first);

  writeFile(work / "PLACE.DBF", "v2");
  saveJobArchive(zip, work, {"PLACE.DBF"}, nullptr);
  writeFile(work / "PLACE.DBF", "changed");
  extractJob(zip, work);
  EXPECT_EQ(readFile(work / "PLACE.DBF"), "v2");
  EXPECT_EQ(snapshot(jobs).size(), 1u);  // no temporary files left beside the archive
}

// All three names are exempt from the missing message, so the save goes through with no files at
// all and the opening returns "" instead of a path.
TEST_F(JobArchiveTest, ArchiveWithoutEntriesGivesNoName) {
  fs::path zip = jobs / "empty.zip";
  saveJobArchive(zip, work, {"A1", "A2", "Comp"}, nullptr);
  EXPECT_EQ(extractJob(zip, work), "");
}

// Each archive starts with a good PLACE.DBF whose content differs from the current one. Extracting
// entry by entry until the bad one turned up would therefore change the snapshot.
TEST_F(JobArchiveTest, HostileArchivesAreRefusedAndTheWorkFolderKept) {
  writeFile(work / "PLACE.DBF", "current job");
  const auto before = snapshot(work);
  platform::archive::ExtractLimits small;
  // 1 << 20 is 1048576 bytes; the huge entry is one byte longer.
  small.maxEntrySize = 1 << 20;
  struct Case {
    const char* what;
    std::vector<Raw> entries;
  };
  const std::vector<Case> cases = {
      {"absolute path", {{"PLACE.DBF", "x"}, {"/tmp/harnwick-evil", "x"}}},
      {"parent folder", {{"PLACE.DBF", "x"}, {"../evil", "x"}}},
      {"symlink", {{"PLACE.DBF", "x"}, {"G1", "/etc/passwd", S_IFLNK | 0777}}},
      {"directory", {{"PLACE.DBF", "x"}, {"sub/", "", S_IFDIR | 0755}}},
      {"huge entry", {{"PLACE.DBF", "x"}, {"G1", std::string((1 << 20) + 1, '\0')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path zip = rawZip(c.entries);
    try {
      extractJob(zip, work, small);
      ADD_FAILURE() << "opened";
    } catch (const JobArchiveError& e) {
      EXPECT_NE(std::string(e.what()).find("not opened"), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot(work), before);
    EXPECT_FALSE(fs::exists("/tmp/harnwick-evil"));
    // Only the work and jobs folders may remain: neither a staging folder nor the "evil" file that
    // "../evil" would put here.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
  }
}

TEST_F(JobArchiveTest, UnreadableArchiveIsAnError) {
  writeFile(jobs / "broken.zip", "not a zip");
  // Bytes that are no zip and a file that does not exist must both arrive as the same exception
  // type.
  EXPECT_THROW(extractJob(jobs / "broken.zip", work), JobArchiveError);
  EXPECT_THROW(extractJob(jobs / "absent.zip", work), JobArchiveError);
}

}  // namespace
}  // namespace machine
