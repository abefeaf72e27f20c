// The run window and its assembly options as each program lays them out, offscreen.

#include "machine/windows/run_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "machine/data/program_profile.h"
#include "machine/run/run_rig_test.h"

namespace machine {
namespace {

// The application object comes from the program's one Qt test environment (jog_window_test).

struct RunWindowRig : testing::RunRig {
  RunWindowRig() : RunRig(false) {
    program = std::make_unique<RunProgram>(
        *ctx, run(), *cycle, ops,
        RunEngineTables{main.Table4, main.Table8, align, settings.Table1, main.Table5, main.Table1,
                        glue, feeders},
        main.Table7);
    options = std::make_unique<Tfrm_ass_options>();
    window = std::make_unique<TForm16>(*program, *ctx, main.Table4, *options);
  }
  ~RunWindowRig() {
    window.reset();
    options.reset();
    program.reset();
  }
  std::unique_ptr<RunProgram> program;
  std::unique_ptr<Tfrm_ass_options> options;
  std::unique_ptr<TForm16> window;
};

QStringList menuTitles(TForm16& w) {
  QStringList titles;
  for (QAction* a : w.findChild<QMenuBar*>()->actions()) titles << a->text();
  return titles;
}

TEST(RunWindow, TheMachineProgramsLayout) {
  RunWindowRig rig;
  TForm16& w = *rig.window;
  w.show();
  EXPECT_EQ(menuTitles(w), (QStringList{"&Function", "&Options"}));
  EXPECT_EQ(w.setOptions->text(), "Set Options");
  ASSERT_NE(w.glueItem, nullptr);
  EXPECT_TRUE(w.glueItem->isChecked());
  ASSERT_NE(w.fiducialOn, nullptr);
  EXPECT_TRUE(w.fiducialOn->isChecked());
  EXPECT_EQ(w.BitBtn10, nullptr);
  EXPECT_EQ(w.RadioGroup1[0], nullptr);
  ASSERT_NE(rig.options->rbtn_parallel_mode, nullptr);
  w.close();
}

// "Total Board:" takes digits only; Escape in it still closes the window.
TEST(RunWindow, TheTotalBoxTakesDigitsAndEscapeStillCloses) {
  RunWindowRig rig;
  TForm16& w = *rig.window;
  w.show();
  w.txt_total_count->clear();
  w.txt_total_count->setFocus();
  QTest::keyClicks(w.txt_total_count, "1a2-3 ");
  QTest::keyClick(w.txt_total_count, Qt::Key_Backspace);
  EXPECT_EQ(w.txt_total_count->text(), "123");
  QTest::keyClick(w.txt_total_count, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST(RunWindow, TheOlderProgramsLayout) {
  ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
  RunWindowRig rig;
  TForm16& w = *rig.window;
  int shown = 0;
  w.showGlobalFiducials = [&shown] { ++shown; };
  ppData.fiducialErrorMode = 1;
  w.show();
  // "&Options" is the item itself; there is no "Fiducial" group.
  EXPECT_EQ(menuTitles(w), (QStringList{"&Function", "&Options"}));
  EXPECT_EQ(w.setOptions->menu(), nullptr);
  EXPECT_EQ(w.glueItem, nullptr);
  EXPECT_EQ(w.placeItem, nullptr);
  EXPECT_EQ(w.putAwayItem, nullptr);
  EXPECT_EQ(w.fiducialOn, nullptr);
  EXPECT_EQ(w.findChild<QGroupBox*>()->title(), "Fiducial Error Mode");
  EXPECT_TRUE(w.isAncestorOf(w.RadioGroup1[2]));
  EXPECT_TRUE(w.RadioGroup1[1]->isChecked());
  w.RadioGroup1[2]->click();
  EXPECT_EQ(ppData.fiducialErrorMode, 2);
  ASSERT_NE(w.BitBtn10, nullptr);
  EXPECT_EQ(w.BitBtn10->text(), "Global Fiducial Locations");
  w.BitBtn10->click();
  EXPECT_EQ(shown, 1);

  // The item shows the options, which offer no assembly mode.
  EXPECT_EQ(rig.options->rbtn_parallel_mode, nullptr);
  EXPECT_EQ(rig.options->rbtn_serial_mode, nullptr);
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<Tfrm_ass_options*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->chk_demo->click();
    dialog->Button1->click();
  });
  w.setOptions->trigger();
  EXPECT_TRUE(ppData.demoMode);
  EXPECT_EQ(w.Assemble->text(), "Demonstration");
  ppData.demoMode = false;
  ppData.fiducialErrorMode = 0;
  w.close();
}

}  // namespace
}  // namespace machine
