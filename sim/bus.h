#pragma once
// The simulated ISA bus: decodes port addresses to the simulated devices attached to it.
// Unattached ports read 0xFF (a floating bus) and swallow writes, as on a real PC.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/hw/port_bus.h"
#include "sim/published.h"

namespace sim {

class Bus final : public platform::hw::PortBus {
 public:
  // Attaches `device` to ports first..last inclusive. Ranges must not overlap.
  void attach(uint16_t first, uint16_t last, platform::hw::PortDevice& device);
  // Takes `device` off the bus. An access under way on another thread is not waited for:
  // devices come off when no driver uses the bus any more.
  void detach(platform::hw::PortDevice& device);

  uint8_t inByte(uint16_t port) override;
  void outByte(uint16_t port, uint8_t value) override;
  uint16_t inWord(uint16_t port) override;
  void outWord(uint16_t port, uint16_t value) override;

  // Every access is counted, so a test can prove that a path touched no port.
  uint64_t accessCount() const { return accesses_.load(std::memory_order_relaxed); }

 private:
  struct Range {
    uint16_t first, last;
    platform::hw::PortDevice* device;
  };
  // The device that decodes `port`, with the port's offset in its range; nullptr when none does.
  platform::hw::PortDevice* decode(uint16_t port, uint16_t& offset);

  // Accesses take no lock of the bus: a moving machine reads the motion board's ready bit a
  // million times a simulated minute. Each device serialises its own accesses where two threads
  // reach it (the I/O card, the motion board); sequences of accesses are the drivers' business,
  // as on the real bus.
  std::mutex attachMutex_;  // orders attach and detach
  Published<std::vector<Range>> ranges_;
  std::atomic<uint64_t> accesses_{0};
};

}  // namespace sim
