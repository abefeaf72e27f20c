// The older calibration window over its unit on the simulated machine: the pages' buttons
// reach the unit, and what it measured shows in the labels, the bars and the bound boxes.

#include "older_machine/windows/calibration_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "older_machine/calibration/calibration_test_machine.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"

namespace older_machine {
namespace {

using namespace older_machine::testing;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class Window : public OlderCalibration {
 protected:
  void open() {
    platform::widgets::setErrorReporter(
        [](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
    buildOlder();
    window = std::make_unique<TForm300>(*form);
    window->show();
  }
  ~Window() override {
    window.reset();
    platform::widgets::setErrorReporter({});
  }
  void click(const char* name) {
    QPushButton* b = window->button(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  QString edit(const char* name) {
    auto* e = window->findChild<QLineEdit*>(name);
    return e ? e->text() : QString("<none>");
  }
  std::unique_ptr<TForm300> window;
};

TEST_F(Window, FinePitchPageShowsWhatItMeasured) {
  open();
  EXPECT_EQ(window->windowTitle(), "Fiducial and Fine Pitch Camera Calibration");
  EXPECT_EQ(window->PageControl1->count(), 6);
  click("BitBtn1");
  EXPECT_EQ(form->fpStored[0], "8.0000");
  click("BitBtn8");
  click("BitBtn16");
  click("BitBtn17");
  bool shown = false;
  for (QLabel* l : window->findChildren<QLabel*>())
    shown = shown || l->text().toStdString() == form->fpCalculated[0];
  EXPECT_TRUE(shown);
  // The reference mark page registers the mark, and its boxes show it.
  window->PageControl2->setCurrentIndex(1);
  click("BitBtn21");
  EXPECT_NEAR(edit("DBEdit9").toDouble(), kMarkPixelX, 0.5);
  expectOperatorDone();
}

TEST_F(Window, CameraRunFillsTheBarsAndEnablesSave) {
  open();
  window->showPage(kByCameraPage);
  EXPECT_FALSE(window->button("btn_save")->isEnabled());
  op.expect("Calibration Process Completed");
  click("btn_start_camera");
  expectOperatorDone();
  EXPECT_TRUE(window->button("btn_save")->isEnabled());
  bool centre = false;
  for (QLabel* l : window->findChildren<QLabel*>())
    centre = centre || l->text().startsWith("Fine Pitch Camer Center: x = ");
  EXPECT_TRUE(centre);
  // "Display Messages" hides the bars.
  window->findChild<QStatusBar*>("StatusBar5")->setVisible(true);
  for (QCheckBox* c : window->findChildren<QCheckBox*>())
    if (c->text() == "Display Messages") c->click();
  EXPECT_FALSE(window->findChild<QStatusBar*>("StatusBar5")->isVisible());
  click("btn_save");
  EXPECT_NEAR(setting("CAMOFF").X, kTrueCamOff.x, 0.001);
}

}  // namespace
}  // namespace older_machine

namespace older_machine {
namespace {

// As the program makes it: the window owns its unit and a cycle on tables of its own.
TEST_F(Window, MadeWithItsOwnPartsOpensOnTheFinePitchPage) {
  buildOlder();
  auto made = TForm300::make(*context);
  made->show();
  EXPECT_TRUE(made->Table2().active());
  EXPECT_EQ(made->Table2().tag(), 9);
  EXPECT_EQ(made->PageControl1->currentIndex(), 0);
  made->button("BitBtn1")->click();
  EXPECT_EQ(made->data().fpStored[0], "8.0000");
  made.reset();
  expectOperatorDone();
}

}  // namespace
}  // namespace older_machine
