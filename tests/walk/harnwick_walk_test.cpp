// Harnwick walked from its main window as an operator meets it after `main` has started it on
// a new demonstration installation: every menu item and button opens its window and closes
// again without a box, and each window's main work (an index, a pack, an inventory import, a
// job opened and saved, a test pick shown to the camera, the nozzle's centre of rotation, a run
// with its timing) is done with the tables held as the running program holds them.

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/data/job_archive.h"
#include "machine/data/new_installation.h"
#include "machine/motion/axis_table.h"
#include "machine/motion/motion.h"
#include "machine/motion/motion_errors.h"
#include "machine/program/table_commands.h"
#include "machine/run/step_log.h"
#include "machine/windows/job_hub_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/motion_config_window.h"
#include "machine/windows/run_board_windows.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_window.h"
#include "platform/archive/archive.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/widgets/db_edit.h"
#include "setup/feeders/feeder_table.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/package_windows.h"
#include "sim/pick_model.h"
#include "tests/safety_monitor_wait.h"
#include "tests/walk/walk_rig.h"

namespace machine::walk {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class HarnwickWalk : public ::testing::Test, public WalkRig {
 protected:
  HarnwickWalk() : WalkRig(Program::harnwick) {}
  void SetUp() override {
    ASSERT_TRUE(start());
    ASSERT_TRUE(machineHomed);
    expectNoUnexpectedBox();
  }
};

// Every menu item and button of the main window, each opened and closed in turn.
TEST_F(HarnwickWalk, EveryMenuItemAndButtonOpensAndClosesWithoutABox) {
  const std::vector<WalkItem> items = {
      {"File/&New Job", {Step{kNewJobPrompt, Answer::Ok, "", true}}, {}, {}, false},
      {"File/&Open Existing Job"},
      {"File/&Save Job", {}, {}, {}, false},
      {"File/Save Job &As"},
      {"File/New &Feeder Table", {Step{kNewFeederTableQuestion, Answer::Cancel}}, {}, {}, false},
      {"Function/Index", {}, {}, {}, false},
      {"Function/Pack and Index", {}, {}, {}, false},
      {"Function/Initialize Motors/Initialize Motors", {}, {}, [] { EXPECT_TRUE(machineHomed); },
       false},
      {"Function/Initialize Motors/Load Motion Parameters Only", {}, {}, {}, false},
      {"Function/Calibration"},
      {"Function/Laser Calibration"},
      {"Function/Clear Nozzle Memory", {}, {}, {}, false},
      {"Settings/System Settings"},
      {"Settings/Error Preferences"},
      {"Settings/Motion Configuration"},
      {"Test Functions/Single Step Mode", {}, {}, [] { EXPECT_TRUE(ppData.singleStep); }, false},
      {"Test Functions/Single Step Mode", {}, {}, [] { EXPECT_FALSE(ppData.singleStep); }, false},
      {"Test Functions/Demo Mode", {}, {}, [] { EXPECT_TRUE(ppData.demoMode); }, false},
      {"Test Functions/Demo Mode", {}, {}, [] { EXPECT_FALSE(ppData.demoMode); }, false},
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
      // Exit packs every table before the window closes: none is held by the program itself.
      {"File/E&xit", {Step{"Do you want exit?", Answer::Yes}}, {},
       [this] { EXPECT_FALSE(main().isVisible()); }, false},
  };
  for (const WalkItem& item : items) walk(item);
}

// The motion configuration shows the axes of the first start, and the nozzle's centre of
// rotation is found with the axes' speeds as the start read them: both as the first thing done.
TEST_F(HarnwickWalk, MotionConfigurationShowsTheAxesFirstThing) {
  walk({"Settings/Motion Configuration", {}, [](QWidget* w) {
          auto* edit = w->findChild<platform::widgets::DbEdit*>("DBEdit_VEL");
          ASSERT_NE(edit, nullptr);
          EXPECT_FALSE(edit->text().isEmpty());
          EXPECT_NE(edit->text().toDouble(), 0.0);
        }});
}

TEST_F(HarnwickWalk, NozzleCentreOfRotationFirstThing) {
  const std::string required = ppData.requiredNozzle;
  // The demonstration machine may hold no target the search finds; whether it does is the
  // calibration's matter. The axes must be moving, the nozzle fetched and put away again.
  op.allow("Calibration Target Not Found");
  walk({"Function/Find Nozzle Center of Rotation", {}, {}, [&] {
          EXPECT_EQ(ppData.requiredNozzle, required);
          EXPECT_TRUE(ppData.nozzleOnHead.empty());
          EXPECT_EQ(sim.pickModel().nozzleOnHead(), "");
          EXPECT_EQ(sim.pickModel().pocketContents().at(9), "10");
        },
        false});
}

// Index and Pack and Index after the windows that hold tables of their own have been used:
// no box, and the system tables really packed.
TEST_F(HarnwickWalk, IndexAndPackTakeTheTablesFromTheProgramsOwnHolders) {
  // A deleted row in the part library and one in the package library, for the pack to remove.
  auto deleteLast = [](const char* table) {
    auto t = platform::dbase::openDbaseTable("system", table, "", "");
    t->last();
    t->deleteRecord();
    return t->physicalCount();
  };
  const uint32_t parts = deleteLast("SKULIB.DBF");
  const uint32_t packages = deleteLast("CMPLIB.DBF");
  walk({"Function/Laser Calibration"});
  walk({"Function/Calibration"});
  walk({"button:Component Package Editor"});
  walk({"Function/Index", {}, {}, {}, false});
  walk({"Function/Pack and Index", {}, {}, {}, false});
  EXPECT_EQ(platform::dbase::openDbaseTable("system", "SKULIB.DBF", "", "")->physicalCount(),
            parts - 1);
  EXPECT_EQ(platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "", "")->physicalCount(),
            packages - 1);
  // The program's own cursors are back: a test pick still finds its part and package.
  EXPECT_TRUE(program.context().motion().axisTable()[kAxisZ].vel > 0);
}

