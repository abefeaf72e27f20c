/*
 * Gives user-space access to x86 input/output ports, limited to a fixed list of device ranges. The
 * constructor checks the requested ranges against the list and has the kernel open them; the
 * destructor closes them again. Reads and writes go through checkOpen first, because touching a
 * port the kernel has not opened would fault the process. On other processors the constructor
 * throws, so no object exists to call them on.
 */
#include "platform/hw/linux_port_bus.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define HARNWICK_HAVE_PORT_IO 1
#else
#define HARNWICK_HAVE_PORT_IO 0
#endif

namespace platform::hw {

namespace {

constexpr PortRange kDeviceRanges[] = {
    {0x240, 0x24F},  // frame grabber
    {0x300, 0x303},  // digital I/O card
    {0x310, 0x31F},  // motion board
};

// The whole access must fit in one range: two bytes at 0x302 end at 0x303 and pass, at 0x303 they
// end at 0x304 and fail. The sum is 32 bits wide, so port 0xFFFF with width 2 does not wrap to 0.
bool inside(std::span<const PortRange> ranges, uint16_t port, unsigned width) {
  if (width == 0) return false;
  const uint32_t last = uint32_t(port) + width - 1;
  for (const PortRange& r : ranges)
    if (port >= r.first && last <= r.last) return true;
  return false;
}

std::string hex(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  // Four digits, highest first: 0x24F becomes "0x024F".
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

}  // namespace

std::span<const PortRange> LinuxPortBus::deviceRanges() {
  return kDeviceRanges;
}

bool LinuxPortBus::permitted(uint16_t port, unsigned width) {
  return inside(kDeviceRanges, port, width);
}

void LinuxPortBus::checkAccess(uint16_t port, unsigned width) {
  if (!permitted(port, width))
    throw PortError("port " + hex(port) + " is not a port of the machine's devices");
}

LinuxPortBus::LinuxPortBus() : LinuxPortBus(deviceRanges()) {}

LinuxPortBus::LinuxPortBus(std::span<const PortRange> ranges) {
  // All ranges are checked before any is opened, so a refusal here has nothing to undo. The order
  // test comes first, as a reversed range has no valid width.
  for (const PortRange& r : ranges) {
    if (r.last < r.first || !permitted(r.first, unsigned(r.last - r.first) + 1))
      throw PortError("ports " + hex(r.first) + "-" + hex(r.last) +
                      " are not ports of the machine's devices");
  }
#if HARNWICK_HAVE_PORT_IO
  for (const PortRange& r : ranges) {
    // On Linux the permission belongs to the calling thread and is inherited by threads it starts
    // afterwards.
    if (ioperm(r.first, unsigned(r.last - r.first) + 1, 1) != 0) {
      int err = errno;
      // A constructor that throws gets no destructor call, so the ranges opened so far are closed
      // here. The error number was saved first because these calls may change it.
      for (const PortRange& done : open_)
        ioperm(done.first, unsigned(done.last - done.first) + 1, 0);
      open_.clear();
      throw PortError("cannot open ports " + hex(r.first) + "-" + hex(r.last) + ": " +
                      std::strerror(err) +
                      (err == EPERM ? " (port access needs the CAP_SYS_RAWIO privilege)" : ""));
    }
    open_.push_back(r);
  }
#else
  throw PortError("port input/output is not available on this processor");
#endif
}

LinuxPortBus::~LinuxPortBus() {
#if HARNWICK_HAVE_PORT_IO
  for (const PortRange& r : open_) ioperm(r.first, unsigned(r.last - r.first) + 1, 0);
#endif
}

void LinuxPortBus::checkOpen(uint16_t port, unsigned width) const {
  checkAccess(port, width);
  // A device port is still refused if this object did not ask for it: one built for 0x300-0x303
  // cannot read 0x240.
  if (!inside(open_, port, width)) throw PortError("port " + hex(port) + " was not opened");
}

uint8_t LinuxPortBus::inByte(uint16_t port) {
  checkOpen(port, 1);
#if HARNWICK_HAVE_PORT_IO
  return inb(port);
#else
  return 0xFF;
#endif
}

void LinuxPortBus::outByte(uint16_t port, uint8_t value) {
  checkOpen(port, 1);
#if HARNWICK_HAVE_PORT_IO
  // The library call takes the value first and the port second, the reverse of this method.
  outb(value, port);
#else
  (void)value;
#endif
}

uint16_t LinuxPortBus::inWord(uint16_t port) {
  // A word covers this port and the next, so both must be open.
  checkOpen(port, 2);
#if HARNWICK_HAVE_PORT_IO
  return inw(port);
#else
  return 0xFFFF;
#endif
}

void LinuxPortBus::outWord(uint16_t port, uint16_t value) {
  checkOpen(port, 2);
#if HARNWICK_HAVE_PORT_IO
  outw(value, port);
#else
  (void)value;
#endif
}

}  // namespace platform::hw
