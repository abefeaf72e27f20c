/*
 * Checks the serial driver against a simulated feeder line: what it sends, how it reads good,
 * broken, late and missing replies, and how long it waits. Many tests loop over a table of cases,
 * set a canned reply or a fault on the device, make one call and compare the result and the bytes
 * received. Driver and device share a virtual clock, so long waits are simulated, and settle()
 * lets late traffic pass where the next case could catch it. Two plain tests at the end check the
 * line collector and the result codes without a device.
 */
#include "machine/devices/feeder_network.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/hw/scripted_operator.h"
#include "sim/feeder_line_device.h"

namespace {

using machine::FeederNetwork;

class FeederLineTest : public ::testing::Test {
 protected:
  FeederLineTest() {
    clock.attach(device);
    // 0x05 has bits 0 and 2 set, and bit 0 stands for lane 1.
    device.addNode(10, 0x05);  // lanes 1 and 3
    device.addNode(3, 0xFF);
  }
  ~FeederLineTest() override { clock.detach(device); }

  // Kept out of the constructor so that ClosedLine can call the driver with the port shut. The
  // record is cleared so that a test sees its own commands alone.
  void open() {
    ASSERT_EQ(net.openFeederPort(device.devicePath()), 0);
    device.clearReceived();
  }
  std::string sent() const {
    auto b = device.received();
    return std::string(b.begin(), b.end());
  }
  // The device answers every command with `text` (a CR is added); "" for no answer.
  void answerWith(std::optional<std::string> text) {
    if (!text) {
      device.setReplyOverride(nullptr);
      return;
    }
    device.setReplyOverride([text](const std::string&) { return text; });
  }
  // Lets late replies of a case land, so the next case starts on a quiet line.
  void settle() { clock.sleep(15000); }

  // Built from top to bottom: the clock needs base, the device needs the clock, and net is given
  // clock and ui, so it is declared last and destroyed first.
  platform::hw::VirtualClock base;
  sim::DeviceClock clock{base};
  sim::FeederLineDevice device{clock};
  platform::hw::ScriptedOperator ui;
  FeederNetwork net{clock, ui};
};

struct QueryCase {
  const char* name;
  std::optional<std::string> reply;  // nothing: the device's own answer
  sim::LineFaults faults;
  int expected;
  uint8_t status;
};

TEST_F(FeederLineTest, FeederQueryReplies) {
  // The 46-character line is cut to 24, but the status lies in its first six. In pieces, seven
  // bytes with the CR make four parts, so gaps of 60 ms add up to at most 240 ms, inside the
  // driver's 300 ms. The delays of 250 and 350 ms lie on either side of that limit.
  const QueryCase cases[] = {
      {"lanes 1 and 3", {}, {}, machine::kFeederOk, 5},
      {"other node answers", "qB0B05", {}, machine::kFeederWrongNode, 0},
      {"lower-case b", "qb0A05", {}, machine::kFeederInvalidReply, 0},
      {"lower-case digits", "qB0a0f", {}, machine::kFeederOk, 15},
      {"digit that is no hex", "qB0A0G", {}, machine::kFeederInvalidReply, 0},
      {"node digit that is no hex", "qB0G05", {}, machine::kFeederWrongNode, 0},
      {"no node at all", "qB", {}, machine::kFeederWrongNode, 0},
      {"line too short", "qB0A", {}, machine::kFeederInvalidReply, 0},
      {"longer than a line holds", "qB0A05" + std::string(40, 'x'), {}, machine::kFeederOk, 5},
      {"garbage", {}, {.garbage = true}, machine::kFeederInvalidReply, 0},
      {"in pieces", {}, {.fragmentBytes = 2, .fragmentGapMs = 60}, machine::kFeederOk, 5},
      {"after 250 ms", {}, {.replyDelayMs = 250}, machine::kFeederOk, 5},
      {"after 350 ms", {}, {.replyDelayMs = 350}, machine::kFeederNoReply, 0},
      {"silent", {}, {.silent = true}, machine::kFeederNoReply, 0},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.reply);
    device.setFaults(c.faults);
    device.clearReceived();
    uint8_t status = 0;
    EXPECT_EQ(net.feederQuery(10, status), c.expected);
    EXPECT_EQ(sent(), "QS0A\r");
    if (c.expected == machine::kFeederOk) {
      EXPECT_EQ(status, c.status);
    }
    // After the 350 ms case the reply is still on its way; without this pause it could answer the
    // next case's query.
    settle();
  }
}

