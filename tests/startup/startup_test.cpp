// Harnwick starts offline on a new installation with a scripted operator: every window built so
// far is created, the first activation upgrades and opens the tables once, and closing the main
// window asks to save the job and, answered No, puts the saved job back.

#include <gtest/gtest.h>

#include <fstream>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/simulated_truth.h"
#include "machine/data/run_state.h"
#include "machine/motion/motion.h"
#include "machine/program/other_program_index_test.h"
#include "machine/program/table_commands.h"
#include "machine/vision_link/vision_link_init.h"
#include "machine/windows/job_hub_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/job_hub_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/retry_options_window.h"
#include "machine/windows/run_parts.h"
#include "machine/windows/run_board_windows.h"
#include "machine/run/not_placed_list.h"
#include "setup/feeders/feeder_table.h"
#include "machine/windows/vision_controls.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "vision/vp_form_data.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/package_windows.h"
#include "setup/windows/place_windows.h"
#include "vision/vp_interface.h"

namespace machine {
namespace {

using platform::hw::Answer;

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

std::vector<std::pair<std::string, double>> assemblyRows() {
  std::vector<std::pair<std::string, double>> rows;
  auto t = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
  for (; !t->eof(); t->next()) rows.emplace_back(t->getString("SKU_NBR"), t->getDouble("X"));
  return rows;
}

std::string lastField(const char* alias, const char* table) {
  auto t = platform::dbase::openDbaseTable(alias, table, "", "");
  return t->fields().back().name;
}

bool hasKey(const char* alias, const char* table, const char* index, const char* key) {
  auto t = platform::dbase::openDbaseTable(alias, table, index, "");
  return t->findKey(std::string(key));
}

TEST(HarnwickStartUp, OfflineOnAFreshInstallation) {
  testing::FreshInstallation inst;
  {
    // A new installation carries the older layouts the upgrades complete.
    ASSERT_NE(lastField("system", "MOTION.DBF"), "JERK");
    ASSERT_NE(lastField("work", "ASSEMBLY.DBF"), "OFFSET");
    // A job whose fiducial vision rows lack one.
    auto fid = platform::dbase::openDbaseTable("work", "FIDTYPES.DBF", "OBJ_REF", "");
    if (fid->findKey(std::string("A2"))) fid->deleteRecord();
  }
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  std::vector<std::pair<std::string, double>> saved;
  {
    HarnwickProgram program;
    ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
    EXPECT_TRUE(program.context().offlineMode());
    EXPECT_EQ(program.createdWindows(),
              (std::vector<std::string>{"Tform6", "Tfrm_lead", "Tfrm_inventory", "TForm4",
                                        "Tfrm_motion_config", "TForm8", "TForm10", "Tfrm_noz_editor", "TForm12",
                                        "TForm13", "TForm5", "Tfrm_retry_options", "TForm15", "TForm16", "TForm1",
                                        "TForm7", "TFormsql", "Tfrm_iotest", "TForm310", "TForm500",
                                        "TForm14", "TpikErrorFrm", "Tfrm_motion_test", "Tfrm_timing",
                                        "Tfrm_ass_options", "Tfrm_conveyer", "Tfrm_load_board",
                                        "Tfrm_conveyer_status", "Tfrm_nozzle", "Tfrm_lsr_cal", "Tfrm_analysis_failure", "Tfrm_about", "TFCalTable",
                                        "TfCalibration", "TFCalPlot", "TFrm_jog", "TForm11", "TForm19"}));

    // The job hub opens the place table and the alignment window.
    EXPECT_TRUE(program.form15().button("Component Placement Editor")->isEnabled());
    EXPECT_TRUE(program.form15().button("Board Alignment - Fiducial Setup")->isEnabled());

    Tform6& main = program.form6();
    EXPECT_FALSE(main.life().firstActivation());
    // Every activation finds the set-up window's controls by name.
    const VpControls& vp = vpControls();
    EXPECT_NE(vp.PageControl1, nullptr);
    EXPECT_NE(vp.TabSheet3, nullptr);
    EXPECT_NE(vp.RadioGroup2, nullptr);
    EXPECT_NE(vp.DataSource1, nullptr);
    EXPECT_EQ(vp.DBLookupComboBox1, nullptr);  // the window has none
    EXPECT_EQ(vp.dataSet, &vision::vpForm()->fiducialTable());
    EXPECT_EQ(main.windowTitle().toStdString(), demoJobArchive(inst.installation()).string());

    // The upgrades have added their field and rows.
    EXPECT_EQ(lastField("system", "MOTION.DBF"), "JERK");
    EXPECT_EQ(lastField("work", "ASSEMBLY.DBF"), "OFFSET");
    EXPECT_TRUE(hasKey("system", "SYSSET.DBF", "ID", "GLUEDELAY"));
    EXPECT_TRUE(hasKey("system", "SYSSET.DBF", "ID", "TRAYFORMAT"));
    EXPECT_TRUE(hasKey("work", "FIDTYPES.DBF", "OBJ_REF", "R1"));
    EXPECT_TRUE(hasKey("work", "FIDTYPES.DBF", "OBJ_REF", "A2"));  // every activation ensures it

    // The tables are open by their Tags.
    ProgramData& data = program.data();
    for (auto* t : {&data.main.Table1, &data.main.Table2, &data.main.Table5, &data.main.Table3,
                    &data.main.Table4, &data.motionConfig.Table1, &data.systemSettings.Table1,
                    &data.customerInfo.Table1}) {
      EXPECT_TRUE(t->active()) << t->ownerName() << "." << t->name();
    }
    for (auto* t : {&data.main.Table6, &data.main.Table7, &data.main.Table8}) {
      EXPECT_FALSE(t->active()) << t->name();
    }
    EXPECT_EQ(data.motionConfig.Table1.fieldByName("JERK").asInteger(), 9000);
    EXPECT_DOUBLE_EQ(ppData.travelHeight, data.systemSettings.read("HEADHGT").Z);

    // Commands whose windows are not built yet are off; the built ones are on.
    EXPECT_TRUE(main.action("&New Job")->isEnabled());
    EXPECT_TRUE(main.action("System Settings")->isEnabled());
    EXPECT_TRUE(main.action("Calibration")->isEnabled());
    EXPECT_TRUE(main.action("Load Motion Parameters Only")->isEnabled());
    EXPECT_TRUE(main.button("Program")->isEnabled());
    EXPECT_TRUE(main.button("Run Program")->isEnabled());
    EXPECT_TRUE(main.action("Show &Timing")->isEnabled());
    EXPECT_TRUE(main.button("Jog Panel")->isEnabled());
    EXPECT_TRUE(main.action("Con&veyer")->isEnabled());
    EXPECT_TRUE(main.action("Con&veyer")->isVisible());  // machine.ini declares all options

    // A later activation does not repeat the one-time work.
    data.main.Table4.close();
    main.activated();
    EXPECT_FALSE(data.main.Table4.active());
    data.main.Table4.open();

    // An editor changed the job; closing asks, and No puts the saved job back.
    saved = assemblyRows();
    data.main.Table4.append();
    data.main.Table4.fieldByName("SKU_NBR").setAsString("EXTRA");
    data.main.Table4.post();
    jobSaved = false;
    op.expect(kSaveJobQuestion, Answer::No);
    main.close();
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(assemblyRows(), saved);
    program.finish();
  }
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

// A part library whose production index another dBase program wrote, with a tag whose key the
// engine cannot evaluate: every start names that tag, the program edits the library through its
// main window's table and ends, and another program's reader still finds every tag, the ones the
// program keeps walking to the table's rows.
TEST(HarnwickStartUp, AnotherProgramsPartLibraryIndexKeepsEveryTagOverStartsAndEdits) {
  testing::FreshInstallation inst;
  const auto table = platform::dbase::findTableFile(inst.system(), "SKULIB.DBF");
  testing::writeOtherProgramsIndex(table);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    platform::hw::ScriptedOperator op;
    platform::hw::VirtualClock clock;
    op.expectPrefix(testing::kOtherProgramsTagNamed);
    {
      HarnwickProgram program;
      ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
      platform::dataset::Table& parts = program.data().main.Table5;
      ASSERT_TRUE(parts.active());
      parts.first();
      parts.edit();
      parts.fieldByName("PKG_VALUE").setAsString(start == 0 ? "22K" : "47K");
      parts.post();
      parts.append();
      parts.fieldByName("SKU_NBR").setAsString(start == 0 ? "R22K" : "R47K");
      parts.fieldByName("PKG_TYPE").setAsString("0805");
      parts.post();
      jobSaved = true;
      program.form6().close();
      program.finish();
    }
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    const auto walked = testing::walkTags(table);
    EXPECT_EQ(walked.size(), 8u) << ::testing::PrintToString(walked);
    for (const auto& [tag, line] : walked) {
      if (tag != "SNDX") EXPECT_EQ(line.find("BAD"), std::string::npos) << line;
    }
    ASSERT_TRUE(walked.count("SNDX"));
    EXPECT_NE(walked.at("SNDX").find("[SOUNDEX(PKG_VALUE)+SKU_NBR]"), std::string::npos);
  }
}

// The fiducial camera's scale in the settings, as an installation may hold it.
enum class FidScale { Missing, Zero };

void setFiducialScale(FidScale scale) {
  auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  ASSERT_TRUE(settings->findKey(std::string("CAMPIX")));
  if (scale == FidScale::Missing) {
    settings->deleteRecord();
    return;
  }
  settings->edit();
  settings->setDouble("X", 0);
  settings->setDouble("Y", 0);
  settings->post();
}

void deleteRows(const char* table, std::initializer_list<const char*> ids) {
  auto t = platform::dbase::openDbaseTable("system", table, "ID", "");
  for (const char* id : ids) {
    ASSERT_TRUE(t->findKey(std::string(id))) << id;
    t->deleteRecord();
  }
}

TEST(HarnwickStartUp, FeederEditorOpensTheMapAndItsPanelsTheFeederWindows) {
  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
  ASSERT_NE(program.form12(), nullptr);
  bool moduleShown = false, setUpShown = false, trayShown = false;
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_EQ(modal, program.form12());
    moduleShown = program.form12()->nodePanels.at(1)->isVisible();
    program.form12()->nodePanels.at(1)->click();
    setUpShown = program.form5()->isVisible();
    program.form5()->close();
    QTimer::singleShot(0, [&] {
      trayShown = QApplication::activeModalWidget() == program.form500();
      program.form500()->close();
    });
    program.form12()->nodePanels.at(33)->click();
    program.form12()->close();
  });
  program.form15().button("Feeder Editor")->click();
  EXPECT_TRUE(moduleShown);
  EXPECT_TRUE(setUpShown);
  EXPECT_TRUE(trayShown);
  // The panels end hidden until the map is opened again.
  EXPECT_FALSE(program.form12()->nodePanels.at(1)->isVisible());
  program.finish();
}

