// The start-up puts right what killed programs left and what damaged indexes took away.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/job_archive.h"
#include "machine/data/leftovers_and_indexes.h"
#include "machine/program/other_program_index_test.h"
#include "machine/program/startup.h"
#include "platform/dbase/dbf_file.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/mdx_file.h"
#include "platform/dbase/replacement_files.h"
#include "platform/hw/scripted_operator.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

void writeNoise(const fs::path& file, size_t bytes) {
  std::mt19937 random(7);
  std::string data(bytes, '\0');
  for (char& c : data) c = char(random());
  std::ofstream(file, std::ios::binary) << data;
}

// Names in `folder` that hold "~" + pid of a process' temporary file or folder.
std::vector<std::string> namesOf(const fs::path& folder, pid_t pid) {
  std::vector<std::string> out;
  const std::string mark = "~" + std::to_string(pid);
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(mark) != std::string::npos) out.push_back(name);
  }
  return out;
}

// Runs `work` over and over in a child process and kills it while a temporary file or folder of
// it lies in `folder`; returns the child's pid. Gives up (pid 0) after some seconds.
pid_t killDuring(const std::function<void()>& work, const fs::path& folder) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        for (;;) work();
      } catch (...) {
      }
      ::_exit(3);
    }
    bool caught = false;
    for (int i = 0; i < 5000 && !caught; ++i) {
      caught = !namesOf(folder, child).empty();
      if (caught)
        ::kill(child, SIGKILL);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!caught) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (caught && !namesOf(folder, child).empty()) return child;
  }
  return 0;
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(StartUpRepairs, LeftoversOfAKilledSavePackAndOpenGoAndModesAreKept) {
  testing::FreshInstallation inst;
  const Installation& installation = inst.installation();
  const fs::path jobs = installation.jobsFolder();
  fs::create_directories(jobs);
  // Big enough that each operation takes a while.
  writeNoise(inst.work() / "BIG.DAT", 8u << 20);
  const std::vector<std::string> names = {"PLACE.DBF", "BIG.DAT"};
  const fs::path job = jobs / "LINE1.zip";
  saveJobArchive(job, inst.work(), names, nullptr);
  ::chmod(job.c_str(), 0664);
  const fs::path table = inst.work() / "BULK.DBF";
  platform::dbase::createTable(table, {{"TEXT", 'C', 250, 0, 0}});
  {
    const std::string made = testing::readFileBytes(table);
    std::vector<uint8_t> bytes(made.begin(), made.end() - 1);  // without the end mark
    const uint32_t rows = 40000;
    bytes[4] = uint8_t(rows), bytes[5] = uint8_t(rows >> 8), bytes[6] = uint8_t(rows >> 16);
    for (uint32_t r = 0; r < rows; ++r) {
      bytes.push_back(' ');
      bytes.insert(bytes.end(), 250, 'x');
    }
    std::ofstream(table, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ::chmod(table.c_str(), 0664);
  const mode_t mask = ::umask(077);

  const pid_t saver =
      killDuring([&] { saveJobArchive(jobs / "LINE2.zip", inst.work(), names, nullptr); }, jobs);
  const pid_t packer = killDuring(
      [&] {
        auto c = platform::dbase::Cursor::openFile(table,
                                                   {"", "", platform::dbase::OpenMode::Exclusive});
        for (;;) c->pack();
      },
      inst.work());
  const fs::path beside = inst.work().parent_path();
  const pid_t opener = killDuring([&] { extractJob(job, inst.work()); }, beside);
  ASSERT_NE(saver, 0);
  ASSERT_NE(packer, 0);
  ASSERT_NE(opener, 0);
  // What this process has in hand stays.
  const fs::path mine = platform::dbase::replacementPath(inst.work() / "PLACE.DBF");
  std::ofstream(mine) << "in hand";

  platform::hw::ScriptedOperator op;
  startUpRepairs(installation, op);
  endStartUpRepairs();
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(namesOf(jobs, saver).empty());
  EXPECT_TRUE(namesOf(inst.work(), packer).empty());
  EXPECT_TRUE(namesOf(beside, opener).empty());
  EXPECT_TRUE(fs::exists(mine));
  fs::remove(mine);

  // The killed operations left the files as they were; finished ones keep their modes too.
  EXPECT_EQ(modeOf(job), 0664u);
  EXPECT_EQ(modeOf(table), 0664u);
  saveJobArchive(job, inst.work(), names, nullptr);
  {
    auto c =
        platform::dbase::Cursor::openFile(table, {"", "", platform::dbase::OpenMode::Exclusive});
    c->pack();
  }
  ::umask(mask);
  EXPECT_EQ(modeOf(job), 0664u);
  EXPECT_EQ(modeOf(table), 0664u);
  EXPECT_EQ(platform::dbase::Cursor::openFile(table)->recordCount(), 40000u);
}

struct IndexDamage {
  const char* name;
  void (*apply)(const fs::path& mdx);
};

const IndexDamage kIndexDamages[] = {
    {"missing", [](const fs::path& mdx) { fs::remove(mdx); }},
    {"cut short", [](const fs::path& mdx) { fs::resize_file(mdx, 600); }},
    {"overwritten",
     [](const fs::path& mdx) {
       std::ofstream(mdx, std::ios::binary | std::ios::trunc) << std::string(4096, '\xA5');
     }},
};

TEST(StartUpRepairs, DamagedProductionIndexesAreBuiltAgainFromTheSchema) {
  for (const IndexDamage& d : kIndexDamages) {
    SCOPED_TRACE(d.name);
    testing::FreshInstallation inst;
    d.apply(inst.system() / "SYSSET.MDX");
    d.apply(inst.work() / "PLACE.MDX");
    platform::hw::ScriptedOperator op;
    op.expectPrefix("The index of SYSSET.DBF could not be used (");
    op.expectPrefix("The index of PLACE.DBF could not be used (");
    startUpRepairs(inst.installation(), op);
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());

    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    EXPECT_EQ(settings->indexProblem(), "");
    EXPECT_TRUE(settings->findKey(std::string("HEADHGT")));
    auto place = platform::dbase::openDbaseTable("work", "PLACE.DBF", "PLACEKEY", "");
    EXPECT_EQ(place->indexes().size(), 3u);
    settings.reset();
    place.reset();

    // From now on a table opened without its index is told to the operator.
    d.apply(inst.work() / "PLACE.MDX");
    op.expectPrefix("Table PLACE.DBF is open without its production index: ");
    platform::dbase::openDbaseTable("work", "PLACE.DBF", "REF", "");
    endStartUpRepairs();
    EXPECT_TRUE(op.satisfied());
    EXPECT_EQ(restoreProductionIndex("work", "PLACE.DBF").rfind("The index of PLACE.DBF", 0), 0u);
    EXPECT_EQ(restoreProductionIndex("work", "PLACE.DBF"), "");
  }
}

// The index file's time a little before the table's, as when the table was written last.
void writtenAfterItsIndex(const fs::path& table) {
  const fs::path mdx = platform::dbase::findSibling(table, "MDX");
  fs::last_write_time(mdx, fs::last_write_time(table) - std::chrono::seconds(2));
}

// An index file whose tags are whole but that describes the rows the table had before (a kill
// between a pack's table and its index file, or after posts that never reached the index file)
// is written again from the table at the start, without a word to the operator, so another
// program's reader walks to the table's rows.
TEST(StartUpRepairs, AnIndexFileThatNoLongerDescribesItsTableIsWrittenAgain) {
  struct Case {
    const char* what;
    void (*apply)(const fs::path& table);
  };
  const Case cases[] = {
      {"the index of the rows before a pack",
       [](const fs::path& table) {
         const fs::path mdx = fs::path(table).replace_extension(".MDX");
         const std::string before = testing::readFileBytes(mdx);
         {
           auto parts = platform::dbase::Cursor::openFile(table);
           parts->gotoRecord(1);
           parts->deleteRecord();
         }
         platform::dbase::OpenOptions o;
         o.mode = platform::dbase::OpenMode::Exclusive;
         platform::dbase::Cursor::openFile(table, o)->pack();
         std::ofstream(mdx, std::ios::binary | std::ios::trunc) << before;
       }},
      {"rows appended after the index was written",
       [](const fs::path& table) {
         std::string bytes = testing::readFileBytes(table);
         const size_t header = size_t(uint8_t(bytes[8])) | size_t(uint8_t(bytes[9])) << 8;
         const size_t length = size_t(uint8_t(bytes[10])) | size_t(uint8_t(bytes[11])) << 8;
         const uint32_t rows = uint32_t(uint8_t(bytes[4])) | uint32_t(uint8_t(bytes[5])) << 8;
         std::string row = bytes.substr(header, length);
         row.replace(1, 4, "ZZ99");  // the part number, the first column
         bytes.resize(header + size_t(rows) * length);
         bytes += row + row + '\x1a';
         bytes[4] = char(rows + 2);
         std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FreshInstallation inst;
    const fs::path table = platform::dbase::findTableFile(inst.system(), "SKULIB.DBF");
    c.apply(table);
    // Either way the index file is older than the table's last write, as the kill left them.
    writtenAfterItsIndex(table);
    EXPECT_FALSE(platform::dbase::Cursor::openFile(table)->productionIndexCurrent());
    platform::hw::ScriptedOperator op;
    startUpRepairs(inst.installation(), op);
    endStartUpRepairs();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
    EXPECT_TRUE(platform::dbase::Cursor::openFile(table)->productionIndexCurrent());
    const std::string walk = "perl '" WALK_PRODUCTION_INDEX "' '" + table.string() + "' >/dev/null";
    EXPECT_EQ(std::system(walk.c_str()), 0);
  }
}

// A production index written by another dBase program keeps every tag over the next starts:
// those the engine can evaluate are kept up to date (another reader walks each to the table's
// rows, with its descending, unique and FOR marks), the one it cannot is kept as that program
// wrote it and named to the operator; a clean table's index file is not touched at all.
TEST(StartUpRepairs, AnotherProgramsIndexKeepsEveryTagAndTheBoxNamesTheOnesNotKeptCurrent) {
  testing::FreshInstallation inst;
  const fs::path table = platform::dbase::findTableFile(inst.system(), "SKULIB.DBF");
  {
    auto parts = platform::dbase::openDbaseTable("system", "SKULIB.DBF", "", "");
    for (const char* sku : {"R4K7", "C10U", "R4K7B"}) {
      parts->append();
      parts->setString("SKU_NBR", sku);
      parts->setString("PKG_TYPE", "0805");
      parts->setString("PKG_VALUE", sku[0] == 'R' ? "4K7" : "10uF");
      parts->setInt("ID1", 40 + long(std::strlen(sku)));
      parts->setBool("PLACE", sku[0] == 'R');
      parts->post();
    }
  }
  testing::writeOtherProgramsIndex(table);
  const fs::path mdx = platform::dbase::findSibling(table, "MDX");
  const std::string before = testing::readFileBytes(mdx);
  const char* kNamed = testing::kOtherProgramsTagNamed;
  const std::vector<std::string> kept = {"PARTNBR", "PKG_TYPE", "IDDESC", "VALUE",
                                         "PLACING", "UPKG",     "IDPKG"};
  auto checkWalk = [&](bool soundCurrent) {
    const auto walked = testing::walkTags(table);
    ASSERT_EQ(walked.size(), 8u) << ::testing::PrintToString(walked);
    for (const std::string& tag : kept) {
      ASSERT_TRUE(walked.count(tag)) << tag;
      EXPECT_EQ(walked.at(tag).find("BAD"), std::string::npos) << walked.at(tag);
    }
    EXPECT_NE(walked.at("IDDESC").find("[ID1] descending"), std::string::npos);
    EXPECT_NE(walked.at("VALUE").find("[PKG_VALUE] unique"), std::string::npos);
    EXPECT_NE(walked.at("PLACING").find("[SKU_NBR] for PLACE"), std::string::npos);
    EXPECT_NE(walked.at("IDPKG").find("[STR(ID1,5)+LEFT(PKG_TYPE,4)]"), std::string::npos);
    ASSERT_TRUE(walked.count("SNDX"));
    EXPECT_NE(walked.at("SNDX").find("[SOUNDEX(PKG_VALUE)+SKU_NBR]"), std::string::npos);
    EXPECT_EQ(walked.at("SNDX").find("BAD") == std::string::npos, soundCurrent)
        << walked.at("SNDX");
  };

  // A start after the other program closed the table cleanly leaves its index file alone.
  {
    platform::hw::ScriptedOperator op;
    op.expectPrefix(kNamed);
    startUpRepairs(inst.installation(), op);
    endStartUpRepairs();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  }
  EXPECT_EQ(testing::readFileBytes(mdx), before);
  checkWalk(true);
  {
    auto parts = platform::dbase::openDbaseTable("system", "SKULIB.DBF", "IDPKG", "");
    EXPECT_EQ(parts->indexes().size(), kept.size());
    EXPECT_TRUE(parts->findKey(std::string("   440805")));
    EXPECT_EQ(parts->getString("SKU_NBR"), "R4K7");
    EXPECT_EQ(parts->indexProblem(), "");
  }

  // This program adds a part and is killed before it closes the table; the next start brings
  // the tags it keeps up to date and carries the other one along as it was.
  const pid_t child = ::fork();
  if (child == 0) {
    auto parts = platform::dbase::openDbaseTable("system", "SKULIB.DBF", "", "");
    parts->append();
    parts->setString("SKU_NBR", "D1N4007");
    parts->setString("PKG_TYPE", "SOD123");
    parts->setString("PKG_VALUE", "1N4007");
    parts->setBool("PLACE", true);
    parts->post();
    ::_exit(0);  // no close: as killed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing::readFileBytes(table)[platform::dbase::kUnfinishedWriteOffset], 1);
  {
    platform::hw::ScriptedOperator op;
    op.expectPrefix(kNamed);
    startUpRepairs(inst.installation(), op);
    endStartUpRepairs();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  }
  EXPECT_EQ(testing::readFileBytes(table)[platform::dbase::kUnfinishedWriteOffset], 0);
  checkWalk(false);  // the new part is not in the tag this program cannot keep
  const auto tags = platform::dbase::readMdxTags(mdx);
  ASSERT_EQ(tags.size(), 8u);
  const auto sound =
      std::find_if(tags.begin(), tags.end(), [](const auto& t) { return t.name == "SNDX"; });
  ASSERT_NE(sound, tags.end());
  EXPECT_EQ(sound->expression, "SOUNDEX(PKG_VALUE)+SKU_NBR");
  EXPECT_EQ(sound->keyLength, 19u);
}

}  // namespace
}  // namespace machine
