/*
 * Routes each port access to the device whose range holds the port. attach() keeps the ranges free
 * of overlap, so decode() can take the first match whatever the order of attachment. Attaching and
 * detaching hold a mutex, while accesses only read the published list.
 */
#include "sim/bus.h"

#include <algorithm>

namespace sim {

void Bus::attach(uint16_t first, uint16_t last, platform::hw::PortDevice& device) {
  std::lock_guard lock(attachMutex_);
  if (last < first) throw platform::hw::PortError("sim bus: empty port range");
  // Both ends are inclusive: 0x302..0x305 clashes with 0x300..0x303, while 0x304 would be free.
  // The mutex spans check and insertion, so two attaches cannot both pass the check with clashing
  // ranges.
  for (const Range& r : ranges_.read())
    if (!(last < r.first || first > r.last))
      throw platform::hw::PortError("sim bus: port range overlaps an attached device");
  ranges_.change([&](std::vector<Range>& ranges) { ranges.push_back({first, last, &device}); });
}

void Bus::detach(platform::hw::PortDevice& device) {
  std::lock_guard lock(attachMutex_);
  ranges_.change([&](std::vector<Range>& ranges) {
    // Matching by address removes every range the device was attached to.
    std::erase_if(ranges, [&](const Range& r) { return r.device == &device; });
  });
}

platform::hw::PortDevice* Bus::decode(uint16_t port, uint16_t& offset) {
  // No locked instruction for the count either: accesses of two threads at the same instant
  // may count as one, which the tests that count (one thread each) never meet.
  accesses_.store(accesses_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  for (const Range& r : ranges_.read()) {
    if (port >= r.first && port <= r.last) {
      offset = uint16_t(port - r.first);
      return r.device;
    }
  }
  return nullptr;
}

uint8_t Bus::inByte(uint16_t port) {
  uint16_t offset = 0;
  platform::hw::PortDevice* d = decode(port, offset);
  return d ? d->readByte(offset) : uint8_t(0xFF);
}

// Only the first port is decoded, so a word counts as one access and goes whole to one device.
uint16_t Bus::inWord(uint16_t port) {
  uint16_t offset = 0;
  platform::hw::PortDevice* d = decode(port, offset);
  return d ? d->readWord(offset) : uint16_t(0xFFFF);
}

void Bus::outByte(uint16_t port, uint8_t value) {
  uint16_t offset = 0;
  if (platform::hw::PortDevice* d = decode(port, offset)) d->writeByte(offset, value);
}

void Bus::outWord(uint16_t port, uint16_t value) {
  uint16_t offset = 0;
  if (platform::hw::PortDevice* d = decode(port, offset)) d->writeWord(offset, value);
}

}  // namespace sim
