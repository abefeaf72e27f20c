// The pick-and-place cycle on the simulated machine of a new installation, with the virtual
// clock and a scripted operator: the part-on-nozzle model says where every part came down.

#include <gtest/gtest.h>

#include "machine/run/pick_place_cycle_rig.h"

namespace machine {
namespace {

using platform::hw::Answer;
using testing::Cycle;
using testing::kFeederZ;
using testing::slotPick;

// The plain path from start to end: nozzle "01" is fetched from its pocket, one of the lane's 20
// parts is picked, measured and set down, and the feeder is advanced once.
TEST_F(Cycle, LaserInspectedPartIsPlacedWhereTheRowSays) {
  place("R10K", 6.0, 6.5, 90);
  EXPECT_EQ(placePart(), 0);
  EXPECT_TRUE(placed());
  expectPlacedAt(6.0, 6.5, 90);
  EXPECT_EQ(model->nozzleOnHead(), "01");
  EXPECT_EQ(pp.nozzleOnHead, "01");
  EXPECT_EQ(model->pocketContents()[0], "");
  EXPECT_EQ(model->partsLeft(lanes[1]), 19);
  // The feeder line counts nodes and slots from 0, so lane(0, 0) is slot 1 of node 1.
  EXPECT_EQ(sim.feederLine()->lane(0, 0)->advances, 1);
  EXPECT_TRUE(op.satisfied());
}

}  // namespace
}  // namespace machine

namespace machine {
namespace {

TEST_F(Cycle, NozzleChangeThroughTheChangerAndBackIntoItsOwnPocket) {
  place("R10K", 6.0, 6.5, 0);
  ASSERT_EQ(placePart(), 0);
  // The op-amp needs nozzle "02": "01" goes back first.
  place("U358", 7.0, 6.2, 270);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(7.0, 6.2, 270);
  auto pockets = model->pocketContents();
  EXPECT_EQ(pockets[0], "01");
  EXPECT_EQ(pockets[1], "");
  EXPECT_EQ(model->nozzleOnHead(), "02");
  // The last nozzle row read is another nozzle's: the one on the head still goes home.
  ASSERT_EQ(cycle->findNozzle("05"), 0);
  EXPECT_EQ(cycle->putAwayNozzle(), 0);
  EXPECT_EQ(model->pocketContents()[1], "02");
  EXPECT_EQ(model->pocketContents()[4], "05");
  EXPECT_EQ(model->nozzleOnHead(), "");
  EXPECT_EQ(pp.nozzleOnHead, "");
  EXPECT_TRUE(op.satisfied());
}

TEST_F(Cycle, PartsFromAStickFeederAndATrayPocket) {
  // With the module's own slot for this part out of service, the row added next is the one left to
  // choose.
  editSlot(2, [](platform::dbase::Cursor& f) { f.setString("STAT", "N"); });
  addFeederRow(130101, 13, 1, "C100N", {2.0, -5.0}, kFeederZ);
  editSlot(2, [](platform::dbase::Cursor& f) { f.setString("STAT", "N"); });
  const int stick = model->addLane({.pick = {2.0, -5.0},
                                    .z = kFeederZ,
                                    .parts = 5,
                                    .misplace = {-0.01, 0.006},
                                    .angle = 1.5,
                                    .length = 0.08,
                                    .width = 0.05,
                                    .nozzles = {},
                                    .shapes = {}});
  editSlot(3, [](platform::dbase::Cursor& f) { f.setString("STAT", "N"); });
  addFeederRow(400000, 40, 1, "Q2N7002", {3.0, -6.0}, -1.1);
  addFeederRow(400001, 40, 2, "Q2N7002", {3.0, -6.4}, -1.1);
  // One by two pockets, the second 0.4 further down in Y, which matches the two feeder rows at
  // -6.0 and -6.4. The call returns the first pocket's lane, and the next pocket is that number
  // plus one.
  const int tray = model->addTray({.pick = {3.0, -6.0},
                                   .z = -1.1,
                                   .parts = 0,
                                   .misplace = {0.004, 0.004},
                                   .angle = -3.0,
                                   .length = 0.114,
                                   .width = 0.052,
                                   .nozzles = {},
                                   .shapes = {}},
                                  1, 2, {0, -0.4});

  place("C100N", 6.3, 6.4, 180);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.3, 6.4, 180);
  EXPECT_EQ(model->releases().back().lane, stick);
  EXPECT_EQ(sim.feederLine()->lane(0, 1)->advances, 0);  // stick feeders are never advanced

