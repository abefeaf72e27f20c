#include "machine/program/machine_context.h"
#include "machine/program/simulated_parts.h"

#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/data/simulated_truth.h"
#include "machine/motion/motion.h"
#include "machine/vision_link/camera_preset.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/linux_port_bus.h"
#include "sim/frame_grabber.h"
#include "sim/machine.h"
#include "sim/scene.h"
#include "sim/scene_renderer.h"
#include "vision/vision.h"

namespace machine {

namespace {

// The marks of the simulated machine and of the demonstration boards are 0.04 in round, as the
// new installation's reference shapes are.
constexpr double kMarkDiameter = 0.04;

// The fiducial camera measured by the vision library: live video, and the library's centre
// measurement moves the head position onto the mark. A failed measurement is "not found".
class VisionFiducialFinder final : public FiducialFinder {
 public:
  explicit VisionFiducialFinder(IoCard& card) : card_(card) {}

  void presetCamera(const std::string& visionRow) override {
    machine::presetCamera(card_, kFiducialCameraChannel, visionRow);
  }

  std::optional<Point> findCenter(Point head) override {
    try {
      vision::LiveVideo(kFiducialCameraChannel);
      double x = head.x, y = head.y;
      vision::getCenter(x, y);
      return Point{x, y};
    } catch (const vision::VisionError&) {
      return std::nullopt;
    }
  }

 private:
  static constexpr int kFiducialCameraChannel = 0;

