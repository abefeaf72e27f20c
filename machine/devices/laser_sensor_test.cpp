/*
 * Runs the laser driver against a simulated sensor on a virtual clock and checks both ends: the
 * bytes the sensor received and the codes and values the driver returned. The first tests check
 * the frame, result and text functions without a device. The others share a fixture: a typical
 * test opens the port or runs the initialisation, sets up a part, nozzle or fault, starts a
 * measurement or scan and reads the channels or the alignment. Expected angles and offsets are
 * worked out from the part's geometry.
 */
#include "machine/devices/laser_sensor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/hw/scripted_operator.h"
#include "sim/laser_sensor_device.h"

namespace {

using machine::LaserSensor;
using Bytes = std::vector<uint8_t>;

constexpr double kTScale = 100.0;  // T counts per degree: a quarter turn is 9000 counts

// Members are destroyed in reverse order of declaration, so the driver goes first, while the clock
// and operator it was given still exist. The destructor body runs before that, with clock and
// device both there to be separated.
class LaserTest : public ::testing::Test {
 protected:
  LaserTest() {
    clock.attach(device);
    laser.setTAxisScale(kTScale);
    laser.setSettings(machine::LaserSettings{});  // the sensor's own scale
  }
  ~LaserTest() override { clock.detach(device); }

  void open() {
    ASSERT_EQ(laser.openLaserPort(device.devicePath()), 0);
    device.clearReceived();
  }
  // The sensor as the start-up leaves it: angle scale loaded, ready to measure.
  void openReady() {
    ASSERT_EQ(laser.initLaserSensor(device.devicePath()), 0);
    device.clearReceived();
  }

