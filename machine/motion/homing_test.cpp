#include "machine/motion/homing.h"

#include <gtest/gtest.h>

#include <atomic>

#include "machine/motion/motion_test_rig.h"
#include "platform/dbase/engine_services.h"

namespace {

using machine::DoorError;
using machine::HomeTimeOut;
using machine::MotionError;
using platform::hw::Answer;

constexpr const char* kNoFiducial =
    "Non fiducial intitialization activated\nCheck Machine fiducial mark and reinitialize.";

struct Homing : ::testing::Test, machine::testing::MotionRig {
  void SetUp() override { motion.initMotion(); }
  // Where the head stands, in working coordinates, within a count.
  void expectAt(int axis, double working) { EXPECT_NEAR(read(axis), working, 1.5 / 8000); }
  void deleteSettingsRow(const std::string& table, const std::string& index,
                         const std::string& key) {
    auto t = platform::dbase::openDbaseTable("system", table, index, "");
    ASSERT_TRUE(t->findKey(key));
    t->deleteRecord();
  }
};

TEST_F(Homing, HomesZXYAndCentresOnTheSystemFiducial) {
  motion.homeAllAxes();
  EXPECT_TRUE(homed);
  EXPECT_TRUE(op.satisfied());
  // Z at its index, T keeps its angle as 0, X and Y zeroed at the working origin.
  EXPECT_NEAR(physical(3), 0.0, 1.0 / 16000);
  EXPECT_NEAR(read(3), 0.0, 1.0 / 16000);
  EXPECT_NEAR(physical(4), 30.0, 0.01);
  EXPECT_DOUBLE_EQ(read(4), 0.0);
  EXPECT_NEAR(physical(1), 0.0, 0.0005);
  EXPECT_NEAR(physical(2), 0.0, 0.0005);
  expectAt(1, 0);
  expectAt(2, 0);
  for (int a = 1; a <= 4; ++a) EXPECT_TRUE(simBoard.axis(a).motorOn) << a;
  EXPECT_EQ(simBoard.boardOutputs() & 3, 3);
  EXPECT_GE(finder.calls, 1);
  // Row "SF" preset once, when the stored fiducial is read, before the first measurement.
  EXPECT_EQ(finder.presets, std::vector<std::string>{"SF"});
  EXPECT_EQ(finder.presetsBeforeFirstFind, 1u);
  // The working limits are back.
  EXPECT_DOUBLE_EQ(motion.axisTable()[1].hiLimit, 12.4);
  EXPECT_DOUBLE_EQ(motion.axisTable()[2].loLimit, -8.0);
  motion.endHoming();
  EXPECT_EQ(simBoard.boardOutputs() & 3, 0);
  for (int a = 1; a <= 4; ++a) EXPECT_FALSE(simBoard.axis(a).motorOn) << a;
}

TEST_F(Homing, OriginShiftedByTheFiducialError) {
  const machine::Point errors[] = {{0.01, 0}, {-0.023, 0.0171}};
  for (const machine::Point& e : errors) {
    SCOPED_TRACE(testing::Message() << e.x << ", " << e.y);
    finder.mark = {11.0 + e.x, 11.0 + e.y};
    motion.homeAllAxes();
    EXPECT_NEAR(physical(1), e.x, 0.0005);
    EXPECT_NEAR(physical(2), e.y, 0.0005);
    // The fiducial reads at its stored position afterwards.
    motion.Move_XY(5000, 11.0, 11.0, 1);
    const auto centre = finder.findCenter({11.0, 11.0});
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 11.0, 0.0005);
    EXPECT_NEAR(centre->y, 11.0, 0.0005);
  }
}

