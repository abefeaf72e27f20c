#include "machine/machine_context.h"

#include "platform/dbase/engine_services.h"
#include "platform/hw/linux_port_bus.h"
#include "sim/machine.h"

namespace machine {

namespace {

// Z's encoder counts per inch, which the safety monitor needs for its quiet lift after a door
// pause. MOTION.DBF lists the axes X, Y, Z, T in this order.
double zCountsPerInch() {
  auto motion = platform::dbase::openDbaseTable("system", "MOTION.DBF", "", "");
  motion->next();
  motion->next();
  return motion->eof() ? 0.0 : motion->getDouble("SCALE");
}

}  // namespace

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
  if (seams.bus) {
    devices_.bus = seams.bus;
  } else if (installation_.portBus() == PortBusKind::Simulated) {
    simMachine_ = std::make_unique<sim::Machine>(*devices_.clock);
    devices_.bus = &simMachine_->bus();
  } else {
    ownBus_ = std::make_unique<platform::hw::LinuxPortBus>();
    devices_.bus = ownBus_.get();
  }
  devices_.offline = config_.offlineMode;

  ioCard_ = std::make_unique<IoCard>(devices_);
  motionBoard_ = std::make_unique<MotionBoard>(devices_);
  laser_ = std::make_unique<LaserSensor>(*devices_.clock, *devices_.ui);
  feeders_ = std::make_unique<FeederNetwork>(*devices_.clock, *devices_.ui);
  safetyMotion_ = std::make_unique<BoardSafetyMotion>(devices_, *motionBoard_, zCountsPerInch());
  monitor_ = std::make_unique<TSafetyMonitor>(devices_, *ioCard_, *safetyMotion_);
}

MachineContext::~MachineContext() {
  // The monitor's worker uses the drivers below; it must be out before they go.
  if (monitor_) monitor_->stop();
  monitor_.reset();
}

}  // namespace machine