TEST_F(FeederLineTest, FeederAdvanceSendsAndReadsNothing) {
  open();
  EXPECT_EQ(net.feederAdvance(3, 0, 4), machine::kFeederOk);
  // The driver does not wait after sending, so the device is given time to take the message in.
  clock.sleep(5);
  EXPECT_EQ(sent(), "QM0300400\r");
  auto lane = device.lane(3, 0);
  ASSERT_TRUE(lane);
  EXPECT_EQ(lane->advances, 1);
  EXPECT_EQ(lane->lastPitch, 4);
}

struct RangeCase {
  int node, lane, pitch, expected;
};

TEST_F(FeederLineTest, ValuesTheMessageCannotCarryAreRefused) {
  // Each field is tried just outside both ends of its range, and the last row is the largest
  // message the digits can hold.
  const RangeCase cases[] = {
      {-1, 0, 4, machine::kFeederNegativeNode}, {256, 0, 4, machine::kFeederOutOfRange},
      {3, 16, 4, machine::kFeederOutOfRange},   {3, -1, 4, machine::kFeederOutOfRange},
      {3, 0, 256, machine::kFeederOutOfRange},  {3, 0, -1, machine::kFeederOutOfRange},
      {255, 15, 255, machine::kFeederOk},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.node << " " << c.lane << " " << c.pitch);
    device.clearReceived();
    EXPECT_EQ(net.feederAdvance(c.node, c.lane, c.pitch), c.expected);
    // Without the sleep, an empty record could just mean that the device had not looked yet.
    clock.sleep(2);
    if (c.expected != machine::kFeederOk) {
      EXPECT_EQ(sent(), "");
    }
  }
  // Holds the last row alone, as the record is cleared for each case: FF, F, FF and the fixed 00.
  EXPECT_EQ(sent(), "QMFFFFF00\r");
  uint8_t status = 0;
  EXPECT_EQ(net.feederQuery(-1, status), machine::kFeederNegativeNode);
  EXPECT_EQ(net.feederQuery(256, status), machine::kFeederOutOfRange);
}

TEST_F(FeederLineTest, ClosedLine) {
  uint8_t status = 0;
  uint16_t word = 0;
  // The arguments are valid, so the port check is what answers. conveyorStatus has no code for a
  // closed port and gives the same 1 as for silence.
  EXPECT_EQ(net.feederQuery(10, status), machine::kFeederPortNotOpen);
  EXPECT_EQ(net.feederAdvance(3, 0, 4), machine::kFeederPortNotOpen);
  EXPECT_EQ(net.conveyorGo(true), machine::kConveyorPortNotOpen);
  EXPECT_EQ(net.conveyorWait(), machine::kConveyorPortNotOpen);
  EXPECT_EQ(net.conveyorStatus(word), 1);
  EXPECT_EQ(net.conveyorAbort(), 3);
  EXPECT_EQ(net.openFeederPort("/nonexistent/line"), 3);
}

struct ThicknessCase {
  double inches;
  int expected;
  const char* sent;
};

TEST_F(FeederLineTest, BoardThickness) {
  // Both limits count as valid: 0.01 inch is 10 thousandths, doubled to 20, and 0.5 is 500,
  // doubled to 1000.
  const ThicknessCase cases[] = {
      {0.065, machine::kThicknessSent, "CB0130\r"}, {0.01, machine::kThicknessSent, "CB0020\r"},
      {0.5, machine::kThicknessSent, "CB1000\r"},   {0.6, machine::kThicknessTooThick, ""},
      {0.005, machine::kThicknessTooThin, ""},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inches);
    device.clearReceived();
    EXPECT_EQ(net.conveyorSetThickness(c.inches), c.expected);
    EXPECT_EQ(sent(), c.sent);
  }
  // The refused 0.6 and 0.005 left the last accepted thickness in place.
  EXPECT_NEAR(device.thickness(), 0.5, 1e-9);
  device.setFaults({.silent = true});
  EXPECT_EQ(net.conveyorSetThickness(0.065), machine::kThicknessNoReply);
}

struct GoCase {
  const char* name;
  std::optional<std::string> reply;
  bool wait;
  int expected;
};

