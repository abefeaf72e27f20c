// The serial line end to end: our termios port on one side of a pseudo-terminal, a
// simulated device on the other, both in the virtual time of a DeviceClock.

#include "sim/serial_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/hw/serial_port.h"
#include "sim/feeder_line_device.h"

namespace {

using platform::hw::SerialPort;
using platform::hw::SerialSettings;

// The device runs its own thread even here, but while attached it waits for input only, so queued
// replies leave when the test steps the clock.
class SerialLineTest : public ::testing::Test {
 protected:
  SerialLineTest() {
    clock.attach(device);
    // Node 10 is the "0A" in the "QS0A" commands below, and 0x05 comes back as the last two digits
    // of "qB0A05".
    device.addNode(10, 0x05);
  }
  // The clock keeps a plain pointer to the device, so it must let go before the members are
  // destroyed.
  ~SerialLineTest() override { clock.detach(device); }

  // What arrives within `ms` of virtual time, polled the way the drivers poll.
  std::string readFor(uint32_t ms) {
    std::string got;
    const uint32_t start = clock.ticks();
    // The unsigned difference stays right when the tick count wraps. Reads happen at offsets 0 to
    // ms - 1; what the last sleep delivers waits in the terminal for the next call.
    while (clock.ticks() - start < ms) {
      uint8_t buffer[64];
      auto n = port.readAvailable(buffer, sizeof buffer);
      if (n > 0) got.append(reinterpret_cast<char*>(buffer), size_t(n));
      clock.sleep(1);
    }
    return got;
  }

  // Declaration order matters: the clock refers to base and the device to the clock, so each must
  // outlive the one after it.
  platform::hw::VirtualClock base;
  sim::DeviceClock clock{base};
  sim::FeederLineDevice device{clock};
  SerialPort port;
};

TEST_F(SerialLineTest, OpensRawAndExclusively) {
  ASSERT_TRUE(port.open(device.devicePath(), SerialSettings{})) << port.lastError();
  // The device reads the settings through its own descriptor of the same terminal, so it sees what
  // the port has set.
  EXPECT_EQ(device.lineStopBits(), 1);
  SerialPort second;
  EXPECT_FALSE(second.open(device.devicePath(), SerialSettings{}));
  EXPECT_NE(second.lastError().find("in use"), std::string::npos);
  port.close();
  EXPECT_TRUE(second.open(device.devicePath(), SerialSettings{.stopBits = 2}));
  EXPECT_EQ(device.lineStopBits(), 2);
}

TEST_F(SerialLineTest, RefusesWhatIsNoSerialLine) {
  EXPECT_FALSE(port.open("/nonexistent/tty", SerialSettings{}));
  // The process id keeps test runs going on at the same time from sharing a file.
  auto file =
      std::filesystem::temp_directory_path() / ("harnwick_not_a_tty_" + std::to_string(getpid()));
  std::fclose(std::fopen(file.c_str(), "w"));
  EXPECT_FALSE(port.open(file, SerialSettings{}));
  EXPECT_NE(port.lastError().find("not a serial line"), std::string::npos);
  std::filesystem::remove(file);
  EXPECT_FALSE(port.open(device.devicePath(), SerialSettings{.baud = 12345}));
  EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialLineTest, ClosedPortNeitherReadsNorWrites) {
  uint8_t b = 0;
  EXPECT_EQ(port.readAvailable(&b, 1), -1);
  EXPECT_FALSE(port.writeAll("QS0A\r"));
  EXPECT_FALSE(port.purge(platform::hw::Purge::Both));
}

TEST_F(SerialLineTest, ReplyArrivesInTheSameVirtualMillisecond) {
  ASSERT_TRUE(port.open(device.devicePath(), SerialSettings{}));
  ASSERT_TRUE(port.writeAll("QS0A\r"));
  // The sync before the step takes the command, and the reply must be out by the end of the sync
  // after it, so one read gets all of it.
  clock.sleep(1);
  uint8_t buffer[32];
  auto n = port.readAvailable(buffer, sizeof buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(n > 0 ? n : 0)), "qB0A05\r");
}

TEST_F(SerialLineTest, LateReplyLeavesAtItsVirtualTime) {
  ASSERT_TRUE(port.open(device.devicePath(), SerialSettings{}));
  // Faults are applied when a reply is queued, so they must be set before the command is written.
  device.setFaults({.replyDelayMs = 450});
  ASSERT_TRUE(port.writeAll("QS0A\r"));
  // Reads cover offsets 0 to 439 here and 440 to 459 in the next call, which takes in the reply
  // due at 450.
  EXPECT_EQ(readFor(440), "");
  EXPECT_EQ(readFor(20), "qB0A05\r");
}

TEST_F(SerialLineTest, FragmentsLeaveApart) {
  ASSERT_TRUE(port.open(device.devicePath(), SerialSettings{}));
  device.setFaults({.fragmentBytes = 2, .fragmentGapMs = 50});
  ASSERT_TRUE(port.writeAll("QS0A\r"));
  // The seven bytes leave as "qB" at 0 ms, "0A" at 50, "05" at 100 and "\r" at 150. The three
  // windows end at 10, 60 and 160, so the last one collects two pieces.
  EXPECT_EQ(readFor(10), "qB");
  EXPECT_EQ(readFor(50), "0A");
  EXPECT_EQ(readFor(100), "05\r");
}

TEST_F(SerialLineTest, SilentDeviceStillHearsTheCommand) {
  ASSERT_TRUE(port.open(device.devicePath(), SerialSettings{}));
  device.setFaults({.silent = true});
  ASSERT_TRUE(port.writeAll("QS0A\r"));
  EXPECT_EQ(readFor(1000), "");
  // Input is recorded before the device handles it, and silence only drops replies as they are
  // queued.
  auto heard = device.received();
  EXPECT_EQ(std::string(heard.begin(), heard.end()), "QS0A\r");
}

TEST_F(SerialLineTest, PurgeDropsWhatHasArrived) {
  ASSERT_TRUE(port.open(device.devicePath(), SerialSettings{}));
  ASSERT_TRUE(port.writeAll("QS0A\r"));
  clock.sleep(1);
  ASSERT_TRUE(port.drainInput());
  EXPECT_EQ(readFor(5), "");
}

// With the steady clock the device thread answers on its own, in real time.
TEST(SerialDeviceRealTime, ThreadAnswersWithoutAClockStep) {
  platform::hw::SteadyClock clock;
  sim::FeederLineDevice device(clock);
  device.addNode(3, 0x01);
  SerialPort port;
  ASSERT_TRUE(port.open(device.devicePath(), SerialSettings{}));
  ASSERT_TRUE(port.writeAll("QS03\r"));
  std::string got;
  // A reply may come in several reads, so collect up to the closing "\r"; the bound makes a
  // missing reply fail the test instead of hanging it.
  for (int i = 0; i < 5000 && got.find('\r') == std::string::npos; ++i) {
    port.waitReadable(1);
    uint8_t buffer[32];
    auto n = port.readAvailable(buffer, sizeof buffer);
    if (n > 0) got.append(reinterpret_cast<char*>(buffer), size_t(n));
  }
  EXPECT_EQ(got, "qB0301\r");
}

}  // namespace
