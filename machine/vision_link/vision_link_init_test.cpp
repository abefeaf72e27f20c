#include "machine/vision_link/vision_link_init.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/table_schema.h"
#include "machine/data/table_upgrades.h"
#include "machine/devices/io_card.h"
#include "machine/vision_link/camera_preset.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/clock.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"
#include "sim/scene_renderer.h"
#include "vision/measuring.h"
#include "vision/vision_test_rig.h"

namespace machine {
namespace {

using vision::testing::SystemFolder;

// A "system" table of this installation's layout, with the given rows.
void makeSystemTable(const SystemFolder& folder, const std::string& file,
                     const std::function<void(platform::dbase::Cursor&)>& fill = {}) {
  const TableSchema* schema = findTableSchema("system", file);
  ASSERT_NE(schema, nullptr) << file;
  std::vector<platform::dbase::FieldDef> fields;
  for (const FieldSpec& f : schema->fields)
    fields.push_back({f.name, f.type, uint8_t(f.length), uint8_t(f.decimals), 0});
  std::vector<platform::dbase::IndexDef> tags;
  for (const TagSpec& t : schema->tags) tags.push_back({t.name, t.expression, "", false, false});
  platform::dbase::createTable(folder / file, fields, tags, true);
  if (fill) {
    platform::dbase::Cursor c(folder / file);
    c.open();
    fill(c);
  }
}

void setting(platform::dbase::Cursor& c, const std::string& id, double x, double y) {
  c.append();
  c.setString("ID", id);
  c.setDouble("X", x);
  c.setDouble("Y", y);
  c.post();
}

void makeSettings(const SystemFolder& folder, double fidPpiX, double fidPpiY) {
  makeSystemTable(folder, "SYSSET.DBF", [&](platform::dbase::Cursor& c) {
    setting(c, "CAMPIX", fidPpiX, fidPpiY);
    setting(c, "CAM2PIX", 1000, 800);
  });
}

TEST(LoadCameraCal, DefaultRowsAreWrittenAndGiveEachCamerasScale) {
  SystemFolder folder;
  makeSettings(folder, 500, 400);
  makeSystemTable(folder, "cameraParm.DBF");
  CameraCalibration cal;
  loadCameraCal(cal);
  EXPECT_EQ(cal.fidCamCal.pixPerInchX, 500);
  EXPECT_EQ(cal.fidCamCal.pixPerInchY, 400);
  EXPECT_EQ(cal.compCamCal.pixPerInchX, 1000);
  EXPECT_EQ(cal.compCamCal.pixPerInchY, 800);
  EXPECT_DOUBLE_EQ(cal.fidCamCal.pixToInchX(10), -10.0 / 500);
  EXPECT_DOUBLE_EQ(cal.fidCamCal.pixToInchY(10), -10.0 / 400);
  EXPECT_DOUBLE_EQ(cal.compCamCal.pixToInchX(10), 10.0 / 1000);
  EXPECT_DOUBLE_EQ(cal.compCamCal.pixToInchY(10), -10.0 / 800);
  EXPECT_FALSE(cal.fidCamCal.pixToInchX.found);

  // The rows are there now: a second load reads them, and a changed inverse row changes the
  // scale.
  {
    auto table = platform::dbase::Cursor::openTable({"SYSTEM", "cameraParm.DBF"}, {"ID", "", {}});
    EXPECT_EQ(table->recordCount(), 8u);
    saveCalCoef("iCOMPX", *table, {0, 1250, 0, 0, false});
  }
  CameraCalibration again;
  loadCameraCal(again);
  EXPECT_TRUE(again.fidCamCal.pixToInchX.found);
  EXPECT_EQ(again.fidCamCal.pixPerInchX, 500);
  EXPECT_EQ(again.compCamCal.pixPerInchX, 1250);
}

TEST(LoadCameraCal, MissingScaleLeavesAnUncalibratedCameraNotAnError) {
  SystemFolder folder;
  makeSystemTable(folder, "SYSSET.DBF");
  makeSystemTable(folder, "cameraParm.DBF");
  CameraCalibration cal;
  std::vector<std::string> uncalibrated;
  ASSERT_NO_THROW(uncalibrated = loadCameraCal(cal));
  EXPECT_EQ(uncalibrated.size(), 2u);  // both cameras
  EXPECT_EQ(cal.fidCamCal.pixPerInchX, 0);
  EXPECT_EQ(cal.compCamCal.pixPerInchY, 0);
  auto settings = platform::dbase::Cursor::openTable({"SYSTEM", "SYSSET.DBF"}, {"ID", "", {}});
  EXPECT_TRUE(settings->findKey(std::string("CAMPIX")));  // created empty
  auto coefficients =
      platform::dbase::Cursor::openTable({"SYSTEM", "cameraParm.DBF"}, {"ID", "", {}});
  EXPECT_EQ(coefficients->recordCount(), 0u);  // no default made from a scale of 0
}

TEST(LoadCameraCal, StoredRowsNeedNoScale) {
  SystemFolder folder;
  makeSettings(folder, 500, 400);
  makeSystemTable(folder, "cameraParm.DBF");
  {
    CameraCalibration first;
    ASSERT_TRUE(loadCameraCal(first).empty());  // writes the eight rows
  }
  // "CAMPIX" then emptied, as a failed start used to leave it: the rows still calibrate.
  {
    auto settings = platform::dbase::Cursor::openTable({"SYSTEM", "SYSSET.DBF"}, {"ID", "", {}});
    ASSERT_TRUE(settings->findKey(std::string("CAMPIX")));
    settings->edit();
    settings->setDouble("X", 0);
    settings->setDouble("Y", 0);
    settings->post();
  }
  CameraCalibration cal;
  EXPECT_TRUE(loadCameraCal(cal).empty());
  EXPECT_EQ(cal.fidCamCal.pixPerInchX, 500);
  EXPECT_EQ(cal.fidCamCal.pixPerInchY, 400);
}

TEST(SaveSysT, WritesTOfTheRowOrAppendsIt) {
  SystemFolder folder;
  makeSettings(folder, 500, 400);
  auto table = platform::dbase::Cursor::openTable({"SYSTEM", "SYSSET.DBF"}, {"ID", "", {}});
  saveSysT("CAMPIX", *table, 1.25);
  saveSysT("CAMCORDS", *table, -0.5);
  ASSERT_TRUE(table->findKey(std::string("CAMPIX")));
  EXPECT_EQ(table->getDouble("X"), 500);  // the other values stay
  EXPECT_EQ(table->getDouble("T"), 1.25);
  ASSERT_TRUE(table->findKey(std::string("CAMCORDS")));
  EXPECT_EQ(table->getDouble("T"), -0.5);
  EXPECT_EQ(table->recordCount(), 3u);
}

TEST(FpCam, GridWrittenReadsBackAndSetsTheLensCorrection) {
  SystemFolder folder;
  makeSystemTable(folder, "FPCAM.DBF");
  camera::DotGrid grid;
  camera::DotGridInfo info{3, 3, 320, 240};
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 3; ++v) grid.at(u, v) = {300.0 + 20 * u, 220.0 + 20 * v};
  writeFpCam(grid, info);

