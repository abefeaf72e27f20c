/*
 * Creates installations in temporary folders and checks the result on disk: tables against their
 * schemas, calibration rows against camera scales, reference marks against their expected sizes,
 * and the demonstration job against the libraries it depends on. The fixture tests examine one
 * ready-made installation each. The plain tests call the creating and opening functions
 * themselves, because they need a prepared folder, a failing one or a particular program profile.
 * Several of them compare folder snapshots taken before and after a call to show that nothing was
 * changed.
 */
#include "machine/data/new_installation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/job_archive.h"
#include "machine/data/machine_ini.h"
#include "machine/data/program_profile.h"
#include "platform/archive/archive.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/imaging/reference_file.h"

namespace machine {
namespace {
namespace fs = std::filesystem;
using platform::dbase::Cursor;
using testing::FreshInstallation;

using platform::dbase::testing::kPython;

bool dbfreadInstalled() {
  return platform::dbase::testing::pythonModulesInstalled("dbfread");
}

// Returns what the command prints on standard output; errors are included only if the command
// redirects them. A command that cannot start or ends with a status other than 0 adds text of its
// own, so comparing the result with the expected output also catches those failures.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "cannot run " + command;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  if (pclose(p) != 0) out += "\nexit status not 0";
  return out;
}

// Compares the record the cursor stands on with the columns the row names; other columns are not
// looked at, and those in `leftOut` are skipped because the table lacks them. Numbers may differ
// by 1e-9, scaled up for values above 1: an expected 500 allows 5e-7.
bool rowMatches(const Cursor& t, const DefaultRow& row, const std::vector<std::string>& leftOut) {
  for (const auto& [name, value] : row.values) {
    if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    if (auto s = std::get_if<std::string>(&value)) {
      if (t.getString(name) != *s) return false;
    } else if (auto d = std::get_if<double>(&value)) {
      if (std::abs(t.getDouble(name) - *d) > 1e-9 * std::max(1.0, std::abs(*d))) return false;
    } else if (t.getBool(name) != std::get<bool>(value)) {
      return false;
    }
  }
  return true;
}

// GoogleTest builds a new fixture object for each test, so changes made in one test's installation
// do not reach the next.
class NewInstallationTest : public ::testing::Test {
 protected:
  FreshInstallation fresh;
  fs::path tableFile(const TableSchema& s) const {
    return platform::dbase::findTableFile(fresh.installation().aliasFolder(s.alias), s.fileName);
  }
};

TEST_F(NewInstallationTest, EveryTableHasItsColumnsTagsAndDefaultRows) {
  for (const auto& schema : tableSchemas()) {
    SCOPED_TRACE(schema.alias + "/" + schema.fileName);
    const fs::path file = tableFile(schema);
    ASSERT_TRUE(fs::exists(file));
    auto t = Cursor::openFile(file);
    auto leftOut = fieldsAddedByUpgrades(schema);
    auto expected = fieldDefs(schema);
    // Cutting the tail works only while the fields that upgrades add stand last in the schema.
    // With `JERK` left out of `MOTION.DBF`, for instance, the expected list is one shorter; were
    // `JERK` in the middle, the name comparison below would fail.
    expected.resize(expected.size() - leftOut.size());
    ASSERT_EQ(t->fields().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(t->fields()[i].name, expected[i].name);
      EXPECT_EQ(t->fields()[i].type, expected[i].type);
      EXPECT_EQ(t->fields()[i].length, expected[i].length);
      EXPECT_EQ(t->fields()[i].decimals, expected[i].decimals);
    }
    // Sets make the comparison independent of the order in which the table lists its tags.
    std::set<std::pair<std::string, std::string>> tags, want;
    for (const auto& i : t->indexes()) tags.insert({i.name, i.expression});
    for (const auto& i : schema.tags) want.insert({i.name, i.expression});
    EXPECT_EQ(tags, want);
    for (const auto& d : defaultRows()) {
      if (d.alias != schema.alias || d.fileName != schema.fileName) continue;
      for (const auto& row : d.rows) {
        bool found = false;
        // Each default row is searched from the first record, so its position does not matter. The
        // step to the next record still runs after a match, which leaves the cursor past the
        // matching record; only `found` may be used afterwards.
        for (t->first(); !t->eof() && !found; t->next()) found = rowMatches(*t, row, leftOut);
        // The message is built only on failure, and it needs the row's first value to be a string.
        EXPECT_TRUE(found) << "default row " << std::get<std::string>(row.values[0].second);
      }
    }
  }
  EXPECT_EQ(parseMachineIni(testing::readFileBytes(fresh.installation().machineIni())).offlineMode,
            true);
}

TEST_F(NewInstallationTest, EveryTableIsReadByTheIndependentReader) {
  if (!dbfreadInstalled()) GTEST_SKIP() << "dbfread is not installed for " << kPython;
  // One line per table: file, field names, live records.
  const std::string script =
      "import sys\n"
      "from dbfread import DBF\n"
      "for p in sys.argv[1:]:\n"
      "    t = DBF(p, encoding='latin-1', load=True, char_decode_errors='strict')\n"
      "    print(p + '|' + ','.join(t.field_names) + '|' + str(len(t.records)))\n";
  // The script stands in double quotes for the shell, so it may contain only single quotes itself;
  // the file names are then passed in single quotes.
  std::string command = kPython + " -c \"" + script + "\"";
  std::ostringstream expected;
  for (const auto& schema : tableSchemas()) {
    const fs::path file = tableFile(schema);
    command += " '" + file.string() + "'";
    auto t = Cursor::openFile(file);
    std::string names;
    for (const auto& f : t->fields()) names += (names.empty() ? "" : ",") + f.name;
    expected << file.string() << "|" << names << "|" << t->recordCount() << "\n";
  }
  // Both sides list the tables in schema order. Error output is merged in, so a Python traceback
  // shows up in the reported difference.
  EXPECT_EQ(run(command + " 2>&1"), expected.str());
}

TEST_F(NewInstallationTest, DemoJobArchiveHoldsExactlyTheWorkFilesAndMatchesTheWorkFolder) {
  const fs::path zip = demoJobArchive(fresh.installation());
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_EQ(std::system(("unzip -tqq '" + zip.string() + "' >/dev/null").c_str()), 0);
  // Multisets ignore the order of the entries but still notice a name that is stored or listed
  // twice.
  std::multiset<std::string> held, listed;
  for (const auto& e : platform::archive::listEntries(zip)) held.insert(e.name);
  for (const auto& n : readWorkfileList(fresh.installation().workfileCfg())) listed.insert(n);
  EXPECT_EQ(held, listed);

  const fs::path copy = fresh.home() / "extracted";
  fs::create_directories(copy);
  EXPECT_EQ(extractJob(zip, copy), zip.string());
  // Byte equality holds only if the archive is saved after the last change to the work files. A
  // later step of the creation that touched one of them would fail here.
  for (const auto& name : listed) {
    EXPECT_EQ(testing::readFileBytes(copy / name), testing::readFileBytes(fresh.work() / name))
        << name;
  }
}

// The calibration loaders take each camera's scale back from the inverse coefficient rows; a new
// installation's rows must give the scale of its settings.
TEST_F(NewInstallationTest, CalibrationRowsAgreeWithTheCameraScales) {
  auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  auto coefs = platform::dbase::openDbaseTable("system", "cameraParm.DBF", "ID", "");
  // Fetches coefficient B of the row with this ID. The inverse rows hold the scale in pixels per
  // inch, negative except for `iCOMPX`, and the forward rows hold the reciprocal. With a scale of
  // 500, `iFIDUCIALX` is -500 and `FIDUCIALX` is -0.002, so their product is 1.
  auto b = [&](const char* id) {
    EXPECT_TRUE(coefs->findKey(std::string(id))) << id;
    return coefs->getDouble("B");
  };
  ASSERT_TRUE(settings->findKey(std::string("CAMPIX")));
  EXPECT_DOUBLE_EQ(-b("iFIDUCIALX"), settings->getDouble("X"));
  EXPECT_DOUBLE_EQ(-b("iFIDUCIALY"), settings->getDouble("Y"));
  EXPECT_DOUBLE_EQ(b("FIDUCIALX") * b("iFIDUCIALX"), 1);
  ASSERT_TRUE(settings->findKey(std::string("CAM2PIX")));
  EXPECT_DOUBLE_EQ(b("iCOMPX"), settings->getDouble("X"));
  EXPECT_DOUBLE_EQ(-b("iCOMPY"), settings->getDouble("Y"));
  EXPECT_DOUBLE_EQ(b("COMPONENTY") * b("iCOMPY"), 1);
}

TEST_F(NewInstallationTest, ReferenceMarksAreRoundMarksOfTheirCamerasScale) {
  struct Case {
    fs::path file;
    double diameterPixels;
  };
  // The diameters are inches times the camera's scale: at 500 pixels per inch a 0.04 inch mark is
  // 20 pixels wide and the 0.06 inch reject mark 30, while `FP1` at 1000 pixels per inch is 40.
  // `R1` is written only under a profile with `rejectMarkCheck`, so the table relies on such a
  // profile.
  const Case cases[] = {{fresh.work() / "G1", 20},
                        {fresh.work() / "Comp", 20},
                        {fresh.work() / "R1", 30},
                        {fresh.system() / "SF", 20},
                        {fresh.system() / "FP1", 40}};
  for (const auto& c : cases) {
    platform::imaging::ReferenceShape shape;
    // Fatal on failure, since the measurements below mean nothing without a loaded shape.
    ASSERT_EQ(platform::imaging::readReferenceFile(c.file, shape),
              platform::imaging::ReferenceStatus::loaded)
        << c.file;
    const double r = c.diameterPixels / 2;
    // The tolerance is the circle's circumference, about one pixel of error for each pixel along
    // the edge: for 20 pixels, 314 give or take 63. Width and height have to be exact.
    EXPECT_NEAR(shape.area, M_PI * r * r, 2 * M_PI * r) << c.file;
    EXPECT_EQ(shape.width, c.diameterPixels) << c.file;
    EXPECT_EQ(shape.height, c.diameterPixels) << c.file;
  }
}

// What a simulated run needs from the demo job: every placement's part leads through the part
// library to a package and a nozzle, a feeder slot holds it, and the panels put the
// placements on the board area.
TEST_F(NewInstallationTest, DemoJobIsConsistentAndLiesOnTheBoardArea) {
  auto place = platform::dbase::openDbaseTable("work", "PLACE.DBF", "", "");
  auto parts = platform::dbase::openDbaseTable("system", "SKULIB.DBF", "PARTNBR", "");
  auto packages = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
  auto nozzles = platform::dbase::openDbaseTable("system", "NozLoc.DBF", "ID", "");
  auto feeders = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "SKU", "");
  auto panels = platform::dbase::openDbaseTable("work", "PANEL.DBF", "KEY", "");
  auto align = platform::dbase::openDbaseTable("work", "align.DBF", "", "");
  EXPECT_EQ(place->recordCount(), 12u);
  EXPECT_EQ(panels->recordCount(), 2u);
  EXPECT_TRUE(align->getBool("TRANSLATED"));

