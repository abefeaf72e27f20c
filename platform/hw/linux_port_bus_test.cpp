/*
 * Checks which port accesses are let through and which are refused, using the static checks
 * directly and giving the constructor only ranges it must turn down.
 */
#include "platform/hw/linux_port_bus.h"

#include <gtest/gtest.h>

namespace {

using platform::hw::LinuxPortBus;
using platform::hw::PortError;
using platform::hw::PortRange;

// Only the refusal logic is tested: nothing here may open real ports.
TEST(LinuxPortBus, PermitsOnlyTheDeviceRanges) {
  struct Case {
    uint16_t port;
    unsigned width;
    bool permitted;
  };
  // Cases sit on both sides of the range edges: a word at 0x24E ends on 0x24F and passes, while
  // one at 0x24F would reach 0x250. Width 0 is refused even at a valid port.
  const Case cases[] = {
      {0x240, 1, true},  {0x24F, 1, true},   {0x24E, 2, true},  {0x24F, 2, false},
      {0x23F, 1, false}, {0x250, 1, false},  {0x300, 1, true},  {0x303, 1, true},
      {0x303, 2, false}, {0x304, 1, false},  {0x30F, 1, false}, {0x310, 1, true},
      {0x31F, 1, true},  {0x31E, 2, true},   {0x320, 1, false}, {0x378, 1, false},
      {0x000, 1, false}, {0xFFFF, 2, false}, {0x300, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinuxPortBus::permitted(c.port, c.width), c.permitted)
        << std::hex << c.port << " width " << c.width;
    if (c.permitted)
      EXPECT_NO_THROW(LinuxPortBus::checkAccess(c.port, c.width));
    else
      EXPECT_THROW(LinuxPortBus::checkAccess(c.port, c.width), PortError);
  }
}

TEST(LinuxPortBus, RefusesToOpenARangeOutsideTheDevices) {
  const PortRange printer[] = {{0x378, 0x37A}};
  EXPECT_THROW(LinuxPortBus bus(printer), PortError);
  // Both ends are device ports but 0x304 to 0x30F between them are not, so checking the ends alone
  // would miss this.
  const PortRange straddling[] = {{0x300, 0x310}};
  EXPECT_THROW(LinuxPortBus bus(straddling), PortError);
  const PortRange reversed[] = {{0x303, 0x300}};
  EXPECT_THROW(LinuxPortBus bus(reversed), PortError);
}

}  // namespace