  platform::dbase::Cursor physical(folder / "FPCAM.DBF");
  physical.open();
  EXPECT_EQ(physical.getInt("ID"), -1);
  EXPECT_EQ(physical.getInt("Y"), 3);
  EXPECT_EQ(physical.recordCount(), 10u);

  camera::DotGrid back;
  camera::DotGridInfo backInfo;
  readFpCam(back, backInfo);
  EXPECT_EQ(backInfo.rows, 3);
  EXPECT_EQ(backInfo.cols, 3);
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(back.at(u, v).x, grid.at(u, v).x);
      EXPECT_EQ(back.at(u, v).y, grid.at(u, v).y);
    }

  CameraCalibration cal;
  cal.compCamCal.pixPerInchX = 1000;
  ASSERT_TRUE(loadFpCamCal(cal));
  EXPECT_DOUBLE_EQ(cal.compCamCal.pixPerInchX, 200);
  const camera::Point centre = cal.lens.correctPixel({320, 240});
  EXPECT_NEAR(centre.x, 320, 1e-9);
  EXPECT_NEAR(centre.y, 240, 1e-9);
}

TEST(FpCam, EmptyTableLeavesTheScaleAndNoCorrection) {
  SystemFolder folder;
  makeSystemTable(folder, "FPCAM.DBF");
  CameraCalibration cal;
  cal.compCamCal.pixPerInchX = 1000;
  EXPECT_FALSE(loadFpCamCal(cal));
  EXPECT_EQ(cal.compCamCal.pixPerInchX, 1000);
}

