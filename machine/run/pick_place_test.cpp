// The pick-and-place cycle on the simulated machine of a new installation, with the virtual
// clock and a scripted operator: the part-on-nozzle model says where every part came down.

#include "machine/run/pick_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/program/simulated_parts.h"
#include "machine/run/pick_means.h"
#include "machine/run/retry_options.h"
#include "machine/run/run_dialogs.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "sim/laser_sensor_device.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/scene.h"
#include "sim/serial_device.h"

namespace machine {
namespace {

using platform::hw::Answer;

// The demonstration job's feeder module (node 1) and the nozzle changer of a new installation.
constexpr double kSlotPitch = 0.7;
sim::Point slotPick(int slot) {
  return {1.0 + kSlotPitch * (slot - 1), -4.0};
}
constexpr double kFeederZ = -1.0;

class Cycle : public ::testing::Test {
 protected:
  explicit Cycle(bool laserOption = true, bool componentCamera = false) {
    completeSimulatedMachine(sim);
    MachineConfig online;
    online.machineOptions.hasLaser = laserOption;
    online.machineOptions.noFinePitch = componentCamera ? 0 : 1;
    context = std::make_unique<MachineContext>(inst.installation(), online,
                                               MachineContext::Seams{&op, &clock, nullptr, &sim});
    IoCard& card = context->ioCard();
    card.initIoCard();
    card.setPower(true);
    for (int axis = 1; axis <= 4; ++axis) sim.motionBoard().placeAxis(axis, 0);
    motion().initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion().motorOnHolding(axis);
    // The S-curve moves need the jerk that the start-up upgrade of MOTION.DBF supplies.
    for (int axis : {kAxisX, kAxisY}) motion().axisTable()[axis].jerk = 9000;
    motion().moveZTo(-0.45);

    LaserSensor& laser = context->laserSensor();
    laser.setSettings({.laserScale = 0.055118});
    laser.setTAxisScale(motion().axisTable()[kAxisT].scale);
    EXPECT_EQ(laser.initLaserSensor(context->laserDevice()), 0);
    EXPECT_EQ(context->feederNetwork().openFeederPort(context->feederDevice()), 0);
    sim.feederLine()->addNode(0);

    model = &sim.pickModel();
    model->reset();
    for (int i = 1; i <= 10; ++i) {
      char id[4];
      std::snprintf(id, sizeof id, "%02d", i);
      model->addNozzlePocket(
          {.nozzle = id,
           .position = {-3.0 + (i <= 5 ? 0.625 : 1.8125), 4.0 - 0.625 * ((i - 1) % 5)},
           .z = -1.3});
    }
    for (int slot = 1; slot <= 4; ++slot) {
      lanes[slot] = model->addLane({.pick = slotPick(slot),
                                    .z = kFeederZ,
                                    .parts = 20,
                                    .misplace = {0.012, -0.008},
                                    .angle = 2.0,
                                    .length = 0.08,
                                    .width = 0.05,
                                    .nozzles = {slot == 4 ? "02" : "01"},
                                    .shapes = {}});
    }

    pp = Tpp{};
    setRunDefaults(pp);
    pp.brdBase = -1.2;
    pp.brdThick = 0.062;
    pp.trashX = 10.0;
    pp.trashY = -2.0;
    pp.camX = 8.0;
    pp.camY = -3.0;
    cycle = std::make_unique<PickPlaceCycle>(*context, own.tables(), pp);
    cycle->boardThickness = 0.062;
    clearPickMeans();
    laserRetry = {};
    visionRetry = {};
  }
  ~Cycle() override {
    cycle.reset();
    context.reset();
  }

  MotionLayer& motion() { return context->motion(); }
  platform::dbase::Cursor& feeders() { return *own.tables().feeders; }
  platform::dbase::Cursor& retry() { return *own.tables().retry; }
  sim::LaserSensorDevice& laserDevice() { return *sim.laserSensor(); }

  // A placement of the job's place table.
  void place(const std::string& part, double x, double y, double angle) {
    pp.partNumber = part;
    pp.placeX = x;
    pp.placeY = y;
    pp.placeAngle = angle;
    pp.usedFeederStatus.clear();
    pp.usedFeederId = 0;
  }
  int placePart() { return cycle->placePart(*placeRow); }
  bool placed() { return placeRow->getBool("PLACED"); }

