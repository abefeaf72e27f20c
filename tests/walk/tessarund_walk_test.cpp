// Tessarund walked from its main window after its `main` has started it on a new
// demonstration installation: the older menus open their windows without a box, Index and Pack
// and Index and Exit take every table from the program's own holders, the demonstration job is
// built and placed from the run window, and the calibration window's runs start and end on the
// simulated machine.

#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "machine/program/table_commands.h"
#include "machine/windows/jog_window.h"
#include "older_machine/calibration/calibration_form.h"
#include "older_machine/windows/calibration_window.h"
#include "machine/windows/run_window.h"
#include "older_machine/windows/calibration_window_install.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "sim/board_fixture.h"
#include "sim/pick_model.h"
#include "tests/online/demonstration_board.h"
#include "tests/service/window_input.h"
#include "tests/walk/walk_rig.h"

namespace machine::walk {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// As the older program's main: its profile fixed and its calibration window installed first.
struct OlderMain {
  OlderMain() { older_machine::installCalibrationWindow(); }
  ~OlderMain() { setOlderCalibrationWindow({}); }
};

class TessarundWalk : public ::testing::Test, private OlderMain, public WalkRig {
 protected:
  TessarundWalk() : WalkRig(Program::tessarund) {}
  void SetUp() override {
    ASSERT_TRUE(start());
    expectNoUnexpectedBox();
  }
  older_machine::TForm300& form300() {
    return *static_cast<older_machine::TForm300*>(program.form300());
  }
  // The calibration window from "Function" > "Calibration", with `work` done on it.
  void onCalibrationWindow(std::vector<Step> prompts,
                           const std::function<void(older_machine::TForm300&)>& work) {
    walk({"Function/Calibration", std::move(prompts), [&](QWidget* w) {
            ASSERT_EQ(w, program.form300());
            work(form300());
          }});
  }
};

TEST_F(TessarundWalk, EveryMenuItemAndButtonOpensAndClosesWithoutABox) {
  const std::vector<WalkItem> items = {
      {"File/&New Job", {Step{kNewJobPrompt, Answer::Ok, "", true}}, {}, {}, false},
      {"File/&Open Existing Job"},
      {"File/&Save Job", {}, {}, {}, false},
      {"File/Save Job &As"},
      {"File/New &Feeder Table", {Step{kNewFeederTableQuestion, Answer::Cancel}}, {}, {}, false},
      {"Function/Index", {}, {}, {}, false},
      {"Function/Pack and Index", {}, {}, {}, false},
      {"Function/Initialize Motors/Initialize Motors", {}, {}, {}, false},
      {"Function/Initialize Motors/Load Motion Parameters Only", {}, {}, {}, false},
      {"Function/Calibration"},
      {"Settings/System Settings"},
      {"Settings/Error Preferences"},
      {"Settings/Motion Configuration"},
      {"Test Functions/&IO Tests"},
      {"Test Functions/Con&veyer"},
      {"Test Functions/&Motor Functions"},
      {"Test Functions/Show &Timing"},
      {"Test Functions/Vision/Fiducial"},
      {"Test Functions/Vision/System"},
      {"Test Functions/&CloseAll Database", {}, {}, {}, false},
      {"Test Functions/&OpenAll Database", {}, {}, {}, false},
      {"Test Functions/List &All Database Files"},
      {"About/About"},
      {"button:Program"},
      {"button:Run Program"},
      {"button:Jog Panel", {}, [this](QWidget*) { program.frmJog().close(); }, {}, false},
      {"button:Component Package Editor"},
      {"button:Inventory Editor"},
      {"button:Nozzle Editor"},
      // Exit packs every table, offline or online, before the window closes.
      {"File/E&xit", {Step{"Do you want exit?", Answer::Yes}}, {},
       [this] { EXPECT_FALSE(main().isVisible()); }, false},
  };
  for (const WalkItem& item : items) walk(item);
}

// The demonstration job on a board lying shifted and turned: built and assembled from the run
// window, every part placed where it belongs and every row marked placed in the file. Asked to
// assemble before the assembly file is built, the run moves nothing and says what to press.
TEST_F(TessarundWalk, DemonstrationJobBuiltAndPlacedFromTheRunWindow) {
  sim::BoardFixture board({{0.035, -0.02}, 0.25, {5.2, 5.1}});
  testing::layDemonstrationBoard(board, sim.scene());
  const std::vector<testing::Truth> truths = testing::placementTruths(board);
  walk({"button:Run Program", {{.text = kNothingToAssemble}}, [&](QWidget*) {
          TForm16& run = program.form16();
          const uint64_t moves = sim.motionBoard().moves();
          run.Assemble->click();
          EXPECT_EQ(sim.motionBoard().moves(), moves);
          EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
          run.BitBtn2->click();  // "Build New Assembly File"
          run.Assemble->click();
          EXPECT_TRUE(boardDone);
        }});
  testing::expectEveryPartAtItsPlace(sim.pickModel().releases(), truths);
  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string rows = py::runPython(
      "import sys, dbfread\n"
      "rows = list(dbfread.DBF(sys.argv[1]))\n"
      "print(len(rows), sum(1 for r in rows if r['PLACED']), sorted({r['OFFSET'] for r in rows}))\n",
      installation().workFolder() / "ASSEMBLY.DBF");
  EXPECT_EQ(rows, std::to_string(truths.size()) + " " + std::to_string(truths.size()) + " [1]\n");
}

TEST_F(TessarundWalk, CalibrationByCameraRunsOnTheSimulatedMachine) {
  const uint64_t movesBefore = sim.ioCard().moves();
  // The demonstration machine's target fits both cameras: the run starts, moves the machine and
  // ends with its own message.
  onCalibrationWindow({Step{"Calibration Process Completed"}}, [&](older_machine::TForm300& w) {
    w.showPage(older_machine::kByCameraPage);
    QPushButton* start = w.button("btn_start_camera");
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_TRUE(start->isEnabled());  // ended
  });
  EXPECT_GT(sim.ioCard().moves(), movesBefore + 10);
}

TEST_F(TessarundWalk, CalibrationByLaserRunsOnTheSimulatedMachine) {
  const uint64_t movesBefore = sim.ioCard().moves();
  onCalibrationWindow({Step{"Calibration completed"}}, [&](older_machine::TForm300& w) {
    w.showPage(older_machine::kByLaserPage);
    QPushButton* start = w.button("btn_start_laser");
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_TRUE(start->isEnabled());
  });
  EXPECT_GT(sim.ioCard().moves(), movesBefore + 10);
  EXPECT_FALSE(sim.pickModel().holdingPart());
}

// The calibration window's jog button shows the jog panel beside the window, as every teaching
// window does: the window's pages keep answering the mouse, the panel jogs, and Escape closes
// the window (and the panel with it).
TEST_F(TessarundWalk, TheJogPanelStandsBesideTheCalibrationWindow) {
  TFrm_jog& jog = program.frmJog();
  onCalibrationWindow({}, [&](older_machine::TForm300& w) {
    // A panel that took the input from the window is closed again, so that the walk goes on.
    QTimer::singleShot(100, [&] {
      if (QApplication::activeModalWidget() != &jog) return;
      ADD_FAILURE() << "the jog panel is modal";
      jog.close();
    });
    w.button("BitBtn4")->click();  // the jog picture
    ASSERT_TRUE(jog.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &w);
    // Beside the window wherever the screen has room for it there.
    const QRect area = w.screen()->availableGeometry(), window = w.frameGeometry();
    if (window.right() + jog.width() < area.right() || window.left() - jog.width() >= area.left() ||
        window.bottom() + jog.height() < area.bottom() || window.top() - jog.height() >= area.top())
      EXPECT_FALSE(jog.frameGeometry().intersects(window)) << "the panel lies over the window";

    // A click on another page's tab, as the window system delivers it.
    QTabBar* tabs = w.PageControl1->tabBar();
    const int page = w.PageControl1->currentIndex() == 0 ? 1 : 0;
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {},
                      tabs->mapTo(&w, tabs->tabRect(page).center()));
    EXPECT_EQ(w.PageControl1->currentIndex(), page);

    const double x = sim.motionBoard().axis(1).units;
    testing::pressThroughWindow(jog.BitBtn_jog_x_up);
    clock.sleep(300);
    testing::releaseThroughWindow(jog.BitBtn_jog_x_up);
    clock.sleep(1000);
    EXPECT_GT(sim.motionBoard().axis(1).units, x);

    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(jog.isVisible());
  });
}

