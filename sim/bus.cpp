#include "sim/bus.h"

#include <algorithm>

namespace sim {

void Bus::attach(uint16_t first, uint16_t last, platform::hw::PortDevice& device) {
  std::lock_guard lock(mutex_);
  if (last < first) throw platform::hw::PortError("sim bus: empty port range");
  for (const Range& r : ranges_)
    if (!(last < r.first || first > r.last))
      throw platform::hw::PortError("sim bus: port range overlaps an attached device");
  ranges_.push_back({first, last, &device});
}

void Bus::detach(platform::hw::PortDevice& device) {
  std::lock_guard lock(mutex_);
  std::erase_if(ranges_, [&](const Range& r) { return r.device == &device; });
}

const Bus::Range* Bus::find(uint16_t port) const {
  for (const Range& r : ranges_)
    if (port >= r.first && port <= r.last) return &r;
  return nullptr;
}

template <class Access>
void Bus::access(uint16_t port, Access onDevice) {
  std::lock_guard lock(mutex_);
  ++accesses_;
  if (const Range* r = find(port)) onDevice(*r->device, uint16_t(port - r->first));
}

uint8_t Bus::inByte(uint16_t port) {
  uint8_t value = 0xFF;
  access(port, [&](platform::hw::PortDevice& d, uint16_t offset) { value = d.readByte(offset); });
  return value;
}

uint16_t Bus::inWord(uint16_t port) {
  uint16_t value = 0xFFFF;
  access(port, [&](platform::hw::PortDevice& d, uint16_t offset) { value = d.readWord(offset); });
  return value;
}

void Bus::outByte(uint16_t port, uint8_t value) {
  access(port, [&](platform::hw::PortDevice& d, uint16_t offset) { d.writeByte(offset, value); });
}

void Bus::outWord(uint16_t port, uint16_t value) {
  access(port, [&](platform::hw::PortDevice& d, uint16_t offset) { d.writeWord(offset, value); });
}

uint64_t Bus::accessCount() const {
  std::lock_guard lock(mutex_);
  return accesses_;
}

}  // namespace sim