  // The row of the feeder table for node 1's slot.
  void editSlot(int slot, const std::function<void(platform::dbase::Cursor&)>& change) {
    platform::dbase::Cursor& f = feeders();
    f.setIndex("IDFEED");
    ASSERT_TRUE(f.findKey(double(10000 + 100 + slot)));
    f.edit();
    change(f);
    f.post();
  }
  std::string slotStat(int slot) {
    platform::dbase::Cursor& f = feeders();
    f.setIndex("IDFEED");
    EXPECT_TRUE(f.findKey(double(10000 + 100 + slot)));
    return f.getString("STAT");
  }
  void setRetry(const std::string& type,
                const std::function<void(platform::dbase::Cursor&)>& change) {
    ASSERT_TRUE(retry().findKey(type));
    retry().edit();
    change(retry());
    retry().post();
  }
  void addFeederRow(int id, int node, int slot, const std::string& part, sim::Point at, double z) {
    platform::dbase::Cursor& f = feeders();
    f.append();
    f.setDouble("ID", id);
    f.setDouble("NODE", node);
    f.setDouble("SLOT", slot);
    f.setString("SKU_NBR", part);
    f.setDouble("PP_X", at.x);
    f.setDouble("PP_Y", at.y);
    f.setDouble("PP_Z", z);
    f.setDouble("PITCH", 1);
    f.setDouble("COUNT", 1);
    f.setDouble("STATE", 0);
    f.setString("STAT", "0");
    f.post();
  }

  void editPackage(const std::string& type,
                   const std::function<void(platform::dbase::Cursor&)>& change) {
    platform::dbase::Cursor& c = *own.tables().packages;
    ASSERT_TRUE(c.findKey(type));
    c.edit();
    change(c);
    c.post();
  }
  double pickMeanX(int node, int slot) {
    return getPickMean(pickMeans[size_t(pickMeanIndex(node, slot))][0]);
  }
  double pickMeanY(int node, int slot) {
    return getPickMean(pickMeans[size_t(pickMeanIndex(node, slot))][1]);
  }
  // A second slot of the module for the first demonstration part.
  int addSecondResistorSlot() {
    addFeederRow(10105, 1, 5, "R10K", slotPick(5), kFeederZ);
    editSlot(5, [](platform::dbase::Cursor& f) { f.setDouble("COUNT", 50); });
    return model->addLane({.pick = slotPick(5),
                           .z = kFeederZ,
                           .parts = 20,
                           .misplace = {-0.005, 0.004},
                           .angle = -1.0,
                           .length = 0.08,
                           .width = 0.05,
                           .nozzles = {"01"},
                           .shapes = {}});
  }

  // The last release against where the part should be.
  void expectPlacedAt(double x, double y, double angle) {
    auto releases = model->releases();
    ASSERT_FALSE(releases.empty());
    const sim::Release& r = releases.back();
    EXPECT_FALSE(r.lost);
    EXPECT_NEAR(r.partCentre.x, x, 0.001);
    EXPECT_NEAR(r.partCentre.y, y, 0.001);
    double turn = std::remainder(r.partAngle - angle, 360.0);
    EXPECT_NEAR(turn, 0.0, 0.05);
  }

  testing::FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  std::unique_ptr<MachineContext> context;
  sim::PickModel* model = nullptr;
  std::array<int, 5> lanes{};
  OwnRunTables own;
  Tpp pp;
  std::unique_ptr<PickPlaceCycle> cycle;
  std::unique_ptr<platform::dbase::Cursor> placeRow = [] {
    auto c = platform::dbase::openDbaseTable("WORK", "PLACE.DBF", "", "");
    return c;
  }();
};

TEST_F(Cycle, LaserInspectedPartIsPlacedWhereTheRowSays) {
  place("R10K", 6.0, 6.5, 90);
  EXPECT_EQ(placePart(), 0);
  EXPECT_TRUE(placed());
  expectPlacedAt(6.0, 6.5, 90);
  EXPECT_EQ(model->nozzleOnHead(), "01");
  EXPECT_EQ(pp.nozzleOnHead, "01");
  EXPECT_EQ(model->pocketContents()[0], "");
  EXPECT_EQ(model->partsLeft(lanes[1]), 19);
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
  EXPECT_EQ(pp.usedFeederId, 400000);
  place("Q2N7002", 6.8, 6.4, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.8, 6.4, 0);
  EXPECT_EQ(model->releases().back().lane, tray + 1);
}

TEST_F(Cycle, AnEmptySlotIsMarkedAndTheNextReadySlotChosen) {
  editSlot(1, [](platform::dbase::Cursor& f) { f.setDouble("COUNT", 1); });
  const int second = addSecondResistorSlot();
  // Slot 5 is nearer to this placement, but the feeder network says it is not ready.
  sim::FeederLane off;
  off.installed = false;
  sim.feederLine()->setLane(0, 4, off);
  place("R10K", 4.0, -4.0, 0);
  ASSERT_EQ(placePart(), 0);
  EXPECT_EQ(model->releases().back().lane, lanes[1]);
  EXPECT_EQ(slotStat(1), "N");
  EXPECT_EQ(pp.usedFeederStatus, "N");
  EXPECT_EQ(pp.usedFeederId, 10101);

  sim::FeederLane on;
  sim.feederLine()->setLane(0, 4, on);
  place("R10K", 6.0, 6.0, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.0, 6.0, 0);
  EXPECT_EQ(model->releases().back().lane, second);
}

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
    const int before = sim.feederLine()->lane(0, 0)->advances;
    model->missPicks(lanes[1], c.misses);
    place("R10K", 6.0, 6.0, 0);
    ASSERT_EQ(placePart(), 0);
    EXPECT_TRUE(placed());
    expectPlacedAt(6.0, 6.0, 0);
    EXPECT_EQ(sim.feederLine()->lane(0, 0)->advances - before, c.advances);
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
  model->missPicks(lanes[1], 100);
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
  model->missPicks(lanes[1], 1000);
  place("R10K", 6.0, 6.0, 0);

  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) { r.setString("MODE", "SKIP"); });
  EXPECT_EQ(placePart(), 0);
  EXPECT_FALSE(placed());

  setRetry("ELECTRIC", [](platform::dbase::Cursor& r) { r.setString("MODE", "PAUSE"); });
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
  EXPECT_TRUE(model->releases().empty());
}

