// Harnwick starts offline on a new installation with a scripted operator: every window built so
// far is created, the first activation upgrades and opens the tables once, and closing the main
// window asks to save the job and, answered No, puts the saved job back.

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>

#include "machine/data/fresh_installation_test.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "machine/data/run_state.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"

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
  }
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  std::vector<std::pair<std::string, double>> saved;
  {
    HarnwickProgram program;
    ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
    EXPECT_TRUE(program.context().offlineMode());
    EXPECT_EQ(program.createdWindows(),
              (std::vector<std::string>{"Tform6", "Tfrm_motion_config", "TForm13", "TForm15",
                                        "TForm7", "Tfrm_iotest", "Tfrm_motion_test",
                                        "Tfrm_conveyer", "Tfrm_conveyer_status", "Tfrm_about",
                                        "TFCalTable", "TFCalPlot", "TFrm_jog", "TForm11",
                                        "TForm19"}));

    Tform6& main = program.form6();
    EXPECT_FALSE(main.life().firstActivation());
    EXPECT_EQ(main.windowTitle().toStdString(), demoJobArchive(inst.installation()).string());

    // The upgrades have added their field and rows.
    EXPECT_EQ(lastField("system", "MOTION.DBF"), "JERK");
    EXPECT_EQ(lastField("work", "ASSEMBLY.DBF"), "OFFSET");
    EXPECT_TRUE(hasKey("system", "SYSSET.DBF", "ID", "GLUEDELAY"));
    EXPECT_TRUE(hasKey("system", "SYSSET.DBF", "ID", "TRAYFORMAT"));
    EXPECT_TRUE(hasKey("work", "FIDTYPES.DBF", "OBJ_REF", "R1"));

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
    EXPECT_FALSE(main.action("Calibration")->isEnabled());
    EXPECT_TRUE(main.action("Load Motion Parameters Only")->isEnabled());
    EXPECT_TRUE(main.button("Program")->isEnabled());
    EXPECT_FALSE(main.button("Run Program")->isEnabled());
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

}  // namespace
}  // namespace machine