// The target picked on the fine-pitch page goes down at its place point (row 3, an inch from
// where it was picked), stays there, and the fiducial page finds it there.
TEST_F(TessarundWalk, PlaceCalibrationTargetRunsOnTheSimulatedMachine) {
  onCalibrationWindow({}, [&](older_machine::TForm300& w) {
    w.showPage(older_machine::kFinePitchPage);
    w.button("BitBtn8")->click();  // "Pick Calibration Target"
    ASSERT_TRUE(sim.pickModel().holdingPart());
    w.showPage(older_machine::kFiducialPage);
    w.button("BitBtn11")->click();  // "Place Calibration Target"
    EXPECT_TRUE(w.data().cal.targetPlaced);
    int targets = 0;
    for (const sim::Mark& m : sim.scene().snapshot().marks) {
      if (m.kind != sim::MarkKind::calibrationTarget) continue;
      ++targets;
      EXPECT_NEAR(m.position.x, -2.0, 0.01);
      EXPECT_NEAR(m.position.y, -1.0, 0.01);
    }
    EXPECT_EQ(targets, 1);
    w.button("BitBtn3")->click();  // "Move To Camera"
    w.button("BitBtn2")->click();  // "Find Center Of Camera"
    EXPECT_TRUE(w.data().cal.fidMeasured);
  });
}

}  // namespace
}  // namespace machine::walk