// What a modal window shows when it comes up, closed again at once.
template <typename Look>
void onNextModal(Look look) {
  QTimer::singleShot(0, [look] {
    QWidget* modal = QApplication::activeModalWidget();
    look(modal);
    if (modal) modal->close();
  });
}

TEST(HarnwickStartUp, FeederWindowsOpenFromTheRunThePlaceTableAndTheMainWindow) {
  testing::FreshInstallation inst;
  std::string part;
  int node = 0;
  {
    auto t = platform::dbase::openDbaseTable("work", "FEEDER2.DBF", "IDFEED", "");
    ASSERT_FALSE(t->eof());
    part = t->getString("SKU_NBR");
    node = int(t->getDouble("NODE"));
    t->edit();
    t->setString("STAT", "N");
    t->post();
  }
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
  setup::FeederWindowData& feeders = *program.feederData();

  // "Fix Feeder and Continue": the map with the part's disabled feeder alone; its "Edit Error
  // Preferences" opens the program's retry options.
  std::vector<int> shown;
  QWidget* preferences = nullptr;
  onNextModal([&](QWidget* modal) {
    ASSERT_EQ(modal, program.form12());
    for (const auto& [tag, panel] : program.form12()->nodePanels)
      if (panel->isVisible()) shown.push_back(tag);
    onNextModal([&](QWidget* m) { preferences = m; });
    program.form12()->BitBtn7->click();
  });
  // The window behind the dialog the run asks the UI services for by name.
  program.run().op.showFeeders(part);
  EXPECT_EQ(shown, std::vector<int>{node});
  EXPECT_EQ(preferences, static_cast<QWidget*>(&program.frmRetryOptions()));
  EXPECT_TRUE(setup::feederMapStale);

  // The place table forgets the set-up window's chosen slot when it comes up.
  feeders.feeders.selectedSlot = 3;
  program.form4().show();
  EXPECT_EQ(feeders.feeders.selectedSlot, 0);

  // The place table's "Feeder" shows the list of its current part.
  QAction* feederItem = nullptr;
  for (QAction* a : program.form4().findChildren<QAction*>())
    if (a->text() == "Feeder") feederItem = a;
  ASSERT_NE(feederItem, nullptr);
  ASSERT_TRUE(feederItem->isEnabled());
  QWidget* list = nullptr;
  bool listOpen = false;
  onNextModal([&](QWidget* modal) {
    list = modal;
    listOpen = feeders.list.Table1.active();
  });
  feederItem->trigger();
  EXPECT_EQ(list, program.formsql());
  EXPECT_TRUE(listOpen);
  EXPECT_FALSE(feeders.list.Table1.active());
  program.form4().close();

  // The set-up window's "Multi-Point " and package editor are the program's own windows.
  setup::currentNode = 1;
  program.form5()->show();
  program.form5()->slots_[0]->click();
  // Made for each teaching: known by its class while it shows.
  std::string multiPoint;
  onNextModal([&](QWidget* modal) {
    if (qobject_cast<setup::Tfrm_multipoint*>(modal)) multiPoint = modal->metaObject()->className();
  });
  program.form5()->btn_multipoint->click();
  EXPECT_EQ(multiPoint, "setup::Tfrm_multipoint");
  QWidget* editor = nullptr;
  onNextModal([&](QWidget* modal) { editor = modal; });
  program.form5()->AccessComponentLibrary1->trigger();
  EXPECT_EQ(editor, static_cast<QWidget*>(&program.form1()));
  program.form5()->close();

  // "&OpenAll Database" leaves the list's tables to the list.
  program.form6().action("&OpenAll Database")->trigger();
  EXPECT_FALSE(feeders.list.Table1.active());
  EXPECT_FALSE(feeders.list.Table2.active());

  // "New &Feeder Table" empties the set-up window's table and marks the map stale.
  setup::feederMapStale = false;
  op.expect(kNewFeederTableQuestion, Answer::Yes);
  program.form6().action("New &Feeder Table")->trigger();
  EXPECT_TRUE(setup::feederMapStale);
  EXPECT_TRUE(feeders.feeders.Table1.active());
  EXPECT_TRUE(feeders.feeders.Table1.isEmpty());
  // Both need the file alone while the run's own cursors are open on it too.
  EXPECT_NO_THROW(feeders.map.packFeederTable());
  EXPECT_TRUE(feeders.feeders.Table1.active());
  EXPECT_TRUE(program.run().cycleTables.tables().feeders->isOpen());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  program.finish();
}