  place("Q2N7002", 6.8, 6.0, 90);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.8, 6.0, 90);
  EXPECT_EQ(model->releases().back().lane, tray);
  // The pocket is empty now; the next part comes from the next one.
  EXPECT_EQ(pp.usedFeederStatus, "N");
  // The used feeder is reported by the ID of its row, here the first of the two tray rows.
  EXPECT_EQ(pp.usedFeederId, 400000);
  place("Q2N7002", 6.8, 6.4, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.8, 6.4, 0);
  EXPECT_EQ(model->releases().back().lane, tray + 1);
}

TEST_F(Cycle, AnEmptySlotIsMarkedAndTheNextReadySlotChosen) {
  // One part left: the pick that takes it also has to mark the slot "N".
  editSlot(1, [](platform::dbase::Cursor& f) { f.setDouble("COUNT", 1); });
  const int second = addSecondResistorSlot();
  // Slot 5 is nearer to this placement, but the feeder network says it is not ready.
  sim::FeederLane off;
  off.installed = false;
  sim.feederLine()->setLane(0, 4, off);
  // Slot 5 picks at X 3.8, only 0.2 from this placement, while slot 1 is 3.0 away. By distance
  // alone slot 5 would win, so a part from slot 1 shows that readiness is asked for first.
  place("R10K", 4.0, -4.0, 0);
  ASSERT_EQ(placePart(), 0);
  EXPECT_EQ(model->releases().back().lane, lanes[1]);
  EXPECT_EQ(slotStat(1), "N");
  EXPECT_EQ(pp.usedFeederStatus, "N");
  EXPECT_EQ(pp.usedFeederId, 10101);

  // A lane with default values counts as ready again. Slot 1 is marked empty by now, which leaves
  // slot 5 for the next part.
  sim::FeederLane on;
  sim.feederLine()->setLane(0, 4, on);
  place("R10K", 6.0, 6.0, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.0, 6.0, 0);
  EXPECT_EQ(model->releases().back().lane, second);
}

// Case {1, 2, 4, 3} in numbers: the first pick misses, then attempt 1 of round one, then attempts
// 0 and 1 of round two, four misses in all. Each of the two failed rounds advances the feeder,
// attempt 0 of round three succeeds, and the advance after the series makes three.
TEST_F(Cycle, RetriesByFeedStagesAdvanceTheFeederBetweenRounds) {
  struct Case {
    int pickTimes, feedTimes, misses, advances;
  };
  // A failed first pick, then the retries: attempts 1..PICK_TIMES in the first round and
  // 0..PICK_TIMES in every later one, the feeder advanced after every round and once more after
  // the series.
  for (const Case& c : {Case{3, 0, 2, 1}, Case{1, 2, 2, 2}, Case{1, 2, 4, 3}}) {
    SCOPED_TRACE(c.misses);
    setRetry("ELECTRIC", [&](platform::dbase::Cursor& r) {
      r.setDouble("PICK_TIMES", c.pickTimes);
      r.setDouble("FEED_TIMES", c.feedTimes);
    });
    // The counter runs on through all the cases, so each one compares with its own starting value.
    const int before = sim.feederLine()->lane(0, 0)->advances;
    model->missPicks(lanes[1], c.misses);
    place("R10K", 6.0, 6.0, 0);
    ASSERT_EQ(placePart(), 0);
    EXPECT_TRUE(placed());
    expectPlacedAt(6.0, 6.0, 0);
    EXPECT_EQ(sim.feederLine()->lane(0, 0)->advances - before, c.advances);
    // All cases share one place row. Without clearing the flag, the check of placed() would pass
    // on the mark of the case before.
    placeRow->edit();
    placeRow->setBool("PLACED", false);
    placeRow->post();
  }
}

