// The pick-and-place cycle with the fine-pitch component camera: parts inspected by their lead
// rows or their body outline land where their rows say, or fail through the dialog.

#include <gtest/gtest.h>

#include <random>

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

// Camera placements through the whole cycle: every camera package of the library and the other
// kinds of body the methods measure, at any placement angle the place row may give, the part
// off its pick point and turned on it, from a lane or a tray pocket. Every part lands where and
// as the row says; a body its window cuts fails through the analysis-failure dialog.
class CameraTable : public CameraCycle {
 protected:
  enum class Kind {
    rows24,    // the library's op-amp: lead rows on sides 2 and 4
    rows13,    // its rows on sides 1 and 3
    rows1234,  // rows on all four sides
    sod123,    // the library's diode as the simulated camera draws it: two terminals
    oneBlob,   // a body of the diode's size seen as one bright blob
    twoBlobs,  // a larger two-terminal chip
  };
  static constexpr double kBigLength = 0.25, kBigWidth = 0.12;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(calibrateReferenceMark());
    setRetry("VISION", [](platform::dbase::Cursor& r) {
      r.setDouble("PICK_TIMES", 0);
      r.setString("MODE", "PAUSE");
    });
    addFeederRow(10106, 1, 6, "D1N4148", slotPick(6), kFeederZ);
    // A tray pocket of each part: a case takes its part from the lane or from the pocket.
    addFeederRow(400000, 40, 1, "U358", kSoicPocket, kFeederZ);
    addFeederRow(410000, 41, 1, "D1N4148", kDiodePocket, kFeederZ);
    model->setParts(lanes[4], 0);
    // The demonstration's own op-amp tray is left out: the pocket a case names is the one.
    platform::dbase::Cursor& f = feeders();
    for (f.first(); !f.eof(); f.next()) {
      if (f.getDouble("NODE") != 33) continue;
      f.edit();
      f.setString("STAT", "N");
      f.post();
    }
    // The library's SOD123 window, as a new installation has it (the fixture widened it).
    setWindow("SOD123", 200, 200);
    // Lead rows for all four sides of the op-amp; each kind gives its rows their leads.
    auto leads = platform::dbase::openDbaseTable("SYSTEM", "RLEADS.DBF", "CMPTYPE", "");
    for (const double row : {1.0, 3.0}) {
      leads->append();
      leads->setDouble("ID1", 10 + row);
      leads->setString("PKG_TYPE", "SOIC8");
      leads->setDouble("ROW", row);
      leads->setDouble("LEAD_PITCH", 50);
      leads->setDouble("LEADLENGTH", 41);
      leads->setDouble("LEADWIDTH", 17);
      leads->setDouble("REAL_NBR", 0);
      leads->post();
    }
  }

  void setWindow(const std::string& pkg, double xl, double yl) {
    platform::dbase::Cursor& visions = *own.tables().visions;
    ASSERT_TRUE(visions.findKey(pkg));
    visions.edit();
    visions.setDouble("XL", xl);
    visions.setDouble("YL", yl);
    visions.post();
  }

  // The op-amp's lead rows: leads per row 1 to 4.
  std::vector<sim::PartShape> soic(std::array<int, 4> counts) {
    auto leads = platform::dbase::openDbaseTable("SYSTEM", "RLEADS.DBF", "CMPTYPE", "");
    for (leads->first(); !leads->eof(); leads->next()) {
      if (leads->getString("PKG_TYPE") != "SOIC8") continue;
      const int row = int(leads->getDouble("ROW"));
      leads->edit();
      leads->setDouble("REAL_NBR", counts[size_t(row - 1)]);
      leads->post();
    }
    std::vector<sim::LeadRow> rows;
    for (int row = 1; row <= 4; ++row)
      if (counts[size_t(row - 1)] > 0)
        rows.push_back({sim::leadSideOfRow(row), counts[size_t(row - 1)], 0.05, 0.041, 0.017});
    return sim::makeLeadedPart(0.193, 0.154, rows).shapes;
  }

  struct Body {
    std::string part;
    double length, width;
    std::vector<sim::PartShape> shapes;
  };
  Body body(Kind kind) {
    const double l = 0.106, w = 0.063;  // the library's SOD123
    switch (kind) {
      case Kind::rows24:
        return {"U358", 0.193, 0.154, soic({0, 4, 0, 4})};
      case Kind::rows13:
        return {"U358", 0.193, 0.154, soic({4, 0, 4, 0})};
      case Kind::rows1234:
        return {"U358", 0.193, 0.154, soic({3, 4, 3, 4})};
      case Kind::sod123:
        return {"D1N4148", l, w, sim::makeTwoTerminalPart(l, w, l * 0.2).shapes};
      case Kind::oneBlob:
        return {"D1N4148", l, w, sim::makeLeadedPart(l, w, {}, 230).shapes};
      case Kind::twoBlobs:
        return {"D1N4148", kBigLength, kBigWidth,
                sim::makeTwoTerminalPart(kBigLength, kBigWidth, 0.04).shapes};
    }
    return {};
  }

  // One part lying `misplace` off its pick point and turned `turn`, in the lane or in the tray
  // pocket of its part, placed at (x, y, angle).
  struct Case {
    double angle;
    sim::Point misplace;
    double turn;
    bool tray;
  };
  void placeOne(const Body& b, const Case& c, double x, double y, bool lands) {
    const bool soicPart = b.part == "U358";
    const int slot = soicPart ? 4 : 6;
    const double pocket = soicPart ? 400000 : 410000;
    editSlot(slot, [&](platform::dbase::Cursor& f) {
      f.setDouble("COUNT", 10);
      f.setString("STAT", c.tray ? "N" : "0");
    });
    platform::dbase::Cursor& f = feeders();
    f.setIndex("IDFEED");
    ASSERT_TRUE(f.findKey(pocket));
    f.edit();
    f.setDouble("COUNT", 1);
    f.setString("STAT", c.tray ? "0" : "N");
    f.post();
    if (lastLane_ >= 0) model->setParts(lastLane_, 0);
    lastLane_ =
        model->addLane({.pick = c.tray ? (soicPart ? kSoicPocket : kDiodePocket) : slotPick(slot),
                        .z = kFeederZ,
                        .parts = 1,
                        .misplace = c.misplace,
                        .angle = c.turn,
                        .length = b.length,
                        .width = b.width,
                        .nozzles = {soicPart ? "02" : "01"},
                        .shapes = b.shapes,
                        // A rejected part goes back into its tray pocket and lies there.
                        .returnable = c.tray});
    place(b.part, x, y, c.angle);
    const size_t before = model->releases().size();
    if (!lands) op.expectDialog(kAnalysisFailureDialog, int(AnalysisFailureAnswer::Skip));
    ASSERT_EQ(placePart(), 0);
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    EXPECT_EQ(placed(), lands);
    ASSERT_EQ(model->releases().size(), before + 1);
    const sim::Release r = model->releases().back();
    EXPECT_EQ(r.lane, lastLane_);
    if (lands) {
      expectLanded(r, b, x, y, c.angle);
    } else {
      // The part went back (to the trash, or its tray pocket), none reached the board.
      EXPECT_GT(std::hypot(r.partCentre.x - x, r.partCentre.y - y), 1.0);
      EXPECT_EQ(pp.usedFeederStatus, "Part Rejected");
    }
    placeRow->edit();
    placeRow->setBool("PLACED", false);
    placeRow->post();
  }

  // Within 0.001 in and 0.05 degrees; a body under 0.12 in long, whose few pixels cannot give
  // its direction that finely, with both its ends within 0.0005 in of where they belong.
  static void expectLanded(const sim::Release& r, const Body& b, double x, double y, double angle) {
    EXPECT_FALSE(r.lost);
    EXPECT_NEAR(r.partCentre.x, x, 0.001);
    EXPECT_NEAR(r.partCentre.y, y, 0.001);
    const double turn = std::remainder(r.partAngle - angle, 360.0);
    if (b.length >= 0.12) {
      EXPECT_NEAR(turn, 0.0, 0.05);
      return;
    }
    const double half = b.length / 2;
    for (const double side : {-1.0, 1.0}) {
      const double got = r.partAngle * std::numbers::pi / 180,
                   want = angle * std::numbers::pi / 180;
      const double ex =
          r.partCentre.x + side * half * std::cos(got) - (x + side * half * std::cos(want));
      const double ey =
          r.partCentre.y + side * half * std::sin(got) - (y + side * half * std::sin(want));
      EXPECT_LT(std::hypot(ex, ey), 0.0005) << "end " << side << ", turned " << turn << ", centre "
                                            << r.partCentre.x - x << ", " << r.partCentre.y - y;
    }
  }

  // Every 15 degrees from -180 to 180, and either side of 45 and 90; each angle with its own
  // part off its pick point up to 0.03 in and turned up to `maxTurn`, lanes and trays by turns.
  void runTable(Kind kind, double maxTurn = 5) {
    const Body b = body(kind);
    std::vector<double> angles;
    for (int a = -180; a <= 180; a += 15) angles.push_back(a);
    for (const double a : {44.0, 46.0, 89.0, 91.0}) angles.push_back(a);
    std::mt19937 random(unsigned(kind) * 7919u + 17u);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int n = 0;
    for (const double angle : angles) {
      double dx = 0, dy = 0;
      do {
        dx = 0.03 * unit(random);
        dy = 0.03 * unit(random);
      } while (std::hypot(dx, dy) > 0.03);
      const Case c{angle, {dx, dy}, maxTurn * unit(random), n % 2 == 1};
      SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << " at " << angle << " degrees, "
                                        << (c.tray ? "tray" : "lane") << ", part " << dx << ", "
                                        << dy << " off, turned " << c.turn);
      const double x = 5.6 + 0.3 * (n % 8), y = 5.8 + 0.3 * (n / 8);
      ++n;
      placeOne(b, c, x, y, true);
      if (HasFatalFailure()) return;
    }
  }

  static constexpr sim::Point kSoicPocket{3.0, -6.0};
  static constexpr sim::Point kDiodePocket{3.6, -6.0};
  int lastLane_ = -1;
};

