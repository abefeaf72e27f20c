#pragma once
// The simulated ISA bus: decodes port addresses to the simulated devices attached to it.
// Unattached ports read 0xFF (a floating bus) and swallow writes, as on a real PC.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/hw/port_bus.h"

namespace sim {

class Bus final : public platform::hw::PortBus {
 public:
  // Attaches `device` to ports first..last inclusive. Ranges must not overlap.
  void attach(uint16_t first, uint16_t last, platform::hw::PortDevice& device);
  void detach(platform::hw::PortDevice& device);

  uint8_t inByte(uint16_t port) override;
  void outByte(uint16_t port, uint8_t value) override;
  uint16_t inWord(uint16_t port) override;
  void outWord(uint16_t port, uint16_t value) override;

  // Every access is counted, so a test can prove that a path touched no port.
  uint64_t accessCount() const;

 private:
  struct Range {
    uint16_t first, last;
    platform::hw::PortDevice* device;
  };
  const Range* find(uint16_t port) const;
  // One counted access under the lock: `onDevice(device, offset)` for the device that decodes
  // `port`; nothing when none does.
  template <class Access>
  void access(uint16_t port, Access onDevice);

  // Held for each single access only: devices see one access at a time, the way the
  // bus serialises them. Sequences of accesses are the drivers' business.
  mutable std::mutex mutex_;
  std::vector<Range> ranges_;
  uint64_t accesses_ = 0;
};

}  // namespace sim