// A stored grid out of order (as rows banded by image y stored a turned plate) or damaged:
// loading it leaves the correction in force as it was and says why; the rows a failed store
// wrote over are put back as they were, a larger grid's extra rows gone.
TEST(FpCam, AStoredGridThatGivesNoCorrectionKeepsTheOneInForceAndSaysWhy) {
  SystemFolder folder;
  makeSystemTable(folder, "FPCAM.DBF");
  camera::DotGrid grid;
  camera::DotGridInfo info{3, 3, 320, 240};
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 3; ++v) grid.at(u, v) = {300.0 + 20 * u, 220.0 + 20 * v};
  writeFpCam(grid, info);
  CameraCalibration cal;
  cal.compCamCal.pixPerInchX = 1000;
  ASSERT_TRUE(loadFpCamCal(cal));
  const std::vector<camera::FpCamRow> good = readFpCamRows();
  ASSERT_EQ(good.size(), 10u);

  camera::DotGrid swapped = grid;
  for (int v = 0; v < 3; ++v) std::swap(swapped.at(0, v), swapped.at(1, v));
  writeFpCam(swapped, info);
  FpCamLoad load = loadFpCamCal(cal);
  EXPECT_FALSE(load);
  EXPECT_EQ(load.problem, camera::dotGridStatusText(camera::DotGridStatus::outOfOrder));
  EXPECT_TRUE(cal.lens.active());
  EXPECT_EQ(cal.lens.dotGrid().at(0, 0).x, 300);
  EXPECT_DOUBLE_EQ(cal.compCamCal.pixPerInchX, 200);

  // A header that announces more dots than the table holds.
  camera::DotGridInfo larger{4, 4, 320, 240};
  writeFpCam(grid, {3, 3, 320, 240});
  {
    auto table = platform::dbase::openDbaseTable("SYSTEM", "FPCAM.DBF", "", "");
    table->edit();
    table->setDouble("Y", 4);
    table->post();
  }
  load = loadFpCamCal(cal);
  EXPECT_FALSE(load);
  EXPECT_NE(load.problem.find("fewer dot rows"), std::string::npos) << load.problem;
  EXPECT_TRUE(cal.lens.active());

  camera::DotGrid big;
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v) big.at(u, v) = {300.0 + 20 * u, 220.0 + 20 * v};
  writeFpCam(big, larger);
  EXPECT_EQ(readFpCamRows().size(), 17u);
  restoreFpCamRows(good);
  const std::vector<camera::FpCamRow> back = readFpCamRows();
  ASSERT_EQ(back.size(), good.size());
  for (size_t k = 0; k < good.size(); ++k) {
    EXPECT_EQ(back[k].id, good[k].id);
    EXPECT_EQ(back[k].x, good[k].x);
    EXPECT_EQ(back[k].y, good[k].y);
  }
  EXPECT_TRUE(loadFpCamCal(cal));
}

TEST(LoadCalTargets, FiveRowsAndNoPathOutOfTheFolder) {
  SystemFolder folder;
  vision::testing::writeFiducialTable(folder / "FIDTYPES.DBF",
                                      {{"SF", "System Fiducial", "../../etc/x", 110},
                                       {"FP1", "Fine Pitch", "FP1", 120},
                                       {"CALA", "A", "CALA", 130},
                                       {"CALDOT", "Dot", "CALDOT", 140}});
  TsystemFiducials fids;
  loadCalTargets(fids);
  EXPECT_EQ(fids.byKey("FP1").threshold, 120);
  EXPECT_EQ(fids.byKey("FP1").found, 1);
  EXPECT_EQ(std::filesystem::path(fids.byKey("FP1").refFile), folder / "FP1");
  EXPECT_EQ(fids.byKey("SF").threshold, 110);
  EXPECT_EQ(fids.byKey("SF").refFile, "");
  EXPECT_EQ(fids.byKey("CALB").found, 0);
  EXPECT_EQ(fids.byKey("CALDOT").threshold, 140);
}