TEST_F(Cycle, APickSeriesWithoutRetriesEndsByTheMode) {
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
    EXPECT_EQ(raised, c.raised ? c.raised : "");
    EXPECT_EQ(aborted, c.abort);
    EXPECT_FALSE(placed());
    EXPECT_EQ(pp.usedFeederStatus, kNotPickedStatus);
    EXPECT_EQ(model->picks() - picksBefore, 0);  // nothing was ever held
  }
  EXPECT_TRUE(model->releases().empty());
}

TEST_F(Cycle, APartLostInTravelIsPickedAgain) {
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
    if (++pumps == 3) pp.abortRun = true;
  });
  place("R10K", 6.0, 6.0, 0);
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
  cycle->selectNozzle();
  laserDevice().forceStatus(6);
  place("R10K", 6.0, 6.0, 0);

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

  op.expectDialog(kAnalysisFailureDialog, int(AnalysisFailureAnswer::Abort));
  try {
    placePart();
    ADD_FAILURE() << "no abortAssemblyError";
  } catch (const abortAssemblyError& e) {
    EXPECT_STREQ(e.what(), "Assembly Aborted\nLaser Analysis Failure");
  }
}

TEST_F(Cycle, FeederErrorDialogAnswers) {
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
  const double sampleX = -(0.012 * std::cos(a) - -0.008 * std::sin(a));
  const double sampleY = -(0.012 * std::sin(a) + -0.008 * std::cos(a));
  place("R10K", 6.0, 6.0, 0);
  ASSERT_EQ(placePart(), 0);
  expectPlacedAt(6.0, 6.0, 0);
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
  parts.setBool("PLACE", true);
  parts.post();
  place("R10K", 6.0, 6.0, 0);
  EXPECT_EQ(placePart(), kPartSwitchedOff);
  EXPECT_EQ(pp.usedFeederStatus, "Part# Turned Off");
  EXPECT_EQ(cycle->chosenFeederId(), 0);
  EXPECT_EQ(model->picks(), 0);
}

TEST_F(Cycle, AMissingVisionRowIsNoFeederFailure) {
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
  cycle->selectNozzle();
  place("R10K", 6.0, 6.0, 0);
  // Nothing may go below the placing height: a lift towards the bare placeZ + 0.05 would.
  const double placeZ = -1.2 + 0.062 + 0.02;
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
  EXPECT_GT(laserDevice().measureCount(), 4);
}

TEST_F(Cycle, TheDemonstrationInstallationFeedsEveryPartOfItsJob) {
  fitSimulatedParts(sim);
  struct Case {
    const char* part;
    double x, y, angle;
  };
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

class CycleWithoutLaser : public Cycle {
 protected:
  CycleWithoutLaser() : Cycle(false) {}
};

TEST_F(CycleWithoutLaser, TheNozzleChangeNeedsNoLaserCheck) {
  pp.requiredNozzle = "01";
  cycle->selectNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "01");
  pp.requiredNozzle = "07";
  cycle->selectNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "07");
  EXPECT_EQ(model->pocketContents()[0], "01");
  EXPECT_TRUE(op.satisfied());
}

}  // namespace
}  // namespace machine

namespace machine {
namespace {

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