TEST_F(Homing, FiducialNotFoundOrNotConvergedGivesPlainOffsets) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"not found", [&] { finder.visible = false; }},
      // A mark that is 0.01 in further on at every look: never centred in 10 s.
      {"never converges",
       [&] {
         finder.creep = {0.01, 0};
       }},
      {"no stored position", [&] { deleteSettingsRow("SYSSET.DBF", "ID", "SYSFIDUCIAL"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finder.mark = {11.02, 10.97};
    c.arrange();
    homed = false;
    op.expect(kNoFiducial);
    const uint32_t t0 = clock.ticks();
    motion.homeAllAxes();
    EXPECT_LT(clock.ticks() - t0, 30000u);
    EXPECT_TRUE(homed);
    EXPECT_TRUE(op.satisfied());
    EXPECT_NEAR(physical(1), 0.0, 1.5 / 8000);
    EXPECT_NEAR(physical(2), 0.0, 1.5 / 8000);
    finder.visible = true;
    finder.creep = {0, 0};
  }
  // The missing settings record was added, empty, for the operator to fill in.
  auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  EXPECT_TRUE(settings->findKey(std::string("SYSFIDUCIAL")));
}

// The mark is looked for only while the machine runs: a fault during the look is named in the
// first box, and the operator is never sent to the mark for it.
TEST_F(Homing, AFaultWhileCentringOnTheFiducialIsNamedFirst) {
  const char* const door = "Door opned during initalization\nDo you want to continue ?";
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<void()> clear;
    const char* box;
    bool prefix;
  } cases[] = {
      {"emergency stop", [&] { sim.ioCard().setEStopReleased(false); },
       [&] { sim.ioCard().setEStopReleased(true); },
       "Motion system initialization failure.\nEmergency Stop Switch pressed\nThe motion system "
       "is NOT initialized.",
       false},
      {"door", [&] { sim.ioCard().setDoorClosed(false); },
       [&] { sim.ioCard().setDoorClosed(true); }, door, false},
      {"stalled X", [&] { simBoard.setStalled(1, true); }, [&] { simBoard.setStalled(1, false); },
       "Motion system initialization failure.\nX Axis fault: ", true},
      {"stalled Y", [&] { simBoard.setStalled(2, true); }, [&] { simBoard.setStalled(2, false); },
       "Motion system initialization failure.\nY Axis fault: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Off by more than the centring tolerance, so that the head moves again after the look.
    finder.mark = {11.02, 10.97};
    finder.calls = 0;
    finder.onFind = [&] {
      if (finder.calls == 1) c.fault();
    };
    homed = true;
    if (c.prefix)
      op.expectPrefix(c.box);
    else
      op.expect(c.box, Answer::No);
    EXPECT_FALSE(machine::homeWithOperator(motion, op));
    EXPECT_TRUE(op.satisfied());
    EXPECT_GE(finder.calls, 1);
    EXPECT_FALSE(homed);
    for (int a = 1; a <= 4; ++a) EXPECT_FALSE(simBoard.axis(a).motorOn) << a;
    // The working limits are back, whatever stopped the look.
    EXPECT_DOUBLE_EQ(motion.axisTable()[1].hiLimit, 12.4);
    EXPECT_DOUBLE_EQ(motion.axisTable()[2].loLimit, -8.0);
    finder.onFind = nullptr;
    c.clear();
    card.setPower(true);
  }
}

// A mark seen where the head cannot go is no mark: the plain offsets, and the operator is sent
// to the mark.
TEST_F(Homing, AMarkSeenOutsideTheLimitsCountsAsNotFound) {
  finder.mark = {30.0, 11.0};
  op.expect(kNoFiducial);
  motion.homeAllAxes();
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(homed);
  EXPECT_NEAR(physical(1), 0.0, 1.5 / 8000);
  EXPECT_NEAR(physical(2), 0.0, 1.5 / 8000);
}

TEST_F(Homing, MissingVisionRowIsReportedAndTheCheckGoesOn) {
  deleteSettingsRow("FIDTYPES.DBF", "OBJ_REF", "SF");
  finder.mark = {11.01, 11.0};
  op.expect("Can not find data of system fiducial mark");
  motion.homeAllAxes();
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(finder.presets.empty());  // the vision settings in force
  EXPECT_GE(finder.calls, 1);
  EXPECT_NEAR(physical(1), 0.01, 0.0005);
}

// A stalled axis is a fault of that axis, not a time-out: the homing ends with every motor off
// and the machine not homed, whatever it was before.
TEST_F(Homing, AStalledAxisIsNamedAndEveryMotorIsOff) {
  for (int axis = 1; axis <= 3; ++axis) {
    SCOPED_TRACE(axis);
    homed = true;
    simBoard.setStalled(axis, true);
    try {
      motion.homeAllAxes();
      ADD_FAILURE() << "homed";
    } catch (const MotionError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(machine::axisNames[size_t(axis)] + " fault: "))
          << e.what();
    }
    for (int a = 1; a <= 4; ++a) EXPECT_FALSE(simBoard.axis(a).motorOn) << a;
    EXPECT_FALSE(homed);
    simBoard.setStalled(axis, false);
  }
}

