#pragma once
// Driver of the laser alignment sensor on the head (serial line "COM1"): one-byte commands
// acknowledged with command + 0x70, 8-byte parameter frames, and per channel a 13-byte
// scan result that gives the angle of the narrowest shadow, its centre and its width.
//
// Result codes live in two spaces. The command routines return kLaserOk .. kLaserPortNotOpen
// (texts: laserStatusText). Scan routines return the sensor's status byte (1 = measured,
// 64 = nothing in the beam, ...) or a driver code (texts: laserErrorText). A driver failure
// that ends a scan routine is never a value a status byte can take, so a silent sensor can
// never be read as "nozzle seen" (status 1).

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/hw/clock.h"
#include "platform/hw/serial_port.h"
#include "platform/hw/ui_services.h"

namespace machine {

// The laser type's settings (read from the settings key "LASERSET").
struct LaserSettings {
  double laserScale = 0.055118;  // inch per 1000 counts
  uint8_t laserStopBits = 0;     // 0: one stop bit, 2: two
  double laserSignX = 1.0;
  double laserSignY = 1.0;
};

// Results of the command routines.
inline constexpr int kLaserOk = 0;
inline constexpr int kLaserNoReply = 1;
inline constexpr int kLaserWrongReply = 2;
inline constexpr int kLaserPortNotOpen = 3;

// Sensor status bytes the machine acts on.
inline constexpr int kLaserStatusOk = 1;
inline constexpr int kLaserNoComponent = 64;
// Driver codes of the scan routines.
inline constexpr int kLaserDxTooLarge = 120;
inline constexpr int kLaserDyTooLarge = 121;
inline constexpr int kLaserTimeout = 122;
// The sensor answered with status 0, a status it defines no result for.
inline constexpr int kLaserNoResult = 123;
// A command failure carried out of a scan routine: 256 + the command result, outside
// every status byte.
inline constexpr int kLaserScanNoReply = 256 + kLaserNoReply;
inline constexpr int kLaserScanWrongReply = 256 + kLaserWrongReply;
inline constexpr int kLaserScanPortNotOpen = 256 + kLaserPortNotOpen;

// The text of a command result (0..20; rows 6..20 are empty).
std::string laserStatusText(int result);
// The text of a sensor status or driver code. Rows 0..200 are the status table ("N/A"
// where the sensor defines nothing); anything else that is no driver code reads as an
// unknown status.
std::string laserErrorText(int code);

// One channel's scan result as the sensor sends it.
struct LaserScan {
  uint8_t status = 0;
  int32_t angleCount = 0;
  int32_t centreCount = 0;
  int32_t widthCount = 0;
};
inline constexpr std::size_t kLaserResultBytes = 13;
LaserScan parseLaserScan(std::span<const uint8_t, kLaserResultBytes> bytes);

// A parameter frame: 0x28, number, 0, value low, value high, 0, 0, checksum (sum of all
// eight bytes 0 modulo 256).
std::array<uint8_t, 8> laserParameterFrame(uint8_t number, uint16_t value);

// The acknowledgement the sensor gives a command, or -1 for a command whose reply is not
// checked.
int laserAcknowledgement(uint8_t command);

// One channel converted: angle in degrees, centre and width in inches.
struct LaserChannel {
  double angle = 0.0;
  double centre = 0.0;
  double width = 0.0;
};

class LaserSensor {
 public:
  LaserSensor(platform::hw::Clock& clock, platform::hw::UiServices& ui);

  // The laser type; the stop bits apply at the next opening.
  void setSettings(const LaserSettings& settings) { settings_ = settings; }
  const LaserSettings& settings() const { return settings_; }
  // Encoder counts per degree of the T axis: scan angles arrive in T counts.
  void setTAxisScale(double countsPerDegree) { tScale_ = countsPerDegree; }
  double tAxisScale() const { return tScale_; }

  // 0 opened (or open already); 3 the line cannot be opened (after the "Laser Error" box).
  int openLaserPort(const std::string& devicePath);
  void closeLaserPort();
  bool isOpen() const { return port_.isOpen(); }

  int laserStartUp();                            // 0x11
  int laserPrepareScan();                        // 0x1E
  int laserZero();                               // 0x16
  int laserSetAngleScale(uint16_t value);        // frame 0x10
  int laserSetLimit(int which, uint16_t value);  // frame 0x01 (which 0) or 0x11
  int laserMeasure(uint8_t value);               // 0x17 + value

  // Reads one channel's result into laserResult(channel): its status byte, or 122.
  int laserReadResult(int channel);
  // The part's angle and offsets from both channels: 0, 120, 121, a status other than 1,
  // or 122.
  int laserAlignResult(double& angle, double& dx, double& dy, double nozzleCentre);
  // Measures and reads channel 0: its status, 122, or kLaserScan* when the measure command
  // failed.
  int laserNozzleRead();

  // The start-up sequence: 0, or the number (1..6) of the step that failed: open, start
  // up, zero, angle scale (a quarter turn in T counts), limit 14, limit -14.
  int initLaserSensor(const std::string& devicePath);

  const LaserChannel& laserResult(int channel) const { return result_[channel ? 1 : 0]; }
  // The port, for tests that look at its line settings.
  const platform::hw::SerialPort& port() const { return port_; }

 private:
  int exchange(std::span<const uint8_t> message);

  platform::hw::Clock& clock_;
  platform::hw::UiServices& ui_;
  platform::hw::SerialPort port_;
  LaserSettings settings_{.laserScale = 0.05518};  // the driver's own value until the type is read
  double tScale_ = 0.0;
  std::array<LaserChannel, 2> result_{};
};

}  // namespace machine