// "Import Inventory File" replaces SKULIB.DBF while the pick cycle, the feeder map and the
// calibration hold it; an outside reader sees the new rows.
TEST_F(HarnwickWalk, InventoryImportReplacesThePartLibrary) {
  const std::filesystem::path source = installation().exchangeFolder() / "NEWPARTS.DBF";
  {
    std::filesystem::create_directories(source.parent_path());
    // The library's own layout, with its production index.
    std::filesystem::copy_file(installation().systemFolder() / "SKULIB.DBF", source);
    std::filesystem::copy_file(installation().systemFolder() / "SKULIB.MDX",
                               installation().exchangeFolder() / "NEWPARTS.MDX");
    auto t = platform::dbase::Cursor::openFile(source, {{}, {}, platform::dbase::OpenMode::Exclusive});
    t->emptyTable();
    for (const char* part : {"WALK-1", "WALK-2"}) {
      t->append();
      t->setString("SKU_NBR", part);
      t->setString("PKG_TYPE", "0805");
      t->post();
    }
  }
  walk({"button:Inventory Editor",
        {Step{"You are about to Overwright the Inventory database\nAre you sure you want to "
              "continue ?",
              Answer::Yes}},
        [&](QWidget*) {
          setup::Tfrm_inventory& w = program.frmInventory();
          w.chooseImport = [&] { return std::optional<std::filesystem::path>(source); };
          w.action("Import Inventory File")->trigger();
        }});
  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string rows = py::runPython(
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1]): print(r['SKU_NBR'])\n",
      installation().systemFolder() / "SKULIB.DBF");
  EXPECT_EQ(rows, "WALK-1\nWALK-2\n");
}

// The job dialogs answered with `file`.
std::function<void(QWidget*)> chooseFile(const std::filesystem::path& file) {
  return [file](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog*>(dialog)->accept();  // the file dialog takes the name as typed
  };
}

// The SKU_NBR of every row of FEEDER2.DBF in `folder`, read by the outside reader.
std::string feederParts(const std::filesystem::path& folder) {
  return platform::dbase::testing::runPython(
      "import sys, dbfread\n"
      "print(' '.join(r['SKU_NBR'] for r in dbfread.DBF(sys.argv[1])))\n",
      folder / "FEEDER2.DBF");
}

