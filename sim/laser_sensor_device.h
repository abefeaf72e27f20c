#pragma once
// The simulated laser alignment sensor: one-byte commands acknowledged with command + 0x70,
// 8-byte parameter frames with a zero-sum checksum, and per channel a 13-byte scan result
// (status, then angle, centre and width counts, signed 32-bit, least significant first).
//
// The measurement model: the beam is fixed in the machine and measures the shadow of what the
// nozzle holds along one direction, so the part's offset and turn on the nozzle reach it turned
// by the head's true T. The shadow of a w x l rectangle turned by a is |w cos a| + |l sin a|
// wide and narrowest whenever an edge lies along the beam, every 90 degrees. The scan prepared
// for the run (0x1E) watches the part turn through the beam: channel 0 reports the first
// minimum at scan angle p0 in [0, 90), channel 1 the next one at p0 + 90, each with the centre
// of the part's shadow at that angle. A standing measurement (0x17) sees the part where the
// head holds it: both channels report the head's present angle and that shadow.
// Angles are sent in the T encoder counts the driver loaded as parameter 0x10 (counts of a
// quarter turn); lengths in counts of `inchPerThousandCounts` / 1000 inch.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "sim/serial_device.h"

namespace sim {

// The nozzle as the beam sees it: a round shadow of `diameter` centred at `centre` (the
// beam coordinate of the nozzle axis, inches).
struct NozzleInBeam {
  bool present = true;
  double centre = 0.0;
  double diameter = 0.04;
  // The head Z at and below which the tip crosses the beam (its true scan height); while the
  // head is higher the beam sees nothing. Infinite: always in the beam.
  double scanHeight = 1e300;
  // The tip's offset from the T axis at T 0, in the head's X and Y: it turns with T and
  // moves the reported centre by its X component.
  double runoutX = 0.0;
  double runoutY = 0.0;
};

// The part held on the nozzle: its centre's offset from the nozzle axis (inches, in the
// head's X and Y at scan angle 0), its turn (degrees) and its body size (inches).
struct PartInBeam {  // the part on the nozzle as the beam sees it
  bool present = false;
  double offsetX = 0.0;
  double offsetY = 0.0;
  double angle = 0.0;
  double width = 0.06;
  double length = 0.12;
  // How far it hangs below the tip: the beam sees it while the head stands between the
  // nozzle's scan height and that much above it (below, the beam sees the nozzle).
  double thickness = 0.06;
};

class LaserSensorDevice final : public SerialDevice {
 public:
  explicit LaserSensorDevice(platform::hw::Clock& clock, double inchPerThousandCounts = 0.055118);
  ~LaserSensorDevice() override;

  void setNozzle(const NozzleInBeam& nozzle);
  void setPart(const PartInBeam& part);
  // Where the head's Z and T stand (inches, degrees); without it the beam ignores them.
  void followHead(std::function<std::array<double, 2>()> zt);
  // Where the head's T encoder counts from (degrees of the head's true T): the sensor counts
  // the same encoder as the motion board, so a part's angle is reported from the board's zero,
  // wherever homing put it. Without it T counts from the true 0.
  void followTZero(std::function<double()> zero);
  // Every scan reports this status instead of its own (e.g. 6 "Dirty Sensor Windows").
  void forceStatus(std::optional<uint8_t> status);
  // The same, once `unforced` more scans have reported their own status.
  void forceStatusAfter(int unforced, uint8_t status);

  // A misbehaving acknowledgement: for `command` (and, for a frame, `parameter` >= 0 picks
  // one parameter number) the sensor stays silent or answers `reply`.
  struct AckFault {
    uint8_t command = 0;
    int parameter = -1;
    bool silent = false;
    uint8_t reply = 0;
  };
  void setAckFault(std::optional<AckFault> fault);

  // What the sensor has been told.
  std::optional<uint16_t> parameter(uint8_t number) const;
  bool startedUp() const;
  int zeroCount() const;
  int measureCount() const;

 protected:
  void onBytes(const uint8_t* data, std::size_t size) override;

 private:
  void command(const std::vector<uint8_t>& message);
  void acknowledge(uint8_t command, int parameter, uint8_t ack);
  // A standing measurement (`sweep` false) sees the part where the head holds it; the scan
  // prepared for the run sees it turning through the beam.
  void measure(bool sweep);
  std::vector<uint8_t> encodedResult(int channel) const;

  double inchPerThousandCounts_;
  // What is in the beam is set from the machine's side (under the motion board's lock), so it
  // has a lock of its own that never waits for another: the device lock may wait for the
  // board's while it reads the head.
  mutable std::mutex modelMutex_;
  NozzleInBeam nozzle_;
  PartInBeam part_;
  std::function<std::array<double, 2>()> headZt_;
  std::function<double()> tZero_;
  std::optional<uint8_t> forcedStatus_;
  int unforcedScans_ = 0;
  std::optional<AckFault> ackFault_;
  std::map<uint8_t, uint16_t> parameters_;
  bool startedUp_ = false;
  int zeroCount_ = 0;
  int measureCount_ = 0;
  std::vector<uint8_t> input_;
  struct Scan {
    uint8_t status = 3;  // "No FIFO data" until the first measurement
    int32_t angle = 0, centre = 0, width = 0;
  };
  std::array<Scan, 2> scans_;
  uint32_t junk_ = 0x2545F491;
};

}  // namespace sim