TEST_F(FeederLineTest, LoadCommandFirstReply) {
  const GoCase cases[] = {
      {"load started", {}, false, machine::kConveyorOk},
      {"error code 3", "ce3", true, 3},
      {"error code A is the controller's, not a time-out", "ceA", false, 10},
      {"not ce", "cx0", false, machine::kConveyorInvalidReply},
      {"digit that is no hex", "ceZ", false, machine::kConveyorInvalidReply},
      {"upper-case", "CE0", false, machine::kConveyorInvalidReply},
      {"silent", "", false, machine::kConveyorNoReply},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.reply);
    device.clearReceived();
    const uint32_t start = clock.ticks();
    EXPECT_EQ(net.conveyorGo(c.wait), c.expected);
    EXPECT_EQ(sent(), "CGO\r");
    // A code other than 0 comes back at once, without waiting for a second line.
    if (c.expected != machine::kConveyorNoReply) {
      // 400 ms is the driver's limit for the first reply, so staying below it shows that the line,
      // not the clock, ended the wait.
      EXPECT_LT(clock.ticks() - start, 400u);
    }
    settle();
  }
}

struct LoadCase {
  const char* name;
  uint32_t transportMs;
  int loadResult;
  std::optional<std::string> secondLine;
  int expected;
};

TEST_F(FeederLineTest, LoadAndWaitForTheBoard) {
  // 12000 ms of transport is past the driver's 10000 ms for the second line, while 0 ms puts "cr"
  // right behind "ce0", where emptying the input between the two reads would lose it.
  const LoadCase cases[] = {
      {"board in place", 1500, 0, {}, machine::kConveyorOk},
      {"done at once, right behind the first reply", 0, 0, {}, machine::kConveyorOk},
      {"load fails with code 5", 800, 5, {}, 5},
      {"too slow", 12000, 0, {}, machine::kConveyorNoSecondReply},
      {"second line not c", 100, 0, "xr", machine::kConveyorSecondNotC},
      {"second line c and something else", 100, 0, "cq", machine::kConveyorInvalidReply},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.setTransportMs(c.transportMs);
    device.setLoadResult(c.loadResult);
    if (c.secondLine) {
      std::string second = *c.secondLine;
      device.setReplyOverride([second](const std::string& cmd) -> std::optional<std::string> {
        // The device adds a CR at the end, so the driver gets two whole lines from one answer.
        if (cmd == "CGO") return "ce0\r" + second;
        return std::nullopt;
      });
      // Of the two texts, only "cq" leads to a message; "xr" is refused earlier for want of a 'c'.
      if (second == "cq") ui.expect("the ch = q");
    } else {
      device.setReplyOverride(nullptr);
    }
    EXPECT_EQ(net.conveyorGo(true), c.expected);
    if (c.expected == machine::kConveyorOk) {
      EXPECT_TRUE(device.boardPresent());
    }
    // The 12 s load is still running when the driver gives up at 10 s, and its completion must not
    // meet the next case.
    settle();
  }
  EXPECT_TRUE(ui.satisfied());
}

TEST_F(FeederLineTest, HomeAndStatus) {
  open();
  EXPECT_EQ(net.conveyorHome(), machine::kConveyorOk);
  EXPECT_EQ(sent(), "CM000000\r");
  EXPECT_TRUE(device.homed());
  uint16_t status = 0;
  EXPECT_EQ(net.conveyorStatus(status), 0);
  EXPECT_EQ(status, device.statusWord());
  EXPECT_TRUE(status & sim::kElevatorHome);

  device.setStatusOverride(0xABCD);
  device.setLowerCase(true);
  EXPECT_EQ(net.conveyorStatus(status), 0);
  EXPECT_EQ(status, 0xABCD);

  // A digit that is not hex is an invalid word, told apart from no reply; nothing is taken.
  for (const char* reply : {"cs12G4", "cs12", "cs 2A4"}) {
    // In turn: a letter beyond F, a missing low byte and a space for a digit. The word stays at
    // 0xABCD from the read before.
    SCOPED_TRACE(reply);
    answerWith(reply);
    EXPECT_EQ(net.conveyorStatus(status), 2);
    EXPECT_EQ(status, 0xABCD);
  }
  answerWith("xs1234");
  // A reply with the wrong opening is not told apart from silence, which gives 1 as well.
  EXPECT_EQ(net.conveyorStatus(status), 1);
  answerWith("");
  EXPECT_EQ(net.conveyorStatus(status), 1);
  EXPECT_EQ(net.conveyorHome(), machine::kConveyorNoReply);
  answerWith("cs");
  EXPECT_EQ(net.conveyorHome(), machine::kConveyorInvalidReply);
}