TEST_F(Homing, ASearchIntoAHardStopIsAnAxisFault) {
  // No home switch where the search goes: Y runs into its hard stop.
  sim::AxisMechanics noSwitch = sim::standardMechanics(2);
  noSwitch.homeLow = noSwitch.homeHigh = 1e12;
  simBoard.setMechanics(2, noSwitch);
  EXPECT_THROW(
      {
        try {
          motion.homeAllAxes();
        } catch (const MotionError& e) {
          EXPECT_TRUE(std::string(e.what()).starts_with("Y Axis fault: ")) << e.what();
          throw;
        }
      },
      MotionError);
  EXPECT_NEAR(physical(2), 12.6, 0.001);
  EXPECT_FALSE(simBoard.axis(2).motorOn);
}

// The motion board's ports fall silent (never ready) once `silent` is set.
struct SilencingBus : platform::hw::PortBus {
  explicit SilencingBus(platform::hw::PortBus& bus) : inner(bus) {}
  bool board(uint16_t port) const {
    return silent && port >= sim::MotionBoard::kFirstPort && port <= sim::MotionBoard::kLastPort;
  }
  uint8_t inByte(uint16_t port) override { return board(port) ? 0 : inner.inByte(port); }
  void outByte(uint16_t port, uint8_t value) override {
    if (!board(port)) inner.outByte(port, value);
  }
  uint16_t inWord(uint16_t port) override { return board(port) ? 0 : inner.inWord(port); }
  void outWord(uint16_t port, uint16_t value) override {
    if (!board(port)) inner.outWord(port, value);
  }
  platform::hw::PortBus& inner;
  std::atomic<bool> silent{false};
};

TEST_F(Homing, AFailedPositionReadDuringTheIndexSearchIsAnError) {
  // The board stops answering as soon as the search has started X moving.
  SilencingBus bus(sim.bus());
  ctx.bus = &bus;
  simBoard.onMove([&] { bus.silent = true; });
  try {
    motion.homeX();
    ADD_FAILURE() << "homing went on without positions";
  } catch (const HomeTimeOut& e) {
    ADD_FAILURE() << "a failed read taken for a stall: " << e.what();
  } catch (const MotionError& e) {
    EXPECT_STREQ(e.what(), "X Axis: the position could not be read");
  }
  EXPECT_TRUE(bus.silent);
  EXPECT_FALSE(homed);
  ctx.bus = &sim.bus();
}

// On its switch before the index, past the index or at the end stop behind it, the axis leaves
// the switch first and finds the same index.
TEST_F(Homing, AnAxisOnItsSwitchLeavesItFirst) {
  for (double at : {12.45, 12.7, 12.8}) {
    SCOPED_TRACE(at);
    simBoard.placeAxis(1, at * 8000);
    ASSERT_EQ(motion.homeSwitchOn(1), 1);
    motion.homeX();
    EXPECT_NEAR(physical(1), 12.5, 1.0 / 8000);
    EXPECT_DOUBLE_EQ(read(1), 0);
  }
}

// Homing X or Y alone zeroes it at its index, not at the working origin: the machine is no
// longer homed. Z alone is zeroed where the homing of all axes zeroes it too.
TEST_F(Homing, OnlyTheFullHomingLeavesTheMachineHomed) {
  motion.homeAllAxes();
  ASSERT_TRUE(homed);
  motion.homeZ();
  EXPECT_TRUE(homed);
  motion.homeY();
  EXPECT_FALSE(homed);
  motion.homeAllAxes();
  ASSERT_TRUE(homed);
  motion.homeX();
  EXPECT_FALSE(homed);
}

