// Tessarund starts online on a new installation of its own on the simulated machine, with a
// scripted operator and a virtual clock, and homes on the system fiducial it registered.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/job_tables.h"
#include "machine/data/program_profile.h"
#include "machine/data/settings.h"
#include "machine/devices/safety_monitor.h"
#include "machine/program/startup.h"
#include "machine/windows/about_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "setup/windows/calibration_windows.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/imaging/image_processor.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/machine.h"
#include "sim/scene.h"
#include "vision/vp_interface.h"

namespace machine {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

// The profile is the older program's before its installation is made, as its main fixes it.
struct OlderProfile {
  ScopedProgramProfile profile{ProgramProfile::forProgram(Program::tessarund)};
};

constexpr const char* kFixedVersion = "Version: 6.05c,  1/7/99";

// The older program on its own new installation: offline as a new installation is, or online
// on the simulated machine.
class OlderRig : private OlderProfile {
 public:
  void goOnline() {
    std::ofstream(inst.installation().machineIni()) << "SYSTEM\n85\n";
    completeSimulatedMachine(sim);
  }
  // A field of the first row of a table of the "work" or "system" folder.
  double fieldOfRow(const char* alias, const char* table, const char* key, const char* field) {
    auto t = platform::dbase::openDbaseTable(alias, table, "", "");
    for (; !t->eof(); t->next()) {
      if (t->getString("OBJ_REF") == key) return t->getDouble(field);
    }
    ADD_FAILURE() << key;
    return 0;
  }

  bool start() { return program.start(inst.installation(), {&op, &clock, nullptr, &sim}); }
  sim::MotionBoard::AxisView axis(int n) { return sim.motionBoard().axis(n); }
  // Where the simulated machine truly has the system fiducial: homing finds it with the head at
  // the stored mark ("SYSFIDUCIAL") plus the stored camera offset, whatever the camera's true
  // offset.
  sim::Point trueMark() {
    for (const sim::Mark& m : sim.scene().snapshot().marks) {
      if (m.kind == sim::MarkKind::systemFiducial) return m.position;
    }
    ADD_FAILURE() << "no system fiducial";
    return {};
  }

