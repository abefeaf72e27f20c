// The nozzle changer's pockets and the nozzles' laser values found on the simulated machine:
// tips of different lengths (true scan heights), a nozzle eccentric to T, a locating pin.

#include "setup/camera_calibration/nozzle_calibration.h"

#include <gtest/gtest.h>

#include "setup/camera_calibration/calibration_test_machine.h"

namespace setup {
namespace {

using namespace setup::testing;
using platform::hw::Answer;

TEST(NozzleCentre, TheOppositePairWithTheLargerSpreadGivesTheCentre) {
  // The readings are at 0, 90, 180 and 270 degrees. Here 0.010 and 0.030 spread by 0.020 against
  // 0.006 for the other pair, so their mean, 0.020, is the centre. In the next case the 90 and 270
  // degree pair wins with 0.028 against 0.002, giving 0.016.
  EXPECT_NEAR(nozzleCentreFromReadings({0.010, 0.012, 0.030, 0.018}), 0.020, 1e-12);
  EXPECT_NEAR(nozzleCentreFromReadings({0.010, 0.002, 0.012, 0.030}), 0.016, 1e-12);
  // A tie: both pairs spread by 0.010, and the 0 and 180 degree pair must win with 0.015, where
  // the other pair would give 0.005.
  EXPECT_NEAR(nozzleCentreFromReadings({0.010, 0.000, 0.020, 0.010}), 0.015, 1e-12);
}

class LaserCalibration : public AutoCalibration {
 protected:
  void buildWithLaser(const Truth& truth = {}) {
    // Must come first, since the calibration built below takes references to the context and the
    // cycle.
    build(truth, true);
    nozzles = platform::dbase::openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "");
    lsr = std::make_unique<NozzleLaserCalibration>(*context, *nozzles, *cycle, pp);
  }
  // Moves the cursor that the calibration also works on. The tests select the row again before
  // reading results, so they don't depend on where a scan leaves the cursor. The assertion ends
  // this helper alone; the test itself runs on with the failure recorded.
  void select(const std::string& id) { ASSERT_TRUE(nozzles->findKey(id)); }
  // Z has no move running and stays where it is (the servo's last count of settling aside).
  bool zAtRest() {
    // Compares the position across a one-second wait as well as the axis state, so a slow creep
    // after a scan also shows up.
    const double before = z();
    motion().delayMs(1000);
    const auto zAxis = sim.motionBoard().axis(machine::kAxisZ);
    return !zAxis.moving && zAxis.velocity == 0 && std::fabs(z() - before) < 0.001;
  }
  // Declared before the calibration, which holds a reference to this cursor and is therefore
  // destroyed first.
  std::unique_ptr<platform::dbase::Cursor> nozzles;
  std::unique_ptr<NozzleLaserCalibration> lsr;
};

TEST_F(LaserCalibration, TheScanHeightIsWhereTheTipReachesTheBeam) {
  buildWithLaser();
  select("04");
  lsr->getPutNozzle();
  EXPECT_EQ(model->nozzleOnHead(), "04");
  EXPECT_EQ(lsr->getNozzleCaption, "Put Nozzle");
  // Queued ahead of the call, because the question comes up inside findScanHeight().
  op.expect("Do you want save the Nozzle Height?", Answer::Yes);
  const auto found = lsr->findScanHeight();
  ASSERT_TRUE(found.has_value());
  EXPECT_NEAR(*found, scanHeight(4), 0.002);
  // Z is lowered in steps, so the first position that sees the tip can be at or just below the
  // true height, but not above it.
  EXPECT_LE(*found, scanHeight(4));
  select("04");
  // The stored height is 0.001 above the one returned, and the running laser height in pp must
  // follow it without a reload of the row.
  EXPECT_NEAR(nozzles->getDouble("LAZER_HGT"), *found + 0.001, 1e-6);
  EXPECT_NEAR(pp.laserHeight, *found + 0.001, 1e-9);
  EXPECT_TRUE(zAtRest());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(LaserCalibration, ASilentLaserStopsTheDescent) {
  buildWithLaser();
  select("04");
  lsr->getPutNozzle();
  // Set once the nozzle is on the head, so only the scan meets the silent sensor.
  sim.laserSensor()->setAckFault(sim::LaserSensorDevice::AckFault{
      .command = 0x17, .parameter = -1, .silent = true, .reply = 0});
  op.expectPrefix("Laser Reponse error: (");
  EXPECT_FALSE(lsr->findScanHeight().has_value());
  EXPECT_TRUE(zAtRest());
  select("04");
  // The row still holds the -0.35 it started with: an aborted scan must not write a height.
  EXPECT_DOUBLE_EQ(nozzles->getDouble("LAZER_HGT"), -0.35);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(LaserCalibration, NoNozzleOnTheHeadIsFoundNowhereAndNothingIsSaved) {
  buildWithLaser();
  select("04");
  op.expect("Error: No Nozzle on the head 1");
  EXPECT_FALSE(lsr->findScanHeight().has_value());
  EXPECT_TRUE(zAtRest());
  // "Nozzle Edge" stores no height after a failed search.
  lsr->getPutNozzle();
  // The forced status makes the search report no nozzle even though 04 was just fetched.
  sim.laserSensor()->forceStatus(64);
  lsr->getNozzleCaption = "Get Nozzle";
  op.expect("Error: No Nozzle on the head 1");
  // The closing message follows the failed search too, so the unchanged height checked below is
  // what shows that nothing was stored.
  op.expect("Laser Calibration on Nozzle 04 is done");
  lsr->nozzleEdge();
  select("04");
  EXPECT_DOUBLE_EQ(nozzles->getDouble("LAZER_HGT"), -0.35);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(LaserCalibration, TheNozzleCentreCancelsTheRunout) {
  // Turning an eccentric nozzle by 180 degrees reverses its offset along the measuring axis, so
  // averaging opposite readings should leave the beam centre in spite of this runout.
  buildWithLaser({.pickErrorX = 0, .runout = {0.003, -0.002}});
  select("03");
  lsr->getPutNozzle();
  // The scan height first, so that the centre is measured with the tip in the beam.
  laserCalAuto = true;
  // With the automatic flag set the height is saved without a question, so no answer is queued for
  // it; the flag is dropped again because the centre's question is to be asked.
  ASSERT_TRUE(lsr->findScanHeight().has_value());
  laserCalAuto = false;
  op.expect("Do you want save the Nozzle Center?", Answer::Yes);
  const auto centre = lsr->findCenter();
  ASSERT_TRUE(centre.has_value());
  EXPECT_NEAR(*centre, kBeamCentre, 0.0002);
  select("03");
  EXPECT_NEAR(nozzles->getDouble("LAZER_CTR"), *centre, 1e-6);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(LaserCalibration, AFailedReadingGivesNoCentre) {
  buildWithLaser();
  select("03");
  lsr->getPutNozzle();
  // The tip is above the beam: nothing in it.
  nozzles->edit();
  // Changed in the row rather than by moving the head, since findCenter() takes its Z from there;
  // -0.2 lies above the -0.35 the rows start with.
  nozzles->setDouble("LAZER_HGT", -0.2);
  nozzles->post();
  op.expectPrefix("");
  EXPECT_FALSE(lsr->findCenter().has_value());
  EXPECT_EQ(lsr->txtCenter, "0.000");
  lsr->saveNozzleCenter();  // nothing found: nothing asked, nothing stored
  select("03");
  EXPECT_DOUBLE_EQ(nozzles->getDouble("LAZER_CTR"), 0.0);
}

class PocketLocation : public LaserCalibration {
 protected:
  void SetUp() override {
    buildWithLaser();
    // The camera offset has to be in the settings table before the calibration is loaded from it
    // on the next line.
    machine::saveXY("CAMOFF", {kTrueCamOff.x, kTrueCamOff.y}, tables.settings());
    machine::loadCalibrationAndInitVision(context->bus(), context->ioCard(), op);
    locator = std::make_unique<NozzleLocator>(*context, *nozzles);
  }
  void pointCameraNearPin(double pinDiameter) {
    sim.scene().addMark({sim::MarkKind::other, kPin, pinDiameter, 220, sim::MarkShape::round});
    motion().moveZTo(-0.2);
    // Stops 0.03 and 0.02 inches off the pin on purpose: the pockets come out right only if the
    // pin's offset in the picture is measured and corrected.
    motion().Move_XY(6000, kPin.x + kTrueCamOff.x + 0.03, kPin.y + kTrueCamOff.y - 0.02, 5);
  }
  // The nominal pin position plus the error that the rows of the table do not know about; the
  // search has to recover that error.
  static constexpr sim::Point kPin{-3.0 + kPocketError.x, 4.0 + kPocketError.y};
  std::unique_ptr<NozzleLocator> locator;
};

TEST_F(PocketLocation, AutoLocateFindsEveryPocket) {
  pointCameraNearPin(0.2);
  locator->autoLocate(true);
  op.expect("Do you want to save the new nozzle location?", Answer::Yes);
  locator->done();
  for (int i = 1; i <= 10; ++i) {
    select(nozzleId(i));
    EXPECT_NEAR(nozzles->getDouble("X_LOC"), pocket(i).x, 0.002) << i;
    EXPECT_NEAR(nozzles->getDouble("Y_LOC"), pocket(i).y, 0.002) << i;
  }
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(PocketLocation, ASmallBlobIsNoTarget) {
  // 0.16 in at 500 pixels per inch: about 5027 pixels; 0.15 in: about 4418.
  pointCameraNearPin(0.15);
  op.expect("No Target found!");
  locator->autoLocate(true);
  EXPECT_TRUE(locator->grid[0][0].empty());
  // Takes the small mark away, so the second search can succeed only on the larger one.
  sim.scene().clearMarks();
  pointCameraNearPin(0.16);
  locator->autoLocate(true);
  EXPECT_FALSE(locator->grid[0][0].empty());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_F(PocketLocation, WithoutTheCameraOffsetNothingIsSaved) {
  pointCameraNearPin(0.2);
  locator->autoLocate(true);
  ASSERT_TRUE(tables.settings().findKey(std::string("CAMOFF")));
  // Deletes the record the cursor was just placed on. The grid is already filled by then, so it is
  // done() that has to notice the missing offset.
  tables.settings().deleteRecord();
  op.expect("Do you want to save the new nozzle location?", Answer::Yes);
  op.expect("Camera Offset Not Found");
  locator->done();
  select("01");
  // Still the nominal X of pocket 1, -2.375, without the pocket error.
  EXPECT_DOUBLE_EQ(nozzles->getDouble("X_LOC"), -3.0 + 0.625);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

}  // namespace
}  // namespace setup
