#pragma once
// The one object the program creates at start-up and hands to everything that reaches the
// machine or the operator: the clock, the port bus (the real one or the simulated machine's,
// as the installation says), the user-interface services, the offline switch, the installed
// options and the serial device paths. It owns the device drivers, the motion layer, and the
// simulated machine when the installation runs on it, so nothing reaches a global device.
//
// On the simulated machine the context completes it from the installation's own tables: the
// camera's scale and offset, the system fiducial where homing expects it, the demonstration
// job's board fiducials, and the serial devices, whose pseudo-terminals stand in for "COM1" and
// "COM2".

#include <memory>
#include <string>

#include "machine/devices/devices_context.h"
#include "machine/devices/feeder_network.h"
#include "machine/data/installation.h"
#include "machine/devices/io_card.h"
#include "machine/devices/laser_sensor.h"
#include "machine/data/machine_ini.h"
#include "machine/devices/motion_board.h"
#include "machine/devices/safety_monitor.h"
#include "platform/hw/clock.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/ui_services.h"

namespace sim {
class Machine;
}

namespace machine {

class FiducialFinder;
class MotionLayer;

// Fits the simulated machine out as the installation describes it (needs the database aliases):
// the standard geometry, the cameras, the system fiducial, the board fiducials of the job in the
// work folder, the serial devices, and the parts and nozzles (simulated_parts.h). The cameras,
// the fiducial, the nozzles and where parts lie are the installation's own machine
// (simulated_truth.h) when it has the file of it, else what the settings say.
void completeSimulatedMachine(sim::Machine& machine);

class MachineContext {
 public:
  // What a caller may put in place of the installation's choices; tests pass a virtual clock
  // and a scripted operator.
  struct Seams {
    platform::hw::UiServices* ui = nullptr;  // required
    platform::hw::Clock* clock = nullptr;    // none: the steady clock
    platform::hw::PortBus* bus = nullptr;    // none: real or simulated, as installed
    // A simulated machine the caller owns and has arranged (faults, scene), on the same clock;
    // used in place of the installation's choice of bus and serial devices. Completed here
    // unless the caller did so already.
    sim::Machine* simulated = nullptr;
  };

  // Opens the port bus the installation names: the simulated machine runs on the context's
  // clock; the real bus gives platform::hw::PortError when the system refuses port access.
  MachineContext(Installation installation, MachineConfig config, Seams seams);
  ~MachineContext();
  MachineContext(const MachineContext&) = delete;
  MachineContext& operator=(const MachineContext&) = delete;

  const Installation& installation() const { return installation_; }
  const MachineConfig& config() const { return config_; }
  bool offlineMode() const { return config_.offlineMode; }
  const TmachineOptions& machineOptions() const { return config_.machineOptions; }

  platform::hw::Clock& clock() { return *devices_.clock; }
  platform::hw::PortBus& bus() { return *devices_.bus; }
  platform::hw::UiServices& ui() { return *devices_.ui; }
  const DevicesContext& devices() const { return devices_; }

  // The serial lines as the original named them.
  // The serial lines as the original named them; on the simulated machine the devices'
  // pseudo-terminals.
  const std::string& laserDevice() const { return laserPath_; }
  const std::string& feederDevice() const { return feederPath_; }

  IoCard& ioCard() { return *ioCard_; }
  MotionBoard& motionBoard() { return *motionBoard_; }
  LaserSensor& laserSensor() { return *laser_; }
  FeederNetwork& feederNetwork() { return *feeders_; }
  // Machine coordinates on the motion board; homing measures the system fiducial through the
  // vision library's centre measurement.
  MotionLayer& motion() { return *motion_; }
  // How homing looks at the system fiducial.
  FiducialFinder& fiducialFinder() { return *finder_; }
  // The safety monitor, switching motors and lifting Z through the motion layer.
  TSafetyMonitor& safetyMonitor() { return *monitor_; }

  // The simulated machine behind the bus; nullptr on real hardware or with a bus of the caller.
  sim::Machine* simulatedMachine() { return simMachine_; }

 private:
  Installation installation_;
  MachineConfig config_;
  std::unique_ptr<platform::hw::Clock> ownClock_;
  std::unique_ptr<sim::Machine> ownSimMachine_;
  sim::Machine* simMachine_ = nullptr;
  std::unique_ptr<platform::hw::PortBus> ownBus_;
  std::string laserPath_;
  std::string feederPath_;
  DevicesContext devices_;
  std::unique_ptr<IoCard> ioCard_;
  std::unique_ptr<MotionBoard> motionBoard_;
  std::unique_ptr<LaserSensor> laser_;
  std::unique_ptr<FeederNetwork> feeders_;
  std::unique_ptr<MotionLayer> motion_;
  std::unique_ptr<FiducialFinder> finder_;
  std::unique_ptr<SafetyMotion> safetyMotion_;
  std::unique_ptr<TSafetyMonitor> monitor_;
};

}  // namespace machine