  // The board transform with each panel (panels laid as taught: no extra rotation).
  const double designAngle = std::atan((align->getDouble("GF2Y") - align->getDouble("GF1Y")) /
                                       (align->getDouble("GF2X") - align->getDouble("GF1X")));
  for (place->first(); !place->eof(); place->next()) {
    const std::string sku = place->getString("SKU_NBR");
    SCOPED_TRACE(sku);
    // The lookups form a chain in which each reads from the record the one before has found, hence
    // the fatal assertions.
    ASSERT_TRUE(parts->findKey(sku));
    ASSERT_TRUE(packages->findKey(parts->getString("PKG_TYPE")));
    const std::string nozzleType = packages->getString("NOZZEL_TYP");
    EXPECT_TRUE(nozzles->findKey(nozzleType));
    ASSERT_TRUE(feeders->findKey(sku));
    EXPECT_EQ(feeders->getString("NOZZEL_TYP"), nozzleType);
    EXPECT_EQ(feeders->getString("STAT"), "0");
    // The part U358 lies both in the feeder module and in the tray, whose rows are numbered
    // differently. This formula fits the module row, 10000 + 1 x 100 + 4 = 10104, but not a tray
    // row such as 330000, so the lookup has to land on the module.
    EXPECT_EQ(feeders->getInt("ID"),
              10000 + feeders->getInt("NODE") * 100 + feeders->getInt("SLOT"));
    EXPECT_FALSE(place->getBool("PLACE"));
    for (panels->first(); !panels->eof(); panels->next()) {
      const double x1 = panels->getDouble("X1_GLOBAL"), y1 = panels->getDouble("Y1_GLOBAL");
      // The panels have the same size as the taught one, so both angles agree and `theta` is
      // practically 0; the transform is then a plain shift. U1 at (1.50, 2.00) lands at (9.30,
      // 7.10) on the second panel, inside the area checked below.
      const double phi =
          std::atan((panels->getDouble("Y2_GLOBAL") - y1) / (panels->getDouble("X2_GLOBAL") - x1));
      const double theta = -(phi - designAngle);
      const double x = place->getDouble("X"), y = place->getDouble("Y");
      const double mx = x1 + x * std::cos(theta) + y * std::sin(theta);
      const double my = y1 - x * std::sin(theta) + y * std::cos(theta);
      EXPECT_TRUE(mx >= 5 && mx <= 10 && my >= 5 && my <= 8) << mx << ", " << my;
    }
  }
  auto job = platform::dbase::openDbaseTable("work", "job.dbf", "", "");
  ASSERT_EQ(job->recordCount(), 2u);
  // The second row records the archive by file name alone, and the installation must resolve that
  // name back to the full path.
  job->next();
  const fs::path archive = demoJobArchive(fresh.installation());
  EXPECT_EQ(job->getString("JOB"), archive.filename().string());
  EXPECT_EQ(fresh.installation().jobArchive(job->getString("JOB")), archive);
}

