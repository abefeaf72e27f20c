// The jog panel and the coordinates window on the simulated machine of a new installation:
// "Step" presses move the head by a thousandth of an inch, the read-out shows where it stands,
// and closing either window ends the read-out thread.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "machine/windows/coordinates_window.h"
#include "machine/data/fresh_installation_test.h"
#include "machine/windows/jog_window.h"
#include "machine/program/machine_context.h"
#include "machine/program/main_tables.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"
#include "platform/widgets/qt_ui_services.h"
#include "sim/machine.h"

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class JogWindows : public ::testing::Test {
 protected:
  JogWindows() {
    platform::widgets::setErrorReporter(
        [](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
    MachineConfig online;
    context = std::make_unique<MachineContext>(inst.installation(), online,
                                               MachineContext::Seams{&op, &clock, nullptr});
    sim::Machine& sim = *context->simulatedMachine();
    sim::useStandardGeometry(sim.motionBoard());
    IoCard& card = context->ioCard();
    card.initIoCard();
    card.setPower(true);
    for (int axis = 1; axis <= 4; ++axis) sim.motionBoard().placeAxis(axis, 0);
    motion().initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion().motorOnHolding(axis);
    // Homing's stand-in: the machine counts from the working origin.
    machineHomed = true;
    inchUnits = true;
    jog = std::make_unique<TFrm_jog>(motion(), op);
    coordinates = std::make_unique<TForm11>(jog->panel());
    jog->setCoordinatesWindow(coordinates.get());
  }
  ~JogWindows() override {
    machineHomed = false;
    coordinates.reset();
    jog.reset();
    context.reset();
    platform::widgets::setErrorReporter({});
  }

  MotionLayer& motion() { return context->motion(); }
  double position(int axis) {
    double p = 0;
    motion().readAxis(axis, p);
    return p;
  }
  // Press and hold for a while, release, and let the axis come to rest.
  void jogWith(QPushButton* button) {
    QTest::mousePress(button, Qt::LeftButton);
    clock.sleep(500);
    QTest::mouseRelease(button, Qt::LeftButton);
    clock.sleep(1000);
  }
  // Handles the read-out's calls until `done`.
  template <class Pred>
  bool pumpUntil(Pred done) {
    for (int i = 0; i < 100000; ++i) {
      if (done()) return true;
      op.processMessages();
      std::this_thread::yield();
    }
    return done();
  }

  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock{0, 50};
  std::unique_ptr<MachineContext> context;
  std::unique_ptr<TFrm_jog> jog;
  std::unique_ptr<TForm11> coordinates;
};

TEST_F(JogWindows, StepPressesMoveAThousandthAndTheReadoutShowsIt) {
  jog->show();
  EXPECT_EQ(jog->BitBtn_jog_speed->text(), "High");
  for (const char* next : {"Low", "Fine", "Step"}) {
    QTest::mouseClick(jog->BitBtn_jog_speed, Qt::LeftButton);
    EXPECT_EQ(jog->BitBtn_jog_speed->text(), next);
  }
  struct Case {
    QPushButton* button;
    int axis;
    double delta;
  } cases[] = {{jog->BitBtn_jog_x_up, 1, 0.001},   {jog->BitBtn_jog_x_down, 1, -0.001},
               {jog->BitBtn_jog_y_up, 2, 0.001},   {jog->BitBtn_jog_t1_up, 4, 0.1},
               {jog->BitBtn_jog_t1_down, 4, -0.1}, {jog->BitBtn_jog_y_down, 2, -0.001},
               {jog->BitBtn_jog_y_up, 2, 0.001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button->objectName().toStdString());
    const double before = position(c.axis);
    jogWith(c.button);
    EXPECT_NEAR(position(c.axis) - before, c.delta, 1e-9);
  }
  EXPECT_TRUE(jog->panel().readoutRunning());  // every press keeps one read-out going

  QTest::mouseClick(jog->BitBtn1, Qt::LeftButton);  // "Read Coordinates"
  EXPECT_TRUE(coordinates->isVisible());
  EXPECT_TRUE(coordinates->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_TRUE(pumpUntil([&] { return coordinates->Label6->text() == "0.0010"; }));
  EXPECT_EQ(coordinates->Label5->text(), "0.0000");
  EXPECT_EQ(coordinates->Label8->text(), "0.0000");

  // Closing the panel ends the read-out and closes "Jog Coordinates".
  jog->close();
  EXPECT_FALSE(coordinates->isVisible());
  EXPECT_TRUE(pumpUntil([&] { return !jog->panel().readoutRunning(); }));
}

TEST_F(JogWindows, ClosingTheCoordinatesWindowEndsTheReadout) {
  EXPECT_TRUE(coordinates->isVisible());  // up from its creation
  EXPECT_EQ(coordinates->Label5->text(), "0.0000");
  jog->show();
  QTest::mouseClick(jog->BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(jog->panel().readoutRunning());
  coordinates->close();
  EXPECT_TRUE(pumpUntil([&] { return !jog->panel().readoutRunning(); }));
  // A later press starts a new one.
  jogWith(jog->BitBtn_jog_z1_down);
  EXPECT_TRUE(jog->panel().readoutRunning());
}

TEST_F(JogWindows, BoxesSwitchSingleStepAndDemonstration) {
  jog->show();
  jog->chk_single->click();
  jog->chk_demo->click();
  EXPECT_TRUE(motion().runState().singleStep);
  EXPECT_TRUE(motion().runState().demoMode);
  jog->chk_single->click();
  jog->chk_demo->click();
  EXPECT_FALSE(motion().runState().singleStep);
  EXPECT_FALSE(motion().runState().demoMode);
}

// On the program's own user-interface services the read-out's calls wake the event loop by
// themselves: with the loop waiting and nothing else happening, the labels follow the head.
TEST_F(JogWindows, TheReadOutFollowsTheHeadWithNoOtherEvent) {
  platform::widgets::QtUiServices qtUi;
  TFrm_jog panel(motion(), qtUi);
  TForm11 window(panel.panel());
  panel.setCoordinatesWindow(&window);
  QEventLoop loop;
  std::string wanted;
  // Passes the texts on to the window and ends the wait once X shows the new place.
  struct Watch final : JogReadoutView {
    TForm11& window;
    const std::string& wanted;
    QEventLoop& loop;
    Watch(TForm11& w, const std::string& x, QEventLoop& l) : window(w), wanted(x), loop(l) {}
    void showPositions(const std::array<std::string, 4>& texts) override {
      window.showPositions(texts);
      if (!wanted.empty() && texts[0] == wanted) loop.quit();
    }
  } watch(window, wanted, loop);
  panel.panel().setCoordinatesView(&watch);
  panel.show();
  QTest::mouseClick(panel.BitBtn1, Qt::LeftButton);  // "Read Coordinates"

  context->simulatedMachine()->motionBoard().placeAxis(1, 1.25);
  double x = 0;
  motion().readAxis(1, x);
  wanted = formatJogPositions({x, 0, 0, 0}, true)[0];
  ASSERT_NE(wanted, window.Label5->text().toStdString());
  bool timedOut = false;
  QTimer::singleShot(20000, &loop, [&] {  // only a failure ever gets here
    timedOut = true;
    loop.quit();
  });
  loop.exec();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(window.Label5->text().toStdString(), wanted);
  panel.close();
}

}  // namespace
}  // namespace machine
