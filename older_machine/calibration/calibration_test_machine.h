#pragma once
// The simulated machine of the older calibration window's tests: the calibration procedures'
// machine (true camera offset, component camera position and scales off from the settings by
// known amounts) with a two-sided target: the fiducial camera sees its small face (the
// package's PKG_WIDTH), the component camera its large one (PKG_LENGTH).

#include <gtest/gtest.h>

#include <memory>

#include "machine/data/program_profile.h"
#include "older_machine/calibration/calibration_form.h"
#include "platform/dbase/engine_services.h"
#include "setup/camera_calibration/calibration_test_machine.h"

namespace older_machine::testing {

using namespace setup::testing;

constexpr double kLargeDiameter = 0.3;
// The place point lies beside the pick point, where the put-down target stays on the table.
constexpr sim::Point kPlacePoint{-1.97, 0.03};
// The reference mark's true pixel (raw, y + 0.5).
constexpr double kMarkPixelX = kFp1PixelX, kMarkPixelY = kFp1PixelY;

class OlderCalibration : public AutoCalibration {
 protected:
  void buildOlder(Truth truth = {}, bool laser = false, double largeDiameter = kLargeDiameter) {
    truth.compDiameter = largeDiameter;
    build(truth, laser);
    auto packages = platform::dbase::openDbaseTable("SYSTEM", "CMPLIB.DBF", "CMPTYPE", "");
    EXPECT_TRUE(packages->findKey(std::string("CALTARGET")));
    packages->edit();
    packages->setDouble("PKG_LENGTH", largeDiameter);
    packages->setDouble("PKG_WIDTH", kTargetDiameter);
    packages->post();
    setFeederRow(3, kPlacePoint.x, kPlacePoint.y);
    auto fid = platform::dbase::openDbaseTable("SYSTEM", "FIDTYPES.DBF", "OBJ_REF", "");
    EXPECT_TRUE(fid->findKey(std::string("FP1")));
    fid->edit();
    fid->setDouble("XC", 330);
    fid->setDouble("YC", 440);
    fid->setDouble("XL", 80);
    fid->setDouble("YL", 70);
    fid->post();
    if (laser) {
      auto nozzles = platform::dbase::openDbaseTable("SYSTEM", "NozLoc.DBF", "ID", "");
      for (nozzles->first(); !nozzles->eof(); nozzles->next()) {
        nozzles->edit();
        nozzles->setDouble("LAZER_CTR", kBeamCentre);
        nozzles->setDouble("LAZER_HGT", scanHeight(std::stoi(nozzles->getString("ID"))));
        nozzles->post();
      }
    }
    form = std::make_unique<CalibrationForm>(*context, *cycle, own.tables(), pp);
    form->FormActivate();
  }
  ~OlderCalibration() override { form.reset(); }

  // The head settles `error` inches off in X wherever it stands within 0.05 in of the target.
  void pickError(double error) {
    sim::AxisMechanics m = sim::standardMechanics(1);
    const double at = -2.0 + kTargetMisplace.x;
    m.settleError = error * m.countsPerUnit;
    m.settleLow = (at - 0.05) * m.countsPerUnit;
    m.settleHigh = (at + 0.05) * m.countsPerUnit;
    sim.motionBoard().setMechanics(1, m);
  }
  void setFeederRow(int id, double x, double y) {
    auto f = platform::dbase::openDbaseTable("SYSTEM", "FEEDER2.DBF", "IDFEED", "");
    ASSERT_TRUE(f->findKey(double(id)));
    f->edit();
    f->setDouble("PP_X", x);
    f->setDouble("PP_Y", y);
    f->post();
  }
  void setSetting(const std::string& id, double x, double y) {
    machine::saveXY(id, {x, y}, tables.settings());
  }
  std::array<double, 2> head() {
    std::array<double, 2> at{};
    motion().readXY(at);
    return at;
  }
  double t() {
    double at = 0;
    motion().readAxis(machine::kAxisT, at);
    return at;
  }
  void expectOperatorDone() {
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.unexpected());
  }

  machine::ScopedProgramProfile profile{
      machine::ProgramProfile::forProgram(machine::Program::tessarund)};
  std::unique_ptr<CalibrationForm> form;
};

}  // namespace older_machine::testing