TEST_F(Homing, RefusedBeforeAnythingMoves) {
  struct Case {
    const char* message;
    std::function<void()> arrange;
    bool door;
  } cases[] = {
      {"Door is open", [&] { sim.ioCard().setDoorClosed(false); }, true},
      {"Emergency Stop Switch pressed", [&] { sim.ioCard().setEStopReleased(false); }, false},
      {"Motor Power is off", [&] { card.setPower(false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.arrange();
    try {
      motion.homeAllAxes();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(dynamic_cast<const DoorError*>(&e) != nullptr, c.door);
    }
    EXPECT_NEAR(physical(1), 5.0, 1e-9);
    EXPECT_NEAR(physical(3), -0.5, 1e-9);
    sim.ioCard().setDoorClosed(true);
    sim.ioCard().setEStopReleased(true);
    card.setPower(true);
  }
  EXPECT_FALSE(homed);
}

TEST_F(Homing, BoardNotResponding) {
  simBoard.setNeverReady(true);
  try {
    motion.initMotion();
    ADD_FAILURE() << "no error";
  } catch (const MotionError& e) {
    EXPECT_STREQ(e.what(), "Board 0 is not responding");
  }
}

TEST_F(Homing, DoorOpenedDuringHomingAsksAndHomesAgain) {
  // The door opens at the first move of each of the first two homings; the operator closes
  // it and goes on.
  auto openAtNextMove = [&] {
    sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, sim.ioCard().moves() + 1, false);
  };
  auto closeAndGoOn = [&] {
    sim.ioCard().setDoorClosed(true);
    if (op.remaining() > 0) openAtNextMove();
  };
  const char* question = "Door opned during initalization\nDo you want to continue ?";
  op.expect({.text = question, .answer = Answer::Yes, .sideEffect = closeAndGoOn});
  op.expect({.text = question, .answer = Answer::Yes, .sideEffect = closeAndGoOn});
  openAtNextMove();
  EXPECT_TRUE(machine::homeWithOperator(motion, op));
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(homed);
  EXPECT_NEAR(physical(1), 0.0, 0.0005);
}

TEST_F(Homing, OperatorDeclinesOrTimeOutEndsHoming) {
  sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, sim.ioCard().moves() + 1, false);
  op.expect("Door opned during initalization\nDo you want to continue ?", Answer::No);
  EXPECT_FALSE(machine::homeWithOperator(motion, op));
  for (int a = 1; a <= 4; ++a) EXPECT_FALSE(simBoard.axis(a).motorOn) << a;
  sim.ioCard().setDoorClosed(true);
  // Z never gets off a switch that has no end.
  sim::AxisMechanics endless = sim::standardMechanics(3);
  endless.homeLow = endless.lowStop = -1e300;
  endless.homeHigh = endless.highStop = 1e300;
  simBoard.setMechanics(3, endless);
  op.expect(
      "Motion system initialization failure.\nTime Out Error.\nThe motion system is NOT "
      "initialized.");
  EXPECT_FALSE(machine::homeWithOperator(motion, op));
  for (int a = 1; a <= 4; ++a) EXPECT_FALSE(simBoard.axis(a).motorOn) << a;
  simBoard.setMechanics(3, sim::standardMechanics(3));
  simBoard.setStalled(3, true);
  op.expectPrefix("Motion system initialization failure.\nZ Axis fault: ");
  EXPECT_FALSE(machine::homeWithOperator(motion, op));
  EXPECT_TRUE(op.satisfied());
  EXPECT_FALSE(homed);
}

TEST_F(Homing, StartUpAndShutDown) {
  card.setPower(false);
  EXPECT_TRUE(machine::startupMotion(motion, card, op));
  EXPECT_TRUE(card.powerIsOn());
  EXPECT_TRUE(homed);
  int putAway = 0;
  machine::parkHead(motion, 2.0, 3.0, [&] { ++putAway; });
  EXPECT_EQ(putAway, 1);
  expectAt(1, 2.0);
  expectAt(2, 3.0);
  EXPECT_NEAR(read(3), -0.85, 1.0 / 16000);
}

}  // namespace
