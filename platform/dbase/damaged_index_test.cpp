// A production index that is missing or damaged never locks its table out: the table opens in
// record order and says so; writing the tags again mends it. Tables written by the Python dBase
// library and by hand, each given a damaged index file by hand.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dbase/engine_services.h"
#include "platform/dbase/replacement_files.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::readBytes;
using testing::TestFolder;
using testing::writeBytes;

// The shell's exit status is 0 only when the import succeeds, so a missing interpreter and a
// missing package both count as not installed.
bool pythonWriterInstalled() {
  return std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") == 0;
}

// NAME C(10), QTY N(6,0) ... with rows "R1" and a second one, as the dbf package writes it.
void writeWithPython(const std::filesystem::path& file) {
  const std::string cmd = "/usr/bin/python3 " + std::string(DBASE_TESTDATA) +
                          "/dbf_interop.py write '" + file.string() + "'";
  // A failed ASSERT_EQ returns from this helper only, and the calling test carries on. The macro
  // also requires the helper to return void.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

void writeByHand(const std::filesystem::path& file) {
  createTable(file, {{"NAME", 'C', 10, 0, 0}, {"QTY", 'N', 6, 0, 0}});
  auto c = Cursor::openFile(file);
  // The second literal is split because a hex escape takes in all hex digits after it: \x01ab
  // would be one escape instead of the byte 1 and the letters a and b.
  for (const char* name : {"R1",
                           "\xff\x01"
                           "ab"}) {
    c->append();
    c->setString("NAME", name);
    c->post();
  }
}

// A good index file of the table's NAME tag, as bytes.
std::vector<uint8_t> goodIndex(const TestFolder& dir, const std::filesystem::path& table) {
  // The index is built on a copy, so the header of the table under test stays as its writer left
  // it until setFlag changes it.
  const auto copy = dir / "COPY.DBF";
  std::filesystem::copy_file(table, copy, std::filesystem::copy_options::overwrite_existing);
  {
    // The inner scope closes the cursor before COPY.MDX is read back.
    auto c = Cursor::openFile(copy, {"", "", OpenMode::Exclusive});
    c->addIndex({"NAME", "NAME", "", false, false});
  }
  return readBytes(dir / "COPY.MDX");
}

// One way to spoil an index. A case either edits the bytes in memory, which the test then writes
// back, or acts on the file itself through its path.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>& mdx, const std::filesystem::path& file);
  const char* reason;  // part of the message
};

// Sets the production index flag (kMdxFlagOffset) by hand. The index was made for the copy, so
// nothing else tells this table that it has one.
void setFlag(const std::filesystem::path& table) {
  std::vector<uint8_t> bytes = readBytes(table);
  bytes[28] = 1;
  writeBytes(table, bytes);
}

// The lambdas capture nothing, so they convert to the plain function pointers of Damage. The
// overwritten case keeps the file's length, so a check of the size alone would not notice it.
const Damage kDamages[] = {
    {"missing",
     [](std::vector<uint8_t>&, const std::filesystem::path& f) { std::filesystem::remove(f); },
     "missing"},
    {"empty", [](std::vector<uint8_t>& b, const std::filesystem::path&) { b.clear(); }, ""},
    {"cut short", [](std::vector<uint8_t>& b, const std::filesystem::path&) { b.resize(700); }, ""},
    {"overwritten",
     [](std::vector<uint8_t>& b, const std::filesystem::path&) {
       std::memset(b.data(), 0xA5, b.size());
     },
     ""},
};

class DamagedIndex : public ::testing::TestWithParam<bool> {};

