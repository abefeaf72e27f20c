// The pick-and-place cycle with the fine-pitch component camera: parts inspected by their lead
// rows or their body outline land where their rows say, or fail through the dialog.

#include <gtest/gtest.h>

#include "machine/run/pick_place_cycle_rig.h"

namespace machine {
namespace {

using platform::hw::Answer;
using testing::Cycle;
using testing::kFeederZ;
using testing::slotPick;

// A machine with the fine-pitch component camera: "C" packages are inspected by their lead
// rows, "C2" packages by their body outline.
class CameraCycle : public Cycle {
 protected:
  CameraCycle() : Cycle(true, true) {
    loadCalibrationAndInitVision(context->bus(), context->ioCard(), op);
    // The inspection windows take in the whole part (the op-amp's default one does).
    platform::dbase::Cursor& visions = *own.tables().visions;
    for (const auto& [pkg, xl, yl] : {std::tuple{"SOD123", 400, 320}}) {
      EXPECT_TRUE(visions.findKey(std::string(pkg)));
      visions.edit();
      visions.setDouble("XL", xl);
      visions.setDouble("YL", yl);
      visions.post();
    }
  }
  // The reference mark in the component camera's view, and where calibration saw it.
  void calibrateReferenceMark() {
    sim.scene().addComponentMark(sim::fineReferenceMark({0.0, 0.2}, 0.04));
    platform::dbase::Cursor& settings = *own.tables().settings;
    ASSERT_TRUE(settings.findKey(std::string("FPFIDUCIAL")));
    settings.edit();
    settings.setDouble("X", 0);
    settings.setDouble("Y", 0);
    settings.post();
    Tvision& fp1 = systemFiducials().byKey("FP1");
    // Its window around the mark, clear of the part.
    fp1.xc = 320;
    fp1.yc = 440;
    fp1.xl = 80;
    fp1.yl = 70;
    context->ioCard().setCamera(1);
    std::array<double, 2> ref{};
    ASSERT_TRUE(cycle->measureFpReference(ref));
    ASSERT_NE(ref[0], -9999);
    settings.edit();
    settings.setDouble("X", -ref[0]);
    settings.setDouble("Y", -ref[1]);
    settings.post();
  }
  // No reference mark calibrated: offsets are taken from the image centre.
  void withoutReferenceMark() {
    platform::dbase::Cursor& settings = *own.tables().settings;
    ASSERT_TRUE(settings.findKey(std::string("FPFIDUCIAL")));
    settings.deleteRecord();
  }
  int addOpAmpLane(double turn, sim::Point misplace) {
    std::vector<sim::LeadRow> rows;
    for (int row : {2, 4}) rows.push_back({sim::leadSideOfRow(row), 4, 0.05, 0.041, 0.017});
    model->setParts(lanes[4], 0);
    return model->addLane({.pick = slotPick(4),
                           .z = kFeederZ,
                           .parts = 5,
                           .misplace = misplace,
                           .angle = turn,
                           .length = 0.193,
                           .width = 0.154,
                           .nozzles = {"02"},
                           .shapes = sim::makeLeadedPart(0.193, 0.154, rows).shapes});
  }
};

TEST_F(CameraCycle, PartInspectedByItsLeadRowsIsPlacedWhereTheRowSays) {
  withoutReferenceMark();
  addOpAmpLane(1.5, {0.008, -0.006});
  place("U358", 6.5, 6.5, 0);
  ASSERT_EQ(placePart(), 0);
  EXPECT_TRUE(placed());
  expectPlacedAt(6.5, 6.5, 0);
  EXPECT_TRUE(op.satisfied());
}

TEST_F(CameraCycle, LeadRowsMeasuredAgainstTheReferenceMark) {
  ASSERT_NO_FATAL_FAILURE(calibrateReferenceMark());
  addOpAmpLane(-2.5, {-0.009, 0.011});
  for (double angle : {0.0, 180.0}) {
    SCOPED_TRACE(angle);
    place("U358", 6.5 + angle / 300, 6.5, angle);
    ASSERT_EQ(placePart(), 0);
    expectPlacedAt(6.5 + angle / 300, 6.5, angle);
  }
}

TEST_F(CameraCycle, PartInspectedByItsBodyOutlineIsPlacedWhereTheRowSays) {
  withoutReferenceMark();
  addFeederRow(10106, 1, 6, "D1N4148", slotPick(6), kFeederZ);
  editSlot(6, [](platform::dbase::Cursor& f) { f.setDouble("COUNT", 10); });
  model->addLane({.pick = slotPick(6),
                  .z = kFeederZ,
                  .parts = 5,
                  .misplace = {-0.007, 0.009},
                  .angle = -2.0,
                  .length = 0.106,
                  .width = 0.063,
                  .nozzles = {"01"},
                  .shapes = sim::makeTwoTerminalPart(0.106, 0.063, 0.02).shapes});
  for (double angle : {0.0, 90.0}) {
    SCOPED_TRACE(angle);
    place("D1N4148", 6.2, 7.0 - angle / 300, angle);
    ASSERT_EQ(placePart(), 0);
    expectPlacedAt(6.2, 7.0 - angle / 300, angle);
  }
}

// Camera placements through the whole cycle: the part lies off its pick point and turned, the
// placement angle is any the place row may give; every part lands where and as the row says,
// or its inspection fails through the analysis-failure dialog and the row stays unplaced.
TEST_F(CameraCycle, EveryMethodAtAnyPlacementAngleLandsOrFailsThroughTheDialog) {
  ASSERT_NO_FATAL_FAILURE(calibrateReferenceMark());
  setRetry("VISION", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 0);
    r.setString("MODE", "PAUSE");
  });
  addFeederRow(10106, 1, 6, "D1N4148", slotPick(6), kFeederZ);
  editSlot(6, [](platform::dbase::Cursor& f) { f.setDouble("COUNT", 100); });
  editSlot(4, [](platform::dbase::Cursor& f) { f.setDouble("COUNT", 100); });
  // The body-outline parts are larger chips, 250 pixels long in the component camera: the
  // angle of a shorter one is only as good as its few edge pixels (about 0.1 degrees at 100).
  editPackage("SOD123", [](platform::dbase::Cursor& c) {
    c.setDouble("PKG_LENGTH", 0.25);
    c.setDouble("PKG_WIDTH", 0.2);
  });

