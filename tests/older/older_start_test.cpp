// Tessarund starts online on a new installation of its own on the simulated machine, with a
// scripted operator and a virtual clock, and homes on the system fiducial it registered.

#include <gtest/gtest.h>

#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/settings.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/machine.h"
#include "sim/scene.h"

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// The profile is the older program's before its installation is made, as its main fixes it.
struct OlderProfile {
  ScopedProgramProfile profile{ProgramProfile::forProgram(Program::tessarund)};
};

class OlderStart : public ::testing::Test, private OlderProfile {
 protected:
  OlderStart() {
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    completeSimulatedMachine(sim);
  }

  bool start() { return program.start(inst.installation(), {&op, &clock, nullptr, &sim}); }
  sim::MotionBoard::AxisView axis(int n) { return sim.motionBoard().axis(n); }
  // The stored "SYSFIDUCIAL": the mark's own position in the older program.
  sim::Point storedMark() {
    auto t = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    EXPECT_TRUE(t->findKey(std::string("SYSFIDUCIAL")));
    return {t->getDouble("X"), t->getDouble("Y")};
  }

  testing::FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
};

TEST_F(OlderStart, RecordsItselfAndHomesOnTheRegisteredFiducial) {
  EXPECT_EQ(recordedProgram(inst.installation()), "Tessarund");
  // The fiducial lies off its registered place: the working origin follows it.
  const sim::Point mark = storedMark();
  const sim::Point error{0.0123, -0.0071};
  sim.scene().removeMarks(sim::MarkKind::systemFiducial);
  sim.scene().addMark({sim::MarkKind::systemFiducial, {mark.x + error.x, mark.y + error.y}, 0.04});
  ASSERT_TRUE(start());
  EXPECT_FALSE(program.context().offlineMode());
  EXPECT_NEAR(axis(1).units, error.x, 0.0005);
  EXPECT_NEAR(axis(2).units, error.y, 0.0005);
  for (int a = 1; a <= 4; ++a) EXPECT_TRUE(axis(a).motorOn) << a;
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  program.finish();
}

}  // namespace
}  // namespace machine