// Runs once per writer, and inside that once per kind of damage, in a new folder because a pass
// ends with a mended index. The order matters: a good index is put in place and flagged, then
// damaged, then read, opened in shared mode, rebuilt in exclusive mode and searched.
TEST_P(DamagedIndex, TableOpensInRecordOrderSaysSoAndIsMendedByWritingTheTags) {
  const bool python = GetParam();
  if (python && !pythonWriterInstalled()) GTEST_SKIP() << "python3-dbf not installed";
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    TestFolder dir;
    const auto file = dir / "PARTS.DBF";
    if (python)
      writeWithPython(file);
    else
      writeByHand(file);
    std::vector<uint8_t> mdx = goodIndex(dir, file);
    const auto mdxFile = dir / "PARTS.MDX";
    writeBytes(mdxFile, mdx);
    setFlag(file);
    d.apply(mdx, mdxFile);
    // The missing case has deleted the file, and writing the bytes again would bring it back.
    if (std::filesystem::exists(mdxFile)) writeBytes(mdxFile, mdx);

    std::vector<std::string> notices;
    setNoticeHandler([&](const std::string& m) { notices.push_back(m); });
    const ProductionIndex found = readProductionIndex(file);
    EXPECT_TRUE(found.tags.empty());
    EXPECT_NE(found.problem, "");
    EXPECT_NE(found.problem.find(d.reason), std::string::npos) << found.problem;
    {
      // Index NAME is asked for although it cannot be had; the open must still succeed and fall
      // back to record order.
      auto c = Cursor::openFile(file, {"NAME", "", OpenMode::Shared});
      EXPECT_NE(c->indexProblem().find("PARTS.DBF is open without its production index"),
                std::string::npos)
          << c->indexProblem();
      EXPECT_TRUE(c->indexes().empty());
      EXPECT_EQ(c->getString("NAME"), "R1");  // record order
      EXPECT_EQ(c->recordCount(), 2u);
    }
    // The handler was in place for both readProductionIndex and openFile, so this also checks that
    // the two together give a single notice.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("PARTS.DBF"), std::string::npos);
    // The handler refers to the local vector notices, so it is removed before that vector goes out
    // of scope.
    setNoticeHandler(nullptr);

    {
      auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
      c->addIndex({"NAME", "NAME", "", false, false});
    }
    EXPECT_EQ(readProductionIndex(file).problem, "");
    auto c = Cursor::openFile(file, {"NAME", "", OpenMode::Shared});
    EXPECT_EQ(c->indexProblem(), "");
    EXPECT_TRUE(c->findKey(std::string("R1")));
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, DamagedIndex, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "python" : "byHand"; });

TEST(ReplacementFiles, LeftoversOfGoneProgramsGoAndThoseOfLiveOnesStay) {
  TestFolder dir;
  const auto table = dir / "PLACE.DBF";
  writeBytes(table, {1, 2, 3});
  // A process id that cannot be running (above the kernel's limit) and this process's own.
  const auto gone = std::filesystem::path(table.string() + ".new~99999999");
  const auto live = replacementPath(table);
  // The ending 12a is not a plain number, so this file must be left alone although its name
  // contains the same .new~ mark.
  const auto other = dir / "NOTES.new~12a";
  for (const auto& p : {gone, live, other}) writeBytes(p, {0});
  EXPECT_EQ(removeLeftovers(dir.path()), 1);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(table));
}

TEST(ReplacementFiles, PackAndRestructureKeepTheTablesPermissions) {
  TestFolder dir;
  const auto file = dir / "PLACE.DBF";
  createTable(file, {{"REF", 'C', 4, 0, 0}}, {{"REF", "REF", "", false, false}});
  ::chmod(file.c_str(), 0664);
  ::chmod((dir / "PLACE.MDX").c_str(), 0660);
  // The mask belongs to the whole process, so it is put back after the cursor closes. The table
  // and its index have different modes, which shows that each keeps its own.
  const mode_t mask = ::umask(077);  // a new file would come out 0600
  {
    auto c = Cursor::openFile(file, {"", "", OpenMode::Exclusive});
    c->append();
    c->setString("REF", "R1");
    c->post();
    c->pack();
    c->addField({"X", 'N', 6, 2, 0});
  }
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask 07777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  ASSERT_EQ(::stat((dir / "PLACE.MDX").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

}  // namespace
}  // namespace platform::dbase
