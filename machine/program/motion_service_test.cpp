/*
 * Runs the service against a simulated motion card and a scripted operator. Boxes and their
 * answers are queued with op.expect before the click, since runTestClicked does not return until
 * the move test has ended. A stop therefore has to come from inside, through the onPump hook that
 * runs as messages are processed. The fixture's callbacks record captions, timer switches, counter
 * and camera, and the tests compare these records with the positions the rig reads back.
 */
#include "machine/program/motion_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <fstream>
#include <thread>

#include "machine/motion/motion_test_rig.h"

namespace machine {
namespace {

using platform::hw::Answer;

// The positions of the four axes at one moment.
struct Seen {
  double x, y, z, t;
};

// The rig is a base class, so motion and op are ready before the service that refers to them is
// built. A test can replace real homing by a fixed result through homeForReal and homingResult.
struct MoveTest : ::testing::Test, testing::MotionRig {
  std::vector<std::string> captions;
  std::vector<bool> timer;
  // Stays -1 until the service first shows a count, which tells "never shown" from a count of 0.
  int shownCounter = -1;
  std::vector<int> liveVideo;
  int homingResult = 0;
  bool homeForReal = true;

  MotionService service{motion, op, 0,
                        MotionService::View{[this](const std::string& c) { captions.push_back(c); },
                                            [this](bool on) { timer.push_back(on); },
                                            [this](int n) { shownCounter = n; }},
                        MotionService::Routines{[this] {
                                                  if (homeForReal) return motion.homeAllAxes();
                                                  // Homing leaves the motors on; so does its
                                                  // stand-in.
                                                  if (homingResult == 0) {
                                                    for (int a = 1; a <= 4; ++a)
                                                      motion.motorOnHolding(a);
                                                    homed = true;
                                                  }
                                                  return homingResult;
                                                },
                                                [this](int c) { liveVideo.push_back(c); }},
                        MotionService::Tuning{}};

