#pragma once
// The simulated feeder network and board conveyor on their shared line: ASCII commands
// ended by a carriage return. Feeder nodes answer "QS" + node with "qB" + node + lane bits
// and advance a lane on "QM" (no answer). The conveyor answers "CGO" with "ce0" and, after
// its transport time, "cr" when the board is in place; "CM000000" homes it ("ce0"); "CS"
// gives "cs" + its 16-bit status word; "CB" + digits sets the board thickness ("cb");
// "CA" aborts a load (no answer). Unknown nodes and unknown commands get no answer.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "sim/locked.h"
#include "sim/serial_device.h"

namespace sim {

struct FeederLane {
  bool installed = true;
  int parts = 100;
  int advances = 0;   // "QM" commands received for this lane
  int lastPitch = 0;  // pitch field of the last one
};

// Status word bits of the conveyor, as its controller reports them.
enum ConveyorBit : uint16_t {
  kInputMotorOn = 1u << 0,
  kStepperOff = 1u << 3,
  kElevatorHome = 1u << 4,
  kInputSensorOff = 1u << 8,
  kBoardSensorOff = 1u << 9,
  kOutputSensorOff = 1u << 10,
  kInputEmpty = 1u << 11,
  kLowSensorOff = 1u << 14,
  kHighSensorOff = 1u << 15,
};

class FeederLineDevice final : public SerialDevice {
 public:
  explicit FeederLineDevice(platform::hw::Clock& clock);
  ~FeederLineDevice() override;

  // Node numbers as they appear on the line (0-based); bit n of `lanes` installs lane n.
  void addNode(int node, uint8_t lanes = 0xFF);
  void setLane(int node, int lane, const FeederLane& state);
  std::optional<FeederLane> lane(int node, int lane) const;

  void setTransportMs(uint32_t ms) { lockedStore(mutex_, transportMs_, ms); }
  // The code digit of the first answer to "CGO" (0: the load starts).
  void setLoadCode(int code) { lockedStore(mutex_, loadCode_, code); }
  // How a load ends: 0 "cr", else "ce" + this code digit.
  void setLoadResult(int code) { lockedStore(mutex_, loadResult_, code); }
  void setStatusOverride(std::optional<uint16_t> status) {
    lockedStore(mutex_, statusOverride_, status);
  }
  uint16_t statusWord() const;
  bool homed() const { return lockedCopy(mutex_, homed_); }
  bool boardPresent() const { return lockedCopy(mutex_, board_); }
  bool loading() const { return lockedCopy(mutex_, loading_); }
  double thickness() const { return lockedCopy(mutex_, thickness_); }  // inches, from the last "CB"

  // Replies in lower case (the line allows either case for digits, not for the letters).
  void setLowerCase(bool on) { lockedStore(mutex_, lowerCase_, on); }
  // A test's own answer to a command line (without its CR): return the reply text (a CR
  // is added) or nothing to let the device answer as usual. "" means no answer.
  void setReplyOverride(std::function<std::optional<std::string>(const std::string&)> hook) {
    lockedStore(mutex_, override_, std::move(hook));
  }

 protected:
  void onBytes(const uint8_t* data, std::size_t size) override;
  void onTick() override;
  std::optional<uint32_t> nextEvent() const override;

 private:
  void handle(const std::string& line);
  void answer(std::string text, uint32_t afterMs = 0);
  uint16_t statusLocked() const;

  std::map<int, std::array<std::optional<FeederLane>, 8>> nodes_;
  std::string line_;
  uint32_t transportMs_ = 1500;
  int loadCode_ = 0;
  int loadResult_ = 0;
  std::optional<uint16_t> statusOverride_;
  bool homed_ = false;
  bool board_ = false;
  bool loading_ = false;
  uint32_t loadDone_ = 0;
  double thickness_ = 0.0;
  bool lowerCase_ = false;
  std::function<std::optional<std::string>(const std::string&)> override_;
  uint32_t junk_ = 0x1234567;
};

}  // namespace sim