// The start-up on the simulated machine: the library measures through the program's port
// routines and calibration.
TEST(InitVpInterface, LibraryMeasuresThroughTheProgramsRoutines) {
  SystemFolder folder;
  makeSettings(folder, 500, 500);
  makeSystemTable(folder, "cameraParm.DBF");
  makeSystemTable(folder, "FPCAM.DBF");
  const vision::testing::Row sf{"SF", "System Fiducial", "SF.REF", 128, 0, 100, 300};
  vision::testing::writeFiducialTable(folder / "FIDTYPES.DBF", {sf});

  platform::hw::VirtualClock clock;
  sim::Machine machine(clock);
  sim::Scene scene;
  sim::Point head{0, 0};
  sim::FrameGrabber grabber{scene, {{0, 0}, 500, 500, 0}, {{0, 0}, 500, 500, 0}};
  grabber.setHeadPosition([&] { return head; });
  machine.bus().attach(sim::FrameGrabber::kBase, sim::FrameGrabber::kLast, grabber);
  platform::hw::ScriptedOperator op;
  DevicesContext ctx{&clock, &machine.bus(), &op, false};
  IoCard io(ctx);
  io.initIoCard();

  cameraCalibration().fidCamCal.camX = 1.5;
  loadCalibrationAndInitVision(machine.bus(), io, op);
  vision::TvpInterface& vp = *vision::getVpInterface();
  EXPECT_EQ(vp.fidPixPerInchX, 500);
  EXPECT_EQ(vp.compPixPerInchY, 800);
  EXPECT_EQ(vp.fidCamX, 1.5);
  EXPECT_EQ(vp.fidCamT, 0);
  vp.cameraSelect(1);
  EXPECT_EQ(io.cameraSelectBit(), 0);
  vp.cameraSelect(0);
  EXPECT_EQ(io.cameraSelectBit(), 1);
  ASSERT_TRUE(vision::getLensCorrect()->correct);
  vision::PixelPoint out;
  vision::getLensCorrect()->correct({12.5, 7.25}, out);  // no grid: the pixel as it is
  EXPECT_EQ(out.x, 12.5);
  EXPECT_EQ(out.y, 7.25);
  EXPECT_EQ(systemFiducials().byKey("SF").threshold, 128);

  const sim::Point mark{5.0, 6.0};
  scene.addMark({sim::MarkKind::systemFiducial, mark, 0.08, 220});
  head = mark;
  vp.curVision = toVisionRecord(systemFiducials().byKey("SF"));
  ASSERT_EQ(vision::analyze(), 0);
  platform::imaging::fputref(1, folder / "SF.REF");
  head = {mark.x + 0.031, mark.y - 0.017};
  double x = head.x, y = head.y;
  vision::getCenter(x, y);
  EXPECT_NEAR(x, mark.x, 0.0002);
  EXPECT_NEAR(y, mark.y, 0.0002);

  *vision::getVpInterface() = vision::TvpInterface{};
  *vision::getLensCorrect() = vision::TlensCorrect{};
  cameraCalibration() = CameraCalibration{};
}

