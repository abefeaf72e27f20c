#include "machine/motion/jog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/motion/motion_test_rig.h"

namespace {

using machine::JogProfile;

TEST(JogSpeeds, TableAndCycle) {
  EXPECT_EQ(machine::jogProfile(1, 'H'), (JogProfile{75, 5, 3000}));
  EXPECT_EQ(machine::jogProfile(2, 'F'), (JogProfile{10, 0.05, 3000}));
  EXPECT_EQ(machine::jogProfile(3, 'L'), (JogProfile{10, 0.2, 2000}));
  EXPECT_EQ(machine::jogProfile(4, 'F'), (JogProfile{10, 50, 3000}));
  EXPECT_EQ(machine::jogProfile(4, 'S'), (JogProfile{1, 1, 5000}));
  EXPECT_FALSE(machine::jogProfile(1, 'X'));
  EXPECT_DOUBLE_EQ(machine::jogStep(3), 0.001);
  EXPECT_DOUBLE_EQ(machine::jogStep(4), 0.1);
  std::string speed = "High";
  for (const char* next : {"Low", "Fine", "Step", "High"}) {
    speed = machine::nextJogSpeed(speed);
    EXPECT_EQ(speed, next);
  }
}

TEST(JogReadoutText, InchesOrMillimetres) {
  const std::array<double, 4> p = {1.5, -0.25, -0.1, 90};
  EXPECT_EQ(machine::formatJogPositions(p, true),
            (std::array<std::string, 4>{"1.5000", "-0.2500", "-0.1000", "90.0000"}));
  EXPECT_EQ(machine::formatJogPositions(p, false),
            (std::array<std::string, 4>{"38.1000", "-6.3500", "-2.5400", "90.0000"}));
}

TEST(JogReadout, ShowsNumbersBeforeTheAxisTableIsLoaded) {
  machine::testing::MotionRig rig;  // board not started, no axis table: no scale yet
  rig.simBoard.placeAxis(1, 2.0);
  std::array<double, 4> p{1, 1, 1, 1};
  rig.motion.readFourAxesLocked(p);
  for (double v : p) EXPECT_TRUE(std::isfinite(v)) << v;
  EXPECT_EQ(machine::formatJogPositions(p, true),
            (std::array<std::string, 4>{"0.0000", "0.0000", "0.0000", "0.0000"}));
}

struct Readout final : machine::JogReadoutView {
  void showPositions(const std::array<std::string, 4>& texts) override {
    std::lock_guard guard(mutex);
    last = texts;
    ++shown;
  }
  std::mutex mutex;
  std::array<std::string, 4> last;
  int shown = 0;
};

struct Jogging : ::testing::Test, machine::testing::MotionRig {
  Readout view;  // outlives the panel and its read-out
  machine::JogPanel panel{motion, op};
  void SetUp() override {
    start();
    panel.setCoordinatesView(&view);
  }
  void TearDown() override { panel.stopReadout(); }
  void setSpeed(const std::string& caption) {
    while (panel.speed() != caption) panel.cycleSpeed();
  }
  // Handles messages until `done` (the read-out thread needs a moment to call in).
  template <class Pred>
  bool pumpUntil(Pred done) {
    for (int i = 0; i < 100000; ++i) {
      if (done()) return true;
      op.processMessages();
      std::this_thread::yield();
    }
    return done();
  }
  int shown() {
    std::lock_guard guard(view.mutex);
    return view.shown;
  }
  // Press, let the jog run for `ms`, release, let it come to rest.
  void jog(int axis, bool up, uint32_t ms) {
    panel.press(axis, up);
    idle(ms);
    panel.release(axis);
    idle(1000);
  }
};

TEST_F(Jogging, StepMovesOneThousandthOrATenthOfADegree) {
  setSpeed("Step");
  motion.moveZTo(-0.2);  // above the travel height: no guard lift
  struct Case {
    int axis;
    bool up;
    double delta;
  } cases[] = {{1, true, 0.001}, {1, false, -0.001}, {2, false, -0.001},
               {3, true, 0.001}, {4, true, 0.1},     {4, false, -0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis << (c.up ? " up" : " down"));
    const double before = read(c.axis);
    jog(c.axis, c.up, 500);
    EXPECT_NEAR(read(c.axis) - before, c.delta, 1e-9);
  }
}

// The release of a click comes in the same instant as the press; the step still completes, and
// the stop still follows it.
TEST_F(Jogging, AStepClickMovesOneWholeStepHoweverShort) {
  setSpeed("Step");
  motion.moveZTo(-0.2);
  for (int axis : {1, 4}) {
    SCOPED_TRACE(axis);
    const double before = read(axis);
    panel.press(axis, true);
    panel.release(axis);
    EXPECT_NEAR(read(axis) - before, machine::jogStep(axis), 1e-9);
    idle(1000);
    EXPECT_NEAR(read(axis) - before, machine::jogStep(axis), 1e-9);
  }
}

TEST_F(Jogging, XAndYLiftZToTheTravelHeightFirst) {
  setSpeed("Step");
  motion.moveZTo(-1.0);
  jog(3, false, 200);
  EXPECT_NEAR(read(3), -1.001, 1e-9);
  jog(4, true, 200);
  EXPECT_NEAR(read(3), -1.001, 1e-9);
  jog(1, true, 200);
  EXPECT_NEAR(read(3), run.travelHeight + 0.005, 1.0 / 16000);
  motion.moveZTo(-0.2);
  jog(2, true, 200);
  EXPECT_NEAR(read(3), -0.2, 1.0 / 16000);
}

TEST_F(Jogging, ReleaseAlwaysStopsTheAxis) {
  for (uint16_t config : {uint16_t(0x0010), uint16_t(0x0000)}) {
    SCOPED_TRACE(config);
    simBoard.setConfigWord(config);
    motion.initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion.motorOnHolding(axis);
    setSpeed("High");
    jog(1, true, 300);
    const double stopped = read(1);
    EXPECT_GT(stopped, 0.5);
    EXPECT_LT(stopped, 3.0);
    idle(3000);
    EXPECT_DOUBLE_EQ(read(1), stopped);
    setSpeed("Fine");
    jog(4, false, 1000);  // "CW": towards LO_LIMIT, accelerating at 10 degrees per second squared
    EXPECT_LT(read(4), -2);
    EXPECT_GT(read(4), -20);
    const double t = read(4);
    idle(2000);
    EXPECT_DOUBLE_EQ(read(4), t);
    motion.Move_XYZT(1, 8000, 0, 0, 0, 0, 0, 0, 360, 3600, 1);
  }
}

// The older panel's watcher: held at "High" towards X's high limit, X slows within 1.0 in of it
// and stops short of it, within 0.1 in; Z stops within 0.1 in of the limit it moves towards.
TEST_F(Jogging, WatcherSlowsAndStopsShortOfTheSoftLimits) {
  setSpeed("High");
  motion.moveZTo(-0.2);
  const machine::TaxisParm x = motion.axisTable()[1];
  motion.Move_XY(8000, x.hiLimit - 2.0, 0, 1);
  auto holdUntilWatcherStops = [&](int axis, bool up) {
    panel.press(axis, up);
    double fastest = 0, last = read(axis);
    for (int tick = 0; tick < 2000; ++tick) {
      idle(10);
      const double now = read(axis);
      fastest = std::max(fastest, std::fabs(now - last) / 0.010);
      last = now;
      if (panel.watchLimits()) break;
    }
    panel.release(axis);
    idle(1000);
    return fastest;
  };
  EXPECT_GT(holdUntilWatcherStops(1, true), 1.0);  // it ran at speed before slowing
  EXPECT_LT(read(1), x.hiLimit);
  EXPECT_GT(read(1), x.hiLimit - machine::JogPanel::kStopWithin - 0.02);
  const machine::TaxisParm z = motion.axisTable()[3];
  setSpeed("Low");
  holdUntilWatcherStops(3, false);
  EXPECT_GT(read(3), z.loLimit);
  EXPECT_LT(read(3), z.loLimit + machine::JogPanel::kStopWithin + 0.02);
}

TEST_F(Jogging, BeyondASoftLimitNothingMoves) {
  EXPECT_THROW(motion.jogMove(1, 12.41, 10, 1, 3000), machine::MotionError);
  sim.ioCard().setDoorClosed(false);
  EXPECT_THROW(panel.press(2, true), machine::DoorError);
  idle(500);
  EXPECT_DOUBLE_EQ(read(1), 0);
  EXPECT_DOUBLE_EQ(read(2), 0);
}

TEST_F(Jogging, ReadoutShowsPositionsAndEndsWhenClosed) {
  setSpeed("Step");
  jog(1, true, 200);
  EXPECT_TRUE(panel.readoutRunning());
  ASSERT_TRUE(pumpUntil([&] { return shown() > 0; }));
  {
    std::lock_guard guard(view.mutex);
    EXPECT_EQ(view.last, (std::array<std::string, 4>{"0.0010", "0.0000", "0.0000", "0.0000"}));
  }
  panel.stopReadout();
  EXPECT_TRUE(pumpUntil([&] { return !panel.readoutRunning(); }));
  // A later press starts a new read-out, here in millimetres.
  panel.setInchUnits(false);
  jog(2, true, 200);
  EXPECT_TRUE(panel.readoutRunning());
  const int before = shown();
  ASSERT_TRUE(pumpUntil([&] { return shown() > before; }));
  std::lock_guard guard(view.mutex);
  EXPECT_EQ(view.last, (std::array<std::string, 4>{"0.0254", "0.0254", "0.0000", "0.0000"}));
}

// --- after a stop, nothing loaded can start again ---

enum class StopBy { Release, StopAllAxes, Trip, DoorPause, EmergencyStop };

struct StopCase {
  int axis;
  const char* speed;
  StopBy stop;
  bool click = false;       // released in the instant it was pressed
  bool singleStep = false;  // the panel's "Single" ticked meanwhile
};

std::string caseName(const StopCase& c) {
  static const char* const stops[] = {"Release", "StopAllAxes", "Trip", "DoorPause",
                                      "EmergencyStop"};
  return std::string("XYZT").substr(size_t(c.axis - 1), 1) + c.speed + stops[int(c.stop)] +
         (c.click ? "Click" : "") + (c.singleStep ? "Single" : "");
}
void PrintTo(const StopCase& c, std::ostream* os) { *os << caseName(c); }

std::vector<StopCase> stopCases() {
  std::vector<StopCase> cases;
  for (int axis = 1; axis <= 4; ++axis) {
    for (const char* speed : {"High", "Low", "Fine", "Step"})
      cases.push_back({axis, speed, StopBy::Release, std::string(speed) == "Step"});
    cases.push_back({axis, "High", StopBy::Release, true, true});
    for (StopBy stop :
         {StopBy::StopAllAxes, StopBy::Trip, StopBy::DoorPause, StopBy::EmergencyStop})
      cases.push_back({axis, "High", stop});
  }
  return cases;
}

struct AfterAStop : Jogging, ::testing::WithParamInterface<StopCase> {
  // X, Y and T jog towards their high limits, Z down towards the board.
  static bool up(int axis) { return axis != machine::kAxisZ; }
  void stopTheJog(const StopCase& c) {
    machine::MotionSafety safety(motion);
    switch (c.stop) {
      case StopBy::Release:
        panel.release(c.axis);
        break;
      case StopBy::StopAllAxes:
        motion.stopAllAxes();
        break;
      case StopBy::Trip:  // as the safety monitor trips: motors off, power off
        safety.allMotorsOff();
        card.setPower(false);
        homed = false;
        break;
      case StopBy::DoorPause:
        sim.ioCard().setDoorClosed(false);
        safety.motorsOff();
        break;
      case StopBy::EmergencyStop:  // the amplifiers lose their power under the held jog
        // The simulated board steps its axes when it is next used, with the amplifiers' power of
        // that moment: brought up to this one before the switch.
        physical(c.axis);
        sim.ioCard().setEStopReleased(false);
        EXPECT_THROW(panel.release(c.axis), machine::MotionError);
        card.setPower(false);  // the safety monitor's trip
        homed = false;
        break;
    }
  }
  std::array<double, 4> standing() {
    return {physical(1), physical(2), physical(3), physical(4)};
  }
};

// Whatever stopped the axis, what comes after it loads a filter, updates every axis or holds
// the axes (the motion configuration closed, "Load Motion Parameters Only", the placing's settle
// gains, homing, the door closed again): no axis moves.
TEST_P(AfterAStop, NoLaterUpdateMovesAnAxis) {
  const StopCase& c = GetParam();
  motion.moveZTo(-0.2);  // above the travel height: X and Y jog without a lift first
  setSpeed(c.speed);
  run.singleStep = c.singleStep;
  panel.press(c.axis, up(c.axis));
  if (!c.click) idle(300);
  stopTheJog(c);
  run.singleStep = false;
  idle(2000);
  const std::array<double, 4> stopped = standing();
  EXPECT_NE(stopped[size_t(c.axis - 1)], c.axis == machine::kAxisZ ? -0.2 : 0.0);

  if (c.stop == StopBy::EmergencyStop) {
    // As "Initialize Motors" brings the machine back: without power the trajectory ran on under
    // an axis that could not follow, and only a started board has it where the axis stands.
    sim.ioCard().setEStopReleased(true);
    motion.initMotion();
  }
  if (c.stop == StopBy::Trip || c.stop == StopBy::EmergencyStop) card.setPower(true);
  motion.loadMotionParameters();
  idle(500);
  {
    std::lock_guard guard(lock);
    board.write16(machine::motion_cmd::UpdateAll, 0x0F, true);
  }
  idle(500);
  if (c.stop == StopBy::DoorPause) {
    sim.ioCard().setDoorClosed(true);
    machine::MotionSafety(motion).motorsOn();
  } else {
    for (int axis = 1; axis <= 4; ++axis) motion.motorOnHolding(axis);
  }
  idle(3000);
  const std::array<double, 4> after = standing();
  for (int axis = 1; axis <= 4; ++axis) {
    SCOPED_TRACE(axis);
    EXPECT_NEAR(after[size_t(axis - 1)], stopped[size_t(axis - 1)], 2.0 / 8000);
  }
}

INSTANTIATE_TEST_SUITE_P(Jog, AfterAStop, ::testing::ValuesIn(stopCases()),
                         [](const auto& info) { return caseName(info.param); });

// The board falls silent while a button is held. The release cannot stop the axis: the motors'
// power is cut as the safety monitor's trip cuts it, the homed flag is cleared, and the operator
// is told. Once the board answers again it starts and holds as before.
TEST_F(Jogging, ABoardSilentAtTheReleaseCutsTheMotorPower) {
  motion.moveZTo(-0.2);
  for (int axis = 1; axis <= 4; ++axis) {
    SCOPED_TRACE(axis);
    // Slow enough that the ready bit's time-out does not carry it to its limit.
    setSpeed(axis == machine::kAxisT ? "Fine" : "Low");
    const bool up = axis != machine::kAxisZ;
    panel.press(axis, up);
    idle(300);
    simBoard.setNeverReady(true);
    idle(500);
    try {
      panel.release(axis);
      ADD_FAILURE() << "the release said nothing";
    } catch (const machine::MotionError& e) {
      EXPECT_STREQ(e.what(), machine::kBoardSilentText);
    }
    EXPECT_FALSE(card.powerIsOn());
    EXPECT_FALSE(sim.ioCard().motorPower());
    EXPECT_FALSE(homed);
    const double cut = physical(axis);
    const machine::TaxisParm& a = motion.axisTable()[axis];
    EXPECT_GT(std::fabs(cut - (up ? a.hiLimit : a.loLimit)), 0.1);
    idle(3000);
    EXPECT_DOUBLE_EQ(physical(axis), cut);

    simBoard.setNeverReady(false);
    // The board answers again: a filter load before anything else starts no move, though the
    // stop it never heard left the jog's limit loaded.
    simBoard.recordMoveStarts(true);
    motion.loadMotionParameters();
    idle(500);
    EXPECT_TRUE(simBoard.moveLog().empty());
    simBoard.recordMoveStarts(false);
    simBoard.clearMoveLog();
    motion.initMotion();
    card.setPower(true);
    for (int n = 1; n <= 4; ++n) motion.motorOnHolding(n);
    idle(1000);
    EXPECT_DOUBLE_EQ(physical(axis), cut);
    start();  // as if homed again
    motion.moveZTo(-0.2);
  }
}

// Every fault and door stop goes through stopAllAxes: unheard, it cuts the power too.
TEST_F(Jogging, StopAllAxesOnASilentBoardCutsTheMotorPower) {
  simBoard.setNeverReady(true);
  EXPECT_THROW(motion.stopAllAxes(), machine::MotionError);
  EXPECT_FALSE(card.powerIsOn());
  EXPECT_FALSE(homed);
}

}  // namespace
