#include "machine/program/startup.h"

#include <cmath>

#include "machine/data/leftovers_and_indexes.h"
#include "machine/data/package_rename.h"
#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/data/table_upgrades.h"
#include "machine/motion/homing.h"
#include "machine/program/machine_context.h"
#include "machine/vision_link/camera_preset.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dataset/table_registry.h"
#include "platform/dbase/table.h"
#include "platform/imaging/image_processor.h"
#include "vision/vision.h"

namespace machine {

using platform::dataset::Table;
using platform::hw::BoxKind;
using platform::hw::Buttons;

void unitStartUp() {
  setRunDefaults(ppData);
  offsetRecordName = kDefaultOffsetRecordName;
  // clearPickMeans, recordTiming off and assemblyMode 1 (Parallel Mode) come here with the run
  // engine. The calibration and the vision interface follow in visionStartUp, once the
  // configuration has chosen the port bus they reach the grabber through.
}

void visionStartUp(MachineContext& context) {
  if (!programProfile().calibrationAtStartUp) {
    // The vision code is the program's own: it reaches the grabber and the cameras through the
    // program's port routines, and its set-up window is made with the other windows.
    connectVisionPorts(*vision::getVpInterface(), context.bus(), context.ioCard());
    readCameraScales(*vision::getVpInterface());
    // Without calibration tables the cameras' scales are the settings' alone: the run's camera
    // inspection measures the component with them.
    readCameraScales(cameraCalibration());
    return;
  }
  loadCalibrationAndInitVision(context.bus(), context.ioCard(), context.ui());
  vision::startLibrary();
}

void visionShutDown() {
  vision::stopLibrary();
  vision::TvpInterface& vp = *vision::getVpInterface();
  vp.inByte = nullptr;
  vp.outByte = nullptr;
  vp.inWord = nullptr;
  vp.outWord = nullptr;
  vp.cameraSelect = nullptr;
}

void startUpRepairs(const Installation& installation, platform::hw::UiServices& ui) {
  removeLeftovers(installation);
  for (const std::string& message : restoreProductionIndexes()) ui.showMessage(message);
  // A package rename a kill cut short is finished or dropped, through the indexes just made good.
  finishInterruptedRenames(installation.systemFolder());
  platform::dbase::setNoticeHandler([&ui](const std::string& message) { ui.showMessage(message); });
}

void endStartUpRepairs() {
  platform::dbase::setNoticeHandler(nullptr);
}

std::optional<MachineConfig> readMachineConfiguration(const Installation& installation,
                                                      platform::hw::UiServices& ui) {
  try {
    return readMachineIni(installation.machineIni());
  } catch (const MachineIniError& e) {
    ui.messageBox(BoxKind::Error, e.what(), "", Buttons::Abort);
    return std::nullopt;
  }
}

const std::vector<std::string_view>& windowCreationOrder() {
  // One order for both programs. The older program has neither the calibration data windows nor
  // the read-out window; its jog panel, vision set-up window and calibration window come at
  // their own places.
  enum In { kBoth, kCurrent, kOlder };
  struct Window {
    std::string_view name;
    In in;
  };
  static constexpr Window windows[] = {
      {"Tform6", kBoth},
      {"Tfrm_lead", kBoth},
      {"Tfrm_inventory", kBoth},
      {"TForm4", kBoth},
      {"Tfrm_motion_config", kBoth},
      {"TForm8", kBoth},
      {"TForm10", kBoth},
      {"Tfrm_noz_editor", kBoth},
      {"TForm12", kBoth},
      {"TForm13", kBoth},
      {"Tfrm_jog", kOlder},
      {"TForm5", kBoth},
      {"TForm18", kBoth},
      {"Tfrm_retry_options", kBoth},
      {"TForm15", kBoth},
      {"TForm16", kBoth},
      {"TForm1", kBoth},
      {"TForm7", kBoth},
      {"TFormsql", kBoth},
      {"Tfrm_iotest", kBoth},
      {"TForm140", kBoth},
      {"TForm310", kBoth},
      {"TForm500", kBoth},
      {"TForm14", kBoth},
      {"TpikErrorFrm", kBoth},
      {"Tfrm_multipoint", kBoth},
      {"Tfrm_motion_test", kBoth},
      {"Tfrm_timing", kBoth},
      {"Tfrm_ass_options", kBoth},
      {"Tfrm_conveyer", kBoth},
      {"Tfrm_load_board", kBoth},
      {"Tfrm_conveyer_status", kBoth},
      {"TvpForm", kOlder},
      {"Tfrm_nozzle", kBoth},
      {"Tfrm_lsr_cal", kBoth},
      {"TForm300", kOlder},
      {"Tfrm_path", kBoth},
      {"Tfrm_analysis_failure", kBoth},
      {"Tfrm_about", kBoth},
      {"TFCalTable", kCurrent},
      {"TfCalibration", kCurrent},
      {"TFCalPlot", kCurrent},
      {"Tfrm_offsets", kCurrent},
      {"TFrm_jog", kCurrent},
      {"TForm11", kCurrent},
      {"TForm19", kBoth},
  };
  auto listFor = [](In program) {
    std::vector<std::string_view> names;
    for (const Window& w : windows) {
      if (w.in == kBoth || w.in == program) names.push_back(w.name);
    }
    return names;
  };
  static const std::vector<std::string_view> older = listFor(kOlder);
  static const std::vector<std::string_view> current = listFor(kCurrent);
  return programProfile().olderWindowSet ? older : current;
}

namespace {

// The door open while the motors are being initialised: nothing is driven while it stays open
// (every motor off, the power off), and the question is asked again until the operator closes
// the door and goes on (true) or answers No (false).
bool doorOpenDuringInitialisation(MachineContext& context) {
  IoCard& card = context.ioCard();
  context.motion().allMotorsOff();
  // Axes without their motors count from nowhere the program can trust.
  machineHomed = false;
  for (;;) {
    if (card.doorClosed() == 0) card.setPower(false);
    if (context.ui().messageBox(BoxKind::Information,
                                "Door opned during initalization\nDo you want to continue ?", "",
                                Buttons::YesNo) != platform::hw::Answer::Yes)
      return false;
    if (card.doorClosed() != 0) return true;
  }
}

}  // namespace

bool initializeMotors(MachineContext& context, SystemSettingsTables& settings,
                      double tCountsPerDegree) {
  MotionLayer& motion = context.motion();
  motion.initMotion();
  const bool online = !context.offlineMode();
  // The power is not switched on while the door is open.
  bool goOn =
      !online || context.ioCard().doorClosed() != 0 || doorOpenDuringInitialisation(context);
  if (goOn) context.ioCard().waitEStopRelease();
  motion.delayMs(500);
  context.laserSensor().setSettings(settings.laserType());
  context.ioCard().setCamera(0);
  bool homed = false;
  while (goOn) {
    try {
      motion.homeAllAxes();
      homed = true;
      break;
    } catch (const DoorError&) {
      goOn = doorOpenDuringInitialisation(context) && context.ioCard().waitEStopRelease() == 0;
    } catch (const HomeTimeOut&) {
      homingFailed(motion, context.ui(), "Time Out Error.");
      break;
    } catch (const MotionError& e) {
      homingFailed(motion, context.ui(), e.what());
      break;
    }
  }
  // Online or offline alike: the drivers themselves decide what offline sends.
  showLiveVideo(kFiducialCamera, context.offlineMode());
  const int rv = initLaserWithRetry(context, tCountsPerDegree);
  if (rv != 0) context.ui().showMessage(kLaserInitFailure + std::to_string(rv));
  showLiveVideo(kFiducialCamera, context.offlineMode());
  return homed;
}

int initLaserWithRetry(MachineContext& context, double tCountsPerDegree) {
  LaserSensor& laser = context.laserSensor();
  laser.setTAxisScale(tCountsPerDegree);
  int rv = laser.initLaserSensor(context.laserDevice());
  if (rv != 0) {
    context.clock().sleep(200);
    rv = laser.initLaserSensor(context.laserDevice());
  }
  return rv;
}

MainWindowLife::MainWindowLife(MachineContext& context, ProgramData& data, MainWindowView view)
    : ctx_(context),
      data_(data),
      view_(std::move(view)),
      jobs_(context, data.customerInfo.Table1,
            JobWindow{view_.caption, view_.setCaption, view_.chooseJobToOpen, view_.chooseJobToSave,
                      view_.setBusy}) {}

void MainWindowLife::create() {
  if (!ctx_.offlineMode()) {
    IoCard& card = ctx_.ioCard();
    // A part that the last program left held stays held until this one has homed and put it
    // where its pick recorded: setting the card's mode, or the vacuum off, would drop it
    // wherever the head stands.
    if (card.vacuum1IsOn() == 0 || card.vacuumSensorOff() != 0) {
      card.initIoCard();
      card.setVacuum1(false);
    }
    card.setCamera(0);  // the fiducial camera
    // A feeder line that cannot be opened shows up when a feeder is first used.
    ctx_.feederNetwork().openFeederPort(ctx_.feederDevice());
  }
  jobSaved = true;
  if (programProfile().tablesOpenedAtCreation) data_.main.openCreationTables();
  // The safety monitor reaches the operator and the user-interface thread through the
  // context's services, which belong to this window's thread.
}

void MainWindowLife::activate() {
  activateEveryTime();
  if (firstActivation_) {
    if (view_.paintWindows) view_.paintWindows();
    firstActivationWork();
  }
  // Online, presetFiducialVision (the fiducial camera live on the job's "G1") follows here once
  // the vision link exists.
}

void MainWindowLife::activateEveryTime() {
  const ProgramProfile& profile = programProfile();
  if (profile.safetyMonitor) ctx_.safetyMonitor().resume();
  if (profile.visionLinkAtActivation) {
    if (view_.initCalInterFace) view_.initCalInterFace();
    // The vision library lets the operator move the head only through this window.
    vision::getVpInterface()->jogForm = view_.jogWindow ? view_.jogWindow() : nullptr;
  }
  // The set-up window's controls found by name, or (the older program's own set-up window) its
  // data controls on the job's fiducial table.
  if (view_.bindVisionControls) view_.bindVisionControls();
  if (view_.showVersion) view_.showVersion();
  if (view_.showConveyorMenu) view_.showConveyorMenu(ctx_.machineOptions().hasConveyor);
  closing_ = false;
  ctx_.laserSensor().setSettings(data_.systemSettings.laserType());
  ppData.travelHeight = data_.systemSettings.read("HEADHGT").Z;
  ctx_.ui().processMessages();
  // selectVpObject("WORK", "G1") and the feeder set-up window's selectedSlot := 0 come here
  // with the vision link and the feeder windows.
  if (view_.checkJobAlignment) view_.checkJobAlignment();
  parkX_ = 0;
  parkY_ = 0;
  const auto park = data_.systemSettings.read("PARKHEAD");
  if (park.found) {
    parkX_ = park.X;
    parkY_ = park.Y;
  }
  if (view_.fillScreen) view_.fillScreen();
  showJobNameCaption();
}

void MainWindowLife::showJobNameCaption() {
  if (!programProfile().captionFromJobName) return;
  Table& job = data_.customerInfo.Table1;
  if (job.active() && !job.eof()) view_.setCaption(job.fieldByName("JOB").asString());
}

void MainWindowLife::firstActivationWork() {
  view_.setBusy(true);
  try {
    // Cleared first, so that an activation while this work runs does not start it again.
    firstActivation_ = false;
    Table& packages = data_.main.Table1;
    // An upgrade that restructures a table asks for it alone only when the table needs it, and
    // then takes it from the program's own holders for the moment: what the windows opened
    // before this point does not matter.
    packages.disableControls();
    try {
      runStartUpUpgrades(packages.cursor(),
                         programProfile().olderUpgrades ? UpgradeSet::older : UpgradeSet::current);
    } catch (...) {
      packages.enableControls();
      throw;
    }
    packages.enableControls();
    const ProgramProfile& profile = programProfile();
    if (profile.runSettingsAtFirstActivation && view_.readRunSettings) view_.readRunSettings();
    data_.motionConfig.Table1.open();
    if (profile.grabberStartAtFirstActivation && !ctx_.offlineMode()) {
      platform::imaging::QC_INIT();
      platform::imaging::QC_VERIFY(0);
    }
    jobs_.checkJobRecord();
    openAllTables(ctx_.ui());
    // The job check wrote the archive's path there; the older program shows the job's name from
    // the first activation on, as every later one does.
    showJobNameCaption();
    if (profile.grabberStartAtFirstActivation && view_.presetFiducialFromJob) {
      view_.presetFiducialFromJob();
    }
    if (!ctx_.offlineMode()) firstActivationDevices();
    // The activation filled the calibration record before the axis table was read.
    if (programProfile().visionLinkAtActivation && view_.initCalInterFace) view_.initCalInterFace();
  } catch (...) {
    view_.setBusy(false);
    throw;
  }
  view_.setBusy(false);
}

double MainWindowLife::tAxisScale() {
  Table& motion = data_.motionConfig.Table1;
  double tScale = 0;
  if (motion.active()) {
    const auto mark = motion.bookmark();
    if (motion.locate("AXIS", std::string("T"))) tScale = motion.fieldByName("SCALE").asFloat();
    if (motion.bookmarkValid(mark)) motion.gotoBookmark(mark);
  }
  return tScale;
}

void MainWindowLife::firstActivationDevices() {
  // presetVision of the fiducial camera on the job's "G1" comes first here with the vision link.
  ctx_.feederNetwork().conveyorHome();
  // A board that does not start (MotionError) ends this work: the operator sees it and can
  // try again with "Initialize Motors".
  if (view_.settleStoppedStroke) view_.settleStoppedStroke();
  // The older program selects the fiducial camera itself before homing.
  startupMotion(ctx_.motion(), ctx_.ioCard(), ctx_.ui(),
                programProfile().grabberStartAtFirstActivation);
  if (machineHomed && view_.putBackHeldPart) view_.putBackHeldPart();
  const int rv = initLaserWithRetry(ctx_, tAxisScale());
  if (rv != 0) ctx_.ui().showMessage(kLaserInitError + std::to_string(rv) + ")");
}

void MainWindowLife::closeQuery() {
  jobs_.closeQuestion();
}

void MainWindowLife::destroy() {
  if (ctx_.offlineMode() || destroyed_) return;
  destroyed_ = true;
  closing_ = true;
  // Whatever the moves raise, the machine is still made safe below.
  try {
    // A part held goes where its pick recorded before the head parks; one that cannot (the
    // machine stopped) stays held for the next start rather than fall where the head stands.
    // Then the nozzle goes into its pocket: the next start begins with no nozzle in its
    // memory, so one left on the head would stop its first nozzle change. A machine that is
    // not homed cannot be trusted to reach either place.
    const bool canMove = machineHomed;
    if (canMove && view_.putBackHeldPart) view_.putBackHeldPart();
    parkHead(ctx_.motion(), parkX_, parkY_,
             canMove ? view_.putAwayNozzle : std::function<void()>{});
  } catch (const std::exception&) {
  }
  IoCard& card = ctx_.ioCard();
  const bool held = card.vacuum1IsOn() != 0 && card.vacuumSensorOff() == 0;
  platform::imaging::freestuff();
  ctx_.feederNetwork().closeFeederPort();
  ctx_.laserSensor().closeLaserPort();
  ctx_.motion().endHoming();
  ctx_.motion().delayMs(500);
  card.setPower(false);
  if (!held) card.setVacuum1(false);
}

}  // namespace machine
