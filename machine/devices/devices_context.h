#pragma once
// What the device drivers are given instead of reaching global devices: the clock every
// wait goes through, the port bus, the user-interface services and the offline switch.
// The program fills one at start-up; tests fill one with the simulated machine.

#include "platform/hw/clock.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/ui_services.h"

namespace machine {

struct DevicesContext {
  platform::hw::Clock* clock = nullptr;
  platform::hw::PortBus* bus = nullptr;
  platform::hw::UiServices* ui = nullptr;
  // Offline: nothing is written to the I/O card and no motion board is started. Set once at
  // start-up, before any worker thread runs.
  bool offline = false;
};

}  // namespace machine