// A fiducial camera turned on its mount, its turn stored by its dot rows as "CAMCORDS" T: a mark
// seen 0.1 inch from the image centre comes back where it lies. With no turn stored the offset
// is the pixels divided by the scales, as before.
TEST(InitVpInterface, GetCenterTurnsTheOffsetBackByTheStoredTurn) {
  for (const double turn : {0.0, 1.1, -1.1}) {
    SCOPED_TRACE(turn);
    SystemFolder folder;
    makeSystemTable(folder, "SYSSET.DBF", [&](platform::dbase::Cursor& c) {
      setting(c, "CAMPIX", 500, 500);
      setting(c, "CAM2PIX", 1000, 800);
      c.append();
      c.setString("ID", "CAMCORDS");
      c.setDouble("T", -turn);  // the dot rows store the turn that takes the camera's away
      c.post();
    });
    makeSystemTable(folder, "cameraParm.DBF");
    makeSystemTable(folder, "FPCAM.DBF");
    const vision::testing::Row sf{"SF", "System Fiducial", "SF.REF", 128, 0, 100, 300};
    vision::testing::writeFiducialTable(folder / "FIDTYPES.DBF", {sf});
    platform::hw::VirtualClock clock;
    sim::Machine machine(clock);
    sim::Scene scene;
    sim::Point head{0, 0};
    sim::FrameGrabber grabber{scene, {{0, 0}, 500, 500, turn}, {{0, 0}, 1000, 1000, 0}};
    grabber.setHeadPosition([&] { return head; });
    machine.bus().attach(sim::FrameGrabber::kBase, sim::FrameGrabber::kLast, grabber);
    platform::hw::ScriptedOperator op;
    DevicesContext ctx{&clock, &machine.bus(), &op, false};
    IoCard io(ctx);
    io.initIoCard();
    loadCalibrationAndInitVision(machine.bus(), io, op);
    vision::TvpInterface& vp = *vision::getVpInterface();
    EXPECT_DOUBLE_EQ(vp.fidCamT, -turn);
    const sim::Point mark{5.0, 6.0};
    scene.addMark({sim::MarkKind::systemFiducial, mark, 0.08, 220});
    head = mark;
    vp.curVision = toVisionRecord(systemFiducials().byKey("SF"));
    ASSERT_EQ(vision::analyze(), 0);
    platform::imaging::fputref(1, folder / "SF.REF");
    for (const sim::Point off : {sim::Point{0.1, 0}, {0, -0.1}, {-0.07, 0.07}}) {
      head = {mark.x + off.x, mark.y + off.y};
      double x = head.x, y = head.y;
      vision::getCenter(x, y);
      EXPECT_NEAR(x, mark.x, 0.0002) << off.x << "," << off.y;
      EXPECT_NEAR(y, mark.y, 0.0002) << off.x << "," << off.y;
    }
    *vision::getVpInterface() = vision::TvpInterface{};
    *vision::getLensCorrect() = vision::TlensCorrect{};
    cameraCalibration() = CameraCalibration{};
  }
}

// The start-up with a grid stored out of order, as rows banded by image y stored a turned plate:
// the operator is told, and the program runs without a correction rather than with one that
// misplaces every point.
TEST(InitVpInterface, AStoredGridThatGivesNoCorrectionIsToldAtStartUp) {
  SystemFolder folder;
  makeSettings(folder, 500, 500);
  makeSystemTable(folder, "cameraParm.DBF");
  makeSystemTable(folder, "FPCAM.DBF");
  camera::DotGrid grid;
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 3; ++v) grid.at(u, v) = {300.0 + 20 * ((u + 1) % 3), 220.0 + 20 * v};
  writeFpCam(grid, {3, 3, 320, 240});
  vision::testing::writeFiducialTable(folder / "FIDTYPES.DBF", {});
  platform::hw::VirtualClock clock;
  sim::Machine machine(clock);
  platform::hw::ScriptedOperator op;
  DevicesContext ctx{&clock, &machine.bus(), &op, false};
  IoCard io(ctx);
  op.expect(fpCamProblemText(camera::dotGridStatusText(camera::DotGridStatus::outOfOrder)));
  loadCalibrationAndInitVision(machine.bus(), io, op);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  EXPECT_FALSE(cameraCalibration().lens.active());
  EXPECT_EQ(cameraCalibration().compCamCal.pixPerInchX, 1000);
  *vision::getVpInterface() = vision::TvpInterface{};
  *vision::getLensCorrect() = vision::TlensCorrect{};
  cameraCalibration() = CameraCalibration{};
}