  testing::FreshInstallation inst{testing::FreshInstallation::MachineTruth::installations};
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  HarnwickProgram program;
};

class OlderStart : public ::testing::Test, public OlderRig {};

TEST_F(OlderStart, RecordsItselfAndHomesOnTheRegisteredFiducial) {
  goOnline();
  const auto& grabber = platform::imaging::imageProcessor();
  const uint32_t grabberStarts = grabber.qcInitCount();
  const uint32_t startVerifies = grabber.qcVerifyCount(0);
  EXPECT_EQ(recordedProgram(inst.installation()), "Tessarund");
  // The fiducial lies off its registered place: the working origin follows it.
  const sim::Point mark = trueMark();
  const sim::Point error{0.0123, -0.0071};
  sim.scene().removeMarks(sim::MarkKind::systemFiducial);
  sim.scene().addMark({sim::MarkKind::systemFiducial, {mark.x + error.x, mark.y + error.y}, 0.04});
  ASSERT_TRUE(start());
  EXPECT_FALSE(program.context().offlineMode());
  EXPECT_NEAR(axis(1).units, error.x, 0.0005);
  EXPECT_NEAR(axis(2).units, error.y, 0.0005);
  for (int a = 1; a <= 4; ++a) EXPECT_TRUE(axis(a).motorOn) << a;
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  // The grabber was started and verified once at the first activation; the job's "G1"
  // threshold and polarity are the live settings.
  EXPECT_EQ(grabber.qcInitCount(), grabberStarts + 1);
  EXPECT_EQ(grabber.qcVerifyCount(0), startVerifies + 1);
  const vision::Tvision& live = vision::getVpInterface()->curVision;
  EXPECT_EQ(live.threshold, int(fieldOfRow("work", "FIDTYPES.DBF", "G1", "THRESHOLD")));
  EXPECT_EQ(live.polarity, int(fieldOfRow("work", "FIDTYPES.DBF", "G1", "POL")));
  program.finish();
}

// Homing measures the system fiducial once, looking at the registered mark plus the camera's
// offset: a camera scale 10 % too high leaves 10 % of the fiducial's error uncorrected (a
// converging search would not), an unset position is not looked for, and a missing mark gives
// the plain origin with the message. Nothing sets a homed flag or starts a safety monitor.
TEST(OlderHoming, MeasuresTheFiducialOnce) {
  struct Case {
    const char* name;
    bool markThere;
    double storedX;        // 0: as registered
    double expectedShift;  // of the origin in X, as a fraction of the fiducial's error
    const char* message;
  };
  const Case cases[] = {
      {"measured once", true, 0, 500.0 / 550.0, nullptr},
      {"not registered", true, 99999, 0, nullptr},
      {"not found", false, 0, 0, "Non fiducial intitialization activated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OlderRig rig;
    rig.goOnline();
    const sim::Point mark = rig.trueMark();
    const sim::Point error{0.02, 0};
    rig.sim.scene().removeMarks(sim::MarkKind::systemFiducial);
    if (c.markThere) {
      rig.sim.scene().addMark(
          {sim::MarkKind::systemFiducial, {mark.x + error.x, mark.y + error.y}, 0.04});
    }
    {
      auto t = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
      ASSERT_TRUE(t->findKey(std::string("CAMPIX")));
      t->edit();
      t->setDouble("X", 550);
      t->setDouble("Y", 550);
      t->post();
      if (c.storedX != 0) {
        ASSERT_TRUE(t->findKey(std::string("SYSFIDUCIAL")));
        t->edit();
        t->setDouble("X", c.storedX);
        t->post();
      }
    }
    if (c.message) rig.op.expectPrefix(c.message);
    machineHomed = false;
    ASSERT_TRUE(rig.start());
    EXPECT_NEAR(rig.axis(1).units, error.x * c.expectedShift, 0.0005);
    EXPECT_NEAR(rig.axis(2).units, 0, 0.0005);
    EXPECT_FALSE(machineHomed);
    EXPECT_FALSE(rig.program.context().safetyMonitor().isRunning());
    EXPECT_TRUE(rig.op.satisfied()) << ::testing::PrintToString(rig.op.transcript());
    rig.program.finish();
  }
}

// A new installation's saved job: the first start shows the job's name, not its archive.
TEST_F(OlderStart, FirstStartShowsTheSavedJobsName) {
  ASSERT_TRUE(start());
  EXPECT_EQ(program.form6().windowTitle().toStdString(), "DEMO-1");
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  program.finish();
}

TEST_F(OlderStart, WindowsCaptionAndVersionAreTheOlderProgramsOffline) {
  // Without a saved job the first activation asks, showing the customer's job name already; a
  // saved job's archive path would take its place until the next activation.
  {
    auto job = platform::dbase::openDbaseTable("work", "job.dbf", "", "");
    job->next();
    job->edit();
    job->setString("JOB", "");
    job->post();
  }
  std::string captionAtStart;
  op.expect({kNoJobNameQuestion, platform::hw::Answer::No, "", false, false,
             [&] { captionAtStart = program.form6().windowTitle().toStdString(); }});
  const auto& grabber = platform::imaging::imageProcessor();
  const uint32_t grabberStarts = grabber.qcInitCount();
  ASSERT_TRUE(start());
  EXPECT_EQ(captionAtStart, "DEMO-1");
  program.form6().setWindowTitle("Kelvane");
  program.form6().activated();
  EXPECT_EQ(program.form6().windowTitle().toStdString(), "DEMO-1");
  EXPECT_EQ(program.form6().findChild<QLabel*>("VersionLabel")->text().toStdString(),
            kFixedVersion);
  program.frmAbout().activated();
  EXPECT_EQ(program.frmAbout().Version->text().toStdString(), kFixedVersion);
  // Only the older program's four upgrades ran: none added the glue delay. The assembly table
  // has OFFSET from its making, since the older build writes it and no upgrade of its adds it.
  {
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    EXPECT_FALSE(settings->findKey(std::string("GLUEDELAY")));
    auto assembly = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
    EXPECT_EQ(assembly->fields().back().name, "OFFSET");
  }
  // Offline nothing reaches the grabber.
  EXPECT_EQ(grabber.qcInitCount(), grabberStarts);

  // The windows in the older program's order: the jog panel after the settings window, the
  // vision set-up window among them, no read-out or calibration data windows.
  const auto& created = program.createdWindows();
  const auto& order = windowCreationOrder();
  auto at = [&](std::string_view name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  for (size_t i = 1; i < created.size(); ++i) {
    EXPECT_LT(at(created[i - 1]), at(created[i])) << created[i];
  }
  for (const char* name : {"Tform6", "TForm13", "Tfrm_jog", "TvpForm", "Tfrm_about", "TForm19"}) {
    EXPECT_NE(std::find(created.begin(), created.end(), name), created.end()) << name;
  }
  for (const char* name : {"TForm11", "TFCalTable", "TFCalPlot", "TFrm_jog"}) {
    EXPECT_EQ(std::find(created.begin(), created.end(), name), created.end()) << name;
  }
  EXPECT_EQ(at("Tfrm_jog"), at("TForm13") + 1);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  program.finish();
}

// The older menus: items left out, "Calibration" opening the older calibration window (once
// the program has one) only while both camera scales are set, "E&xit" packing offline too.
TEST_F(OlderStart, MenusAreTheOlderPrograms) {
  int shownOnFinePitch = 0;
  OlderCalibrationWindow calibration;
  calibration.make = [](HarnwickProgram&, QWidget* parent) {
    return std::make_unique<QDialog>(parent);
  };
  calibration.showOnFinePitchPage = [&](QDialog&) { ++shownOnFinePitch; };
  setOlderCalibrationWindow(calibration);
  ASSERT_TRUE(start());
  Tform6& main = program.form6();
  for (const char* gone : {"Single Step Mode", "Demo Mode", "Find Nozzle Center of Rotation",
                           "Clear Nozzle Memory", "Put Away Nozzle"}) {
    EXPECT_EQ(main.action(gone), nullptr) << gone;
  }
  ASSERT_NE(program.form300(), nullptr);
  ASSERT_TRUE(main.action("Calibration")->isEnabled());
  main.action("Calibration")->trigger();
  EXPECT_EQ(shownOnFinePitch, 1);
  // "Laser Calibration" opens the nozzles' laser calibration window, modally.
  QAction* laser = main.action("Laser Calibration");
  ASSERT_NE(laser, nullptr);
  EXPECT_TRUE(laser->isEnabled());
  bool laserShown = false;
  QTimer::singleShot(0, [&] {
    laserShown = QApplication::activeModalWidget() == &program.frmLsrCal();
    program.frmLsrCal().reject();
  });
  laser->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(laserShown);
  {
    auto t = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(t->findKey(std::string("CAM2PIX")));
    t->edit();
    t->setString("ID", "CAM2PIX.OLD");
    t->post();
  }
  main.action("Calibration")->trigger();
  EXPECT_EQ(shownOnFinePitch, 1);
  // A calibration window that gives no fiducial table leaves nothing to bind "System" to.
  EXPECT_FALSE(main.action("System")->isEnabled());

  op.expect({"Do you want exit?", platform::hw::Answer::Yes});
  // The run's own cursors (package, part, vision, settings, feeder, retry tables) and the
  // calibration window's let go of their tables for the pack: no table is in use, nothing is
  // told, and the exit goes on.
  main.action("E&xit")->trigger();
  EXPECT_FALSE(main.isVisible());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  program.finish();
  setOlderCalibrationWindow({});
}

// The older jog panel: "Read Coordinates" tells the positions in a box; Help needs the help
// file the installation names; Cancel closes the panel.
TEST_F(OlderStart, JogPanelReadsCoordinatesIntoABoxAndHasCancelAndHelp) {
  ASSERT_TRUE(start());
  TFrm_jog& jog = program.frmJog();
  ASSERT_NE(jog.CancelBtn, nullptr);
  ASSERT_NE(jog.HelpBtn, nullptr);
  EXPECT_FALSE(jog.HelpBtn->isEnabled());  // the new installation names none
  const std::filesystem::path help = inst.home() / "tessarund.html";
  std::ofstream(help) << "<html></html>";
  jog.setHelpFile(help);
  EXPECT_TRUE(jog.HelpBtn->isEnabled());
  jog.setHelpFile(inst.home() / "missing.html");
  EXPECT_FALSE(jog.HelpBtn->isEnabled());

  jog.show();
  op.expect("X Axis  0.0000\nY axis  0.0000\nZ axis  0.0000\nTheta axis  0.0000");
  jog.BitBtn1->click();
  jog.CancelBtn->click();
  EXPECT_FALSE(jog.isVisible());
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  program.finish();
}

// Opened modally from the window it serves (the older calibration window does so), the panel
// stands beside that window, not over its fields.
TEST_F(OlderStart, JogPanelOpenedFromAWindowStandsBesideIt) {
  ASSERT_TRUE(start());
  TFrm_jog& jog = program.frmJog();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QDialog working;
  working.setGeometry(area.left() + 10, area.top() + 30, area.width() / 3, area.height() / 2);
  bool checked = false;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(jog.isVisible());
      EXPECT_FALSE(jog.frameGeometry().intersects(working.frameGeometry()));
      checked = true;
      jog.CancelBtn->click();
    });
    jog.exec();
    working.reject();
  });
  working.exec();
  EXPECT_TRUE(checked);
  program.finish();
}

}  // namespace
}  // namespace machine