TEST_F(Cycle, RetriesGoOnToTheNextSlotThatHoldsThePart) {
  const int second = addSecondResistorSlot();
  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 1);
    r.setDouble("FEED_TIMES", 0);
    r.setBool("NEXTFEEDER", true);
  });
  // The misses are tied to slot 1's lane and far outnumber the retries allowed, so that slot can
  // give no part, while slot 5 picks normally.
  model->missPicks(lanes[1], 100);
  // The placement is 1.0 from slot 1 and almost 3 from slot 5, which makes slot 1 the first choice
  // and the move to slot 5 a result of the retries.
  place("R10K", 1.0, -3.0, 0);  // slot 1 is nearest
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(1.0, -3.0, 0);
  EXPECT_EQ(model->releases().back().lane, second);
  EXPECT_EQ(slotStat(1), "N");
}

TEST_F(Cycle, RetriesUsedUpSkipPauseOrAbortByTheMode) {
  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 1);
    r.setDouble("FEED_TIMES", 0);
    r.setBool("NEXTFEEDER", false);
  });
  // Enough misses for all three runs below, so that the mode is the one thing that differs between
  // them.
  model->missPicks(lanes[1], 1000);
  place("R10K", 6.0, 6.0, 0);

  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) { r.setString("MODE", "SKIP"); });
  EXPECT_EQ(placePart(), 0);
  EXPECT_FALSE(placed());

  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) { r.setString("MODE", "PAUSE"); });
  // The exception is caught by hand because its text is checked too. ADD_FAILURE covers the case
  // in which nothing is raised, which would otherwise pass unnoticed.
  try {
    placePart();
    ADD_FAILURE() << "no GetPartError";
  } catch (const GetPartError& e) {
    EXPECT_STREQ(e.what(), "Can't get part number R10K from feeder.");
  }

  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) { r.setString("MODE", "ABORT"); });
  try {
    placePart();
    ADD_FAILURE() << "no abortAssemblyError";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "Assembly Aborted\nCan't get part number R10K from feeder.");
  }
  // Nothing was ever held, so there is no release at all, not even one over the trash.
  EXPECT_TRUE(model->releases().empty());
}

TEST_F(Cycle, APickSeriesWithoutRetriesEndsByTheMode) {
  // With SWITCH off the retry rounds are left out, but MODE still decides how the failed series
  // ends: skip, a GetPartError or an abortAssemblyError.
  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) {
    r.setBool("SWITCH", false);
    r.setDouble("PICK_TIMES", 2);
  });
  model->missPicks(lanes[1], 1000);
  place("R10K", 6.0, 6.0, 0);
  struct Case {
    const char* mode;
    const char* raised;  // nullptr: the placement is skipped
    bool abort;
  };
  for (const Case& c :
       {Case{"SKIP", nullptr, false},
        Case{"PAUSE", "Can't get part number R10K from feeder.", false},
        Case{"ABORT", "Assembly Aborted\nCan't get part number R10K from feeder.", true}}) {
    SCOPED_TRACE(c.mode);
    setRetry("ELECTRIC", [&](platform::dbase::Cursor& r) { r.setString("MODE", c.mode); });
    // Cleared for each case, so that the status checked below was written by this run and not by
    // the one before.
    pp.usedFeederStatus.clear();
    const int picksBefore = model->picks();
    std::string raised;
    bool aborted = false;
    try {
      EXPECT_EQ(placePart(), 0);
    } catch (const GetPartError& e) {
      raised = e.what();
    } catch (const abortAssemblyError& e) {
      raised = e.what();
      aborted = true;
    }
    // A null pointer must not reach the string comparison, so an expected skip is turned into the
    // empty text that raised still has when nothing was thrown.
    EXPECT_EQ(raised, c.raised ? c.raised : "");
    EXPECT_EQ(aborted, c.abort);
    EXPECT_FALSE(placed());
    EXPECT_EQ(pp.usedFeederStatus, kNotPickedStatus);
    EXPECT_EQ(model->picks() - picksBefore, 0);  // nothing was ever held
  }
  EXPECT_TRUE(model->releases().empty());
}

