// The start-up puts right what killed programs left and what damaged indexes took away.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/job_archive.h"
#include "machine/data/leftovers_and_indexes.h"
#include "machine/program/startup.h"
#include "platform/dbase/engine_services.h"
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

}  // namespace
}  // namespace machine