// The job is recorded relative to the installation, so its folder's path may be longer than
// the column.
TEST(NewInstallation, ALongFolderPathStillRecordsTheJob) {
  // The long folder name would lengthen an absolute record by more than 40 characters, whereas the
  // relative one stays at the eight of "demo.zip". A record wider than the column would be left
  // empty, which the next check would notice.
  const fs::path home = testing::makeTempFolder() / std::string(40, 'h');
  Installation inst = createNewInstallation(home);
  auto job = Cursor::openFile(platform::dbase::findTableFile(inst.workFolder(), "job.dbf"));
  job->next();
  EXPECT_EQ(job->getString("JOB"), demoJobArchive(inst).filename().string());
  // An empty customer shows that this is the archive row and not the customer information in row
  // 1.
  EXPECT_EQ(job->getString("CUSTOMER"), "");
  job->first();
  EXPECT_EQ(job->getString("JOB"), "DEMO-1");
  job.reset();
  fs::remove_all(home.parent_path());
}

TEST(NewInstallation, KeepsExistingTablesAndIsNotRecreatedOnceThere) {
  const fs::path home = testing::makeTempFolder();
  fs::create_directories(home / "system");
  // The existing table has a lower-case name and a single column, so it fits neither the schema's
  // spelling nor its layout. It must still count as present. Creating the marks does not suffer
  // from this, because the scales come from the default rows and not from the table.
  platform::dbase::createTable(home / "system" / "sysset.dbf", {{"ID", 'C', 15, 0, 0}});
  const std::string kept = testing::readFileBytes(home / "system" / "sysset.dbf");

  EXPECT_FALSE(hasInstallation(home));
  Installation inst = openOrCreateInstallation(home);
  EXPECT_TRUE(hasInstallation(home));
  EXPECT_EQ(testing::readFileBytes(home / "system" / "sysset.dbf"), kept);
  EXPECT_FALSE(fs::exists(home / "system" / "SYSSET.DBF"));
  EXPECT_TRUE(fs::exists(demoJobArchive(inst)));

  // The second call finds `installation.ini` and only loads and claims the folder, so the
  // snapshots must agree.
  const auto before = testing::snapshot(home);
  openOrCreateInstallation(home);
  EXPECT_EQ(testing::snapshot(home), before);
  fs::remove_all(home);
}