TEST_F(Cycle, APartLostInTravelIsPickedAgain) {
  // The first part is gone before it reaches the board. The cycle has to notice that and pick
  // again by itself, which costs two of the 20 parts and leaves two releases, the lost one first.
  model->loseAfterPick(2);
  place("R10K", 6.0, 6.0, 0);
  ASSERT_EQ(placePart(), 0);
  EXPECT_TRUE(placed());
  const auto releases = model->releases();
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_TRUE(releases[0].lost);
  expectPlacedAt(6.0, 6.0, 0);
  EXPECT_EQ(model->partsLeft(lanes[1]), 18);
}

// The retry count is set so high that the series cannot run out within the test; what ends it must
// be the abort flag.
TEST_F(Cycle, TheOperatorsAbortEndsTheRetries) {
  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 30000);
    r.setDouble("FEED_TIMES", 0);
    r.setBool("NEXTFEEDER", false);
    r.setString("MODE", "ABORT");
  });
  model->missPicks(lanes[1], 1000000);
  int pumps = 0;
  op.onPump([&] {
    // The flag is raised from inside the message pump, as an operator's click would be, because
    // placePart keeps control until it is done.
    if (++pumps == 3) pp.abortRun = true;
  });
  place("R10K", 6.0, 6.0, 0);
  // An abort by the operator comes back as a plain 0 with nothing placed. It does not raise the
  // error that MODE "ABORT" raises for used-up retries.
  EXPECT_EQ(placePart(), 0);
  EXPECT_FALSE(placed());
  EXPECT_LT(pumps, 20);
}

TEST_F(Cycle, PickFailuresDoNotUseUpInspectionTries) {
  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) { r.setBool("SWITCH", false); });
  setRetry("LASER", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 0);
    r.setString("MODE", "ABORT");
  });
  // One missed pick and no inspection retries: if the miss were charged to the laser's count, MODE
  // "ABORT" would end the assembly instead of placing the part.
  model->missPicks(lanes[1], 1);
  place("R10K", 6.0, 6.0, 0);
  EXPECT_EQ(placePart(), 0);
  EXPECT_TRUE(placed());
  expectPlacedAt(6.0, 6.0, 0);
}

TEST_F(Cycle, EachAnswerOfTheAnalysisFailureDialog) {
  setRetry("LASER", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 0);
    r.setString("MODE", "PAUSE");
  });
  pp.requiredNozzle = "01";
  // The nozzle is fetched before the status is forced, since the nozzle change reads the laser as
  // well and would fail on the forced code before any part was inspected.
  cycle->selectNozzle();
  laserDevice().forceStatus(6);
  place("R10K", 6.0, 6.0, 0);

  // With no automatic tries the first failure already asks. Retry throws the part away and picks
  // another, which fails in the same way, and Skip then ends the placement; hence two dialogs and
  // two releases.
  op.expectDialog(kAnalysisFailureDialog, int(AnalysisFailureAnswer::Retry));
  op.expectDialog(kAnalysisFailureDialog, int(AnalysisFailureAnswer::Skip));
  EXPECT_EQ(placePart(), 0);
  EXPECT_FALSE(placed());
  EXPECT_TRUE(op.satisfied());
  const std::string memo = op.transcript().front();
  EXPECT_NE(memo.find("Part Number: R10K\nNode Number: 1\nSlot Number: 1\nLaser Failure Code: " +
                      laserErrorText(6) + "(6)\nFeeder Type: Electric Feeder"),
            std::string::npos)
      << memo;
  // Both rejected parts went to the trash, none onto the board.
  ASSERT_EQ(model->releases().size(), 2u);
  for (const auto& r : model->releases()) {
    EXPECT_NEAR(r.head[0], 10.0, 0.001);
    EXPECT_NEAR(r.head[1], -2.0, 0.001);
  }
  EXPECT_EQ(pp.usedFeederStatus, "Part Rejected");

  // The laser still reports the forced code, so a third attempt reaches the same dialog, this time
  // to be answered with Abort.
  op.expectDialog(kAnalysisFailureDialog, int(AnalysisFailureAnswer::Abort));
  try {
    placePart();
    ADD_FAILURE() << "no abortAssemblyError";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "Assembly Aborted\nLaser Analysis Failure");
  }
}