// The not-placed list's double click opens the part's feeders: the feeder set-up on the slot of
// a part that one feeder module holds, the feeder list for a part held by a module and a tray;
// "Fix Feeder and Continue" shows the feeder system.
TEST(HarnwickStartUp, NotPlacedPartsOpenTheirFeeders) {
  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
  NotPlacedList list;
  list.rows.push_back({"1", "3", "1", "R10K", "0805", "R3", "No Feeder", "Assembly not run"});
  list.rows.push_back({"2", "11", "1", "U358", "SOIC8", "U1", "No Feeder", "Assembly not run"});
  TForm14& form14 = program.form14();
  form14.fill(list);
  QWidget* opened = nullptr;
  int slotShown = 0;
  auto closeWhatOpens = [&] {
    QTimer::singleShot(0, [&] {
      opened = QApplication::activeModalWidget();
      slotShown = program.feederData()->feeders.selectedSlot;
      if (opened) opened->close();
    });
  };
  closeWhatOpens();
  emit form14.StringGrid1->cellDoubleClicked(0, 2);
  EXPECT_EQ(opened, program.form5());
  EXPECT_EQ(setup::currentNode, 1);
  EXPECT_EQ(slotShown, 1);
  closeWhatOpens();
  emit form14.StringGrid1->cellDoubleClicked(1, 5);
  EXPECT_EQ(opened, program.formsql());
  EXPECT_EQ(program.feederData()->list.listPartNumber, "U358");
  closeWhatOpens();
  program.run().op.showFeeders("R10K");
  EXPECT_EQ(opened, program.form12());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  program.finish();
}

