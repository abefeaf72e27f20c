#pragma once
// The simulated machine's root: the ISA bus with the digital I/O card and the motion
// board attached at their real addresses, wired to each other where the real machine is
// (the board counts moves for the card's scheduled door and emergency-stop changes; the
// amplifiers get their power from the card's power output and the emergency stop).
//
// The rest of the machine is fitted on demand, so that a test of one device does not pay for
// the others: the frame grabber with its scene (the camera rides on the head, its view follows
// the board's X and Y and the card's camera-select output), and the serial devices (laser
// sensor, feeder line and conveyor) on their pseudo-terminals. `complete` fits everything the
// machine program runs on.

#include <memory>
#include <vector>

#include "platform/hw/clock.h"
#include "sim/bus.h"
#include "sim/feeder_line_device.h"
#include "sim/glue_dispenser.h"
#include "sim/io_card.h"
#include "sim/motion_board.h"
#include "sim/serial_device.h"

namespace sim {

// The laser device's header and the scene's both name a PartOnNozzle, so this header includes
// neither: a unit uses one of them (frame_grabber.h / scene.h, or laser_sensor_device.h).
class LaserSensorDevice;
class FrameGrabber;
class Scene;
struct FiducialCameraOptics;
struct ComponentCameraOptics;
class PickModel;

class Machine {
 public:
  // With a sim::DeviceClock the serial devices are attached to it, so that drivers waiting on
  // virtual time see the replies that are due.
  explicit Machine(platform::hw::Clock& clock);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Bus& bus() { return bus_; }
  IoCard& ioCard() { return ioCard_; }
  MotionBoard& motionBoard() { return motionBoard_; }
  platform::hw::Clock& clock() { return clock_; }

  // The frame grabber at 0x240..0x24F. Its fiducial camera sees the scene from the head
  // position the board's X and Y stand at (inches through each axis's counts per unit);
  // the channel comes from the card's camera-select line (written as 1 minus the channel).
  void addCamera(const FiducialCameraOptics& fiducial, const ComponentCameraOptics& component);
  // The laser sensor and the feeder line with the conveyor, each on its own pseudo-terminal.
  void addSerialDevices();
  // The standard geometry, the camera, the serial devices and the part-on-nozzle model.
  void complete(const FiducialCameraOptics& fiducial, const ComponentCameraOptics& component);
  // Where parts wait, the nozzle changer and what the head holds (pick_model.h); fitted on first
  // use.
  PickModel& pickModel();

  Scene& scene() { return *scene_; }
  // The glue needle on the head, fed by the card's glue-pressure output.
  GlueDispenser& glueDispenser() { return glue_; }
  // nullptr until fitted.
  FrameGrabber* frameGrabber() { return grabber_.get(); }
  LaserSensorDevice* laserSensor();
  SerialDevice* laserLine() { return laser_.get(); }
  FeederLineDevice* feederLine() { return feeders_.get(); }

 private:
  platform::hw::Clock& clock_;
  Bus bus_;
  IoCard ioCard_;
  MotionBoard motionBoard_;
  std::unique_ptr<Scene> scene_;
  GlueDispenser glue_;
  std::unique_ptr<FrameGrabber> grabber_;
  std::unique_ptr<SerialDevice> laser_;  // a LaserSensorDevice
  std::unique_ptr<FeederLineDevice> feeders_;
  // Last: it leaves the card's and the board's hooks before they go.
  std::unique_ptr<PickModel> pick_;
};

}  // namespace sim