TEST_F(Cycle, FeederErrorDialogAnswers) {
  // The dialog's buttons return 1, 2 and 3, and the three answers must map to them in this order.
  op.expectDialog(kPikErrorDialog, 1)
      .expectDialog(kPikErrorDialog, 2)
      .expectDialog(kPikErrorDialog, 3);
  EXPECT_EQ(askFeederError(op, "jam"), FeederErrorAnswer::FixFeeder);
  EXPECT_EQ(askFeederError(op, "jam"), FeederErrorAnswer::Skip);
  EXPECT_EQ(askFeederError(op, "jam"), FeederErrorAnswer::Abort);
  EXPECT_EQ(op.transcript().front(), "dialog: \"TpikErrorFrm\nMessage: jam\" -> 1");
}

TEST_F(Cycle, ARejectedPartIsPutBackAndNeverPlaced) {
  editPackage("0805", [](platform::dbase::Cursor& c) {
    c.setString("PIK_ADJ_X", "T");
    c.setDouble("PIK_OFF_X", 0.002);
    c.setDouble("PIK_OFF_Y", 0.002);
  });
  setRetry("LASER", [](platform::dbase::Cursor& r) {
    r.setDouble("PICK_TIMES", 0);
    r.setString("MODE", "SKIP");
  });
  // The slot's own lane is emptied and a second one laid at the same pick point. The feeder table
  // knows nothing of it, so the cycle picks as usual but gets a part 0.09 long instead of 0.08.
  model->setParts(lanes[1], 0);
  const int wrong = model->addLane({.pick = slotPick(1),
                                    .z = kFeederZ,
                                    .parts = 5,
                                    .misplace = {},
                                    .angle = 0,
                                    .length = 0.09,
                                    .width = 0.05,
                                    .nozzles = {},
                                    .shapes = {}});
  place("R10K", 6.0, 6.0, 0);
  EXPECT_EQ(placePart(), 0);
  EXPECT_FALSE(placed());
  EXPECT_EQ(cycle->inspectionStatus, kPartDimensionError);
  ASSERT_EQ(model->releases().size(), 1u);
  EXPECT_EQ(model->releases()[0].lane, wrong);
  EXPECT_NEAR(model->releases()[0].head[0], 10.0, 0.001);
}

TEST_F(Cycle, PickMeansAreLearnedAndAppliedToTheNextPick) {
  editSlot(1, [](platform::dbase::Cursor& f) { f.setDouble("STATE", 1); });
  // The part lies 0.012, -0.008 off the pick point, turned by 2 degrees: the laser measures that
  // offset in the part's own frame.
  const double a = -2.0 * std::numbers::pi / 180;
  // The sample is the correction, so the offset is turned by -2 degrees and its sign reversed:
  // about -0.01171 in X and 0.00841 in Y.
  const double sampleX = -(0.012 * std::cos(a) - -0.008 * std::sin(a));
  const double sampleY = -(0.012 * std::sin(a) + -0.008 * std::cos(a));
  place("R10K", 6.0, 6.0, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.0, 6.0, 0);
  // The mean divides by five from the first sample on, so one sample counts for a fifth: about
  // -0.00234 in X. A single odd part therefore moves the next pick only a little.
  EXPECT_NEAR(pickMeanX(1, 1), sampleX / 5, 3e-5);
  EXPECT_NEAR(pickMeanY(1, 1), sampleY / 5, 3e-5);
  place("R10K", 6.0, 6.4, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.0, 6.4, 0);
  // The second pick stood nearer the part, and the whole correction is the same sample again;
  // without the mean applied it would have been larger by the first mean.
  EXPECT_NEAR(pickMeanX(1, 1), 2 * sampleX / 5, 3e-5);
  EXPECT_NEAR(pickMeanY(1, 1), 2 * sampleY / 5, 3e-5);
}

