/*
 * These tests run the settings lookups, the package, feeder, lead, vision and nozzle row readers
 * and the point rotation against the tables of a fresh installation. A test either passes its own
 * cursor to the code or lets the code reach the table by itself, then checks the filled record,
 * and in some tests also the cursor's row and the stored data. Records are often filled with
 * marker values beforehand, so that a field which is cleared can be told from one which is left
 * alone. Changes to a table go through edit or append and then post before the code reads them
 * back.
 */
#include "machine/data/settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine/data/fresh_installation_test.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"

namespace machine {
namespace {
namespace fs = std::filesystem;
using platform::dbase::Cursor;
using platform::dbase::openDbaseTable;
using platform::hw::ScriptedOperator;

// Members are built in the order declared and destroyed in reverse, so the installation must stay
// ahead of the cursor: it exists before the table is opened and outlasts it.
class SettingsTest : public ::testing::Test {
 protected:
  testing::FreshInstallation fresh;
  // The System Settings window's table.
  std::unique_ptr<Cursor> settings = openDbaseTable("system", "sysset.dbf", "ID", "");
  // A test names the message it expects before making the call that raises it, and checks
  // satisfied afterwards.
  ScriptedOperator ui;
};

TEST_F(SettingsTest, GetSysdataCopiesTheRowOrGivesZerosAndFail) {
  struct Case {
    const char* id;
    double x, y, z, t;
    const char* s1;
  };
  const Case cases[] = {{"CAMOFF", 1.5, 0.5, 0, 0, ""},
                        {"GLUESET", 0.01, 100, 100, -1.2, ""},
                        {"LASERSET", 0, 0, 0, 0, "LP"},
                        {"NOSUCHKEY", 0, 0, 0, 0, "Fail"},
                        {"", 0, 0, 0, 0, "Fail"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The nines and "old" must all be overwritten, so a missing key has to write zeros and "Fail"
    // rather than leave the caller's values.
    Tsysdata s{9, 9, 9, 9, "old", true};
    getSysdata(c.id, s, *settings);
    EXPECT_DOUBLE_EQ(s.X, c.x);
    EXPECT_DOUBLE_EQ(s.Y, c.y);
    EXPECT_DOUBLE_EQ(s.Z, c.z);
    EXPECT_DOUBLE_EQ(s.T, c.t);
    EXPECT_EQ(s.S1, c.s1);
    EXPECT_TRUE(s.found);  // only readSysdata sets it
  }
  Tsysdata any;
  getSysdata("HEADHGT", any, *settings);
  EXPECT_EQ(settings->getString("ID"), "HEADHGT");  // left on the row found
}

TEST_F(SettingsTest, ReadSysdataAppendsAMissingKeyOnce) {
  Tsysdata s;
  readSysdata("CAMPIX", s);
  EXPECT_TRUE(s.found);
  EXPECT_DOUBLE_EQ(s.X, 500);

  // readSysdata is given no cursor, yet the row it appends shows up in this one's count. The first
  // call still reports the key as missing; the second finds the blank row, so S1 turns from "Fail"
  // to empty and the count stays at rows + 1.
  const auto rows = settings->recordCount();
  readSysdata("NEWKEY", s);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.S1, "Fail");
  EXPECT_EQ(settings->recordCount(), rows + 1);
  ASSERT_TRUE(settings->findKey(std::string("NEWKEY")));
  EXPECT_TRUE(settings->isNull("X"));

  readSysdata("NEWKEY", s);
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.S1, "");
  EXPECT_EQ(settings->recordCount(), rows + 1);
}

TEST_F(SettingsTest, GetSysXYReportsAMissingKeyAndGivesTheFirstRow) {
  saveXY("BRDBASE", {7.25, 8.5}, *settings);  // the first key in ID order
  saveXY("ZZNEW", {1, 2}, *settings);         // appended
  double x = 0, y = 0;
  EXPECT_EQ(getSysXY("SYSFIDUCIAL", x, y, ui), 0);
  EXPECT_DOUBLE_EQ(x, 11);
  EXPECT_DOUBLE_EQ(y, 11);
  EXPECT_EQ(getSysXY("ZZNEW", x, y, ui), 0);
  EXPECT_DOUBLE_EQ(y, 2);

  // A missing key returns 1 but still overwrites x and y, here with BRDBASE's 7.25 and 8.5, so a
  // caller has to look at the return value before using the numbers.
  ui.expect("No record entry of MISSING in SYSSET.DBF of system");
  EXPECT_EQ(getSysXY("MISSING", x, y, ui), 1);
  EXPECT_DOUBLE_EQ(x, 7.25);
  EXPECT_DOUBLE_EQ(y, 8.5);
  EXPECT_TRUE(ui.satisfied());
}

TEST_F(SettingsTest, CameraOffsetKeepsTheTablesRow) {
  // The cursor is parked on a row other than CAMOFF, so that the check after the call proves the
  // lookup went back to it.
  ASSERT_TRUE(settings->findKey(std::string("VACUUM")));
  std::array<double, 2> xy{9, 9};
  getCameraOffset(xy, *settings, ui);
  EXPECT_EQ(xy, (std::array<double, 2>{1.5, 0.5}));
  EXPECT_EQ(settings->getString("ID"), "VACUUM");

  ASSERT_TRUE(settings->findKey(std::string("CAMOFF")));
  settings->deleteRecord();
  // Finding CAMOFF to delete it moved the cursor, so it is parked again before the second call.
  ASSERT_TRUE(settings->findKey(std::string("VACUUM")));
  ui.expect("Camera Offset Not Found");
  getCameraOffset(xy, *settings, ui);
  EXPECT_EQ(xy, (std::array<double, 2>{0, 0}));
  EXPECT_EQ(settings->getString("ID"), "VACUUM");
  EXPECT_TRUE(ui.satisfied());
}

TEST_F(SettingsTest, LaserTypeFromLaserset) {
  struct Case {
    const char* s1;  // nullptr: no LASERSET row
    double scale;
    int stopBits;
    double sign;
  };
  // The nullptr case has to stay last, because it deletes the row that the other cases edit. The
  // match is exact: "hd" gets the same scale and sign as an empty text, with 0 stop bits.
  const Case cases[] = {{"LP", 0.055118, 2, 1},
                        {"HD", 0.051134, 2, -1},
                        {"", 0.055118, 0, 1},
                        {"hd", 0.055118, 0, 1},
                        {nullptr, 0.055118, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s1 ? c.s1 : "no row");
    // findKey stands first so that it runs in every case; the delete below needs the cursor on
    // LASERSET just as the edit does.
    ASSERT_TRUE(settings->findKey(std::string("LASERSET")) || !c.s1);
    if (c.s1) {
      settings->edit();
      settings->setString("S1", c.s1);
      settings->post();
    } else {
      settings->deleteRecord();
    }
    settings->findKey(std::string("CAMPIX"));
    LaserSettings l = readLaserType(*settings);
    EXPECT_DOUBLE_EQ(l.laserScale, c.scale);
    EXPECT_EQ(l.laserStopBits, c.stopBits);
    EXPECT_DOUBLE_EQ(l.laserSignX, c.sign);
    EXPECT_DOUBLE_EQ(l.laserSignY, c.sign);
    EXPECT_EQ(settings->getString("ID"), "CAMPIX");
  }
}

TEST(AnalysisModeCode, Cases) {
  // Only the whole text "C" gives 0; "C2" and the empty text get 1, the same code as "L".
  const std::pair<const char*, int> cases[] = {{"C", 0}, {"L", 1}, {"O", 2}, {"C2", 1}, {"", 1}};
  for (const auto& [text, code] : cases) EXPECT_EQ(analysisModeCode(text), code) << text;
}

class RowReaderTest : public SettingsTest {};

TEST_F(RowReaderTest, PackageRow) {
  auto packages = openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
  TdbPackageParm p;
  getPackageParm("SOIC8", packages.get(), p);
  EXPECT_EQ(p.PKG_TYPE, "SOIC8");
  EXPECT_DOUBLE_EQ(p.PKG_LENGTH, 0.193);
  EXPECT_DOUBLE_EQ(p.PKG_WIDTH, 0.154);
  EXPECT_DOUBLE_EQ(p.PKG_THICK, 0.06);
  EXPECT_DOUBLE_EQ(p.VACCUM, 1.0);
  EXPECT_DOUBLE_EQ(p.PREASURE, 1.0);
  EXPECT_EQ(p.analysisMode, 0);
  EXPECT_EQ(p.NOZZEL_TYP, 2);
  EXPECT_EQ(p.DELAY_PICK, 50);
  EXPECT_FALSE(p.PIK_ADJ_X);

  // No findKey is needed here, since getPackageParm left the cursor on the SOIC8 row.
  packages->edit();
  packages->setString("PIK_ADJ_X", "T");
  packages->setString("IMAGE_MODE", "C2");
  packages->setString("NOZZEL_TYP", "x");
  packages->post();
  // The same record is read into again, so each changed field must be replaced: the nozzle type
  // goes from 2 to 0 because "x" is no number.
  getPackageParm("SOIC8", packages.get(), p);
  EXPECT_TRUE(p.PIK_ADJ_X);
  EXPECT_EQ(p.analysisMode, 1);
  EXPECT_EQ(p.NOZZEL_TYP, 0);

  // Missing package, empty key, no table: the record stays as it was.
  for (auto [key, table] : {std::pair{"NOPKG", packages.get()}, std::pair{"", packages.get()},
                            std::pair{"0805", static_cast<Cursor*>(nullptr)}}) {
    TdbPackageParm q;
    q.PKG_TYPE = "kept";
    getPackageParm(key, table, q);
    EXPECT_EQ(q.PKG_TYPE, "kept") << key;
  }
}

TEST_F(RowReaderTest, FeederRow) {
  auto feeders = openDbaseTable("work", "FEEDER2.DBF", "IDFEED", "");
  TdbFeederParm f;
  getFeederParm("10104", feeders.get(), f);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.ID, 10104);
  EXPECT_EQ(f.NODE, 1);
  EXPECT_EQ(f.SLOT, 4);
  EXPECT_EQ(f.SKU_NBR, "U358");
  EXPECT_EQ(f.STAT, "0");
  EXPECT_EQ(f.COUNT, 500);
  EXPECT_DOUBLE_EQ(f.PP_Z, -1.0);

