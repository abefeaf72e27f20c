// The part-on-nozzle model: what is put down stays where it came down, seen from above and
// picked again there.

#include "sim/pick_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/machine.h"
#include "sim/motion_board.h"
#include "sim/scene.h"

namespace sim {
namespace {

constexpr Point kPick{-2.0, 0.0};
constexpr double kZ = -1.25;
constexpr double kTargetDiameter = 0.25;

struct PutDown : ::testing::Test {
  PutDown() {
    machine.ioCard().writeByte(3, 0x89);
    for (int axis = 1; axis <= 4; ++axis)
      machine.motionBoard().setMechanics(axis, standardMechanics(axis));
    model.setNozzleOnHead("03", 0);
  }
  void head(Point at, double z, double t = 0) {
    const double xyzt[] = {at.x, at.y, z, t};
    for (int axis = 1; axis <= 4; ++axis)
      machine.motionBoard().placeAxis(axis, xyzt[axis - 1] * standardMechanics(axis).countsPerUnit);
  }
  void vacuum(bool on) { machine.ioCard().writeByte(1, on ? 0x20 : 0x00); }
  // Down at `at`, vacuum on, up: whether the nozzle came away with a part.
  bool pickAt(Point at, double z = kZ) {
    head(at, z);
    vacuum(true);
    head(at, 0);
    return model.holdingPart();
  }
  void putDownAt(Point at, double z = kZ, double t = 0) {
    head(at, z, t);
    vacuum(false);
    head(at, 0, t);
  }
  std::vector<Mark> targets() {
    std::vector<Mark> out;
    for (const Mark& m : machine.scene().snapshot().marks)
      if (m.kind == MarkKind::calibrationTarget) out.push_back(m);
    return out;
  }
  std::vector<TableShape> partsSeen() {
    std::vector<TableShape> out;
    for (const TableShape& s : machine.scene().snapshot().tableShapes)
      if (s.brightness == kPartTopBrightness) out.push_back(s);
    return out;
  }

  platform::hw::VirtualClock clock;
  Machine machine{clock};
  PickModel& model = machine.pickModel();
};

TEST_F(PutDown, ATargetStaysWhereItIsPutAndIsPickedThere) {
  const int lane = model.addLane({.pick = kPick,
                                  .z = kZ,
                                  .parts = 1,
                                  .length = kTargetDiameter,
                                  .width = kTargetDiameter,
                                  .markDiameter = kTargetDiameter,
                                  .returnable = true});
  ASSERT_TRUE(pickAt(kPick));
  const Point away{-2.0, 1.0};
  putDownAt(away);
  // Seen where it lies, gone from its lane.
  ASSERT_EQ(targets().size(), 1u);
  EXPECT_NEAR(targets()[0].position.x, away.x, 1e-9);
  EXPECT_NEAR(targets()[0].position.y, away.y, 1e-9);
  EXPECT_EQ(model.partsLeft(lane), 0);
  // Not at its lane's pick point, nor at another height; on its face, anywhere.
  EXPECT_FALSE(pickAt(kPick));
  vacuum(false);
  EXPECT_FALSE(pickAt(away, kZ + 0.1));
  vacuum(false);
  ASSERT_TRUE(pickAt({away.x + 0.1, away.y - 0.05}));
  EXPECT_TRUE(targets().empty());
  EXPECT_EQ(model.releases().back().lane, lane);
  // Held 0.1 in off the nozzle; put back at its pick point it lies in its lane again, where it
  // came down.
  putDownAt({kPick.x + 0.11, kPick.y - 0.05});
  EXPECT_EQ(model.partsLeft(lane), 1);
  EXPECT_TRUE(model.looseParts().empty());
  ASSERT_EQ(targets().size(), 1u);
  EXPECT_NEAR(targets()[0].position.x, kPick.x + 0.01, 1e-9);
  EXPECT_NEAR(targets()[0].position.y, kPick.y, 1e-9);
}

// The operator's hand: a target lying loose is laid back in its lane and picked there again; a
// part of a lane that is no target stays where it lies.
TEST_F(PutDown, ALooseTargetIsLaidBackInItsLaneByHand) {
  const int lane = model.addLane({.pick = kPick,
                                  .z = kZ,
                                  .parts = 1,
                                  .length = kTargetDiameter,
                                  .width = kTargetDiameter,
                                  .markDiameter = kTargetDiameter,
                                  .returnable = true});
  const int parts = model.addLane({.pick = {1.0, 1.0}, .z = kZ, .parts = 1, .returnable = true});
  ASSERT_TRUE(pickAt(kPick));
  putDownAt({-2.0, 1.0});
  ASSERT_TRUE(pickAt({1.0, 1.0}));
  putDownAt({1.5, 1.0});
  ASSERT_EQ(model.looseParts().size(), 2u);
  EXPECT_EQ(model.layBackLooseTargets(), 1);
  EXPECT_EQ(model.partsLeft(lane), 1);
  EXPECT_EQ(model.partsLeft(parts), 0);
  ASSERT_EQ(model.looseParts().size(), 1u);
  EXPECT_EQ(model.looseParts()[0].lane, parts);
  ASSERT_EQ(targets().size(), 1u);
  EXPECT_NEAR(targets()[0].position.x, kPick.x, 1e-9);
  EXPECT_TRUE(pickAt(kPick));
  EXPECT_EQ(model.layBackLooseTargets(), 0);  // held, not loose
}

TEST_F(PutDown, APartPutDownAwayFromItsLaneIsSeenAndTheNearestUnderTheTipIsTaken) {
  model.addLane({.pick = kPick, .z = kZ, .parts = 5, .length = 0.08, .width = 0.05});
  const Point first{1.0, 1.0}, second{1.03, 1.0};
  ASSERT_TRUE(pickAt(kPick));
  putDownAt(first, kZ, 30);
  ASSERT_TRUE(pickAt(kPick));
  putDownAt(second, kZ, 90);
  ASSERT_EQ(model.looseParts().size(), 2u);
  // Each seen from above where it lies, at its angle.
  const auto seen = partsSeen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[0].centre.x, first.x, 1e-9);
  EXPECT_NEAR(seen[0].angle, 30, 1e-9);
  EXPECT_NEAR(seen[1].centre.x, second.x, 1e-9);
  EXPECT_NEAR(seen[1].angle, 90, 1e-9);
  // Both within the tip's reach: the nearer one comes away.
  ASSERT_TRUE(pickAt({1.025, 1.0}));
  ASSERT_EQ(model.looseParts().size(), 1u);
  EXPECT_NEAR(model.looseParts()[0].centre.x, first.x, 1e-9);
  EXPECT_EQ(model.partsLeft(0), 3);
  // Taken off the machine by hand, it is seen no more.
  EXPECT_TRUE(model.takeLoosePart(0));
  EXPECT_FALSE(model.takeLoosePart(0));
  EXPECT_TRUE(model.looseParts().empty());
  EXPECT_TRUE(partsSeen().empty());
}

}  // namespace
}  // namespace sim