TEST_F(Cycle, ASwitchedOffPartChoosesNoFeeder) {
  platform::dbase::Cursor& parts = *own.tables().parts;
  ASSERT_TRUE(parts.findKey(std::string("R10K")));
  parts.edit();
  // The field works against its name: true switches the part off. The placement then returns
  // kPartSwitchedOff, not 0 and not an exception, and no feeder is chosen.
  parts.setBool("PLACE", true);
  parts.post();
  place("R10K", 6.0, 6.0, 0);
  EXPECT_EQ(placePart(), kPartSwitchedOff);
  EXPECT_EQ(pp.usedFeederStatus, "Part# Turned Off");
  EXPECT_EQ(cycle->chosenFeederId(), 0);
  EXPECT_EQ(model->picks(), 0);
}

TEST_F(Cycle, AMissingVisionRowIsNoFeederFailure) {
  // Image mode "C2" makes the package depend on its row in the vision table, which is deleted
  // next. The error must come out as an abort that names the package, not as a failed pick to be
  // retried.
  editPackage("0805", [](platform::dbase::Cursor& c) { c.setString("IMAGE_MODE", "C2"); });
  platform::dbase::Cursor& visions = *own.tables().visions;
  ASSERT_TRUE(visions.findKey(std::string("0805")));
  visions.deleteRecord();
  place("R10K", 6.0, 6.0, 0);
  try {
    placePart();
    ADD_FAILURE() << "no abortAssemblyError";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "Error: Vision data is not avaliable for package 0805");
  }
}

TEST_F(Cycle, TheOlderProgramInspectsAC2PartByTheLaser) {
  ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
  editPackage("0805", [](platform::dbase::Cursor& c) { c.setString("IMAGE_MODE", "C2"); });
  // It has no body-outline mode, so the package needs no vision row either.
  platform::dbase::Cursor& visions = *own.tables().visions;
  ASSERT_TRUE(visions.findKey(std::string("0805")));
  visions.deleteRecord();
  place("R10K", 6.0, 6.5, 90);
  EXPECT_EQ(placePart(), 0);
  // Mode 1 is the laser inspection, reached although the package still asks for "C2".
  EXPECT_EQ(pp.inspectionMode, 1u);
  EXPECT_TRUE(placed());
  expectPlacedAt(6.0, 6.5, 90);
  EXPECT_TRUE(op.satisfied());
}

TEST_F(Cycle, DemonstrationRunsLeaveTheFeederCountsAlone) {
  pp.demoMode = true;
  place("R10K", 6.0, 6.0, 0);
  EXPECT_EQ(placePart(), 0);
  EXPECT_TRUE(placed());
  // editSlot serves here to read the row; nothing is changed. The count of 500 is the one the new
  // installation starts with, and the placement was marked done although no part was picked.
  editSlot(1, [](platform::dbase::Cursor& f) {
    EXPECT_EQ(f.getDouble("COUNT"), 500);
    EXPECT_EQ(f.getString("STAT"), "0");
  });
  EXPECT_EQ(model->picks(), 0);
  EXPECT_EQ(sim.feederLine()->lane(0, 0)->advances, 0);
}

