#pragma once
// The real port bus: Linux port input/output on the machine's ISA cards. Only the device
// ranges (frame grabber, I/O card, motion board) are ever opened; an access to any other
// port is refused with PortError before the hardware is touched.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/hw/port_bus.h"

namespace platform::hw {

struct PortRange {
  uint16_t first;
  uint16_t last;  // inclusive
};

class LinuxPortBus final : public PortBus {
 public:
  // The frame grabber, the digital I/O card and the motion board.
  static std::span<const PortRange> deviceRanges();
  // True when every port of [port, port + width) lies inside one device range.
  static bool permitted(uint16_t port, unsigned width);
  // Throws PortError unless permitted(port, width).
  static void checkAccess(uint16_t port, unsigned width);

  // Opens the given ranges (all device ranges by default). A range that is not a device
  // range is refused before anything is opened; a system that does not grant port access
  // (no privilege, or no port I/O on this processor) gives PortError with the reason.
  LinuxPortBus();
  explicit LinuxPortBus(std::span<const PortRange> ranges);
  ~LinuxPortBus() override;
  LinuxPortBus(const LinuxPortBus&) = delete;
  LinuxPortBus& operator=(const LinuxPortBus&) = delete;

  uint8_t inByte(uint16_t port) override;
  void outByte(uint16_t port, uint8_t value) override;
  uint16_t inWord(uint16_t port) override;
  void outWord(uint16_t port, uint16_t value) override;

 private:
  void checkOpen(uint16_t port, unsigned width) const;
  std::vector<PortRange> open_;
};

}  // namespace platform::hw
