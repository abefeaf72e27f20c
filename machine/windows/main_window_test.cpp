// The machine program's windows as the operator meets them, on a new installation started
// offline under the offscreen platform: the main window on the screen and painted before its
// first activation's work, System Settings beside a working jog panel, and the single-step and
// demonstration flags shown alike wherever they are shown.

#include "machine/windows/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <map>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/run_state.h"
#include "machine/windows/coordinates_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/system_settings_window.h"
#include "setup/windows/calibration_windows.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/db_combo_box.h"
#include "platform/widgets/db_edit.h"

namespace machine {
namespace {

using platform::hw::Answer;

// The program's QApplication is the one jog_window_test.cpp sets up for this test program.

class ProgramWindows : public ::testing::Test {
 protected:
  ~ProgramWindows() override {
    program.finish();
    ppData.singleStep = false;
    ppData.demoMode = false;
  }
  void start() { ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr})); }
  // Runs `inside` while System Settings is up (opened by the main window's menu), then closes it.
  void withSystemSettings(const std::function<void(TForm13&)>& inside) {
    TForm13& settings = program.form13();
    bool ran = false;
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(QApplication::activeModalWidget(), &settings);
      inside(settings);
      ran = true;
      settings.reject();
    });
    program.form6().action("System Settings")->trigger();
    EXPECT_TRUE(ran);
  }
  QMenu* menu(const QString& title) {
    for (QAction* a : program.form6().menuBar()->actions())
      if (a->text() == title) return a->menu();
    return nullptr;
  }

  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;  // ends before the operator and the clock it uses
};

TEST_F(ProgramWindows, TheMainWindowIsMaximizedWithinTheAvailableArea) {
  start();
  Tform6& main = program.form6();
  EXPECT_TRUE(main.isMaximized());
  EXPECT_TRUE(main.screen()->availableGeometry().contains(main.frameGeometry()));
  main.activated();  // every activation keeps it so
  EXPECT_TRUE(main.isMaximized());
}

// The first activation's long steps handle no messages: the windows on screen are painted before
// they begin.
TEST_F(ProgramWindows, TheWindowsOnScreenArePaintedBeforeTheFirstActivationsWork) {
  struct PaintWatch : QObject {
    HarnwickProgram& program;
    std::map<QString, bool> paintedBeforeWork;  // by object name
    explicit PaintWatch(HarnwickProgram& p) : program(p) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
      const QString name = watched->objectName();
      if (e->type() == QEvent::Paint && (name == "form6" || name == "Form11") &&
          !paintedBeforeWork.count(name)) {
        paintedBeforeWork[name] = program.form6().life().firstActivation();
      }
      return false;
    }
  } watch(program);
  qApp->installEventFilter(&watch);
  start();
  qApp->removeEventFilter(&watch);
  EXPECT_EQ(watch.paintedBeforeWork, (std::map<QString, bool>{{"form6", true}, {"Form11", true}}));
}

// A window manager keeps the read-out above the maximized main window only when it is the main
// window's own and comes up after it: clicked, the main window would go over it.
TEST_F(ProgramWindows, TheReadOutComesUpAfterTheMainWindowAsItsOwn) {
  struct ShowWatch : QObject {
    QStringList shown;
    bool eventFilter(QObject* watched, QEvent* e) override {
      if (e->type() == QEvent::Show && watched->isWidgetType() &&
          static_cast<QWidget*>(watched)->isWindow())
        shown << watched->objectName();
      return false;
    }
  } watch;
  qApp->installEventFilter(&watch);
  start();
  qApp->removeEventFilter(&watch);
  const qsizetype main = watch.shown.indexOf("form6"), readOut = watch.shown.indexOf("Form11");
  ASSERT_GE(main, 0);
  ASSERT_GE(readOut, 0);
  EXPECT_LT(main, readOut);
  TForm11& coordinates = *program.form6().findChild<TForm11*>();
  ASSERT_TRUE(coordinates.windowHandle());
  EXPECT_EQ(coordinates.windowHandle()->transientParent(), program.form6().windowHandle());
  for (int click = 0; click < 3; ++click)
    QTest::mouseClick(program.form6().windowHandle(), Qt::LeftButton, {}, QPoint(300, 500));
  EXPECT_TRUE(coordinates.isVisible());
}

TEST_F(ProgramWindows, SystemSettingsLeavesTheJogPanelWorking) {
  start();
  TFrm_jog& jog = program.frmJog();
  withSystemSettings([&](TForm13& settings) {
    EXPECT_EQ(settings.windowModality(), Qt::WindowModal);
    QTest::mouseClick(settings.jogButton(), Qt::LeftButton);
    EXPECT_TRUE(jog.isVisible());
    // The panel takes the operator's clicks while System Settings is up.
    QTest::mouseClick(jog.BitBtn_jog_speed, Qt::LeftButton);
    EXPECT_EQ(jog.BitBtn_jog_speed->text(), "Low");
  });
  jog.close();
}