TEST_F(Cycle, TheSlowLiftAfterPlacingGoesUp) {
  editPackage("0805", [](platform::dbase::Cursor& c) { c.setDouble("DELAY_PLAC", 300); });
  cycle->boardThickness = 0.1;
  pp.requiredNozzle = "01";
  // The nozzle has to be on the head before the Z limit is raised below: the changer's pockets at
  // -1.3 would then be out of reach, while the feeder at -1.0 still is within it.
  cycle->selectNozzle();
  place("R10K", 6.0, 6.0, 0);
  // Nothing may go below the placing height: a lift towards the bare placeZ + 0.05 would.
  const double placeZ = -1.2 + 0.062 + 0.02;
  // In numbers: placeZ is -1.118, the part is released at -1.018 and the limit lies just under
  // that at -1.028. A lift to placeZ + 0.05 = -1.068 would go down through the limit and fail.
  motion().axisTable()[kAxisZ].loLimit = placeZ + 0.1 - 0.01;
  EXPECT_EQ(placePart(), 0);
  expectPlacedAt(6.0, 6.0, 0);
  EXPECT_NEAR(model->releases().back().head[2], placeZ + 0.1, 0.001);
}

TEST_F(Cycle, ARequiredNozzleMissingFromTheChangerIsAnError) {
  pp.requiredNozzle = "33";
  try {
    cycle->selectNozzle();
    ADD_FAILURE() << "no abortAssemblyError";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "No data for nozzle 33 in nozzle database\nNozzle Failure");
  }
  EXPECT_EQ(model->nozzleOnHead(), "");
}

TEST_F(Cycle, ASilentLaserIsNeverANozzleInTheBeam) {
  // The silence is tied to one laser command, so start-up is not disturbed. A missing answer has
  // its own code, 257, and must end the change with an error; read as "nozzle seen", it would let
  // the cycle go on with an empty head.
  laserDevice().setAckFault(sim::LaserSensorDevice::AckFault{.command = 0x17, .silent = true});
  pp.requiredNozzle = "01";
  try {
    cycle->selectNozzle();
    ADD_FAILURE() << "no abortAssemblyError";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "Laser Error: 257(Check Nozzle when get nozzle)");
  }
}

TEST_F(Cycle, AGoodReadingOnTheThirdTryPasses) {
  laserDevice().forceStatus(7);
  int reads = 0;
  op.onPump([&] {
    // The forced error is lifted from the pump, because selectNozzle does not return between its
    // readings. A check that gave up on the first bad reading would raise an error here.
    if (++reads == 2) laserDevice().forceStatus(std::nullopt);
  });
  pp.requiredNozzle = "01";
  cycle->selectNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "01");
}

TEST_F(Cycle, ANozzleCheckSeriesEndingAtTheZLimitNamesTheLastCode) {
  // The check before the pick sees no nozzle; every check after it reads a sensor error.
  laserDevice().forceStatusAfter(1, 7);
  pp.requiredNozzle = "01";
  try {
    cycle->selectNozzle();
    ADD_FAILURE() << "no abortAssemblyError";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "Laser Error: 7(Check Nozzle after pick nozzle)");
  }
  // More than four measurements show that the check was repeated on the way up and did not stop at
  // the first error.
  EXPECT_GT(laserDevice().measureCount(), 4);
  // The nozzle came away with the head: once the laser answers again the next change finds it
  // there and uses it, instead of stopping at a nozzle it does not know of.
  laserDevice().forceStatus(std::nullopt);
  cycle->selectNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "01");
  EXPECT_EQ(pp.nozzleOnHead, "01");
  EXPECT_FALSE(pp.nozzleInDoubt);
  EXPECT_TRUE(op.satisfied());
}