  IoCard& card_;
};

struct SimulatedMachineSettings {
  sim::FiducialCameraOptics fiducial;
  sim::ComponentCameraOptics component;
  std::optional<sim::Point> systemFiducial;
  std::optional<sim::Point> fineReference;  // "FPFIDUCIAL", a pixel of the component camera
  sim::Point glueNeedle;
};

// What the simulated machine must agree on with the installation. The machine program's
// homing centres the camera with the head at "SYSFIDUCIAL"; the camera looks at the head
// position minus "CAMOFF", so the mark lies there. The older program stores the mark itself.
SimulatedMachineSettings simulatedMachineSettings() {
  auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  struct Setting {
    double X = 0, Y = 0;
  };
  auto row = [&](const char* id) -> std::optional<Setting> {
    if (!settings->findKey(std::string(id))) return std::nullopt;
    return Setting{settings->getDouble("X"), settings->getDouble("Y")};
  };
  SimulatedMachineSettings out;
  const auto camOff = row("CAMOFF");
  if (camOff) out.fiducial.camOff = {camOff->X, camOff->Y};
  if (const auto pix = row("CAMPIX"); pix && pix->X > 0 && pix->Y > 0) {
    out.fiducial.pixPerInchX = pix->X;
    out.fiducial.pixPerInchY = pix->Y;
  }
  if (const auto cam2 = row("CAM2COORDS")) out.component.position = {cam2->X, cam2->Y};
  if (const auto pix2 = row("CAM2PIX"); pix2 && pix2->X > 0 && pix2->Y > 0) {
    out.component.pixPerInchX = pix2->X;
    out.component.pixPerInchY = pix2->Y;
  }
  if (const auto glue = row("GLUEOFF")) out.glueNeedle = {glue->X, glue->Y};
  if (const auto sf = row("SYSFIDUCIAL")) {
    out.systemFiducial =
        programProfile().systemFiducialIsMark
            ? sim::Point{sf->X, sf->Y}
            : sim::Point{sf->X - out.fiducial.camOff.x, sf->Y - out.fiducial.camOff.y};
  }
  // 99999 and above stand for "not calibrated": no mark is shown then.
  if (const auto fp = row("FPFIDUCIAL"); fp && fp->X < 99999 && fp->Y < 99999) {
    out.fineReference = sim::Point{fp->X, fp->Y};
  }
  return out;
}

// The global fiducials of every panel of the job in the work folder.
void addBoardFiducials(sim::Scene& scene) {
  std::unique_ptr<platform::dbase::Cursor> panels;
  try {
    panels = platform::dbase::openDbaseTable("work", "PANEL.DBF", "", "");
  } catch (const std::exception&) {
    return;  // no job: nothing on the table
  }
  for (; !panels->eof(); panels->next()) {
    for (const auto& [x, y] : {std::pair{"X1_GLOBAL", "Y1_GLOBAL"}, {"X2_GLOBAL", "Y2_GLOBAL"}}) {
      scene.addMark({sim::MarkKind::boardFiducial,
                     {panels->getDouble(x), panels->getDouble(y)},
                     kMarkDiameter});
    }
  }
}

// The installation's own machine, when it has one, in place of what the settings say.
std::optional<SimulatedTruth> installationTruth() {
  if (!platform::dbase::hasAlias("system")) return std::nullopt;
  return readSimulatedTruth(simulatedTruthFile(platform::dbase::aliasPath("system")));
}

void applyTruth(const SimulatedTruth& t, SimulatedMachineSettings& s) {
  const auto optics = [](const SimulatedCameraTruth& c, auto& o) {
    o.pixPerInchX = c.pixPerInchX;
    o.pixPerInchY = c.pixPerInchY;
    o.rotation = c.rotation;
    o.distortion = c.distortion;
  };
  s.fiducial.camOff = {t.fiducialCamera.x, t.fiducialCamera.y};
  optics(t.fiducialCamera, s.fiducial);
  s.component.position = {t.componentCamera.x, t.componentCamera.y};
  optics(t.componentCamera, s.component);
  s.systemFiducial = sim::Point{t.systemFiducialX, t.systemFiducialY};
}

}  // namespace

void completeSimulatedMachine(sim::Machine& machine) {
  SimulatedMachineSettings s = simulatedMachineSettings();
  const std::optional<SimulatedTruth> truth = installationTruth();
  if (truth) applyTruth(*truth, s);
  machine.complete(s.fiducial, s.component);
  machine.glueDispenser().setNeedleOffset(s.glueNeedle);
  machine.scene().clearMarks();
  if (s.systemFiducial) {
    machine.scene().addMark({sim::MarkKind::systemFiducial, *s.systemFiducial, kMarkDiameter});
  }
  addBoardFiducials(machine.scene());
  machine.scene().clearComponentMarks();
  if (truth) {
    // The machine's own reference mark, wherever the settings say the camera sees it.
    machine.scene().addComponentMark(sim::fineReferenceMark(
        {truth->referenceMarkX, truth->referenceMarkY}, kMarkDiameter));
  }
  // Without a truth of its own, the component camera's reference mark lies where the
  // installation says the camera sees it (a pixel off the image places none).
  const auto inImage = [](sim::Point p) { return p.x >= 0 && p.x < 640 && p.y >= 0 && p.y < 480; };
  if (!truth && s.fineReference && inImage(*s.fineReference)) {
    // Without the lens correction "FPFIDUCIAL" is the pixel as grabbed.
    const bool raw = !programProfile().cameraCalibrationTables;
    machine.scene().addComponentMark(sim::fineReferenceMark(
        sim::componentOffsetOfPixel(s.component, *s.fineReference, raw), kMarkDiameter));
  }
  fitSimulatedParts(machine, truth ? &*truth : nullptr);
}

MachineContext::MachineContext(Installation installation, MachineConfig config, Seams seams)
    : installation_(std::move(installation)), config_(config) {
  if (!seams.ui) throw std::invalid_argument("MachineContext needs user-interface services");
  devices_.ui = seams.ui;
  if (seams.clock) {
    devices_.clock = seams.clock;
  } else {
    ownClock_ = std::make_unique<platform::hw::SteadyClock>();
    devices_.clock = ownClock_.get();
  }
  laserPath_ = installation_.serialDevice("COM1");
  feederPath_ = installation_.serialDevice("COM2");
  if (!seams.simulated && !seams.bus && installation_.portBus() == PortBusKind::Simulated) {
    ownSimMachine_ = std::make_unique<sim::Machine>(*devices_.clock);
    seams.simulated = ownSimMachine_.get();
  }
  if (seams.simulated) {
    simMachine_ = seams.simulated;
    if (!simMachine_->frameGrabber()) completeSimulatedMachine(*simMachine_);
    devices_.bus = &simMachine_->bus();
    laserPath_ = simMachine_->laserLine()->devicePath();
    feederPath_ = simMachine_->feederLine()->devicePath();
  } else if (seams.bus) {
    devices_.bus = seams.bus;
  } else {
    ownBus_ = std::make_unique<platform::hw::LinuxPortBus>();
    devices_.bus = ownBus_.get();
  }
  devices_.offline = config_.offlineMode;

  ioCard_ = std::make_unique<IoCard>(devices_);
  motionBoard_ = std::make_unique<MotionBoard>(devices_);
  laser_ = std::make_unique<LaserSensor>(*devices_.clock, *devices_.ui);
  feeders_ = std::make_unique<FeederNetwork>(*devices_.clock, *devices_.ui);
  motion_ = std::make_unique<MotionLayer>(devices_, *motionBoard_, *ioCard_, ppData);
  // Scan angles arrive in T counts: the laser converts them with the axis table in force.
  motion_->onAxisTableLoaded(
      [laser = laser_.get()](const AxisTable& axes) { laser->setTAxisScale(axes[kAxisT].scale); });
  finder_ = std::make_unique<VisionFiducialFinder>(*ioCard_);
  motion_->setFiducialFinder(finder_.get());
  safetyMotion_ = std::make_unique<MotionSafety>(*motion_);
  monitor_ = std::make_unique<TSafetyMonitor>(devices_, *ioCard_, *safetyMotion_);
}

MachineContext::~MachineContext() {
  // The monitor's worker uses the drivers below; it must be out before they go.
  if (monitor_) monitor_->stop();
  monitor_.reset();
  // The ports close before the simulated devices behind them go.
  if (laser_) laser_->closeLaserPort();
  if (feeders_) feeders_->closeFeederPort();
}

}  // namespace machine