  platform::hw::VirtualClock base;
  sim::DeviceClock clock{base};
  sim::LaserSensorDevice device{clock};
  platform::hw::ScriptedOperator ui;
  LaserSensor laser{clock, ui};
};

TEST(LaserFrames, ParameterFrameSumsToZero) {
  // The last byte brings the sum to a multiple of 256: 0x28 + 0x10 + 0x34 + 0x12 is 0x7E, and
  // 0x100 - 0x7E is 0x82. The value 0x1234 travels low byte first.
  EXPECT_EQ(machine::laserParameterFrame(0x10, 0x1234),
            (std::array<uint8_t, 8>{0x28, 0x10, 0x00, 0x34, 0x12, 0x00, 0x00, 0x82}));
  auto f = machine::laserParameterFrame(0x11, uint16_t(-14));
  EXPECT_EQ(f[3], 0xF2);
  EXPECT_EQ(f[4], 0xFF);
  unsigned sum = 0;
  for (uint8_t b : f) sum += b;
  EXPECT_EQ(sum % 256, 0u);
  // A frame whose first seven bytes already sum to 0 carries checksum 0, not 256.
  EXPECT_EQ(machine::laserParameterFrame(0xD8, 0)[7], 0x00);
}

TEST(LaserFrames, ResultCountsAreSignedLittleEndian) {
  // One status byte and three 4-byte counts. 00 00 00 80 is 0x80000000, the most negative count,
  // and four 0xFF are -1, so a parser that dropped the sign would fail here.
  const uint8_t bytes[13] = {1,    0x00, 0x00, 0x00, 0x80, 0x01, 0x02,
                             0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  auto scan = machine::parseLaserScan(std::span<const uint8_t, 13>(bytes));
  EXPECT_EQ(scan.status, 1);
  EXPECT_EQ(scan.angleCount, INT32_MIN);
  EXPECT_EQ(scan.centreCount, 0x0201);
  EXPECT_EQ(scan.widthCount, -1);
}

TEST(LaserTexts, StatusByteReadsOnlyWithinItsTable) {
  EXPECT_EQ(machine::laserErrorText(1), "OK");
  EXPECT_EQ(machine::laserErrorText(64), "No Component");
  EXPECT_EQ(machine::laserErrorText(122), "Laser Error: Timeout");
  EXPECT_EQ(machine::laserErrorText(69), "N/A");
  EXPECT_EQ(machine::laserErrorText(200), "N/A");
  // The callers add the code: the text carries none of its own.
  for (int code : {201, 255, -1, 100000})
    EXPECT_EQ(machine::laserErrorText(code), "Laser Error: Unknown Status") << code;
  EXPECT_EQ(machine::laserErrorText(machine::kLaserScanNoReply), "Laser Error: No Reply");
  EXPECT_EQ(machine::laserStatusText(1), "Laser: No Responce");
  EXPECT_EQ(machine::laserStatusText(6), "");
}

// One command with the exact bytes it must put on the line and the code it must return: 0 for the
// right acknowledgement, 1 when none comes in time, 2 when a wrong byte comes back.
struct CommandCase {
  const char* name;
  std::function<int(LaserSensor&)> call;
  Bytes sent;
  std::optional<sim::LaserSensorDevice::AckFault> ackFault;
  sim::LineFaults faults;
  int expected;
};

TEST_F(LaserTest, CommandsAndTheirAcknowledgements) {
  // The delays of 350 and 450 ms bracket the driver's wait: the first answer still counts, the
  // second is reported as missing. In the limit 1 frame, 0x28 + 0x11 + 0xF2 + 0xFF is 0x22A, and
  // 0x100 - 0x2A gives the checksum 0xD6.
  const CommandCase cases[] = {
      {"start up", [](LaserSensor& l) { return l.laserStartUp(); }, {0x11}, {}, {}, 0},
      {"prepare scan", [](LaserSensor& l) { return l.laserPrepareScan(); }, {0x1E}, {}, {}, 0},
      {"zero", [](LaserSensor& l) { return l.laserZero(); }, {0x16}, {}, {}, 0},
      {"zero answered 0x80",
       [](LaserSensor& l) { return l.laserZero(); },
       {0x16},
       sim::LaserSensorDevice::AckFault{.command = 0x16, .reply = 0x80},
       {},
       2},
      {"zero unanswered",
       [](LaserSensor& l) { return l.laserZero(); },
       {0x16},
       sim::LaserSensorDevice::AckFault{.command = 0x16, .silent = true},
       {},
       1},
      {"measure", [](LaserSensor& l) { return l.laserMeasure(14); }, {0x17, 14}, {}, {}, 0},
      {"angle scale",
       [](LaserSensor& l) { return l.laserSetAngleScale(0x1234); },
       {0x28, 0x10, 0x00, 0x34, 0x12, 0x00, 0x00, 0x82},
       {},
       {},
       0},
      {"limit 1",
       [](LaserSensor& l) { return l.laserSetLimit(1, uint16_t(-14)); },
       {0x28, 0x11, 0x00, 0xF2, 0xFF, 0x00, 0x00, 0xD6},
       {},
       {},
       0},
      {"ack after 350 ms",
       [](LaserSensor& l) { return l.laserStartUp(); },
       {0x11},
       {},
       {.replyDelayMs = 350},
       0},
      {"ack after 450 ms",
       [](LaserSensor& l) { return l.laserStartUp(); },
       {0x11},
       {},
       {.replyDelayMs = 450},
       1},
      {"garbage ack",
       [](LaserSensor& l) { return l.laserStartUp(); },
       {0x11},
       {},
       {.garbage = true},
       2},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The port stays open across the cases, so both faults are set again for each one; empty
    // values remove what the case before left behind.
    device.setAckFault(c.ackFault);
    device.setFaults(c.faults);
    device.clearReceived();
    EXPECT_EQ(c.call(laser), c.expected);
    EXPECT_EQ(device.received(), c.sent);
    clock.sleep(1000);  // let a late reply land before the next case empties the line
  }
}

TEST_F(LaserTest, ClosedPortSendsNothing) {
  EXPECT_EQ(laser.laserZero(), machine::kLaserPortNotOpen);
  EXPECT_EQ(laser.laserReadResult(0), machine::kLaserTimeout);
  EXPECT_TRUE(device.received().empty());
}

TEST_F(LaserTest, WaitsLetTheUserInterfaceRun) {
  open();
  bool pumped = false;
  ui.onPump([&] { pumped = true; });
  // Silence makes the driver wait out its full time, and the operator's callback has to run during
  // that wait.
  device.setFaults({.silent = true});
  EXPECT_EQ(laser.laserStartUp(), machine::kLaserNoReply);
  EXPECT_TRUE(pumped);
}

TEST_F(LaserTest, StopBitsFollowTheLaserType) {
  laser.setSettings({.laserStopBits = 2});
  open();
  EXPECT_EQ(device.lineStopBits(), 2);
  laser.closeLaserPort();
  laser.setSettings({.laserStopBits = 0});
  open();
  EXPECT_EQ(device.lineStopBits(), 1);
}

struct ResultCase {
  const char* name;
  sim::LineFaults faults;
  int expected;
};

TEST_F(LaserTest, ResultArrivesWholeInPiecesOrTooLate) {
  // A 13-byte result in pieces of 3 has four gaps of 40 ms, about 160 ms; byte by byte it has
  // twelve of 25 ms, about 300 ms. Both stay below the 350 ms that still succeeds as a single
  // delay.
  const ResultCase cases[] = {
      {"whole", {}, 1},
      {"in pieces", {.fragmentBytes = 3, .fragmentGapMs = 40}, 1},
      {"one byte at a time", {.fragmentBytes = 1, .fragmentGapMs = 25}, 1},
      {"after 350 ms", {.replyDelayMs = 350}, 1},
      {"after 450 ms", {.replyDelayMs = 450}, machine::kLaserTimeout},
      {"silent", {.silent = true}, machine::kLaserTimeout},
  };
  openReady();
  device.setPart({.present = true, .offsetX = 0.01, .angle = -5.0, .width = 0.05, .length = 0.08});
  ASSERT_EQ(laser.laserPrepareScan(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.setFaults(c.faults);
    int r = laser.laserReadResult(0);
    EXPECT_EQ(r, c.expected);
    // The stored result is checked after a successful read only. A part turned by -5 degrees is
    // narrowest 5 degrees into the scan, where its shadow is its plain width.
    if (r == 1) {
      EXPECT_NEAR(laser.laserResult(0).angle, 5.0, 0.01);
      EXPECT_NEAR(laser.laserResult(0).width, 0.05, 0.0002);
    }
    clock.sleep(1000);
  }
}

TEST_F(LaserTest, StatusOutsideTheTableIsPassedUpAndReadsUnknown) {
  openReady();
  device.forceStatus(230);
  ASSERT_EQ(laser.laserMeasure(14), 0);
  int r = laser.laserReadResult(0);
  EXPECT_EQ(r, 230);
  EXPECT_EQ(machine::laserErrorText(r), "Laser Error: Unknown Status");
}

double rad(double deg) {
  return deg * std::numbers::pi / 180.0;
}

TEST_F(LaserTest, AlignmentBelow45DegreesUsesChannel0ForX) {
  openReady();
  // The part is turned -10 degrees: the first narrowest shadow lies 10 degrees into the scan.
  device.setPart({.present = true, .offsetX = 0.05, .offsetY = 0.03, .angle = -10.0});
  ASSERT_EQ(laser.laserPrepareScan(), 0);
  double angle = 0, dx = 0, dy = 0;
  const double nozzle = 0.2;
  // The nozzle is moved by 0.2 and the same 0.2 is passed to the alignment, which has to take it
  // out again: the expected offsets do not contain it.
  device.setNozzle({.centre = nozzle});
  ASSERT_EQ(laser.laserPrepareScan(), 0);
  EXPECT_EQ(laser.laserAlignResult(angle, dx, dy, nozzle), 0);
  EXPECT_NEAR(angle, 10.0, 0.01);
  // dx is the shadow centre at 10 degrees, 0.0492 - 0.0052 = 0.0440. dy is the negated centre at
  // 100 degrees, -(-0.0087 - 0.0295) = 0.0382.
  EXPECT_NEAR(dx, 0.05 * std::cos(rad(10)) - 0.03 * std::sin(rad(10)), 0.0002);
  EXPECT_NEAR(dy, -(0.05 * std::cos(rad(100)) - 0.03 * std::sin(rad(100))), 0.0002);
}

TEST_F(LaserTest, Channel0At50DegreesGivesMinus40AndUsesChannel1ForX) {
  openReady();
  device.setPart({.present = true, .offsetX = 0.1, .angle = -50.0, .width = 0.06, .length = 0.12});
  ASSERT_EQ(laser.laserPrepareScan(), 0);
  double angle = 0, dx = 0, dy = 0;
  EXPECT_EQ(laser.laserAlignResult(angle, dx, dy, 0.0), 0);
  EXPECT_NEAR(laser.laserResult(0).angle, 50.0, 0.01);
  // 50 degrees is past 45, so the alignment goes to the neighbouring square position: 50 - 90 =
  // -40. The stored channel result keeps its 50.
  EXPECT_NEAR(angle, -40.0, 0.01);
  // Channel 1 lies at 140 degrees of the scan: its centre is 0.1 cos 140 from the nozzle.
  EXPECT_NEAR(dx, -0.1 * std::cos(rad(140)), 0.0002);
  // The widths are swapped: channel 0 now holds the length the second minimum saw.
  EXPECT_NEAR(laser.laserResult(0).width, 0.12, 0.0002);
  EXPECT_NEAR(laser.laserResult(1).width, 0.06, 0.0002);
}

TEST_F(LaserTest, AnglesCountFromTheEncodersZero) {
  openReady();
  // Homing left the encoder's zero 30 degrees into the head's turn; the part, picked there,
  // sits -30 degrees on the nozzle: as the machine reads T it lies square, and the beam sees
  // the shadow the true 30 degrees further on.
  device.followTZero([] { return 30.0; });
  device.setPart({.present = true, .offsetX = 0.05, .angle = -30.0, .width = 0.06, .length = 0.12});
  ASSERT_EQ(laser.laserPrepareScan(), 0);
  double angle = 1, dx = 0, dy = 0;
  EXPECT_EQ(laser.laserAlignResult(angle, dx, dy, 0.0), 0);
  EXPECT_NEAR(angle, 0.0, 0.01);
  // The centres are those at the true 30 and 120 degrees.
  EXPECT_NEAR(dx, 0.05 * std::cos(rad(30)), 0.0002);
  EXPECT_NEAR(dy, -(0.05 * std::cos(rad(120))), 0.0002);
  EXPECT_NEAR(laser.laserResult(0).width, 0.06, 0.0002);
}

// The beam is fixed in the machine: a standing measurement sees the part as the head holds it
// at its present T, and the scan prepared for the run sees it turning through the beam
// whatever T the head starts from; both from the encoder's zero.
TEST_F(LaserTest, StandingMeasurementSeesThePartAtTheHeadsTurnAndTheScanSeesItTurning) {
  openReady();
  // Read by the simulated sensor's own thread as it answers: an atomic, not a plain double.
  std::atomic<double> headT{0};
  device.followHead([&] { return std::array<double, 2>{0.0, headT.load()}; });
  device.followTZero([] { return 20.0; });
  const double ox = 0.05, oy = 0.03;
  device.setPart({.present = true, .offsetX = ox, .offsetY = oy, .angle = -10.0, .width = 0.06,
                  .length = 0.12});
  const auto shadowCentre = [&](double trueT) {
    return ox * std::cos(rad(trueT)) - oy * std::sin(rad(trueT));
  };
  for (const double t : {0.0, 90.0, 37.0}) {
    SCOPED_TRACE(t);
    headT = t;
    ASSERT_EQ(laser.laserMeasure(14), 0);
    for (int ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(laser.laserReadResult(ch), 1);
      EXPECT_NEAR(laser.laserResult(ch).angle, t - 20.0, 0.01);
      EXPECT_NEAR(laser.laserResult(ch).centre, shadowCentre(t), 0.0001);
      // The shadow is the sum of both sides projected across the beam. At T 0 the part stands at
      // -10 degrees, giving 0.0591 + 0.0208 = 0.0799; without the absolute values the negative
      // sine would be subtracted.
      const double a = rad(t - 10.0);
      EXPECT_NEAR(laser.laserResult(ch).width,
                  std::fabs(0.06 * std::cos(a)) + std::fabs(0.12 * std::sin(a)), 0.0001);
    }
    ASSERT_EQ(laser.laserPrepareScan(), 0);
    double angle = 1, dx = 0, dy = 0;
    EXPECT_EQ(laser.laserAlignResult(angle, dx, dy, 0.0), 0);
    // Square in the beam at the true 10 degrees, which the encoder counts as -10.
    EXPECT_NEAR(laser.laserResult(0).angle, 80.0, 0.01);
    // Counted from the encoder's zero, the first narrow shadow comes at 80, the true 100 degrees;
    // 80 is past 45 and becomes 80 - 90 = -10. X then comes from the second one at the true 190
    // degrees, whose centre is the negated centre at 10.
    EXPECT_NEAR(angle, -10.0, 0.01);
    EXPECT_NEAR(dx, shadowCentre(10.0), 0.0002);
    EXPECT_NEAR(dy, -shadowCentre(100.0), 0.0002);
  }
  // Both callbacks are dropped before the test ends: the first reads headT, a local, while the
  // device belongs to the fixture and lives on.
  device.followHead({});
  device.followTZero({});
}

struct LimitCase {
  double offsetX, offsetY;
  int expected;
};

TEST_F(LaserTest, OffsetsOfAFullFourTenthsAreOutOfLimit) {
  // One count is exactly a thousandth of an inch here, so 0.4 in is met exactly.
  laser.setSettings({.laserScale = 1.0});
  sim::LaserSensorDevice exact(clock, 1.0);
  clock.attach(exact);
  // Declared after the second device, so it is destroyed first and detaches that device while it
  // still exists, also when a failed ASSERT leaves the test early.
  struct Detach {
    sim::DeviceClock& clock;
    sim::LaserSensorDevice& device;
    ~Detach() { clock.detach(device); }
  } detach{clock, exact};
  ASSERT_EQ(laser.initLaserSensor(exact.devicePath()), 0);
  // 0.4 in is 400 counts and already refused, while 399 counts pass. X is reported as 120 and Y as
  // 121, and -0.4 shows that the size counts, not the sign.
  const LimitCase cases[] = {{0.4, 0.0, 120}, {0.0, 0.4, 121}, {0.399, 0.399, 0}, {-0.4, 0.0, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offsetX);
    exact.setPart({.present = true, .offsetX = c.offsetX, .offsetY = c.offsetY});
    ASSERT_EQ(laser.laserPrepareScan(), 0);
    double angle = 0, dx = 0, dy = 0;
    EXPECT_EQ(laser.laserAlignResult(angle, dx, dy, 0.0), c.expected);
  }
  laser.closeLaserPort();
}

TEST_F(LaserTest, FailedChannelEndsTheAlignment) {
  openReady();
  device.setNozzle({.present = false});
  ASSERT_EQ(laser.laserMeasure(14), 0);
  double angle = 7, dx = 7, dy = 7;
  EXPECT_EQ(laser.laserAlignResult(angle, dx, dy, 0.0), machine::kLaserNoComponent);
  EXPECT_EQ(dx, 7);
}

TEST_F(LaserTest, StatusZeroIsAFailureNeverAnAlignment) {
  openReady();
  device.setPart({.present = true, .offsetX = 0.05, .angle = -10.0});
  // A good measurement first leaves usable numbers in the driver. The second has status 0, which
  // as a return value would look like laserAlignResult's success, so it has to become a failure
  // code and the old numbers must not be used.
  ASSERT_EQ(laser.laserMeasure(14), 0);
  device.forceStatus(0);
  ASSERT_EQ(laser.laserMeasure(14), 0);
  double angle = 7, dx = 7, dy = 7;
  const int r = laser.laserAlignResult(angle, dx, dy, 0.0);
  EXPECT_EQ(r, machine::kLaserNoResult);
  EXPECT_EQ(machine::laserErrorText(r), "Laser Error: No Result");
  EXPECT_EQ(dx, 7);
  EXPECT_EQ(angle, 7);
}

struct NozzleCase {
  const char* name;
  bool nozzle;
  std::optional<sim::LaserSensorDevice::AckFault> ackFault;
  sim::LineFaults faults;
  bool closed;
  int expected;
};

TEST_F(LaserTest, ADeadSensorNeverConfirmsANozzle) {
  // An unanswered command returns 1, and 1 is also the status of a good result. If the nozzle read
  // passed command codes up unchanged, a silent sensor would look like a nozzle in place, so these
  // failures have codes of their own.
  const NozzleCase cases[] = {
      {"nozzle seen", true, {}, {}, false, machine::kLaserStatusOk},
      {"nothing in the beam", false, {}, {}, false, machine::kLaserNoComponent},
      {"silent sensor", true, {}, {.silent = true}, false, machine::kLaserScanNoReply},
      {"wrong acknowledgement",
       true,
       sim::LaserSensorDevice::AckFault{.command = 0x17, .reply = 0x81},
       {},
       false,
       machine::kLaserScanWrongReply},
      {"port closed", true, {}, {}, true, machine::kLaserScanPortNotOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    laser.closeLaserPort();
    // Initialisation needs a sensor that answers, so it runs before the faults are set; the end of
    // the loop clears them for the next round.
    if (!c.closed) openReady();
    device.setNozzle({.present = c.nozzle});
    device.setAckFault(c.ackFault);
    device.setFaults(c.faults);
    const int r = laser.laserNozzleRead();
    EXPECT_EQ(r, c.expected);
    if (c.expected != machine::kLaserStatusOk) {
      EXPECT_NE(r, machine::kLaserStatusOk);
    }
    device.setFaults({});
    device.setAckFault(std::nullopt);
  }
}

struct InitCase {
  int step;
  std::optional<sim::LaserSensorDevice::AckFault> fault;
};

TEST_F(LaserTest, InitialisationReportsTheStepThatFailed) {
  using Fault = sim::LaserSensorDevice::AckFault;
  // The parameter frames share command 0x28, so the fault also names a parameter to hit just one
  // of them. Silence and a wrong reply must both end the sequence.
  const InitCase cases[] = {
      {2, Fault{.command = 0x11, .silent = true}},
      {3, Fault{.command = 0x16, .reply = 0x80}},
      {4, Fault{.command = 0x28, .parameter = 0x10, .silent = true}},
      {5, Fault{.command = 0x28, .parameter = 0x01, .reply = 0x00}},
      {6, Fault{.command = 0x28, .parameter = 0x11, .silent = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Closed so that each round goes through the sequence from the opening on.
    laser.closeLaserPort();
    device.setAckFault(c.fault);
    EXPECT_EQ(laser.initLaserSensor(device.devicePath()), c.step);
  }
  laser.closeLaserPort();
  ui.expect("Can not open laser port");
  EXPECT_EQ(laser.initLaserSensor("/nonexistent/laser"), 1);
  EXPECT_TRUE(ui.satisfied());
}

TEST_F(LaserTest, InitialisationLoadsTheSensor) {
  device.setAckFault(std::nullopt);
  EXPECT_EQ(laser.initLaserSensor(device.devicePath()), 0);
  EXPECT_TRUE(device.startedUp());
  EXPECT_EQ(device.zeroCount(), 1);
  EXPECT_EQ(device.parameter(0x10), uint16_t(9000));
  EXPECT_EQ(device.parameter(0x01), uint16_t(14));
  EXPECT_EQ(device.parameter(0x11), uint16_t(0xFFF2));
  // Open already: the first step succeeds at once.
  EXPECT_EQ(laser.initLaserSensor("/nonexistent/laser"), 0);
}

TEST_F(LaserTest, QuarterTurnTooLargeForTheFrameFailsStep4) {
  laser.setTAxisScale(1000.0);  // 90000 counts
  // The frame has 16 bits for the value and 90000 is over 65535. Cut down it would arrive as
  // 24464, a wrong scale, so the step fails and the sensor gets no such parameter.
  EXPECT_EQ(laser.initLaserSensor(device.devicePath()), 4);
  EXPECT_FALSE(device.parameter(0x10).has_value());
}

}  // namespace
