// The simulated machine completed from the older program's installation: the calibration target
// where its rows say, and the reference mark at the raw pixel "FPFIDUCIAL" holds.

#include <gtest/gtest.h>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/settings.h"
#include "machine/program/machine_context.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"
#include "sim/scene.h"

namespace older_machine {
namespace {

TEST(SimulatedMachine, TargetAndReferenceMarkFollowTheInstallation) {
  for (const machine::Program program : {machine::Program::tessarund, machine::Program::harnwick}) {
    machine::ScopedProgramProfile profile(machine::ProgramProfile::forProgram(program));
    machine::testing::FreshInstallation inst;
    {
      auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
      machine::saveXY("FPFIDUCIAL", {330, 440}, *settings);
    }
    platform::hw::VirtualClock clock{0, 50};
    sim::DeviceClock deviceClock{clock};
    sim::Machine sim{deviceClock};
    platform::hw::ScriptedOperator op;
    machine::MachineConfig config;
    machine::MachineContext context(inst.installation(), config,
                                    machine::MachineContext::Seams{&op, &clock, nullptr, &sim});
    const sim::SceneSnapshot scene = sim.scene().snapshot();
    // CAM2PIX 1000: 10 pixels right and 200 down of the image centre.
    ASSERT_EQ(scene.componentMarks.size(), 1u);
    EXPECT_NEAR(scene.componentMarks[0].position.x, 0.010, 1e-6);
    EXPECT_NEAR(scene.componentMarks[0].position.y, 0.2, 1e-6);
    // The target lies at row 2's pick point, its small face up.
    bool target = false;
    for (const sim::Mark& m : scene.marks) {
      if (m.kind != sim::MarkKind::calibrationTarget) continue;
      target = true;
      EXPECT_NEAR(m.position.x, -2.0, 1e-9);
      EXPECT_NEAR(m.position.y, 0.0, 1e-9);
      EXPECT_NEAR(m.diameter, 0.18, 1e-9);
    }
    EXPECT_TRUE(target);
  }
}

}  // namespace
}  // namespace older_machine
