// A package rename whole or absent whatever moment the program is killed at: a second process
// renames a package with 100,000 parts and is killed at random moments; after each kill the
// tables name the old package throughout, or the new one, or a note is left for the next start
// to decide, and after the next start (after a pack of the library, every second time) every
// table names the one or the other.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/package_rename.h"
#include "machine/program/child_kill_test.h"
#include "machine/program/main_tables.h"
#include "machine/program/startup.h"
#include "platform/dataset/field.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/other_program_test.h"
#include "platform/dbase/table.h"
#include "platform/hw/scripted_operator.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOld = "SOIC8";
constexpr const char* kNew = "SO8N";
constexpr uint32_t kParts = 100000;

struct Holder {
  const char* table;
  const char* column;
};
const Holder kHolders[] = {{"CMPLIB.DBF", "PKG_TYPE"},
                           {"RLEADS.DBF", "PKG_TYPE"},
                           {"glue.dbf", "PKG_TYPE"},
                           {"VISION.DBF", "OBJ_REF"},
                           {"SKULIB.DBF", "PKG_TYPE"}};

// How many rows of each table name the old and the new package, read as the files lie.
struct Names {
  std::vector<std::pair<uint32_t, uint32_t>> counts;  // (old, new) per holder
  bool allOld() const {
    for (const auto& [o, n] : counts)
      if (n != 0 || o == 0) return false;
    return true;
  }
  bool allNew() const {
    for (const auto& [o, n] : counts)
      if (o != 0 || n == 0) return false;
    return true;
  }
  std::string text() const {
    std::string s;
    for (size_t i = 0; i < counts.size(); ++i)
      s += std::string(kHolders[i].table) + " " + std::to_string(counts[i].first) + "/" +
           std::to_string(counts[i].second) + " ";
    return s;
  }
};

Names namesNow() {
  std::string folder;
  platform::dbase::getAliasPath("system", folder);
  Names names;
  for (const Holder& h : kHolders) {
    const std::string bytes =
        testing::readFileBytes(platform::dbase::findTableFile(folder, h.table));
    const auto word = [&](size_t i) {
      return size_t(uint8_t(bytes[i])) | size_t(uint8_t(bytes[i + 1])) << 8;
    };
    const size_t rows = word(4) | word(6) << 16, header = word(8), length = word(10);
    // The column among the field descriptors, each 32 bytes, after the deletion flag.
    size_t at = 1, width = 0;
    for (size_t d = 32; d + 32 <= header && bytes[d] != '\x0d'; d += 32) {
      const std::string name(bytes.c_str() + d);
      if (name == h.column) {
        width = uint8_t(bytes[d + 16]);
        break;
      }
      at += uint8_t(bytes[d + 16]);
    }
    if (width == 0) throw std::runtime_error(std::string("no column ") + h.column);
    uint32_t o = 0, n = 0;
    for (size_t r = 0; r < rows && header + (r + 1) * length <= bytes.size(); ++r) {
      const char* row = bytes.data() + header + r * length;
      if (row[0] == '*') continue;
      std::string_view name(row + at, width);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      o += name == kOld;
      n += name == kNew;
    }
    names.counts.emplace_back(o, n);
  }
  return names;
}

bool noteLeft(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(".CMPLIB.DBF.rename~", 0) == 0) return true;
  return false;
}

// A glue dot and a vision row of the package beside its lead rows.
void addGlueAndVisionRows() {
  auto glue = platform::dbase::openDbaseTable("system", "glue.dbf", "", "");
  glue->append();
  glue->setString("PKG_TYPE", kOld);
  glue->setDouble("ID", 1);
  glue->setString("KEY", std::string(kOld) + char(255) + "1");
  glue->post();
  auto vision = platform::dbase::openDbaseTable("system", "VISION.DBF", "OBJ_REF", "");
  if (!vision->findKey(std::string(kOld))) {
    vision->append();
    vision->setString("OBJ_REF", kOld);
    vision->setString("OBJ_TYPE", kOld);
    vision->post();
  }
}

class PackageRenameKill : public ::testing::Test {
 protected:
  PackageRenameKill() {
    addGlueAndVisionRows();
    addParts();
    for (const auto& e : fs::directory_iterator(inst.system()))
      fs::copy(e.path(), pristine / e.path().filename(), fs::copy_options::recursive);
  }
  ~PackageRenameKill() override {
    std::error_code ec;
    fs::remove_all(pristine, ec);
  }