TEST(NewInstallation, FailedCreationLeavesNoInstallationBehind) {
  const fs::path home = testing::makeTempFolder();
  std::ofstream(home / "work") << "a file where the work folder belongs";
  // The error must reach the caller, and an `installation.ini` written by the failed call must be
  // gone, or the next start would take the folder for a finished installation.
  EXPECT_THROW(createNewInstallation(home), InstallationError);
  EXPECT_FALSE(hasInstallation(home));
  fs::remove_all(home);
}

// Each program keeps an installation of its own: the "system" folder records whose it is, and
// the other program refuses it before touching anything, whether the folder was made by a
// program or predates the record.
TEST(NewInstallation, EachProgramRefusesTheOthersInstallation) {
  const ProgramProfile harnwick = ProgramProfile::forProgram(Program::harnwick);
  const ProgramProfile tessarund = ProgramProfile::forProgram(Program::tessarund);
  struct Case {
    const char* name;
    const ProgramProfile& maker;
    const ProgramProfile& opener;
    bool removeRecord;    // an installation from before the record
    const char* refusal;  // empty: opened
  };
  const Case cases[] = {
      {"own", tessarund, tessarund, false, ""},
      {"older by newer", tessarund, harnwick, false,
       "is an installation of Tessarund, not of Harnwick"},
      {"newer by older", harnwick, tessarund, false,
       "is an installation of Harnwick, not of Tessarund"},
      {"unrecorded by older", harnwick, tessarund, true, "is an installation of Harnwick"},
      {"unrecorded by newer", harnwick, harnwick, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = testing::makeTempFolder();
    // The maker's profile is confined to the lambda, so it has ended before the opener's profile
    // is set up below.
    Installation made = [&] {
      ScopedProgramProfile as(c.maker);
      return createNewInstallation(home);
    }();
    EXPECT_EQ(testing::readFileBytes(made.programRecord()),
              std::string(c.maker.programName()) + "\n");
    if (c.removeRecord) fs::remove(made.programRecord());
    const auto before = testing::snapshot(home);
    ScopedProgramProfile as(c.opener);
    // Both entry points have to refuse: one loads the existing installation, the other would fill
    // in whatever is missing, and each claims the folder before going on.
    for (auto open : {&openOrCreateInstallation, &createNewInstallation}) {
      if (*c.refusal == 0) {
        EXPECT_NO_THROW(open(home));
        continue;
      }
      try {
        open(home);
        ADD_FAILURE() << "opened";
      } catch (const InstallationError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(home.string() + " " + c.refusal), std::string::npos) << what;
        EXPECT_NE(what.find(std::string(c.opener.homeVariable)), std::string::npos) << what;
      }
      // Checked after each attempt, so a refusal that had already written or removed something is
      // caught.
      EXPECT_EQ(testing::snapshot(home), before);
    }
    fs::remove_all(home);
  }
}