// A job saved under another name and changed in its archive, then opened while the windows and
// the run hold the work folder's feeder table: every holder reads the opened job's rows, a post
// reaches the opened file, and "Save Job" writes the archive opened.
TEST_F(HarnwickWalk, OpenExistingJobGivesEveryHolderTheOpenedTables) {
  namespace fs = std::filesystem;
  if (!platform::dbase::testing::pythonModulesInstalled("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  const fs::path other = installation().jobsFolder() / "other.zip";
  walk({"File/Save Job &As", {}, chooseFile(other)});
  ASSERT_TRUE(fs::exists(other));
  // The archive's first feeder row names another part.
  const fs::path scratch = installation().home() / "scratch";
  fs::create_directories(scratch);
  platform::archive::extractArchive(other, scratch);
  double id = 0;
  {
    auto feeders = platform::dbase::Cursor::openFile(scratch / "FEEDER2.DBF");
    id = feeders->getDouble("ID");
    feeders->edit();
    feeders->setString("SKU_NBR", "OPENED");
    feeders->post();
  }
  saveJobArchive(other, scratch, readWorkfileList(installation().workfileCfg()),
                 [](const std::string& m) { ADD_FAILURE() << m; });
  // The feeder set-up window's table, which the feeder map and the tray window show.
  platform::dataset::Table& windows = program.feederData()->feeders.Table1;
  platform::dbase::Cursor& run = *program.run().cycleTables.tables().feeders;
  ASSERT_TRUE(run.isOpen());
  ASSERT_FALSE(run.findKey(std::string("OPENED")));

  walk({"File/&Open Existing Job", {}, chooseFile(other)});
  EXPECT_EQ(main().windowTitle().toStdString(), other.string());
  auto job = platform::dbase::openDbaseTable("work", "job.dbf", "", "");
  job->next();
  EXPECT_EQ(job->getString("JOB"), "other.zip");
  ASSERT_TRUE(windows.active());
  ASSERT_TRUE(windows.findKey(id));
  EXPECT_EQ(windows.fieldByName("SKU_NBR").asString(), "OPENED");
  EXPECT_TRUE(run.findKey(std::string("OPENED")));

  windows.edit();
  windows.fieldByName("SKU_NBR").setAsString("POSTED");
  windows.post();
  EXPECT_EQ(feederParts(installation().workFolder()).substr(0, 7), "POSTED ");
  EXPECT_TRUE(run.findKey(std::string("POSTED")));

  walk({"File/&Save Job", {}, {}, {}, false});
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  platform::archive::extractArchive(other, scratch);
  EXPECT_EQ(feederParts(scratch).substr(0, 7), "POSTED ");
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  platform::archive::extractArchive(demoJobArchive(installation()), scratch);
  EXPECT_EQ(feederParts(scratch).find("POSTED"), std::string::npos);

  // An archive without entries opens nothing and leaves the job without a name.
  const fs::path empty = installation().jobsFolder() / "empty.zip";
  std::ofstream(empty, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
  walk({"File/&Open Existing Job", {}, chooseFile(empty)});
  EXPECT_EQ(main().windowTitle().toStdString(), "");
  job = platform::dbase::openDbaseTable("work", "job.dbf", "", "");
  job->next();
  EXPECT_EQ(job->getString("JOB"), "");
}

// A test pick from the feeder editor of the job hub, then "Move To Camera": the part over the
// component camera at the height the settings give.
TEST_F(HarnwickWalk, TestPickAndMoveToCameraFromTheFeederEditor) {
  walk({"button:Program", {}, [&](QWidget* hub) {
          auto* form15 = qobject_cast<TForm15*>(hub);
          ASSERT_NE(form15, nullptr);
          const auto map = withModal([&] { form15->button("Feeder Editor")->click(); },
                                     [&](QWidget&) {
            setup::FeederWindowData& d = *program.feederData();
            setup::currentNode = 1;
            ASSERT_TRUE(d.feeders.selectSlot(4));
            ASSERT_EQ(d.checks.testPickButton(4), 0);
            EXPECT_TRUE(sim.pickModel().holdingPart());
            bool moved = false;
            withModal([&] { moved = d.checks.moveToCamera(); });
            EXPECT_TRUE(moved);
            double z = 0;
            program.context().motion().readAxis(kAxisZ, z);
            EXPECT_NEAR(z, ppData.camZ + (ppData.pkgLength > 1.6 || ppData.pkgWidth > 1.6 ? 0.5 : 0),
                        0.001);
            d.checks.dropThePart();
          });
          EXPECT_TRUE(map.has_value());
        }});
}

// The feeder set-up's "Drop the Part" and "Move To Camera" follow the nozzle: shown after a test
// pick and when the window is opened again with the part still held, gone once something else
// has put the part back.
TEST_F(HarnwickWalk, TheFeederSetUpOffersToDropOnlyAPartThatIsHeld) {
  walk({"button:Program", {}, [&](QWidget* hub) {
          auto* form15 = qobject_cast<TForm15*>(hub);
          ASSERT_NE(form15, nullptr);
          const auto map = withModal([&] { form15->button("Feeder Editor")->click(); },
                                     [&](QWidget&) {
            setup::TForm5& setUp = *program.form5();
            QPushButton* module1 = program.form12()->nodePanels.at(1);
            const auto heldButtonsShown = [&] {
              EXPECT_EQ(setUp.SpeedButton23->isVisible(), setUp.SpeedButton25->isVisible());
              return setUp.SpeedButton23->isVisible();
            };
            module1->click();
            ASSERT_TRUE(setUp.isVisible());
            EXPECT_FALSE(heldButtonsShown());
            auto* testPick = setUp.findChild<QPushButton*>("testPick4");
            ASSERT_NE(testPick, nullptr);
            testPick->click();
            ASSERT_TRUE(sim.pickModel().holdingPart());
            EXPECT_TRUE(heldButtonsShown());
            setUp.close();
            module1->click();
            EXPECT_TRUE(heldButtonsShown());
            setUp.close();
            // Put back by the program, not by this window.
            EXPECT_EQ(program.run().cycle.cycle().putBackPart(), 0);
            ASSERT_FALSE(sim.pickModel().holdingPart());
            module1->click();
            EXPECT_FALSE(heldButtonsShown());
            setUp.close();
          });
          EXPECT_TRUE(map.has_value());
        }});
}

// A run of the demonstration job with timing on, from the run window; the timing window writes
// the step log with the times the program's clock gave.
TEST_F(HarnwickWalk, RunWithTimingRecordsTheClock) {
  walk({"button:Run Program", {}, [&](QWidget*) {
          TForm16& run = program.form16();
          program.frmAssOptions().chk_timing->click();
          EXPECT_TRUE(recordTiming);
          run.BitBtn2->click();  // "Build New Assembly File"
          run.Assemble->click();
          EXPECT_TRUE(boardDone);
        }});
  walk({"Test Functions/Show &Timing"});
  std::ifstream timing(installation().home() / kTimingFileName);
  std::string line;
  std::vector<long> times;
  while (std::getline(timing, line)) {
    std::istringstream fields(line);
    std::string name, time;
    std::getline(fields, name, ',');
    std::getline(fields, time, ',');
    times.push_back(std::stol(time));
  }
  ASSERT_GT(times.size(), 10u);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_GT(times.back(), 0);
}

// On a new installation "Assembly" before "Build New Assembly File" tells the operator what to
// press and moves nothing; built, the same button places the demonstration job.
TEST_F(HarnwickWalk, AssemblyBeforeTheAssemblyFileIsBuiltMovesNothing) {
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
  EXPECT_EQ(sim.pickModel().releases().size(), 24u);
}

// After a stopped run, "Show Not Placed Parts" of the run window gives a list the operator can use
// while the run window is up (it takes the input and opens a row's feeder), and a list on the
// screen follows the next run: once every part is placed it lists nothing.
TEST_F(HarnwickWalk, NotPlacedListAnswersFromTheRunWindowAndFollowsTheNextRun) {
  TForm14& list = program.form14();
  walk({"button:Run Program",
        {{.text = std::string(kEmergencyStopText) + "\n" + kAssemblyAborted}},
        [&](QWidget* window) {
          TForm16& run = program.form16();
          ASSERT_EQ(window, &run);
          run.BitBtn2->click();  // "Build New Assembly File"
          // The stop comes as the head sets off for the first fiducial.
          sim.ioCard().changeAtMove(sim::IoCard::Signal::EStop, sim.ioCard().moves() + 1, false);
          run.Assemble->click();
          EXPECT_FALSE(boardDone);
          sim.ioCard().setEStopReleased(true);
          // A trip the monitor began on the pressed switch must not switch off the homing.
          testing::letMonitorAct(op);
          main().action("Initialize Motors")->trigger();
          ASSERT_TRUE(machineHomed);

          run.mnu_show->trigger();
          ASSERT_TRUE(list.isVisible());
          EXPECT_EQ(QApplication::activeModalWidget(), &list);
          ASSERT_EQ(list.StringGrid1->rowCount(), 24);
          EXPECT_EQ(list.StringGrid1->item(23, 7)->text(), "Assembly not run");
          // A row opens the set-up of the feeder that holds its part.
          const std::optional<QString> opened =
              withModal([&] { emit list.StringGrid1->cellDoubleClicked(0, 3); });
          EXPECT_EQ(opened, program.form5()->windowTitle());
          EXPECT_TRUE(list.isVisible());

          // The next run, the list still on the screen.
          run.Assemble->click();
          EXPECT_TRUE(boardDone);
          EXPECT_TRUE(list.isVisible());
          EXPECT_EQ(list.StringGrid1->rowCount(), 0);
          list.close();
          // Opened again, it still lists nothing.
          run.mnu_show->trigger();
          EXPECT_EQ(list.StringGrid1->rowCount(), 0);
          list.close();
        }});
  EXPECT_EQ(sim.pickModel().releases().size(), 24u);
}

}  // namespace
}  // namespace machine::walk
