// The conveyor's service windows on the simulated conveyor: the status window shows the
// controller's status word bit by bit while it is up; the test window sends its commands.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "machine/windows/conveyor_status_window.h"
#include "machine/windows/conveyor_window.h"
#include "machine/data/fresh_installation_test.h"
#include "machine/program/machine_context.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/error_report.h"
#include "sim/feeder_line_device.h"

namespace machine {
namespace {

// The program's one QApplication is set up by jog_window_test.cpp.

class ConveyorWindows : public ::testing::Test {
 protected:
  // The reporter goes in first, so an error box raised during the set-up already fails the test.
  // The port is checked with EXPECT because the ASSERT macros return from the function and cannot
  // be used in a constructor.
  ConveyorWindows() {
    platform::widgets::setErrorReporter(
        [](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
    clock.attach(conveyor);
    MachineConfig online;
    context = std::make_unique<MachineContext>(inst.installation(), online,
                                               MachineContext::Seams{&op, &clock, nullptr});
    EXPECT_EQ(network().openFeederPort(conveyor.devicePath()), 0);
  }
  // The context goes first, while the simulated conveyor is still attached to the clock; the
  // reporter goes last, so errors during the teardown still count as failures.
  ~ConveyorWindows() override {
    context.reset();
    clock.detach(conveyor);
    platform::widgets::setErrorReporter({});
  }
  FeederNetwork& network() { return context->feederNetwork(); }
  std::string sent() const {
    auto b = conveyor.received();
    return std::string(b.begin(), b.end());
  }

  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock base;
  // Declaration order matters from here: the clock is built on `base` and the conveyor on the
  // clock, so each must come after what it refers to.
  sim::DeviceClock clock{base};
  sim::FeederLineDevice conveyor{clock};
  std::unique_ptr<MachineContext> context;
};

TEST_F(ConveyorWindows, StatusWindowShowsTheConveyorsStatusWhileUp) {
  Tfrm_conveyer_status status(network());
  // Before any tick the labels hold the panel's initial texts, and the constructor leaves the
  // timer idle.
  EXPECT_EQ(status.bitLabel(0)->text(), "label0");
  EXPECT_EQ(status.bitLabel(3)->pos(), QPoint(100, 84));
  EXPECT_EQ(status.bitLabel(3)->font().family(), "Arial");
  EXPECT_EQ(status.bitLabel(3)->font().pointSize(), 10);
  EXPECT_FALSE(status.Timer1->isActive());

  // Input motor on, elevator home, high sensor off.
  conveyor.setStatusOverride(uint16_t(0x8011));
  // 0x8011 has bits 15, 4 and 0 set. Bit 0 set reads ON, while bit 15 set reads OFF, so the high
  // sensor's text runs the other way from the motors'.
  status.show();
  EXPECT_TRUE(status.Timer1->isActive());
  EXPECT_EQ(status.Timer1->interval(), 500);
  // The wait runs the event loop, without which the timer could not fire. Its 5000 ms limit leaves
  // room for about ten intervals, and the ASSERT ends the test early, as the label checks below
  // mean nothing until the word has arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.Label2->text() == "00008011"; }, 5000));
  EXPECT_EQ(status.bitLabel(0)->text(), "INPUT MOTOR: ON");
  EXPECT_EQ(status.bitLabel(1)->text(), "OUTPUT MOTOR: OFF");
  EXPECT_EQ(status.bitLabel(4)->text(), "ELEVATER HOME: DONE");
  EXPECT_EQ(status.bitLabel(15)->text(), "HIGH SENSOR: OFF");

  // A new word shows at a later tick; "Close" stops the polling.
  conveyor.setStatusOverride(uint16_t(0x0002));
  // Only bit 1 is set now, so the two motor lines must swap: one text has to be cleared as well as
  // another set.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.Label2->text() == "00000002"; }, 5000));
  EXPECT_EQ(status.bitLabel(0)->text(), "INPUT MOTOR: OFF");
  EXPECT_EQ(status.bitLabel(1)->text(), "OUTPUT MOTOR: ON");
  // The click goes through accept() to hideEvent(), which is what stops the timer.
  QTest::mouseClick(status.Button1, Qt::LeftButton);
  EXPECT_FALSE(status.isVisible());
  EXPECT_FALSE(status.Timer1->isActive());
}

TEST_F(ConveyorWindows, TestWindowSendsItsCommands) {
  int statusShown = 0;
  // A counter takes the place of the status window, so the click on "Status" can be checked
  // without opening a modal dialog.
  Tfrm_conveyer test(network(), clock, [&] { ++statusShown; });
  test.show();
  EXPECT_EQ(test.txt_thickness->text(), "0.065");
  // setText() emits textChanged, which carries "0.1" into the panel before the button is clicked.
  test.txt_thickness->setText("0.1");
  QTest::mouseClick(test.Button2, Qt::LeftButton);
  // Compared before any other button is pressed, so the thickness command is the only one expected
  // in the received bytes.
  EXPECT_EQ(sent(), "CB0200\r");
  QTest::mouseClick(test.Button1, Qt::LeftButton);
  EXPECT_TRUE(conveyor.homed());
  QTest::mouseClick(test.btn_load, Qt::LeftButton);
  EXPECT_TRUE(conveyor.loading());
  QTest::mouseClick(test.btn_abort, Qt::LeftButton);
  // The abort is checked after the simulated clock has moved on; homing and loading are checked
  // straight after their clicks.
  clock.sleep(1);
  EXPECT_FALSE(conveyor.loading());
  QTest::mouseClick(test.btn_status, Qt::LeftButton);
  EXPECT_EQ(statusShown, 1);
  QTest::mouseClick(test.btn_close, Qt::LeftButton);
  EXPECT_FALSE(test.isVisible());
}

}  // namespace
}  // namespace machine