// The older program stores the system fiducial's own position, the machine program the head
// position that centres the fiducial camera on it: the same mark either way.
TEST(NewInstallation, SystemFiducialIsStoredInEachProgramsMeaning) {
  // Looks the row up by scanning from the first record. A missing row is reported as a failure and
  // yields zeros, which lets the test run on.
  auto setting = [](const Installation& inst, const char* id) {
    auto t = Cursor::openFile(platform::dbase::findTableFile(inst.systemFolder(), "SYSSET.DBF"));
    for (; !t->eof(); t->next()) {
      if (t->getString("ID") == id) return std::pair{t->getDouble("X"), t->getDouble("Y")};
    }
    ADD_FAILURE() << id;
    return std::pair{0.0, 0.0};
  };
  const fs::path home = testing::makeTempFolder();
  ScopedProgramProfile as(ProgramProfile::forProgram(Program::tessarund));
  const Installation inst = createNewInstallation(home / "t");
  const auto [camX, camY] = setting(inst, "CAMOFF");
  const auto [sfX, sfY] = setting(inst, "SYSFIDUCIAL");
  // No camera calibration tables: the older program has no lens correction.
  for (const char* table : {"cameraParm.DBF", "FPCAM.DBF"}) {
    EXPECT_FALSE(fs::exists(platform::dbase::findTableFile(inst.systemFolder(), table))) << table;
  }
  {
    ScopedProgramProfile newer(ProgramProfile::forProgram(Program::harnwick));
    const Installation h = createNewInstallation(home / "h");
    const auto [hX, hY] = setting(h, "SYSFIDUCIAL");
    // The stored values differ by the camera offset: a fiducial at 2.0 with an offset of 0.5 would
    // be stored as 2.0 by the older program and as 2.5 by the other.
    EXPECT_DOUBLE_EQ(sfX + camX, hX);
    EXPECT_DOUBLE_EQ(sfY + camY, hY);
  }
  // The calibration target the older calibration picks and places, with its two diameters.
  auto targets =
      Cursor::openFile(platform::dbase::findTableFile(inst.systemFolder(), "FEEDER2.DBF"));
  std::set<int> rows;
  for (; !targets->eof(); targets->next()) {
    if (targets->getString("SKU_NBR") == "CALTARGET") rows.insert(int(targets->getDouble("ID")));
  }
  EXPECT_TRUE(rows.count(2) && rows.count(3));
  auto packages =
      Cursor::openFile(platform::dbase::findTableFile(inst.systemFolder(), "CMPLIB.DBF"));
  bool found = false;
  for (; !packages->eof(); packages->next()) {
    if (packages->getString("PKG_TYPE") != "CALTARGET") continue;
    found = true;
    EXPECT_GT(packages->getDouble("PKG_WIDTH"), 0);
    // Length and width carry the two diameters, so they must differ, with the length the larger.
    EXPECT_GT(packages->getDouble("PKG_LENGTH"), packages->getDouble("PKG_WIDTH"));
  }
  // Without this check a library lacking the target would pass, as the loop would then test
  // nothing.
  EXPECT_TRUE(found);
  fs::remove_all(home);
}

}  // namespace
}  // namespace machine