TEST_F(FeederLineTest, WaitKeepsAFastCompletion) {
  open();
  device.setTransportMs(0);
  ASSERT_EQ(net.conveyorGo(false), machine::kConveyorOk);
  clock.sleep(100);  // the run window's pause before it shows the load-board wait
  // The "cr" is in the input before the wait begins; this passes because conveyorWait does not
  // empty the input first.
  EXPECT_EQ(net.conveyorWait(), machine::kConveyorOk);
}

struct WaitCase {
  const char* name;
  std::string completion;
  int expected;
};

TEST_F(FeederLineTest, WaitReadsTheCompletionLine) {
  const WaitCase cases[] = {
      {"done", "cr", machine::kConveyorOk},
      {"code 2 is not a cancelled wait", "ce2", 2},
      {"not c", "xr", machine::kConveyorWaitNotC},
      {"other letter", "cz", machine::kConveyorWaitOtherLetter},
      {"digit that is no hex", "ce?", machine::kConveyorInvalidReply},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.completion;
    device.setReplyOverride(
        [line](const std::string&) -> std::optional<std::string> { return line; });
    // conveyorAbort sends and does not read, which leaves the canned line for the wait below.
    ASSERT_TRUE(net.conveyorAbort() == 0);  // any command: the device answers the line
    EXPECT_EQ(net.conveyorWait(), c.expected);
  }
}

TEST_F(FeederLineTest, ClearingTheWaitFlagEndsTheWaitWithinOnePass) {
  open();
  // Long enough that no completion ends the wait before the flag is cleared.
  device.setTransportMs(60000);
  ASSERT_EQ(net.conveyorGo(false), machine::kConveyorOk);
  uint32_t clearedAt = 0;
  ui.onPump([&] {
    // The second condition lets the body run once, so clearedAt keeps the time of the clearing.
    if (clock.ticks() >= 1000 && net.conveyorWaiting()) {
      net.setConveyorWaiting(false);
      clearedAt = clock.ticks();
    }
  });
  EXPECT_EQ(net.conveyorWait(), machine::kConveyorWaitCancelled);
  // The pump runs after the wait has looked at the flag, so one sleep of 1 ms passes before the
  // next look.
  EXPECT_LE(clock.ticks() - clearedAt, 1u);
  EXPECT_NE(machine::kConveyorWaitCancelled, 2);
}

TEST_F(FeederLineTest, AbortStopsALoad) {
  open();
  device.setTransportMs(5000);
  ASSERT_EQ(net.conveyorGo(false), machine::kConveyorOk);
  EXPECT_TRUE(device.loading());
  device.clearReceived();
  EXPECT_EQ(net.conveyorAbort(), 0);
  clock.sleep(1);
  EXPECT_EQ(sent(), "CA\r");
  EXPECT_FALSE(device.loading());
}

TEST(ReplyLineTest, KeepsItsFirst24CharactersAndEndsAtTheCr) {
  machine::ReplyLine line;
  std::string input = std::string(30, 'a') + "\rnext";
  // 30 letters and the CR are taken, though 24 are kept; "next" stays with the caller.
  EXPECT_EQ(line.feed(input.data(), input.size()), 31u);
  EXPECT_TRUE(line.complete());
  EXPECT_EQ(line.text(), std::string(24, 'a'));
}

TEST(ConveyorCodes, DriverResultsNeverMeetControllerDigits) {
  for (int code : {machine::kConveyorNoReply, machine::kConveyorNoSecondReply,
                   machine::kConveyorInvalidReply, machine::kConveyorSecondNotC,
                   machine::kConveyorWaitCancelled, machine::kConveyorPortNotOpen,
                   machine::kConveyorWaitNotC, machine::kConveyorWaitOtherLetter}) {
    // Controller digits up to 15 are passed on unchanged, so a driver result in that range would
    // be ambiguous.
    EXPECT_GT(code, 15) << code;
  }
}

}  // namespace