  for (const char* key : {"99999", "abc"}) {
    // Set again on each pass, so that a false left by the key before cannot pass for this one's
    // result.
    f.found = true;
    getFeederParm(key, feeders.get(), f);
    EXPECT_FALSE(f.found) << key;
  }
  // The same file name under another alias is a different table, with its own feeder numbers.
  auto targets = openDbaseTable("system", "FEEDER2.DBF", "IDFEED", "");
  getFeederParm("4", targets.get(), f);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.SKU_NBR, "DOTPLATE");
}

TEST_F(RowReaderTest, LeadRows) {
  auto leads = openDbaseTable("system", "RLEADS.DBF", "CMPTYPE", "");
  TdbLeadRows rows{};
  // SOIC8 has two lead rows, so this third entry shows whether the reader writes past them.
  rows[2].ID1 = 77;
  EXPECT_EQ(getLeadParm("SOIC8", leads.get(), rows), 0);
  EXPECT_EQ(rows[0].ROW, 2);
  EXPECT_EQ(rows[1].ROW, 4);
  EXPECT_EQ(rows[0].REAL_NBR, 4);
  EXPECT_DOUBLE_EQ(rows[0].LEAD_PITCH, 50);
  EXPECT_EQ(rows[2].ID1, 77);  // the next package's rows are not taken

  rows[0].ID1 = 55;
  EXPECT_EQ(getLeadParm("0805", leads.get(), rows), -1);
  EXPECT_EQ(rows[0].ID1, 55);

  // Texts that are no number, and more rows than a package can have.
  for (int i = 0; i < 22; ++i) {
    leads->append();
    leads->setString("PKG_TYPE", "BIG");
    leads->setInt("ID1", 100 + i);
    if (i > 0) leads->setInt("ROW", 3);
    leads->setString("DUMMY_NBR", i == 0 ? "x" : "5");
    leads->post();
  }
  EXPECT_EQ(getLeadParm("BIG", leads.get(), rows), 0);
  // The first row was appended without a ROW and reads as 1, replacing the 2 left from SOIC8; its
  // DUMMY_NBR "x" reads as 0.
  EXPECT_EQ(rows[0].ROW, 1);
  EXPECT_EQ(rows[0].DUMMY_NBR, 0);
  EXPECT_EQ(rows[1].ROW, 3);
  EXPECT_EQ(rows[1].DUMMY_NBR, 5);
  // Entry 19 holds the twentieth of the 22 rows, 100 + 19 = 119, and the surplus does not make the
  // call fail.
  EXPECT_EQ(rows[19].ID1, 119);
}

