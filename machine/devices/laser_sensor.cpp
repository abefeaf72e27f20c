/*
 * Talks to the laser sensor by strict request and reply: each routine empties the input, sends its
 * bytes and polls the line for up to about 400 ms while window messages are processed. Commands
 * and parameter frames go through exchange, which checks a single acknowledgement byte. Scan
 * results go through laserReadResult, which collects 13 bytes and stores the converted channel for
 * laserAlignResult and laserResult. The T axis scale and the settings have to be in place before
 * the start-up sequence and the scans, since both the angle scale sent and the conversions use
 * them.
 */
#include "machine/devices/laser_sensor.h"

#include <cmath>
#include <utility>

namespace machine {

namespace {

constexpr uint32_t kReplyMs = 400;
constexpr uint8_t kStartUp = 0x11;
constexpr uint8_t kPrepareScan = 0x1E;
constexpr uint8_t kZero = 0x16;
constexpr uint8_t kMeasure = 0x17;
constexpr uint8_t kFrame = 0x28;
constexpr uint8_t kAngleScaleParameter = 0x10;
constexpr uint8_t kLimitParameter0 = 0x01;
constexpr uint8_t kLimitParameter1 = 0x11;
constexpr uint8_t kResultChannel0 = 0x14;
constexpr uint8_t kResultChannel1 = 0x1D;

// A sparse list that errorTable spreads over its rows. The codes are used as indexes unchecked, so
// each must stay below kErrorTextRows.
const std::pair<int, const char*> kErrorTexts[] = {
    {1, "OK"},
    {2, "Laser Fail"},
    {3, "No FIFO data"},
    {4, "No RAM Data"},
    {5, "Link Error"},
    {6, "Dirty Sensor Windows"},
    {7, "No Algorithm"},
    {8, "No Start"},
    {9, "FIFO Error"},
    {10, "Sensor Error"},
    {11, "SCM Error"},
    {12, "Bad EEPROM Version"},
    {13, "Bad EEPROM Data"},
    {14, "Bad EEPROM Sync"},
    {64, "No Component"},
    {65, "Processor Unable to Keep Up with Frame Rate(Too Slow))"},
    {66, "Minimum Width Occurred at Star of Scan"},
    {67, "Scan Aborted"},
    {68, "Big Part"},
    {70, "Algorithm Error"},
    {71, "Too Many Edges"},
    {72, "More Pages"},
    {73, "More Counters"},
    {74, "More Windows"},
    {75, "Previous Error"},
    {76, "Width Error for Algorithm 11"},
    {77, "Width Error for Algorithms 12, 13 and 14"},
    {78, "Small Windows"},
    {79, "Window Blocked"},
    {80, "Left Edge of Window Blocked"},
    {81, "Right Edge of Window Blocked"},
    {82, "Both Edge of Window Blocked"},
    {83, "Bad Checksum"},
    {84, "Duplicate Start"},
    {85, "No EEPROM Start of Data"},
    {86, "Bad Parameter"},
    {87, "Bad Data"},
    {90, "Too Few Frames"},
    {91, "Minimum Out of Range 1"},
    {92, "Minimum Out of Range 2"},
    {93, "Minimum Too High"},
    {94, "No Cutoff 1"},
    {95, "No Cutoff 2"},
    {96, "Constant Angle"},
    {97, "End Min"},
    {98, "Angle Limit Exceeded"},
    {99, "Overrun"},
    {100, "Parameters Not Set"},
    {101, "Page Mismatch"},
    {102, "Invalid Algorithm"},
    {103, "Low Background"},
    {104, "Bad Image Check Region"},
    {105, "Image Check Fail"},
    {120, "Dx result is greater than 0.4 inch"},
    {121, "Dy result is greater than 0.4 inch"},
    {122, "Laser Error: Timeout"},
    {123, "Laser Error: No Result"},
    {150, "Part Dimension Error"},
    {151, "Camera Inspection Error"},
};

constexpr int kErrorTextRows = 201;

// Built once, at the first call. Codes without an entry, such as 0 or 69, keep "N/A".
const std::array<std::string, kErrorTextRows>& errorTable() {
  static const std::array<std::string, kErrorTextRows> table = [] {
    std::array<std::string, kErrorTextRows> t;
    t.fill("N/A");
    for (const auto& [code, text] : kErrorTexts) t[size_t(code)] = text;
    return t;
  }();
  return table;
}

// Low byte first. The bytes are widened to unsigned before the shift, so that a top byte of 0x80
// or more does not shift into the sign of an int; FE FF FF FF gives -2.
int32_t little32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

}  // namespace

std::string laserStatusText(int result) {
  static const char* const kTexts[] = {"Laser: No Error",
                                       "Laser: No Responce",
                                       "Laser: Invalid Responce",
                                       "Laser: Port Open Error",
                                       "Laser: Invalid response in find scan heigh",
                                       "Laser: No nozzle for scan height detection"};
  if (result >= 0 && result < 6) return kTexts[result];
  if (result >= 6 && result <= 20) return std::string();
  return "Laser: Unknown Result (" + std::to_string(result) + ")";
}

std::string laserErrorText(int code) {
  if (code >= 0 && code < kErrorTextRows) return errorTable()[size_t(code)];
  switch (code) {
    case kLaserScanNoReply:
      return "Laser Error: No Reply";
    case kLaserScanWrongReply:
      return "Laser Error: Invalid Reply";
    case kLaserScanPortNotOpen:
      return "Laser Error: Port Not Open";
    default:
      // Every caller shows the code beside the text.
      return "Laser Error: Unknown Status";
  }
}

// Byte 0 is the status, then come three signed 32-bit counts at offsets 1, 5 and 9, which fills
// the 13 bytes.
LaserScan parseLaserScan(std::span<const uint8_t, kLaserResultBytes> b) {
  return LaserScan{b[0], little32(&b[1]), little32(&b[5]), little32(&b[9])};
}

std::array<uint8_t, 8> laserParameterFrame(uint8_t number, uint16_t value) {
  std::array<uint8_t, 8> f{kFrame, number, 0x00, uint8_t(value & 0xFF), uint8_t(value >> 8),
                           0x00,   0x00,   0x00};
  unsigned sum = 0;
  for (size_t i = 0; i < 7; ++i) sum += f[i];
  // For number 0x01 and value 14 the sum is 40 + 1 + 14 = 55 and the checksum 201. The outer
  // modulo turns 256 into 0 when the sum is already a multiple of 256.
  f[7] = uint8_t((256 - sum % 256) % 256);
  return f;
}

// For instance 0x17 is answered with 0x87. The two result requests, 0x14 and 0x1D, are not listed
// because laserReadResult sends them without going through exchange.
int laserAcknowledgement(uint8_t command) {
  switch (command) {
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x16:
    case 0x17:
    case 0x1E:
    case 0x28:
      return command + 0x70;
    default:
      return -1;
  }
}

LaserSensor::LaserSensor(platform::hw::Clock& clock, platform::hw::UiServices& ui)
    : clock_(clock), ui_(ui) {}

int LaserSensor::openLaserPort(const std::string& devicePath) {
  // An open port is kept as it is: neither the path nor changed stop bits are looked at until it
  // has been closed.
  if (port_.isOpen()) return kLaserOk;
  platform::hw::SerialSettings line;
  line.baud = 9600;
  line.dataBits = 8;
  line.parity = platform::hw::Parity::None;
  line.stopBits = settings_.laserStopBits == 2 ? 2 : 1;
  if (!port_.open(devicePath, line)) {
    ui_.messageBox(platform::hw::BoxKind::Error, "Can not open laser port", "Laser Error",
                   platform::hw::Buttons::OkCancel);
    return kLaserPortNotOpen;
  }
  return kLaserOk;
}

void LaserSensor::closeLaserPort() {
  port_.close();
}

// Every wait below advances the clock one millisecond per look at the line: with the
// steady clock that is a real millisecond, with a test's virtual clock it is the step in
// which the simulated sensor gets to answer (see sim/serial_device.h).
int LaserSensor::exchange(std::span<const uint8_t> message) {
  if (!port_.isOpen()) return kLaserPortNotOpen;
  // Throws away leftovers, so that a late answer to an earlier command is not taken for this one's
  // acknowledgement.
  if (!port_.drainInput()) return kLaserNoReply;
  for (uint8_t b : message) {
    if (!port_.writeAll(&b, 1)) return kLaserNoReply;
  }
  // The time limit counts from the last byte sent, not from the start of the message.
  const uint32_t start = clock_.ticks();
  for (;;) {
    uint8_t reply = 0;
    std::ptrdiff_t n = port_.readAvailable(&reply, 1);
    // A failed read is a failure: nothing was received.
    if (n < 0) return kLaserNoReply;
    if (n == 1) {
      int expected = laserAcknowledgement(message[0]);
      // A command without a known acknowledgement accepts any byte.
      return expected < 0 || reply == expected ? kLaserOk : kLaserWrongReply;
    }
    // Tested after the read, so a byte that came in during the last sleep still counts.
    if (clock_.ticks() - start > kReplyMs) return kLaserNoReply;
    ui_.processMessages();
    clock_.sleep(1);
  }
}

int LaserSensor::laserStartUp() {
  const uint8_t m[] = {kStartUp};
  return exchange(m);
}

int LaserSensor::laserPrepareScan() {
  const uint8_t m[] = {kPrepareScan};
  return exchange(m);
}

int LaserSensor::laserZero() {
  const uint8_t m[] = {kZero};
  return exchange(m);
}

int LaserSensor::laserSetAngleScale(uint16_t value) {
  auto f = laserParameterFrame(kAngleScaleParameter, value);
  return exchange(f);
}

// Any `which` other than 0 selects the second limit.
int LaserSensor::laserSetLimit(int which, uint16_t value) {
  auto f = laserParameterFrame(which == 0 ? kLimitParameter0 : kLimitParameter1, value);
  return exchange(f);
}

int LaserSensor::laserMeasure(uint8_t value) {
  const uint8_t m[] = {kMeasure, value};
  return exchange(m);
}

// Failures on the line return before the store, so the channel keeps its previous values then. Any
// complete reply overwrites it, whatever its status, so callers must check the status before using
// laserResult.
int LaserSensor::laserReadResult(int channel) {
  const size_t slot = channel ? 1 : 0;
  if (!port_.isOpen() || !port_.drainInput()) return kLaserTimeout;
  const uint8_t request = channel ? kResultChannel1 : kResultChannel0;
  if (!port_.writeAll(&request, 1)) return kLaserTimeout;
  uint8_t reply[kLaserResultBytes] = {};
  size_t total = 0;
  const uint32_t start = clock_.ticks();
  for (;;) {
    uint8_t chunk[64];
    std::ptrdiff_t n = port_.readAvailable(chunk, sizeof chunk);
    if (n < 0) return kLaserTimeout;
    // The reply may come in pieces, say 5 bytes and then 8; bytes past the thirteenth are dropped.
    for (std::ptrdiff_t i = 0; i < n && total < kLaserResultBytes; ++i) reply[total++] = chunk[i];
    if (total >= kLaserResultBytes) break;
    ui_.processMessages();
    if (clock_.ticks() - start > kReplyMs) return kLaserTimeout;
    clock_.sleep(1);
  }
  const LaserScan scan = parseLaserScan(std::span<const uint8_t, kLaserResultBytes>(reply));
  LaserChannel& r = result_[slot];
  r = LaserChannel{};
  // A T scale of 0 is a broken axis table; an angle of 0 beats a division by zero.
  r.angle = tScale_ != 0.0 ? scan.angleCount / tScale_ : 0.0;
  // At a scale of 0.055118, 2000 counts are 0.110236 inch.
  r.centre = scan.centreCount * settings_.laserScale / 1000.0;
  r.width = scan.widthCount * settings_.laserScale / 1000.0;
  return scan.status;
}

// The outputs stay untouched when a channel fails, but are already written when 120 or 121 is
// returned. Channel 1 is read only after channel 0 has measured.
int LaserSensor::laserAlignResult(double& angle, double& dx, double& dy, double nozzleCentre) {
  // 0 is how the caller hears "aligned": a status 0 from the sensor must not read as that.
  auto failure = [](int status) { return status == 0 ? kLaserNoResult : status; };
  int r = laserReadResult(0);
  if (r != kLaserStatusOk) return failure(r);
  r = laserReadResult(1);
  if (r != kLaserStatusOk) return failure(r);
  LaserChannel& c0 = result_[0];
  LaserChannel& c1 = result_[1];
  // Folds the angle to the nearer side: 30 stays 30, while 88 becomes -2. In the second case the
  // part counts as turned by a quarter, so the channels change roles: dx comes from channel 1 and
  // dy from channel 0.
  if (c0.angle < 45.0) {
    angle = c0.angle;
    dx = (nozzleCentre - c0.centre) * -1.0 * settings_.laserSignX;
    dy = (nozzleCentre - c1.centre) * settings_.laserSignY;
  } else {
    angle = c0.angle - 90.0;
    // Changes the stored results too: laserResult(0).width afterwards is the width channel 1
    // measured, while the angles and centres stay in their channels.
    std::swap(c0.width, c1.width);
    dx = (nozzleCentre - c1.centre) * settings_.laserSignX;
    dy = (nozzleCentre - c0.centre) * settings_.laserSignY;
  }
  // An offset of exactly 0.4 is refused. When both are too large, dx is the one reported.
  if (std::fabs(dx) >= 0.4) return kLaserDxTooLarge;
  if (std::fabs(dy) >= 0.4) return kLaserDyTooLarge;
  return 0;
}

int LaserSensor::laserNozzleRead() {
  port_.drainInput();
  int r = laserMeasure(14);
  // No reply, command result 1, becomes 257, which laserErrorText knows as a driver code.
  if (r != kLaserOk) return 256 + r;
  clock_.sleep(200);
  // The status is passed on as it came, so 0 is possible here, unlike in laserAlignResult.
  return laserReadResult(0);
}

// Stops at the first failing step and leaves the port open if that step comes after the opening.
int LaserSensor::initLaserSensor(const std::string& devicePath) {
  if (openLaserPort(devicePath) != kLaserOk) return 1;
  if (laserStartUp() != kLaserOk) return 2;
  if (laserZero() != kLaserOk) return 3;
  // A quarter turn that the frame's 16 bits cannot carry would load a wrong scale into the
  // sensor; the step fails instead.
  const double quarter = std::round(tScale_ * 90.0);
  // Written as a negated range so that NaN, which fails every comparison, is refused as well.
  if (!(quarter >= -32768.0 && quarter <= 65535.0)) return 4;
  // Goes through int32_t because converting a negative double straight to an unsigned type is
  // undefined. A scale of -100 gives -9000, sent as 0xDCD8.
  if (laserSetAngleScale(uint16_t(int32_t(quarter))) != kLaserOk) return 4;
  if (laserSetLimit(0, 14) != kLaserOk) return 5;
  // -14 travels as its 16-bit two's complement, 0xFFF2.
  if (laserSetLimit(1, uint16_t(-14)) != kLaserOk) return 6;
  return 0;
}

}  // namespace machine