  enum class Method { rows24, rows13, oneBlob, twoBlobs };
  // The op-amp's lead rows on sides 2 and 4, as the library has them, or on sides 1 and 3.
  auto soicRows = [&](bool sides13) {
    auto leads = platform::dbase::openDbaseTable("SYSTEM", "RLEADS.DBF", "CMPTYPE", "");
    for (leads->first(); !leads->eof(); leads->next()) {
      if (leads->getString("PKG_TYPE") != "SOIC8") continue;
      const int first = int(leads->getDouble("ID1")) == 3;
      leads->edit();
      leads->setDouble("ROW", sides13 ? (first ? 1 : 3) : (first ? 2 : 4));
      leads->post();
    }
    std::vector<sim::LeadRow> rows;
    for (int row : sides13 ? std::array{1, 3} : std::array{2, 4})
      rows.push_back({sim::leadSideOfRow(row), 4, 0.05, 0.041, 0.017});
    return sim::makeLeadedPart(0.193, 0.154, rows).shapes;
  };
  int lastLane = -1;
  // A fresh lane at the part's slot with one part lying `misplace` off and turned `turn`.
  auto lane = [&](Method m, sim::Point misplace, double turn) {
    if (lastLane >= 0) model->setParts(lastLane, 0);
    model->setParts(lanes[4], 0);
    const bool soic = m == Method::rows24 || m == Method::rows13;
    std::vector<sim::PartShape> shapes;
    if (soic)
      shapes = soicRows(m == Method::rows13);
    else if (m == Method::oneBlob)
      shapes = sim::makeLeadedPart(0.25, 0.2, {}, 230).shapes;
    else
      shapes = sim::makeTwoTerminalPart(0.25, 0.12, 0.04).shapes;
    lastLane = model->addLane({.pick = soic ? slotPick(4) : slotPick(6),
                               .z = kFeederZ,
                               .parts = 1,
                               .misplace = misplace,
                               .angle = turn,
                               .length = soic ? 0.193 : 0.25,
                               .width = soic                   ? 0.154
                                        : m == Method::oneBlob ? 0.2
                                                               : 0.12,
                               .nozzles = {soic ? "02" : "01"},
                               .shapes = shapes});
  };
  // Parts lie up to 0.02 in off their pick point and turned up to 2 degrees. (Turns under a
  // degree are left out: the simulated image has no noise, and a part lying that square to the
  // pixel grid snaps every lead edge to one pixel phase, which costs up to 0.08 degrees.)
  struct Pick {
    sim::Point misplace;
    double turn;
  };
  const Pick picks[] = {{{0.012, -0.016}, 1.5},
                        {{-0.02, 0.0}, -2.0},
                        {{0.0071, 0.0139}, 1.1},
                        {{-0.0133, -0.0148}, -1.2}};
  struct Case {
    Method method;
    double angle;
    int pick;
    bool lands;  // false: the method cannot measure the part's pose there
  };
  // Lead rows on sides 2 and 4 run across the body's length: turned 37 degrees, or beyond 31
  // either way, their tips leave the bands the layout sorts them into, and some side comes out
  // short. On sides 1 and 3 they run along it and stay in their bands. A one-blob outline
  // finds its corners only below the angle of its diagonal (39 degrees for this body) with room
  // for the turn on the nozzle; two terminals can be measured at any angle.
  const Case cases[] = {
      {Method::rows24, 0, 0, true},     {Method::rows24, 10, 1, true},
      {Method::rows24, 37, 2, false},   {Method::rows24, 90, 3, true},
      {Method::rows24, 180, 0, true},   {Method::rows24, 270, 1, true},
      {Method::rows24, -30, 2, true},   {Method::rows24, -30, 1, false},
      {Method::rows13, 0, 3, true},     {Method::rows13, 10, 0, true},
      {Method::rows13, 37, 1, true},    {Method::rows13, 90, 2, true},
      {Method::rows13, 180, 3, true},   {Method::rows13, 270, 0, true},
      {Method::rows13, -30, 1, true},   {Method::oneBlob, 0, 2, true},
      {Method::oneBlob, 10, 3, true},   {Method::oneBlob, 37, 0, false},
      {Method::oneBlob, 90, 1, true},   {Method::oneBlob, 180, 2, true},
      {Method::oneBlob, 270, 3, true},  {Method::oneBlob, -30, 3, true},
      {Method::twoBlobs, 0, 1, true},   {Method::twoBlobs, 10, 2, true},
      {Method::twoBlobs, 37, 3, true},  {Method::twoBlobs, 90, 0, true},
      {Method::twoBlobs, 180, 1, true}, {Method::twoBlobs, 270, 2, true},
      {Method::twoBlobs, -30, 3, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const Pick& p = picks[size_t(c.pick)];
    ++n;
    SCOPED_TRACE(::testing::Message()
                 << "method " << int(c.method) << " at " << c.angle << " degrees, part "
                 << p.misplace.x << ", " << p.misplace.y << " off, turned " << p.turn);
    lane(c.method, p.misplace, p.turn);
    const bool soic = c.method == Method::rows24 || c.method == Method::rows13;
    const double x = 5.6 + 0.2 * (n % 8), y = 6.2 + 0.25 * (n / 8);
    place(soic ? "U358" : "D1N4148", x, y, c.angle);
    const size_t before = model->releases().size();
    if (!c.lands) op.expectDialog(kAnalysisFailureDialog, int(AnalysisFailureAnswer::Skip));
    ASSERT_EQ(placePart(), 0);
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    EXPECT_EQ(placed(), c.lands);
    if (c.lands) {
      ASSERT_EQ(model->releases().size(), before + 1);
      expectPlacedAt(x, y, c.angle);
    } else {
      // The part went to the trash, none reached the board.
      ASSERT_EQ(model->releases().size(), before + 1);
      EXPECT_NEAR(model->releases().back().head[0], 10.0, 0.001);
      EXPECT_EQ(pp.usedFeederStatus, "Part Rejected");
    }
    placeRow->edit();
    placeRow->setBool("PLACED", false);
    placeRow->post();
  }
}

TEST_F(CameraCycle, AReferenceMarkThatCannotBeMeasuredFailsTheInspection) {
  // The reference is calibrated, but its image is gone: measuring it raises.
  std::filesystem::remove(inst.system() / "FP1");
  setRetry("VISION", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 0);
    r.setString("MODE", "SKIP");
  });
  addOpAmpLane(0, {0.0, 0.0});
  op.expectPrefix("");
  place("U358", 6.5, 6.5, 0);
  EXPECT_EQ(placePart(), 0);
  EXPECT_FALSE(placed());
  // The part went back to the trash; none reached the board.
  ASSERT_EQ(model->releases().size(), 1u);
  EXPECT_NEAR(model->releases()[0].head[0], 10.0, 0.001);
}

}  // namespace
}  // namespace machine