TEST_F(CameraTable, LeadRowsOnSides2And4) {
  runTable(Kind::rows24);
}
TEST_F(CameraTable, LeadRowsOnSides1And3) {
  runTable(Kind::rows13);
}
TEST_F(CameraTable, LeadRowsOnAllFourSides) {
  runTable(Kind::rows1234);
}
TEST_F(CameraTable, TheLibrarysDiode) {
  runTable(Kind::sod123);
}
TEST_F(CameraTable, OneBlobTurnedUpTo20Degrees) {
  runTable(Kind::oneBlob, 20);
}
TEST_F(CameraTable, TwoBlobs) {
  setWindow("SOD123", 400, 320);
  editPackage("SOD123", [](platform::dbase::Cursor& c) {
    c.setDouble("PKG_LENGTH", kBigLength);
    c.setDouble("PKG_WIDTH", kBigWidth);
  });
  runTable(Kind::twoBlobs);
}

// A body its window cuts has neither its own centre nor its own outline: one blob or two, at
// an angle and off its pick point, it fails through the dialog instead of landing wrong.
TEST_F(CameraTable, ABodyCutByItsWindowFailsThroughTheDialog) {
  editPackage("SOD123", [](platform::dbase::Cursor& c) {
    c.setDouble("PKG_LENGTH", kBigLength);
    c.setDouble("PKG_WIDTH", kBigWidth);
  });
  const Body two = body(Kind::twoBlobs);
  const Body one{two.part, two.length, two.width,
                 sim::makeLeadedPart(kBigLength, kBigWidth, {}, 230).shapes};
  int n = 0;
  for (const Body* b : {&two, &one})
    for (const Case& c : {Case{0, {0.0, 0.0}, 1.0, false}, Case{30, {0.02, -0.01}, -2.0, true}}) {
      SCOPED_TRACE(::testing::Message()
                   << (b == &two ? "two blobs" : "one blob") << " at " << c.angle);
      placeOne(*b, c, 5.6 + 0.3 * n, 6.0, false);
      ++n;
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