// A nozzle recorded in doubt that the laser does not see is forgotten: the change takes the
// nozzle wanted, and a put-away of the forgotten one is no error.
TEST_F(Cycle, ANozzleInDoubtThatIsNotThereIsForgotten) {
  // pp claims a nozzle that the model's head does not carry. The doubt flag makes the cycle ask
  // the laser before it believes the record.
  pp.nozzleOnHead = "02";
  pp.nozzleInDoubt = true;
  EXPECT_EQ(cycle->putAwayNozzle(), -1);
  EXPECT_EQ(pp.nozzleOnHead, "");
  pp.nozzleOnHead = "02";
  pp.nozzleInDoubt = true;
  pp.requiredNozzle = "01";
  cycle->selectNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "01");
  // "02" was in its pocket all along. Had the record been believed, the change would have tried to
  // put a nozzle back there first.
  EXPECT_EQ(model->pocketContents()[1], "02");
  EXPECT_EQ(pp.nozzleOnHead, "01");
  EXPECT_TRUE(op.satisfied());
}

// A part a stopped run left on the nozzle is not the next pick's: it goes into the trash
// before the nozzle comes down on the lane, and the lane's count goes down by the parts taken.
TEST_F(Cycle, APartLeftOnTheNozzleGoesBackBeforeTheNextPick) {
  // Looks the row up afresh each time, because the cycle moves the same feeder cursor while it
  // works.
  auto count = [&] {
    platform::dbase::Cursor& f = feeders();
    f.setIndex("IDFEED");
    EXPECT_TRUE(f.findKey(double(10101)));
    return f.getDouble("COUNT");
  };
  const double before = count();
  place("R10K", 6.0, 6.5, 0);
  // The first steps of a placement by hand and in their order: the part's data, the nozzle, the
  // pick. Stopping here leaves a part on the nozzle, just as an interrupted run does.
  ASSERT_TRUE(cycle->getPlceDB());
  cycle->selectNozzle();
  ASSERT_EQ(cycle->getPart(), 0);
  ASSERT_TRUE(model->holdingPart());
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.0, 6.5, 0);
  const auto releases = model->releases();
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_NEAR(releases[0].head[0], pp.trashX, 0.001);
  EXPECT_NEAR(releases[0].head[1], pp.trashY, 0.001);
  EXPECT_EQ(model->partsLeft(lanes[1]), 18);
  // Both picks are counted, the part thrown away as well as the one placed, so that the table
  // agrees with the 18 parts left in the lane.
  EXPECT_EQ(before - count(), 2);
}

TEST_F(Cycle, TheDemonstrationInstallationFeedsEveryPartOfItsJob) {
  fitSimulatedParts(sim);
  struct Case {
    const char* part;
    double x, y, angle;
  };
  // One part from each of the module's four slots, so each package of the job and both nozzles are
  // used in turn.
  for (const Case& c : {Case{"R10K", 5.6, 5.6, 0}, Case{"C100N", 5.6, 6.0, 90},
                        Case{"Q2N7002", 6.7, 5.7, 180}, Case{"U358", 6.7, 7.1, 90}}) {
    SCOPED_TRACE(c.part);
    place(c.part, c.x, c.y, c.angle);
    ASSERT_EQ(placePart(), 0);
    expectPlacedAt(c.x, c.y, c.angle);
  }
  // The op-amp's tray once the module's slot is used up: the pocket nearest the placement.
  editSlot(4, [](platform::dbase::Cursor& f) { f.setString("STAT", "N"); });
  place("U358", 7.2, 7.1, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(7.2, 7.1, 0);
  EXPECT_EQ(pp.feederNode, 33u);
  EXPECT_EQ(pp.usedFeederId, 330002);
}

// The same rig with the laser option off in the machine's configuration; everything else is
// started as before.
class CycleWithoutLaser : public Cycle {
 protected:
  CycleWithoutLaser() : Cycle(false) {}
};

TEST_F(CycleWithoutLaser, TheNozzleChangeNeedsNoLaserCheck) {
  pp.requiredNozzle = "01";
  cycle->selectNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "01");
  // The second change shows the put-away without a laser too: "01" has to be back in pocket 0
  // before "07" is fetched.
  pp.requiredNozzle = "07";
  cycle->selectNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "07");
  EXPECT_EQ(model->pocketContents()[0], "01");
  EXPECT_TRUE(op.satisfied());
}

}  // namespace
}  // namespace machine