// The fiducial rows of a new installation, with their limits and references as it writes them,
// against what may lie in the search window instead of the mark or beside it, under the
// camera's noise: a pad (square, octagonal, hexagonal or a square with rounded corners, each of
// the mark's area), a bar or a via of about the mark's size, or a mark partly covered, is
// "Fiducial Target not found."; a true mark off the centre is found, and of two marks the one
// nearest where the mark should be, even when the other one matches the reference better. The
// true mark is found within 0.0005 in however the camera sees it (heavier noise, its lens, its
// scales a little off, light falling off across the view, a shadow's edge across the mark) and
// however large it was printed; the nearly round pads are refused on the smallest of them too.
TEST(FiducialMatch, TheInstallationsRowsFindOnlyTheMarkWhereItShouldBe) {
  testing::FreshInstallation inst;
  ensureRejectMarkRow();
  platform::hw::VirtualClock clock;
  sim::Machine machine(clock);
  sim::Scene scene;
  sim::Point head{2, 3};
  // The cameras' scales as a new installation has them.
  const double fidPpi = 500, compPpi = 1000;
  sim::FrameGrabber grabber{scene, {{0, 0}, fidPpi, fidPpi, 0}, {{0, 0}, compPpi, compPpi, 0}};
  grabber.setHeadPosition([&] { return head; });
  machine.bus().attach(sim::FrameGrabber::kBase, sim::FrameGrabber::kLast, grabber);
  platform::hw::ScriptedOperator op;
  DevicesContext ctx{&clock, &machine.bus(), &op, false};
  IoCard io(ctx);
  io.initIoCard();
  loadCalibrationAndInitVision(machine.bus(), io, op);

  struct Row {
    const char* alias;
    const char* name;
    int camera;
    double markDiameter;  // inches: the mark the reference was made of
  };
  const Row rows[] = {
      {"system", "SF", kFiducialCamera, 0.04},  {"work", "G1", kFiducialCamera, 0.04},
      {"work", "G2", kFiducialCamera, 0.04},    {"work", "A1", kFiducialCamera, 0.04},
      {"work", "A2", kFiducialCamera, 0.04},    {"work", "R1", kFiducialCamera, 0.06},
      {"system", "FP1", kComponentCamera, 0.04}};
  // What lies in the window, all of it about the mark's size: pads of the mark's area (square,
  // straight and turned; twice as long as wide; octagonal, hexagonal, a square whose corners
  // are rounded to three quarters of its half side) and a bar of its area; a via (a ring of the
  // mark's diameter); the mark with an eighth or a quarter of it covered by solder mask; the
  // mark itself off the centre, a little and farther; and the mark with a second one, a little
  // larger than the reference, 0.13 in farther from where the mark should be.
  enum class Shows {
    pad,
    turnedPad,
    longPad,
    octagon,
    hexagon,
    roundedSquare,
    bar,
    via,
    eighthCovered,
    quarterCovered,
    mark,
    markElsewhere,
    twoMarks
  };
  struct Case {
    Shows shows;
    const char* what;
  };
  const Case cases[] = {{Shows::pad, "square pad"},
                        {Shows::turnedPad, "turned square pad"},
                        {Shows::longPad, "2:1 pad"},
                        {Shows::octagon, "octagonal pad"},
                        {Shows::hexagon, "hexagonal pad"},
                        {Shows::roundedSquare, "square pad with rounded corners"},
                        {Shows::bar, "bar"},
                        {Shows::via, "via"},
                        {Shows::eighthCovered, "mark an eighth covered"},
                        {Shows::quarterCovered, "mark a quarter covered"},
                        {Shows::mark, "mark"},
                        {Shows::markElsewhere, "mark farther off the centre"},
                        {Shows::twoMarks, "two marks"}};
  // How the camera sees the window, and how large the mark was printed. Every case is shown as
  // usual; the mark alone under each other condition, and the pads also on the smallest mark
  // seen at its worst.
  struct Condition {
    const char* what;
    double noise = 6;
    double scaleX = 1, scaleY = 1;  // of the camera's nominal
    double size = 1;                // of the reference's mark
    double distortion = 0;
    double lightFalloff = 0;
    double shadowDepth = 0;
  };
  const Condition conditions[] = {
      {"as usual"},
      {"heavier noise", 12},
      {"a distorting lens", 6, 1, 1, 1, 0.03},
      {"scales 3 % over in x and under in y", 6, 1.03, 0.97},
      {"scales 3 % under in x and over in y", 6, 0.97, 1.03},
      {"mark 5 % larger", 6, 1, 1, 1.05},
      {"mark 5 % smaller", 6, 1, 1, 0.95},
      {"mark 8 % larger on a camera 3 % over", 6, 1.03, 1.03, 1.08},
      {"mark 8 % smaller on a camera 3 % under", 6, 0.97, 0.97, 0.92},
      {"light falling off 15 % every 100 pixels", 6, 1, 1, 1, 0, 0.15},
      {"a shadow's edge across the mark", 6, 1, 1, 1, 0, 0, 0.3},
      {"all at once, the mark 5 % smaller", 10, 0.97, 1.0, 0.95, 0.03, 0.1, 0.2}};
  const Condition& usual = conditions[0];
  const Condition& worst = std::end(conditions)[-1];
  auto shownUnder = [&](const Condition& condition, Shows shows) {
    if (&condition == &usual || shows == Shows::mark) return true;
    const bool nearlyRound = shows == Shows::pad || shows == Shows::octagon ||
                             shows == Shows::hexagon || shows == Shows::roundedSquare;
    return nearlyRound && &condition == &worst;
  };
  for (const Row& row : rows) {
    auto table = platform::dbase::openDbaseTable(row.alias, "FIDTYPES.DBF", "OBJ_REF", "");
    io.setCamera(row.camera);
    grabber.selectCamera(row.camera);
    const bool component = row.camera == kComponentCamera;
    const double ppi = component ? compPpi : fidPpi;
    for (const Condition& condition : conditions) {
      sim::SceneLook look;
      look.noiseSigma = condition.noise;
      look.lightFalloff = condition.lightFalloff;
      look.shadowDepth = condition.shadowDepth;
      look.shadowAngle = 30;
      const sim::FiducialCameraOptics fidOptics{
          {0, 0}, fidPpi * condition.scaleX, fidPpi * condition.scaleY, 0, condition.distortion};
      const sim::ComponentCameraOptics compOptics{
          {0, 0}, compPpi * condition.scaleX, compPpi * condition.scaleY, 0, condition.distortion};
      grabber.setFiducialOptics(fidOptics);
      grabber.setComponentOptics(compOptics);
      // The program knows its camera's scales from its calibration.
      vision::getVpInterface()->fidPixPerInchX = fidOptics.pixPerInchX;
      vision::getVpInterface()->fidPixPerInchY = fidOptics.pixPerInchY;
      const double d = row.markDiameter * condition.size;
      const double side = d * std::sqrt(std::acos(-1.0)) / 2;  // a square of the mark's area
      const uint8_t background = component ? look.componentBackground : look.tableBrightness;
      for (const Case& c : cases) {
        // The component camera's window holds one mark only.
        if (component && c.shows == Shows::twoMarks) continue;
        if (!shownUnder(condition, c.shows)) continue;
        SCOPED_TRACE(::testing::Message() << row.name << ", " << condition.what << ": " << c.what);
        scene.clearMarks();
        scene.clearComponentMarks();
        scene.clearPart();
        scene.setTableShapes({});
        // Machine inches off the centre of the camera's view; the component camera's reference
        // mark lies low in its view, in the window of its row.
        const sim::Point off = component ? sim::Point{0.011, 0.1935} : sim::Point{0.031, -0.017};
        // Where the camera shows a point of that kind (pixels, the library's y).
        auto pixelOf = [&](sim::Point at) {
          const sim::Point p =
              component ? sim::componentPixel(compOptics, at)
                        : sim::fiducialPixel(fidOptics, head, {head.x + at.x, head.y + at.y});
          return sim::Point{p.x, p.y + 0.5};
        };
        // The shadow's edge runs through the middle of the mark.
        look.shadowX = pixelOf(off).x;
        scene.setLook(look);
        // Marks are painted in order, so a later one covers an earlier one.
        auto mark = [&](sim::Point at, double size, uint8_t brightness, sim::MarkShape shape,
                        double angle = 0) {
          sim::Mark m{sim::MarkKind::other, at, size, brightness, shape, angle};
          if (component) {
            scene.addComponentMark(m);
          } else {
            m.position = {head.x + at.x, head.y + at.y};
            scene.addMark(m);
          }
        };
        auto disc = [&](sim::Point at, double diameter, uint8_t brightness) {
          mark(at, diameter, brightness, sim::MarkShape::round);
        };
        auto rectangle = [&](double length, double width, double angle) {
          if (component) {
            sim::PartOnNozzle part;
            part.shapes.push_back(
                {sim::PartShape::Kind::rectangle, off, length, width, angle, 220});
            scene.setPart(part);
          } else {
            scene.setTableShapes({{{head.x + off.x, head.y + off.y}, length, width, angle, 220}});
          }
        };
        // Covered beyond a straight edge `cut` of the radius from the centre, on the +x side.
        auto covered = [&](double cut) {
          disc(off, d, 220);
          mark({off.x + cut * d / 2 + d, off.y}, 2 * d, background, sim::MarkShape::square);
        };
        sim::Point expected = off;
        switch (c.shows) {
          case Shows::pad:
            mark(off, side, 220, sim::MarkShape::square);
            break;
          case Shows::turnedPad:
            rectangle(side, side, 30);
            break;
          case Shows::longPad:
            rectangle(side * std::sqrt(2.0), side / std::sqrt(2.0), 0);
            break;
          case Shows::octagon:
            mark(off, d, 220, sim::MarkShape::octagon, 10);
            break;
          case Shows::hexagon:
            mark(off, d, 220, sim::MarkShape::hexagon, 17);
            break;
          case Shows::roundedSquare:
            mark(off, d, 220, sim::MarkShape::roundedSquare, 25);
            break;
          case Shows::bar:
            rectangle(side * 3, side / 3, 60);
            break;
          case Shows::via:
            disc(off, d, 220);
            disc(off, d / 2, background);  // its hole
            break;
          case Shows::eighthCovered:
            covered(0.63);  // the segment beyond 0.63 of the radius holds an eighth of the disc
            break;
          case Shows::quarterCovered:
            covered(0.40);
            break;
          case Shows::mark:
            disc(off, d, 220);
            break;
          case Shows::markElsewhere:
            expected = component ? sim::Point{-0.0062, 0.2027} : sim::Point{-0.0913, 0.0607};
            disc(expected, d, 220);
            break;
          case Shows::twoMarks:
            disc(off, d * 1.05, 220);
            disc({off.x - 0.13, off.y}, d, 220);
            break;
        }
        const bool found =
            c.shows == Shows::mark || c.shows == Shows::markElsewhere || c.shows == Shows::twoMarks;
        loadVisionRow(row.name, table.get());
        if (component) {
          vision::TpixelCenter p;
          vision::getPixelCenter(true, p);
          if (!found) {
            EXPECT_EQ(p.blob, 0);
          } else {
            ASSERT_NE(p.blob, 0);
            const sim::Point want = pixelOf(expected);
            EXPECT_NEAR(p.pixX, want.x, 0.0005 * ppi);
            EXPECT_NEAR(p.pixY, want.y, 0.0005 * ppi);
          }
          continue;
        }
        double x = head.x, y = head.y;
        if (!found) {
          try {
            vision::getCenter(x, y);
            ADD_FAILURE() << "taken for the mark at " << x - head.x << ", " << y - head.y;
          } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Fiducial Target not found.");
          }
        } else {
          ASSERT_NO_THROW(vision::getCenter(x, y));
          EXPECT_NEAR(x, head.x + expected.x, 0.0005);
          EXPECT_NEAR(y, head.y + expected.y, 0.0005);
        }
      }
    }
  }
  *vision::getVpInterface() = vision::TvpInterface{};
  *vision::getLensCorrect() = vision::TlensCorrect{};
  cameraCalibration() = CameraCalibration{};
}

