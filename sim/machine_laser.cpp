// The laser sensor of the simulated machine, apart from the scene (see machine.h).

#include "sim/laser_sensor_device.h"
#include "sim/machine.h"

namespace sim {

std::unique_ptr<SerialDevice> makeLaserSensorDevice(platform::hw::Clock& clock) {
  return std::make_unique<LaserSensorDevice>(clock);
}

LaserSensorDevice* Machine::laserSensor() {
  return static_cast<LaserSensorDevice*>(laser_.get());
}

}  // namespace sim
