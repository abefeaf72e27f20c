/*
 * Builds the simulated machine around one borrowed clock: the I/O card and the motion board go on
 * the bus at construction, while the camera, the serial devices and the pick model are created by
 * later calls. Callbacks join the devices, and those that supply a position, an angle or the
 * camera choice read the board or the card at the moment they are called. They capture this, so
 * they hold only as long as the machine exists.
 */
#include "sim/machine.h"

#include "sim/frame_grabber.h"
#include "sim/pick_model.h"
#include "sim/scene.h"

namespace sim {

// In machine_laser.cpp, which can see the laser device's header.
std::unique_ptr<SerialDevice> makeLaserSensorDevice(platform::hw::Clock& clock);

namespace {

// Port A bit 5 of the card: the camera-select line, 1 for channel 0.
constexpr uint8_t kCameraSelectBit = 0x20;

}  // namespace

Machine::Machine(platform::hw::Clock& clock)
    : clock_(clock),
      ioCard_(clock),
      motionBoard_(clock),
      scene_(std::make_unique<Scene>()),
      glue_(
          clock, [this] { return Point{motionBoard_.axis(1).units, motionBoard_.axis(2).units}; },
          [this] { return motionBoard_.axis(3).units; }) {
  ioCard_.addOutputsListener(
      [this](uint8_t, uint8_t, uint8_t, uint8_t portB) { glue_.outputs(portB); });
  motionBoard_.onMove([this] { ioCard_.noteMove(); });
  motionBoard_.amplifierPower([this] { return ioCard_.motorPower(); });
  // The axes run as far as the power they had lets them, up to the moment it changes.
  ioCard_.addOutputsListener([this](uint8_t oldA, uint8_t, uint8_t newA, uint8_t) {
    // The low four bits of port A must be exactly 5, so 0x05 to 0x25 changes nothing here. From
    // 0x05 to 0x00 the old pattern decides: the board is told the axes had power until now,
    // provided the stop is released and the supply on.
    const auto patternOn = [](uint8_t a) { return (a & 0x0F) == 5; };
    if (patternOn(oldA) == patternOn(newA)) return;
    motionBoard_.amplifierPowerChanged(patternOn(oldA) && ioCard_.eStopReleased() &&
                                       ioCard_.supplyOn());
  });
  bus_.attach(IoCard::kFirstPort, IoCard::kLastPort, ioCard_);
  bus_.attach(MotionBoard::kFirstPort, MotionBoard::kLastPort, motionBoard_);
}

// The clock must still exist here, and it has to let go of the serial devices before their owners
// destroy them. The pick model goes first, while the devices are still attached.
Machine::~Machine() {
  pick_.reset();
  if (auto* deviceClock = dynamic_cast<DeviceClock*>(&clock_)) {
    if (laser_) deviceClock->detach(*laser_);
    if (feeders_) deviceClock->detach(*feeders_);
  }
  if (grabber_) bus_.detach(*grabber_);
  bus_.detach(motionBoard_);
  bus_.detach(ioCard_);
}

void Machine::addCamera(const FiducialCameraOptics& fiducial,
                        const ComponentCameraOptics& component) {
  // A later call changes only the optics; the grabber keeps its callbacks and its place on the
  // bus.
  if (grabber_) {
    grabber_->setFiducialOptics(fiducial);
    grabber_->setComponentOptics(component);
    return;
  }
  grabber_ = std::make_unique<FrameGrabber>(*scene_, fiducial, component);
  // The camera rides on the head: X and Y of the board in inches.
  grabber_->setHeadPosition([this] {
    return Point{motionBoard_.axis(1).units, motionBoard_.axis(2).units};
  });
  grabber_->setNozzleAngle([this] { return motionBoard_.axis(4).units; });
  grabber_->setCameraSource([this] {
    return (ioCard_.outputA() & kCameraSelectBit) != 0 ? FrameGrabber::kFiducialCamera
                                                       : FrameGrabber::kComponentCamera;
  });
  bus_.attach(FrameGrabber::kBase, FrameGrabber::kLast, *grabber_);
}

void Machine::addSerialDevices() {
  if (laser_) return;
  laser_ = makeLaserSensorDevice(clock_);
  feeders_ = std::make_unique<FeederLineDevice>(clock_);
  if (auto* deviceClock = dynamic_cast<DeviceClock*>(&clock_)) {
    deviceClock->attach(*laser_);
    deviceClock->attach(*feeders_);
  }
}

void Machine::complete(const FiducialCameraOptics& fiducial,
                       const ComponentCameraOptics& component) {
  useStandardGeometry(motionBoard_);
  addCamera(fiducial, component);
  addSerialDevices();
  pickModel();
}

PickModel& Machine::pickModel() {
  if (!pick_) pick_ = std::make_unique<PickModel>(*this);
  return *pick_;
}

}  // namespace sim
