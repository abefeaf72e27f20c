// Tessarund's window set with its calibration window installed: the program makes TForm300, which
// shows on "Fine Pitch Calibration" and gives its system fiducial table.

#include "older_machine/windows/calibration_window_install.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTimer>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/windows/program_windows.h"
#include "older_machine/windows/calibration_window.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"

namespace older_machine {
namespace {

// The application object comes from calibration_window_test.cpp's environment, one per program.

TEST(InstalledCalibrationWindow, MadeByTheProgramAndShownOnTheFinePitchPage) {
  machine::ScopedProgramProfile profile(
      machine::ProgramProfile::forProgram(machine::Program::tessarund));
  machine::testing::FreshInstallation inst;
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  installCalibrationWindow();
  {
    machine::HarnwickProgram program;
    ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr, &sim}));
    auto* window = dynamic_cast<TForm300*>(program.form300());
    ASSERT_NE(window, nullptr);
    window->PageControl1->setCurrentIndex(3);
    int shownOnPage = -1;
    QTimer::singleShot(0, [&] {
      shownOnPage = window->isVisible() ? window->PageControl1->currentIndex() : -2;
      window->reject();
    });
    // What the main window's "Calibration" calls.
    ASSERT_TRUE(machine::olderCalibrationWindow().showOnFinePitchPage);
    machine::olderCalibrationWindow().showOnFinePitchPage(*window);
    ASSERT_TRUE(machine::olderCalibrationWindow().fiducialTable);
    EXPECT_EQ(machine::olderCalibrationWindow().fiducialTable(*window), &window->Table2());
    EXPECT_EQ(shownOnPage, 0);
    EXPECT_TRUE(window->Table2().active());
    program.finish();
  }
  machine::setOlderCalibrationWindow({});
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

}  // namespace
}  // namespace older_machine