  Seen where() { return {read(1), read(2), read(3), read(4)}; }
};

TEST_F(MoveTest, VisitsThePointsInOrderWithZAndTUntilStopped) {
  op.expect(kMoveTestQuestion, Answer::Ok);
  op.expect(kMoveTestStopped);
  // After each move the test lets messages through; the second click comes from there once
  // 22 points are done.
  std::vector<Seen> afterMoves;
  op.onPump([&] {
    // Leaves out pumps after the stop, so the list holds only views from the running test.
    if (!service.running()) return;
    afterMoves.push_back(where());
    // Each point gives 8 views, one before and one after each of its 4 moves. After 22 points
    // there are 176; view 177 comes before the next XY move, and 177 % 4 is 1, so the click falls
    // there. That move still runs, but the point is not counted.
    if (service.counter() == 22 && afterMoves.size() % 4 == 1) service.runTestClicked();
  });
  service.runTestClicked();
  EXPECT_TRUE(op.satisfied()) << (op.unexpected().empty() ? "" : op.unexpected().front());
  EXPECT_EQ(captions, (std::vector<std::string>{kStopTest, kRunTest}));
  EXPECT_EQ(liveVideo, std::vector<int>{0});
  EXPECT_EQ(shownCounter, 22);
  EXPECT_FALSE(service.running());
  // Each point: pump before each of the four moves and after it; the moves are seen after them.
  std::vector<Seen> moves;
  // Views at even indexes were taken before a move, those at odd indexes after it. Of the 177
  // views this keeps 88, which is 22 * 4.
  for (size_t k = 1; k < afterMoves.size(); k += 2) moves.push_back(afterMoves[k]);
  ASSERT_GE(moves.size(), 22u * 4);
  const auto& points = MotionService::testPoints();
  for (size_t p = 0; p < 22; ++p) {
    SCOPED_TRACE(p);
    // The list has 20 points, so passes 20 and 21 must be at the first two again.
    const Point& target = points[p % 20];
    // Offsets 0 to 3 from p * 4 are the views after XY, Z down, T and Z up.
    const Seen& xy = moves[p * 4];
    EXPECT_NEAR(xy.x, target.x, 0.001);
    EXPECT_NEAR(xy.y, target.y, 0.001);
    EXPECT_NEAR(xy.z, 0, 0.001);
    EXPECT_NEAR(moves[p * 4 + 1].z, -1.0, 0.001);
    EXPECT_NEAR(moves[p * 4 + 2].t, 180, 0.01);
    EXPECT_NEAR(moves[p * 4 + 3].z, 0, 0.001);
    EXPECT_NEAR(moves[p * 4 + 3].t, 180, 0.01);  // zeroed after the point
  }
  // At rest at Z 0 and (0, 0).
  EXPECT_NEAR(read(1), 0, 0.001);
  EXPECT_NEAR(read(2), 0, 0.001);
  EXPECT_NEAR(read(3), 0, 0.001);
}

TEST_F(MoveTest, StopDuringAMoveEndsAtZeroAfterThatMove) {
  op.expect(kMoveTestQuestion, Answer::Ok);
  op.expect(kMoveTestStopped);
  int pumps = 0;
  op.onPump([&] {
    // The second pump follows the first XY move; Z goes down next, then the test is stopped.
    if (++pumps == 4) service.runTestClicked();
  });
  service.runTestClicked();
  EXPECT_TRUE(op.satisfied());
  // The count was shown as 0 at the start, and the unfinished point did not raise it.
  EXPECT_EQ(shownCounter, 0);
  EXPECT_NEAR(read(1), 0, 0.001);
  EXPECT_NEAR(read(2), 0, 0.001);
  EXPECT_NEAR(read(3), 0, 0.001);
  EXPECT_EQ(captions.back(), kRunTest);
}

TEST_F(MoveTest, CancelMovesNothing) {
  uint64_t movesAtQuestion = 0;
  platform::hw::ScriptedOperator::Step question;
  question.text = kMoveTestQuestion;
  question.answer = Answer::Cancel;
  // Takes the card's move count as the question is answered, so that homing's moves are not
  // mistaken for moves after the cancel.
  question.sideEffect = [&] { movesAtQuestion = sim.ioCard().moves(); };
  op.expect(question);
  service.runTestClicked();
  EXPECT_TRUE(op.satisfied());
  EXPECT_GT(movesAtQuestion, 0u);  // homing moved before the question
  EXPECT_EQ(sim.ioCard().moves(), movesAtQuestion);
  EXPECT_EQ(captions, (std::vector<std::string>{kStopTest, kRunTest}));
  EXPECT_EQ(shownCounter, -1);
}

TEST_F(MoveTest, HomingFailureStopsTheTest) {
  homeForReal = false;
  homingResult = 1;
  // The only box expected: a failed homing must end the test before the start question.
  op.expect(kHomeFailureStop);
  service.runTestClicked();
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(liveVideo.empty());
  EXPECT_EQ(captions.back(), kRunTest);
  EXPECT_FALSE(service.running());
}

TEST_F(MoveTest, DoorOpenedMidTestReachesTheCallerAndLeavesRunTest) {
  op.expect(kMoveTestQuestion, Answer::Ok);
  // With homing replaced, its moves do not use up the six after which the door opens.
  homeForReal = false;
  start();
  sim.ioCard().changeAtMove(sim::IoCard::Signal::Door, sim.ioCard().moves() + 6, false);
  // The error leaves through runTestClicked, so the closing moves and the "stopped" box are
  // skipped; the caption and the running mark are still put back.
  EXPECT_THROW(service.runTestClicked(), DoorError);
  EXPECT_FALSE(service.running());
  EXPECT_EQ(captions.back(), kRunTest);
  // The next click starts a test again rather than only clearing the mark.
  sim.ioCard().setDoorClosed(true);
  op.expect(kMoveTestQuestion, Answer::Cancel);
  service.runTestClicked();
  // Two full pairs of captions show that the second click started a new test; a mere stop would
  // have added no kStopTest.
  EXPECT_EQ(captions, (std::vector<std::string>{kStopTest, kRunTest, kStopTest, kRunTest}));
}

TEST_F(MoveTest, ReadOutsResetAndTimer) {
  start();
  // Moves X alone, so T must still read zero below.
  motion.Move_AXIS(1, 3000, 1.25, 5, 50, 1);
  const auto rows = service.axisRows();
  EXPECT_EQ(rows[0].distance, "1.2500");
  // The encoder text is the position times the axis scale, rounded to a whole count.
  EXPECT_EQ(rows[0].encoder, std::to_string(int(std::lround(1.25 * motion.axisTable()[1].scale))));
  EXPECT_EQ(rows[0].motor, "On");
  EXPECT_EQ(rows[3].distance, "0.0000");
  service.activated();
  service.reset();
  service.closed();
  // One entry for each of the three calls: activated and reset switch the timer on, closed
  // switches it off.
  EXPECT_EQ(timer, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(service.tuningAvailable());
  service.runTuning();  // only the timer goes off
  EXPECT_EQ(timer.back(), false);
}

TEST(RunTuning, StartsTheConfiguredProgramThroughNoShell) {
  testing::MotionRig rig;
  const auto dir = rig.folder.path() / "tool";
  std::filesystem::create_directories(dir);
  const auto program = dir / "tune";
  // The script creates "started" by a relative name, so finding it in dir proves both that the
  // program ran and that it ran in the configured folder.
  std::ofstream(program) << "#!/bin/sh\ntouch started\n";
  // Without the execute permission the script could not be started.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::vector<bool> timer;
  MotionService s(rig.motion, rig.op, 0, {{}, [&](bool on) { timer.push_back(on); }, {}}, {},
                  {program, dir});
  EXPECT_TRUE(s.tuningAvailable());
  s.runTuning();
  EXPECT_EQ(timer, std::vector<bool>{false});
  // The tool runs detached and runTuning does not wait for it, so the file is polled for up to 500
  // * 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(dir / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(dir / "started"));

  rig.op.expectPrefix("Can't start the tuning tool");
  // No file named "none" exists in the folder, so the start fails and the reason must reach the
  // operator as a message.
  MotionService missing(rig.motion, rig.op, 0, {}, {}, {dir / "none", dir});
  missing.runTuning();
  EXPECT_TRUE(rig.op.satisfied());
}

}  // namespace
}  // namespace machine