  // The parts are written straight into the file, copies of the library's first part with
  // numbers of their own, as a large library is built quickly.
  void addParts() {
    const fs::path file = platform::dbase::findTableFile(inst.system(), "SKULIB.DBF");
    auto first = platform::dbase::Cursor::openFile(file);
    first->first();
    const size_t sku = first->field("SKU_NBR"), pkg = first->field("PKG_TYPE");
    const std::vector<platform::dbase::FieldDef> fields = first->fields();
    const size_t length = first->recordLength();
    std::vector<uint8_t> row(first->recordBuffer(), first->recordBuffer() + length);
    first.reset();
    std::string bytes = testing::readFileBytes(file);
    const uint32_t had = uint32_t(uint8_t(bytes[4])) | uint32_t(uint8_t(bytes[5])) << 8 |
                         uint32_t(uint8_t(bytes[6])) << 16 | uint32_t(uint8_t(bytes[7])) << 24;
    const size_t header = size_t(uint8_t(bytes[8])) | size_t(uint8_t(bytes[9])) << 8;
    bytes.resize(header + size_t(had) * length);  // the end mark goes
    auto put = [&](size_t field, const std::string& text) {
      const auto& f = fields[field];
      std::fill_n(row.begin() + long(f.offset), f.length, uint8_t(' '));
      std::copy(text.begin(), text.end(), row.begin() + long(f.offset));
    };
    put(pkg, kOld);
    for (uint32_t i = 0; i < kParts; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "K%07u", i);
      put(sku, number);
      bytes.append(reinterpret_cast<const char*>(row.data()), length);
    }
    bytes.push_back('\x1a');
    const uint32_t rows = had + kParts;
    for (int b = 0; b < 4; ++b) bytes[size_t(4 + b)] = char(uint8_t(rows >> (8 * b)));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
  }

  void restore() {
    for (const auto& e : fs::directory_iterator(inst.system())) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(pristine))
      fs::copy(e.path(), inst.system() / e.path().filename(), fs::copy_options::recursive);
  }

  // The package editor's rename in a child process, killed after `delay` (a negative delay
  // lets it finish). Returns how long it ran from the start of the rename.
  std::chrono::microseconds renameInChild(std::chrono::microseconds delay) {
    return testing::runKilledAfter(
        [](const std::function<void()>& ready) {
          MainTables tables;
          tables.openCreationTables();
          if (!tables.Table1.findKey(std::string(kOld))) return 3;
          ready();
          tables.Table1.edit();
          tables.Table1.fieldByName("PKG_TYPE").setAsString(kNew);
          tables.Table1.post();
          return 0;
        },
        delay);
  }

  // The next start of the machine program.
  void start() {
    platform::hw::ScriptedOperator op;
    startUpRepairs(inst.installation(), op);
    endStartUpRepairs();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  }

  testing::FreshInstallation inst;
  fs::path pristine = testing::makeTempFolder();
};

TEST_F(PackageRenameKill, AKilledRenameIsWholeOrAbsentAfterTheNextStart) {
  const Names taught = namesNow();
  ASSERT_TRUE(taught.allOld()) << taught.text();
  ASSERT_EQ(taught.counts.back().first, kParts + 1);

  // How long a whole rename takes here, to kill within it.
  const auto whole = renameInChild(std::chrono::microseconds(-1));
  const Names renamed = namesNow();
  ASSERT_TRUE(renamed.allNew()) << renamed.text();
  EXPECT_FALSE(noteLeft(inst.system()));

  std::mt19937 random(20261218);
  int absent = 0, done = 0, decidedAtStart = 0;
  for (int round = 0; round < 10; ++round) {
    restore();
    // Every third kill falls in the rename's first tenth, around the package row's post.
    const long span = round % 3 == 0 ? long(whole.count()) / 10 : long(whole.count());
    const auto delay =
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, span)(random));
    renameInChild(delay);
    const std::string when = "round " + std::to_string(round) + ", killed after " +
                             std::to_string(delay.count()) + " us: ";
    const Names killed = namesNow();
    const bool note = noteLeft(inst.system());
    // Whole or absent, or a note that the next start decides by.
    EXPECT_TRUE(killed.allOld() || killed.allNew() || note) << when << killed.text();
    if (killed.allOld() && !note) ++absent;
    if (killed.allNew() && !note) ++done;
    if (note) ++decidedAtStart;
    // Every second kill is followed by the table viewer's "Pack" of the library, with a row
    // before the package deleted, so that the package row has another number at the next start.
    if (round % 2) {
      auto library = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "", "");
      library->gotoRecord(1);
      ASSERT_NE(library->getString("PKG_TYPE"), kOld);
      ASSERT_NE(library->getString("PKG_TYPE"), kNew);
      library->deleteRecord();
      library.reset();
      platform::dbase::Cursor packed(platform::dbase::TableLocation{"system", "CMPLIB.DBF"},
                                     platform::dbase::OpenOptions{});
      ASSERT_EQ(platform::dbase::PackTable(packed), platform::dbase::kPackOk) << when;
    }
    start();
    const Names after = namesNow();
    EXPECT_TRUE(after.allOld() || after.allNew()) << when << after.text();
    EXPECT_EQ(after.counts.back().first + after.counts.back().second, kParts + 1) << when;
    EXPECT_FALSE(noteLeft(inst.system())) << when;
    if (HasFailure()) break;
  }
  std::printf("kills: %d absent, %d whole, %d decided at the next start (rename %lld ms)\n", absent,
              done, decidedAtStart, static_cast<long long>(whole.count() / 1000));
}