// The older program keeps no coefficient rows or dot grid: the start-up reads the scales of its
// settings, opens neither table and installs no lens correction.
TEST(InitVpInterface, TheOlderProgramHasNoCalibrationTables) {
  ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
  SystemFolder folder;
  makeSettings(folder, 500, 400);
  vision::testing::writeFiducialTable(folder / "FIDTYPES.DBF", {});
  platform::hw::VirtualClock clock;
  sim::Machine machine(clock);
  platform::hw::ScriptedOperator op;
  DevicesContext ctx{&clock, &machine.bus(), &op, false};
  IoCard io(ctx);
  io.initIoCard();
  *vision::getLensCorrect() =
      vision::TlensCorrect{{[](const vision::PixelPoint&, vision::PixelPoint& out) { out = {}; }}};

  ASSERT_NO_THROW(loadCalibrationAndInitVision(machine.bus(), io, op));
  const vision::TvpInterface& vp = *vision::getVpInterface();
  EXPECT_EQ(vp.fidPixPerInchX, 500);
  EXPECT_EQ(vp.fidPixPerInchY, 400);
  EXPECT_EQ(vp.compPixPerInchX, 1000);
  EXPECT_FALSE(vision::getLensCorrect()->correct);
  EXPECT_FALSE(cameraCalibration().lens.active());
  EXPECT_FALSE(std::filesystem::exists(folder / "cameraParm.DBF"));
  EXPECT_FALSE(std::filesystem::exists(folder / "FPCAM.DBF"));
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());

  *vision::getVpInterface() = vision::TvpInterface{};
  cameraCalibration() = CameraCalibration{};
}

}  // namespace
}  // namespace machine
