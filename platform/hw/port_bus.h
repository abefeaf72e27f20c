#pragma once
// Byte and word port input/output, the way the machine's ISA cards are reached. The real
// bus opens only the device ranges it is given; the simulated bus decodes addresses to
// simulated devices. Drivers see nothing but this interface.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::hw {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual uint8_t inByte(uint16_t port) = 0;
  virtual void outByte(uint16_t port, uint8_t value) = 0;
  virtual uint16_t inWord(uint16_t port) = 0;
  virtual void outWord(uint16_t port, uint16_t value) = 0;
};

class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A device behind an address range of the simulated bus (or any other decoding bus).
// `offset` is the port minus the first address of the range the device was attached at.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t readByte(uint16_t offset) = 0;
  virtual void writeByte(uint16_t offset, uint8_t value) = 0;
  // Word access defaults to two byte accesses, low byte first, like an 8-bit ISA card.
  virtual uint16_t readWord(uint16_t offset) {
    uint16_t lo = readByte(offset);
    uint16_t hi = readByte(uint16_t(offset + 1));
    return uint16_t(lo | (hi << 8));
  }
  virtual void writeWord(uint16_t offset, uint16_t value) {
    writeByte(offset, uint8_t(value & 0xFF));
    writeByte(uint16_t(offset + 1), uint8_t(value >> 8));
  }
};

}  // namespace platform::hw
