// Calibration by laser on the simulated machine: the beam is fixed in the machine, so the
// target's offset on the nozzle reaches it turned by T.

#include "setup/camera_calibration/laser_calibration.h"

#include <gtest/gtest.h>

#include "setup/camera_calibration/calibration_test_machine.h"

namespace setup {
namespace {

using namespace setup::testing;

struct LaserCase {
  double pickErrorY = 0;  // Y settles this far off the laser pick
};

class ByLaser : public AutoCalibration, public ::testing::WithParamInterface<LaserCase> {
 protected:
  void buildByLaser(const LaserCase& c) {
    build({}, true);
    // The nozzles' laser values as the nozzle calibration found them.
    auto nozzles = platform::dbase::openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "");
    for (nozzles->first(); !nozzles->eof(); nozzles->next()) {
      nozzles->edit();
      nozzles->setDouble("LAZER_CTR", kBeamCentre);
      nozzles->setDouble("LAZER_HGT", scanHeight(std::stoi(nozzles->getString("ID"))));
      nozzles->post();
    }
    if (c.pickErrorY != 0) {
      TCalInterFace& cal = getCalInterFace();
      cal.moveXYZT = [this, error = c.pickErrorY, move = cal.moveXYZT](
                         int flag, uint32_t ms, double x, double y, double z, double zv, double za,
                         double t, double tv, double ta, double d) {
        sim::AxisMechanics m = sim::standardMechanics(2);
        // Only the pick travels at a third of the speed.
        if (d == 3) m.settleError = error * m.countsPerUnit;
        sim.motionBoard().setMechanics(2, m);
        return move(flag, ms, x, y, z, zv, za, t, tv, ta, d);
      };
    }
    byLaser = std::make_unique<CalibrationByLaser>(*context, *cycle, getCalInterFace(), tables, pp);
  }
  std::unique_ptr<CalibrationByLaser> byLaser;
};

TEST_P(ByLaser, FindsTheCameraOffset) {
  buildByLaser(GetParam());
  op.expect("Calibration completed");
  byLaser->runLaserCalibration();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  ASSERT_TRUE(byLaser->saveEnabled) << byLaser->statusBar1;
  byLaser->saveClick();
  const machine::Tsysdata camOff = setting("CAMOFF");
  EXPECT_NEAR(camOff.X, kTrueCamOff.x, 0.0005);
  EXPECT_NEAR(camOff.Y, kTrueCamOff.y, 0.0005);
  EXPECT_NEAR(getCalInterFace().camOffX, -camOff.X, 1e-6);
  // A second "Save" does not apply the result again.
  byLaser->saveClick();
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, camOff.X);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").Y, camOff.Y);
  // The target was placed at the place point.
  ASSERT_FALSE(model->releases().empty());
  EXPECT_NEAR(model->releases().back().partCentre.y, -1.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Picks, ByLaser, ::testing::Values(LaserCase{}, LaserCase{0.002}));

TEST_P(ByLaser, NoTargetEndsTheRunWithNothingStored) {
  buildByLaser({});
  model->setParts(target, 0);
  op.expect("No Target found!");
  byLaser->runLaserCalibration();
  EXPECT_FALSE(byLaser->saveEnabled);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, 1.5);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

// A run whose readings all failed goes to its end but stores nothing, and says which failed
// instead of "Calibration completed".
TEST_P(ByLaser, FailedReadingsAreToldNotCompleted) {
  buildByLaser({});
  // Once the target is on the nozzle, every scan reports 6 ("Dirty Sensor Windows").
  std::vector<std::string> statusShown;
  byLaser->statusChanged = [&] {
    statusShown.push_back(byLaser->statusBar1);
    if (byLaser->pickupError != "Pickup Error:") sim.laserSensor()->forceStatus(6);
  };
  op.expectPrefix("Calibration not completed: the laser reading failed at 0 degrees (");
  byLaser->runLaserCalibration();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  const std::string told = op.transcript().empty() ? "" : op.transcript().back();
  EXPECT_NE(told.find(" and at 90 degrees ("), std::string::npos) << told;
  EXPECT_NE(told.find("Nothing was stored."), std::string::npos) << told;
  EXPECT_FALSE(byLaser->saveEnabled);
  EXPECT_DOUBLE_EQ(setting("CAMOFF").X, 1.5);
  // The status lines were shown as the run went, not only at its end.
  EXPECT_GE(statusShown.size(), 5u);
}

TEST_P(ByLaser, NoAtTheManualNozzlePromptMovesNothing) {
  buildByLaser({});
  byLaser->putNozzleManually = true;
  op.expect("Please Put the nozzle on the head, Press Yes when done, No to abort",
            platform::hw::Answer::No);
  const int picks = model->picks();
  int purges = 0;
  byLaser->purgeVacuum = [&purges] { ++purges; };
  byLaser->runLaserCalibration();
  EXPECT_EQ(model->picks(), picks);
  EXPECT_EQ(purges, 0);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

TEST_P(ByLaser, ANozzlePutOnByHandIsPurgedFirst) {
  buildByLaser({});
  ASSERT_TRUE(tables.feeders().findKey(2.0));
  tables.feeders().deleteRecord();
  byLaser->putNozzleManually = true;
  int purges = 0;
  byLaser->purgeVacuum = [&purges] { ++purges; };
  op.expect("Please Put the nozzle on the head, Press Yes when done, No to abort",
            platform::hw::Answer::Yes);
  op.expect("No data for the target in target database (sysdbf\\feeder2.dbf)");
  op.expect("Please remove the nozzle from the head, then click Yes", platform::hw::Answer::Yes);
  byLaser->runLaserCalibration();
  EXPECT_EQ(purges, 1);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
}

}  // namespace
}  // namespace setup
