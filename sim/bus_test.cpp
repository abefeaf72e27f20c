/*
 * Checks decoding, overlap refusal, floating reads and the access count with two small register
 * devices.
 */
#include "sim/bus.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Only the byte calls are overridden, so the word checks below run through the base class's word
// handling.
struct Latch : platform::hw::PortDevice {
  std::map<uint16_t, uint8_t> regs;
  uint8_t readByte(uint16_t off) override { return regs[off]; }
  void writeByte(uint16_t off, uint8_t v) override { regs[off] = v; }
};

TEST(SimBus, DecodesRangesAndFloatsElsewhere) {
  sim::Bus bus;
  Latch a, b;
  bus.attach(0x300, 0x303, a);
  bus.attach(0x310, 0x31F, b);
  EXPECT_THROW(bus.attach(0x302, 0x305, b), platform::hw::PortError);

  bus.outByte(0x301, 0x5A);
  EXPECT_EQ(a.regs[1], 0x5A);
  bus.outWord(0x312, 0x1234);  // low byte first at the lower offset
  EXPECT_EQ(b.regs[2], 0x34);
  EXPECT_EQ(b.regs[3], 0x12);
  EXPECT_EQ(bus.inWord(0x312), 0x1234);
  EXPECT_EQ(bus.inByte(0x280), 0xFF);
  // Two writes and two reads; the read of the unattached port counts too, the refused attach does
  // not.
  EXPECT_EQ(bus.accessCount(), 4u);
  bus.detach(a);
  EXPECT_EQ(bus.inByte(0x301), 0xFF);
}

}  // namespace