TEST_F(ProgramWindows, SystemSettingsShowsEveryPageNameAtItsFirstSize) {
  start();
  withSystemSettings([](TForm13& settings) {
    const QTabBar* bar = settings.pages()->tabBar();
    ASSERT_EQ(bar->count(), 5);
    for (int i = 0; i < bar->count(); ++i) {
      SCOPED_TRACE(bar->tabText(i).toStdString());
      const QRect tab = bar->tabRect(i);
      EXPECT_TRUE(bar->rect().contains(tab));
      EXPECT_TRUE(settings.rect().contains(QRect(bar->mapTo(&settings, tab.topLeft()), tab.size())));
      EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)));
    }
  });
}

// The button shown pressed is the chosen setting's, on the page shown; reopened after the laser
// type was chosen, the window shows the first page's setting and nothing of the laser type.
TEST_F(ProgramWindows, SystemSettingsShowsTheChosenSettingAndNothingElse) {
  start();
  TForm13& settings = program.form13();
  const std::pair<int, int> pages[] = {{2, 12}, {3, 15}, {4, 5}, {1, 13}, {0, 1}};
  for (const auto& [page, tag] : pages) {
    SCOPED_TRACE(page);
    settings.pages()->setCurrentIndex(page);
    QPushButton* pressed = settings.settingButton(tag);
    ASSERT_NE(pressed, nullptr);
    EXPECT_TRUE(pressed->isChecked());
    EXPECT_TRUE(settings.pages()->widget(page)->isAncestorOf(pressed));
    for (QPushButton* b : settings.findChildren<QPushButton*>())
      if (b != pressed) EXPECT_FALSE(b->isChecked()) << b->text().toStdString();
  }

  auto* laserType = settings.findChild<platform::widgets::DbComboBox*>();
  ASSERT_NE(laserType, nullptr);
  settings.pages()->setCurrentIndex(2);
  settings.settingButton(100)->click();  // "Laser Settings"
  EXPECT_TRUE(laserType->isVisibleTo(&settings));
  EXPECT_TRUE(settings.settingButton(100)->isChecked());

  withSystemSettings([&](TForm13& shown) {
    EXPECT_EQ(shown.pages()->currentIndex(), 0);
    EXPECT_FALSE(laserType->isVisible());
    EXPECT_TRUE(shown.settingButton(1)->isChecked());
    int edits = 0;
    for (auto* e : shown.findChildren<platform::widgets::DbEdit*>()) edits += e->isVisible();
    EXPECT_EQ(edits, 2);  // "CAMOFF": X and Y
  });
}

TEST_F(ProgramWindows, SingleStepAndDemoShowTheSameFlagsOnThePanelAndTheMenu) {
  start();
  Tform6& main = program.form6();
  TFrm_jog& jog = program.frmJog();
  QMenu* test = menu("Test Functions");
  ASSERT_NE(test, nullptr);
  QAction* single = main.action("Single Step Mode");
  QAction* demo = main.action("Demo Mode");

  jog.show();
  jog.chk_single->click();
  EXPECT_TRUE(ppData.singleStep);
  emit test->aboutToShow();
  EXPECT_TRUE(single->isChecked());

  demo->trigger();  // with the panel up
  EXPECT_TRUE(ppData.demoMode);
  EXPECT_TRUE(jog.chk_demo->isChecked());
  jog.close();
  demo->trigger();
  EXPECT_FALSE(ppData.demoMode);
  jog.show();  // shown again, it shows the flag as it is now
  EXPECT_FALSE(jog.chk_demo->isChecked());
  EXPECT_TRUE(jog.chk_single->isChecked());

  // Leaving single-step mode from its own prompt shows in both places.
  op.expectPrefix(ppData.stepText, Answer::No);
  program.context().motion().singleStepPrompt("Move");
  EXPECT_FALSE(ppData.singleStep);
  EXPECT_FALSE(single->isChecked());
  EXPECT_FALSE(jog.chk_single->isChecked());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  jog.close();
}

TEST_F(ProgramWindows, TheCalibrationWindowsOpenFromTheMainWindow) {
  start();
  Tform6& main = program.form6();
  auto opens = [&](QDialog& window, const std::function<void()>& trigger) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      shown = QApplication::activeModalWidget() == &window;
      window.reject();
    });
    trigger();
    QApplication::processEvents();  // the timer of a window that did not open
    return shown;
  };
  EXPECT_TRUE(opens(program.frmNozEditor(), [&] { main.button("Nozzle Editor")->click(); }));
  EXPECT_TRUE(opens(program.frmLsrCal(), [&] { main.action("Laser Calibration")->trigger(); }));
  EXPECT_TRUE(opens(program.fCalibration(), [&] { main.action("Calibration")->trigger(); }));
  EXPECT_TRUE(main.action("Find Nozzle Center of Rotation")->isEnabled());

  // Without a component camera scale "Calibration" does nothing at all.
  {
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("CAM2PIX")));
    settings->deleteRecord();
  }
  program.data().systemSettings.Table1.refresh();
  EXPECT_FALSE(opens(program.fCalibration(), [&] { main.action("Calibration")->trigger(); }));
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

}  // namespace
}  // namespace machine