TEST_F(RowReaderTest, VisionRow) {
  auto fid = openDbaseTable("system", "FIDTYPES.DBF", "OBJ_REF", "");
  Tvision v;
  v.objType = "kept";
  getVisionParm("SF", fid.get(), v);
  EXPECT_EQ(v.found, 1);
  EXPECT_EQ(v.objRef, "SF");
  EXPECT_EQ(v.fileName, "SF");
  EXPECT_EQ(fs::path(v.dbPath), fresh.system());
  // The reference file's path is the table's own folder joined with the row's file name.
  EXPECT_EQ(fs::path(v.refFile), fresh.system() / "SF");
  EXPECT_TRUE(fs::exists(v.refFile));
  EXPECT_EQ(v.threshold, 128);
  EXPECT_EQ(v.errorLimit, 2500);
  EXPECT_EQ(v.minArea, 100);
  EXPECT_EQ(v.xc, 320);
  EXPECT_EQ(v.yl, 150);
  EXPECT_EQ(v.objType, "kept");

  getVisionParm("NOPE", fid.get(), v);
  EXPECT_EQ(v.found, 0);
}

TEST_F(RowReaderTest, NozzleTableByNumberWithHeightDifferences) {
  auto nozzles = openDbaseTable("system", "NozLoc.DBF", "ID", "");
  while (!nozzles->isEmpty()) nozzles->deleteRecord();
  const std::pair<const char*, double> rows[] = {
      {"01", -0.30}, {"AB", -0.35}, {"41", -0.9}, {"22", -0.50}, {"25", -0.45}};
  for (const auto& [id, height] : rows) {
    nozzles->append();
    nozzles->setString("ID", id);
    nozzles->setDouble("X_LOC", 1.5);
    nozzles->setDouble("LAZER_HGT", height);
    nozzles->post();
  }
  TdbNozzleTable t;
  t[7].id = 7;
  loadNozzleTable(t);
  EXPECT_EQ(t[1].id, 1);
  EXPECT_EQ(t[2].id, 2);  // "AB"
  EXPECT_DOUBLE_EQ(t[2].X_LOC, 1.5);
  // The difference is the partner's height minus the nozzle's own: -0.35 - (-0.30) = -0.05. It
  // can't be worked out while row "01" is being read, as the partner's height is not there yet.
  EXPECT_NEAR(t[1].hgtDiff, -0.05, 1e-12);   // against nozzle 2, read after it
  EXPECT_NEAR(t[25].hgtDiff, -0.05, 1e-12);  // against nozzle 22
  EXPECT_EQ(t[7].id, 0);                     // cleared
  EXPECT_DOUBLE_EQ(t[7].hgtDiff, 0);
}

TEST(RotatePoint, CounterClockwiseAboutTheCentre) {
  // The centre (1, 1) comes first, then the point (2, 1), and the angle is in radians. The offset
  // (1, 0) turned by a quarter becomes (0, 1), which gives (1, 2); a clockwise turn would give (1,
  // 0).
  TrotateParm r{1, 1, 2, 1, 0, 0, M_PI / 2};
  rotatePoint(r);
  EXPECT_NEAR(r.rx, 1, 1e-12);
  EXPECT_NEAR(r.ry, 2, 1e-12);
}

}  // namespace
}  // namespace machine