// The next start of the machine program, on the installation of the test.
void startAgain(const testing::FreshInstallation& inst) {
  platform::hw::ScriptedOperator op;
  startUpRepairs(inst.installation(), op);
  endStartUpRepairs();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

// A rename killed after the package row took its new name, then a pack of the library by
// another program (the table viewer's "Pack"), which moves the package row to another number:
// the next start still finishes the rename.
TEST(PackageRename, AKilledRenameIsFinishedAfterThePackageLibraryWasPacked) {
  testing::FreshInstallation inst;
  addGlueAndVisionRows();
  {
    HeldNote note = notePackageRename(kOld, kNew);
    auto library = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
    ASSERT_TRUE(library->findKey(std::string(kOld)));
    ASSERT_GT(library->recordNumber(), 1u);
    library->edit();
    library->setString("PKG_TYPE", kNew);
    library->post();
    // The lead rows followed before the kill; the rest did not.
    auto leads = platform::dbase::openDbaseTable("system", "RLEADS.DBF", "CMPTYPE", "");
    while (leads->findKey(std::string(kOld))) {
      leads->edit();
      leads->setString("PKG_TYPE", kNew);
      leads->post();
    }
    note.release();
  }
  {
    auto library = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "", "");
    library->gotoRecord(1);
    library->deleteRecord();
  }
  platform::dbase::Cursor library(platform::dbase::TableLocation{"system", "CMPLIB.DBF"},
                                  platform::dbase::OpenOptions{});
  ASSERT_EQ(platform::dbase::PackTable(library), platform::dbase::kPackOk);
  const Names half = namesNow();
  ASSERT_FALSE(half.allOld() || half.allNew()) << half.text();

  startAgain(inst);
  const Names after = namesNow();
  EXPECT_TRUE(after.allNew()) << after.text();
  EXPECT_FALSE(noteLeft(inst.system()));
}

// A rename meeting a row of the package that another program holds in edit is refused before
// anything is written, with a message naming the row and the program; once let go, the same
// rename goes through whole.
TEST(PackageRename, ARenameMeetingARowHeldByAnotherProgramIsRefusedWhole) {
  struct Case {
    const char* table;
    const char* index;
    const char* named;  // what the message names besides the program
  };
  const Case cases[] = {{"SKULIB.DBF", "PKG_TYPE", "the part "},
                        {"RLEADS.DBF", "CMPTYPE", "RLEADS.DBF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    testing::FreshInstallation inst;
    addGlueAndVisionRows();
    uint32_t recno = 0;
    std::string part;
    {
      auto held = platform::dbase::openDbaseTable("system", c.table, c.index, "");
      ASSERT_TRUE(held->findKey(std::string(kOld)));
      // The last row of the package, so that the rows before it would have been written.
      while (held->getString("PKG_TYPE") == kOld) {
        recno = held->recordNumber();
        held->next();
        if (held->eof()) break;
      }
      held->gotoRecord(recno);
      if (std::string_view(c.table) == "SKULIB.DBF") part = held->getString("SKU_NBR");
    }
    std::string folder;
    platform::dbase::getAliasPath("system", folder);
    platform::dbase::testing::LockProbe other(
        {"lock", platform::dbase::findTableFile(folder, c.table).string(), std::to_string(recno)});
    ASSERT_TRUE(other.ready());

    MainTables tables;
    tables.openCreationTables();
    ASSERT_TRUE(tables.Table1.findKey(std::string(kOld)));
    tables.Table1.edit();
    tables.Table1.fieldByName("PKG_TYPE").setAsString(kNew);
    std::string message;
    try {
      tables.Table1.post();
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.named + part), std::string::npos) << message;
    EXPECT_NE(message.find("dbase_lock_prob"), std::string::npos) << message;
    const Names refused = namesNow();
    EXPECT_TRUE(refused.allOld()) << refused.text();
    EXPECT_FALSE(noteLeft(inst.system()));
    tables.Table1.cancel();

    EXPECT_EQ(other.finish(), 0);
    ASSERT_TRUE(tables.Table1.findKey(std::string(kOld)));
    tables.Table1.edit();
    tables.Table1.fieldByName("PKG_TYPE").setAsString(kNew);
    tables.Table1.post();
    const Names renamed = namesNow();
    EXPECT_TRUE(renamed.allNew()) << renamed.text();
    EXPECT_FALSE(noteLeft(inst.system()));
  }
}

}  // namespace
}  // namespace machine
