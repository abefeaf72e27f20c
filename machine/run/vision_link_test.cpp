/*
 * Checks the mapping of lead rows to sides, the package analysis, and the two set-ups that must
 * undo their changes. The first two tests run without starting the library; the others use a
 * fixture that starts it on a simulated grabber and bus. The set-up window is replaced by a
 * routine that records what it was given and which table the form was bound to at that moment.
 * Calibration, run state and the library's interface are global, so what a test sets there
 * outlives it unless it is put back.
 */
#include "machine/run/vision_link.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "machine/data/fresh_installation_test.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dataset/table.h"
#include "platform/imaging/image_processor.h"
#include "sim/bus.h"
#include "sim/frame_grabber.h"
#include "sim/scene.h"
#include "vision/library.h"
#include "vision/vp_form_data.h"

namespace machine {
namespace {

// Fields not set here keep the defaults of TdbLeadParm.
TdbLeadParm lead(int row, int count, double pitch) {
  TdbLeadParm l;
  l.ROW = row;
  l.REAL_NBR = count;
  l.LEAD_PITCH = pitch;
  return l;
}

TEST(VisionLink, LeadRowsBySideFromTheFirstFourRows) {
  TdbLeadRows leads{};
  leads[0] = lead(0, 3, 37.4);  // 0 is side 1 too
  leads[1] = lead(3, 4, 50);
  leads[2] = lead(7, 9, 10);  // no side
  leads[3] = lead(3, 5, 25);  // a later row for side 3 wins
  leads[4] = lead(2, 6, 20);  // only the first four rows count
  vision::TleadRows rows;
  // The nines would show through on sides 2 and 4 if the rows were not cleared first.
  rows.leadCount = {9, 9, 9, 9};
  leadRowsFromLeads(leads, rows);
  EXPECT_EQ(rows.leadCount, (std::array<int32_t, 4>{3, 0, 5, 0}));
  EXPECT_EQ(rows.leadPitch, (std::array<double, 4>{37.4, 0, 25, 0}));

  // Two rows on sides 1 and 3, the rest of the array unused: the empty entries are no rows.
  TdbLeadRows two{};
  // rows still holds the first case's result here, so the 5 on side 3 must give way to 4.
  two[0] = lead(1, 4, 50);
  two[1] = lead(3, 4, 50);
  leadRowsFromLeads(two, rows);
  EXPECT_EQ(rows.leadCount, (std::array<int32_t, 4>{4, 0, 4, 0}));
  EXPECT_EQ(rows.leadPitch, (std::array<double, 4>{50, 0, 50, 0}));
}

TEST(VisionLink, APackagesAnalysisSetUpFromTheLibrary) {
  testing::FreshInstallation inst;
  // The X and Y scales differ, so swapping them would fail the check of pixPerInchY.
  cameraCalibration().compCamCal.pixPerInchX = 1000;
  cameraCalibration().compCamCal.pixPerInchY = 990;
  ppData.placeAngle = 90;
  TPkgAnalysis a;
  buildPkgAnalysis("SOIC8", 1, a);
  // SOIC8 has its leads on sides 2 and 4, which are entries 1 and 3 here.
  EXPECT_EQ(a.comp.leads.leadCount, (std::array<int32_t, 4>{0, 4, 0, 4}));
  EXPECT_DOUBLE_EQ(a.comp.leads.leadPitch[1], 50);
  EXPECT_DOUBLE_EQ(a.comp.pkgLength, 0.193);
  EXPECT_DOUBLE_EQ(a.comp.pkgWidth, 0.154);
  EXPECT_DOUBLE_EQ(a.comp.nomAngle, 90);
  EXPECT_DOUBLE_EQ(a.comp.pixPerInchY, 990);
  EXPECT_EQ(a.comp.debugFlag, 1);
  EXPECT_EQ(a.vision.objRef, "SOIC8");
  EXPECT_EQ(a.vision.threshold, 128);
  // ppData outlives the test, so the angle is put back for the tests that follow.
  ppData.placeAngle = 0;
}

// The vision library started on a fresh installation with a simulated grabber.
struct LibraryOnInstallation {
  // Members are built in this order and destroyed in reverse, so scene exists before the grabber
  // that is built from it.
  testing::FreshInstallation inst;
  sim::Scene scene;
  sim::FrameGrabber grabber{scene, {{0, 0}, 1000, 1000, 0}, {{8, 2}, 500, 500, 0}};
  sim::Bus bus;
  LibraryOnInstallation() {
    bus.attach(sim::FrameGrabber::kBase, sim::FrameGrabber::kLast, grabber);
    vision::TvpInterface& vp = *vision::getVpInterface();
    // The port functions are set before startLibrary, so a port access during start-up already
    // reaches the simulated bus.
    vp.inWord = [this](uint16_t port) { return bus.inWord(port); };
    vp.outWord = [this](uint16_t port, uint16_t value) { bus.outWord(port, value); };
    vp.cameraSelect = [](int32_t) {};
    vision::startLibrary();
  }
  ~LibraryOnInstallation() {
    // The installed routine can hold references to a test's locals, which are gone by now, so it
    // is removed before the library stops.
    setSetupWindowShow({});
    vision::stopLibrary();
    *vision::getVpInterface() = vision::TvpInterface{};
    platform::imaging::imageProcessor() = platform::imaging::ImageProcessor();
  }
};

TEST(VisionLink, ComponentSetupShowsThePackageAndGivesTheWindowItsOwnTableBack) {
  LibraryOnInstallation lib;
  vision::TvpFormData& form = *vision::vpForm();
  platform::dataset::Table packagesVision("TForm1", "vision");
  packagesVision.setDatabaseName("SYSTEM");
  packagesVision.setTableName("VISION.DBF");
  packagesVision.setIndexName("OBJ_REF");
  packagesVision.open();
  // The package editor's vision table stands on the package's row (a detail on PKG_TYPE).
  ASSERT_TRUE(packagesVision.findKey(std::string("SOIC8")));

  struct Shown {
    std::string caption;
    int page = 0;
    // The flags start opposite to the expected values, so the checks fail if the routine is not
    // called.
    bool ref = true, setup = false, capture = false;
    platform::dataset::Table* bound = nullptr;
    std::string objRef;
  } shown;
  setSetupWindowShow([&](const std::string& caption, int page, bool ref, bool setup, bool capture) {
    // The binding has to be read while the window would be open; once componentSetup returns, it
    // is back on the form's own table.
    shown = {caption, page, ref, setup, capture, form.dataSource1().table(),
             vision::getVpInterface()->curVision.objRef};
  });
  componentSetup("SOIC8", "Vision Processor", 1, &packagesVision);
  EXPECT_EQ(shown.caption, "Vision Processor  SOIC8");
  EXPECT_EQ(shown.page, 3);
  EXPECT_FALSE(shown.ref);
  EXPECT_TRUE(shown.setup);
  EXPECT_TRUE(shown.capture);
  EXPECT_EQ(shown.bound, &packagesVision);
  EXPECT_EQ(shown.objRef, "SOIC8");
  EXPECT_EQ(form.dataSource1().table(), &form.fiducialTable());

  // The window's own table comes back also when the showing fails.
  setSetupWindowShow([](const std::string&, int, bool, bool, bool) {
    throw std::runtime_error("window failed");
  });
  EXPECT_THROW(componentSetup("SOIC8", "Vision Processor", 1, &packagesVision),
               std::runtime_error);
  // The throw leaves componentSetup early, so this holds through the destructor of its local
  // guard.
  EXPECT_EQ(form.dataSource1().table(), &form.fiducialTable());
}

TEST(VisionLink, TheJobsFiducialRowIsPresetAndTheTableStaysOnItsRow) {
  LibraryOnInstallation lib;
  platform::dataset::Table fid("TForm8", "Table3");
  fid.setDatabaseName("WORK");
  fid.setTableName("FIDTYPES.DBF");
  fid.setIndexName("OBJ_REF");
  fid.open();
  fid.last();
  const auto row = fid.bookmark();
  presetFiducialVision(fid);
  // Record numbers are compared, so it is the row's place that counts and not its contents.
  EXPECT_EQ(fid.bookmark().recno, row.recno);
  EXPECT_EQ(vision::getVpInterface()->curVision.objRef, "G1");
}

}  // namespace
}  // namespace machine