TEST(HarnwickStartUp, AFiducialCameraWithoutAScaleStillReachesTheMainWindow) {
  struct Case {
    const char* what;
    FidScale scale;
    bool rowsMissing;  // the camera's coefficient rows of cameraParm.DBF deleted too
  };
  const Case cases[] = {{"no CAMPIX row", FidScale::Missing, false},
                        {"CAMPIX 0", FidScale::Zero, false},
                        {"CAMPIX 0 and no coefficient rows", FidScale::Zero, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FreshInstallation inst;
    setFiducialScale(c.scale);
    if (c.rowsMissing) deleteRows("cameraParm.DBF", {"FIDUCIALX", "iFIDUCIALX"});
    // Every start, not just the first: the first leaves an empty "CAMPIX" row behind.
    for (int run = 0; run < 2; ++run) {
      platform::hw::ScriptedOperator op;
      platform::hw::VirtualClock clock;
      if (c.rowsMissing) op.expectPrefix("The fiducial camera is not calibrated");
      HarnwickProgram program;
      ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
      EXPECT_FALSE(program.form6().life().firstActivation());
      EXPECT_TRUE(program.form6().isVisible());
      // Calibrated from its rows, or left without a scale for the vision library to refuse.
      const double expected = c.rowsMissing ? 0 : 500;
      EXPECT_EQ(vision::getVpInterface()->fidPixPerInchX, expected);
      EXPECT_EQ(vision::getVpInterface()->compPixPerInchX,
                cameraCalibration().compCamCal.pixPerInchX);
      program.finish();
      EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    }
  }
}

// Every activation hands the jog panel to the vision library; an activation that comes while
// the first one is still at work runs the every-time steps too.
TEST(HarnwickStartUp, EveryActivationRunsItsStepsAlsoNested) {
  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;
  vision::getVpInterface()->jogForm = nullptr;
  int pumps = 0;
  double travelHeightSeenNested = 0;
  op.onPump([&] {
    if (++pumps != 1) return;
    // The first activation's message handling lets another activation in.
    ppData.travelHeight = 1234;
    program.form6().activated();
    travelHeightSeenNested = ppData.travelHeight;
  });
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
  op.onPump({});
  EXPECT_GE(pumps, 1);
  EXPECT_NE(travelHeightSeenNested, 1234);
  EXPECT_DOUBLE_EQ(travelHeightSeenNested, program.data().systemSettings.read("HEADHGT").Z);
  EXPECT_FALSE(program.form6().life().firstActivation());
  EXPECT_EQ(vision::getVpInterface()->jogForm, static_cast<QWidget*>(&program.frmJog()));

  vision::getVpInterface()->jogForm = nullptr;
  program.form6().activated();
  EXPECT_EQ(vision::getVpInterface()->jogForm, static_cast<QWidget*>(&program.frmJog()));
  program.finish();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

// The operator leaves single-step mode at a step's question: the menu item follows.
TEST(HarnwickStartUp, SingleStepEndedAtItsQuestionUnticksTheMenuItem) {
  for (Answer answer : {Answer::No, Answer::Abort}) {
    testing::FreshInstallation inst;
    platform::hw::ScriptedOperator op;
    platform::hw::VirtualClock clock;
    HarnwickProgram program;
    ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
    QAction* single = program.form6().action("Single Step Mode");
    ASSERT_NE(single, nullptr);
    single->setChecked(true);
    ASSERT_TRUE(ppData.singleStep);
    ppData.stepText.clear();
    op.expectPrefix("\n\nMove X Axis", answer);
    try {
      program.context().motion().singleStepPrompt("Move X Axis");
    } catch (const SingleStep&) {
      EXPECT_EQ(answer, Answer::Abort);
    }
    EXPECT_FALSE(ppData.singleStep);
    EXPECT_FALSE(single->isChecked());
    program.finish();
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  }
}

// "Load Motion Parameters Only" reads the axes from the motion configuration window's table:
// a changed row not posted yet counts, and the window's views do not follow the reading.
TEST(HarnwickStartUp, MotionParametersComeFromTheMotionConfigurationTable) {
  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
  platform::dataset::Table& motion = program.data().motionConfig.Table1;
  ASSERT_TRUE(motion.active());
  motion.first();
  motion.edit();
  motion.fieldByName("VEL").setAsFloat(7.5);  // X, not posted
  std::vector<std::string> rowsShown;
  program.data().motionConfig.DataSource1.setOnDataChange([&](const platform::dataset::Field*) {
    rowsShown.push_back(motion.fieldByName("AXIS").asString());
  });
  program.form6().action("Load Motion Parameters Only")->trigger();
  program.data().motionConfig.DataSource1.setOnDataChange({});
  EXPECT_DOUBLE_EQ(program.context().motion().axisTable()[1].vel, 7.5);
  for (const std::string& axis : rowsShown) EXPECT_EQ(axis, motion.fieldByName("AXIS").asString());
  EXPECT_EQ(motion.state(), platform::dataset::TableState::Browse);
  auto file = platform::dbase::openDbaseTable("system", "Motion.DBF", "", "");
  EXPECT_DOUBLE_EQ(file->getDouble("VEL"), 7.5);
  program.finish();
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
}

TEST(HarnwickStartUp, MissingMachineIniEndsBeforeAnyWindow) {
  testing::FreshInstallation inst;
  std::filesystem::remove(inst.installation().machineIni());
  platform::hw::ScriptedOperator op;
  op.expect(kMachineIniMissing, Answer::Abort);
  HarnwickProgram program;
  EXPECT_FALSE(program.start(inst.installation(), {&op, nullptr, nullptr}));
  EXPECT_TRUE(program.createdWindows().empty());
  EXPECT_TRUE(op.satisfied());
}

// The simulated machine's own file, edited into a machine no one can build (a camera turned
// 45 degrees, 5 pixels per inch, a nozzle tip half an inch off its axis): the program does not
// start on it, and its box names the line and the value.
TEST(HarnwickStartUp, ASimulatedMachineNoMachineCanBeIsRefusedWithABox) {
  struct Case {
    const char* line;
    const char* value;
  };
  for (const Case c : {Case{"fiducial camera = 1.5 0.5 500 500 45 0", "45 degrees"},
                       Case{"component camera = 8 -3 5 5 0 0", "5 pixels per inch"},
                       Case{"runout = 0.5 0", "0.5 in"}}) {
    SCOPED_TRACE(c.line);
    testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
    std::ofstream(simulatedTruthFile(inst.system()), std::ios::app) << c.line << "\n";
    platform::hw::ScriptedOperator op;
    op.expectPrefix("The simulated machine's file", Answer::Abort);
    platform::hw::VirtualClock clock{0, 50};
    HarnwickProgram program;
    EXPECT_FALSE(program.start(inst.installation(), {&op, &clock, nullptr}));
    EXPECT_TRUE(program.createdWindows().empty());
    EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
    const std::string said = ::testing::PrintToString(op.transcript());
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
    EXPECT_NE(said.find(c.value), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace machine
