#pragma once
// The simulated motion-controller board at ports 0x310-0x31F: the host protocol (ready
// bit, command byte, 16-bit data words high byte first, checksum word), four axes whose
// positions follow their trapezoidal, velocity and S-curve profiles in clock time, status
// bits, home switches with index capture, motor on/off, filter and error-limit storage,
// and injected faults.
//
// Positions are evaluated lazily: on each access the axes are stepped at the servo sample
// (0.4 ms) up to the clock's present time, so a virtual clock that jumps is followed
// exactly.
//
// The board watches the protocol: a command byte that arrives while another transaction
// is still under way is counted, so tests can prove that no two threads' sequences
// interleave.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/hw/clock.h"
#include "platform/hw/port_bus.h"
#include "sim/locked.h"

namespace sim {

// The mechanics behind one axis. Positions are counts in the machine's fixed frame (the
// board's counter reads them minus its own origin).
struct AxisMechanics {
  // The home switch is active while the axis stands within [homeLow, homeHigh].
  double homeLow = 20000;
  double homeHigh = 30000;
  // Index pulses at indexPhase + k * indexPitch; 0 captures at the home switch edge.
  double indexPitch = 4000;
  double indexPhase = 0;
  // Encoder counts per inch (T: per degree), for geometry given in machine units.
  double countsPerUnit = 1;
  // Hard stops: the axis cannot pass them. A profile that drives into one stalls there, its
  // position error growing until the error limit trips. Infinite for an axis without ends.
  double lowStop = -1e300;
  double highStop = 1e300;
  // Settling: at rest the axis stands `settleError` counts off its commanded position until
  // its integral gain reaches `settleKi` (0: it never settles in).
  double settleError = 0;
  int settleKi = 0;
  // The settle error only where the commanded place lies within [settleLow, settleHigh] (a
  // spot that the head reaches badly, such as where a target is picked).
  double settleLow = -1e300;
  double settleHigh = 1e300;
};

class MotionBoard;

// The simulated machine's geometry, in line with the axis table of a new installation: X and
// Y have their home index 12.5 in and 12.3 in beyond the working origin (hard stops just
// behind, the far ends 8.5 in below the origin), Z its index at the top (0 in) and 1.7 in of
// travel below, T no switch and no ends. Each switch, once reached, stays on up to the hard
// stop behind it, so that an axis standing past its index still reads on the switch. Machine
// frame = working frame of an exact machine; positions in counts.
AxisMechanics standardMechanics(int axis);
// Sets the four axes to the standard mechanics and places the head inside the work area
// (X 5 in, Y 4 in, Z -0.5 in, T 30 degrees).
void useStandardGeometry(MotionBoard& board);

class MotionBoard final : public platform::hw::PortDevice {
 public:
  static constexpr uint16_t kFirstPort = 0x310;
  static constexpr uint16_t kLastPort = 0x31F;
  static constexpr int kAxes = 4;
  static constexpr double kSampleSeconds = 0.0004;

  explicit MotionBoard(platform::hw::Clock& clock);

  uint8_t readByte(uint16_t offset) override;
  void writeByte(uint16_t offset, uint8_t value) override;

  // --- hooks into the rest of the simulated machine ---
  // Called when a move starts (the I/O card counts moves for its scheduled changes).
  void onMove(std::function<void()> hook) { lockedStore(mutex_, onMove_, std::move(hook)); }
  // Called as a move starts with where the four axes stand (X, Y, Z inches, T degrees, machine
  // frame). It runs under the board's lock: it must not call back into the board.
  void onMoveStart(std::function<void(const std::array<double, 4>& units)> hook) {
    lockedStore(mutex_, onMoveStart_, std::move(hook));
  }
  // Whether the amplifiers have power; without it no axis follows its trajectory.
  void amplifierPower(std::function<bool()> powered);
  // The amplifiers' power has just changed: the axes are brought up to this moment as they ran
  // with the power they had until now (the axes are stepped only when the board is next used,
  // which on a board that does not answer may be long after).
  void amplifierPowerChanged(bool poweredUntilNow);

  // --- set-up ---
  void setMechanics(int axis, const AxisMechanics& mechanics);
  // Places an axis (machine frame) without moving it through its profile.
  void placeAxis(int axis, double position);
  // Configuration word read by command 108 (bit 4: the stop command exists).
  void setConfigWord(uint16_t word) { lockedStore(mutex_, configWord_, word); }

  // --- fault injection ---
  void setNeverReady(bool never) {
    std::lock_guard lock(mutex_);
    neverReady_ = never;
    noteReadiness();
  }
  // After every byte the board is busy for `polls` status reads.
  void setBusyPolls(int polls) {
    std::lock_guard lock(mutex_);
    busyPolls_ = std::max(0, polls);
    noteReadiness();
  }
  // The next `count` replies carry a wrong checksum; -1 for every reply.
  void setBadChecksums(int count) { lockedStore(mutex_, badChecksums_, count); }
  // A stalled axis does not follow its trajectory (the position error grows).
  void setStalled(int axis, bool stalled);
  // The axis stalls as the `move`th move counted from 1 since the board was made starts
  // (each axis that starts to move counts, as for the I/O card's scheduled changes).
  void stallAtMove(int axis, uint64_t move);
  uint64_t moves() { return lockedCopy(mutex_, moves_); }

  // --- inspection ---
  struct AxisView {
    double position = 0;     // machine frame
    double units = 0;        // position / countsPerUnit
    int32_t actual = 0;      // the board's counter
    double actualUnits = 0;  // the counter in units: the axis as the machine reads it
    int32_t commanded = 0;
    double velocity = 0;  // counts per sample, commanded
    bool motorOn = false;
    bool moving = false;
    uint16_t status = 0;  // the status word as command 49 reads it
    int chipMode = 0;     // 0 trapezoidal, 1 velocity, 2 S-curve, 3 mode 3
    int16_t kp = 0, ki = 0, kd = 0, kvff = 0, il = 0;
    uint16_t errorLimit = 0;
    bool motorOffOnError = false;
    bool homeArmed = false;
    bool homeSwitch = false;
  };
  AxisView axis(int n);

  struct Transaction {
    uint16_t code = 0;
    std::vector<uint8_t> received;  // data bytes as they arrived
    std::vector<uint8_t> replied;   // data bytes as they were read, checksum excluded
    uint16_t checksum = 0;          // the checksum word the board gave
  };
  Transaction lastTransaction() { return lockedCopy(mutex_, last_); }
  // Command bytes that arrived while another transaction was under way.
  uint64_t interleavedCommands() { return lockedCopy(mutex_, interleaved_); }
  // Data bytes out of turn (written when none was due, read when none was ready).
  uint64_t protocolErrors() { return lockedCopy(mutex_, protocolErrors_); }
  uint64_t transactions() { return lockedCopy(mutex_, transactions_); }
  uint64_t unknownCommands() { return lockedCopy(mutex_, unknown_); }
  uint8_t outputLatch() { return lockedCopy(mutex_, outputLatch_); }
  uint8_t boardOutputs() { return lockedCopy(mutex_, boardOutputs_); }

  // Every X or Y move as it starts, with the height Z stood at then (inches, machine frame;
  // Z is 0 at the top of its travel and negative below).
  struct Travel {
    int axis = 0;  // 1 X, 2 Y
    double from = 0, to = 0, z = 0;
  };
  std::vector<Travel> travelLog() { return lockedCopy(mutex_, travel_); }
  void clearTravelLog();

  // Every move as it starts, on any axis, once a test has asked for the record: what the program
  // asked the board for, so that each movement can be held against the command that made it.
  struct MoveStart {
    int axis = 0;  // 1 X, 2 Y, 3 Z, 4 T
    // Velocity: driven at a speed with no target (homing); `to` is then `from`.
    enum class Kind { Trapezoid, SCurve, Velocity } kind = Kind::Trapezoid;
    // Where the axis stood and the loaded target, in the board's counter frame (the frame the
    // program counts in: inches, T degrees). The machine frame is `offset` further.
    double from = 0, to = 0, offset = 0;
    uint32_t ticks = 0;  // the clock's millisecond ticks as it started
  };
  void recordMoveStarts(bool on) { lockedStore(mutex_, recordMoves_, on); }
  std::vector<MoveStart> moveLog() { return lockedCopy(mutex_, moveLog_); }
  void clearMoveLog();

 private:
  enum class Traj { Rest, Trapezoid, Velocity, SCurve };
  struct SCurvePlan {
    double durations[7] = {};
    double jerk = 0;
    double distance = 0;
    double total = 0;
    // Offset and velocity `t` samples after the start.
    void evaluate(double t, double& offset, double& velocity) const;
  };
  struct Axis {
    AxisMechanics mech;
    // Loaded profile, applied by an update.
    int chipMode = 0;
    int32_t target = 0, velocity = 0, acceleration = 0, jerk = 0;
    uint16_t sAcceleration = 0;
    bool stopPending = false;
    // Trajectory in the counter frame.
    Traj traj = Traj::Rest;
    double cmd = 0, vel = 0;
    double goal = 0, vmax = 0, amax = 0;
    SCurvePlan plan;
    double planStart = 0, planOrigin = 0, planDir = 1;
    uint64_t planSample = 0;
    // Mechanics and counter.
    double physical = 0, origin = 0;
    bool motorOn = false, stalled = false;
    uint16_t status = 0;
    int16_t kp = 0, ki = 0, kd = 0, kvff = 0, il = 0;
    uint16_t errorLimit = 0x7FFF;
    bool motorOffOnError = false;
    bool captureArmed = true;
    double captured = 0;
  };
  enum class Phase { Idle, Receiving, Replying, Checksum };

  // Bits of an axis's status word.
  static constexpr uint16_t kStatusComplete = 1u << 0;
  static constexpr uint16_t kStatusCaptured = 1u << 3;
  static constexpr uint16_t kStatusError = 1u << 4;
  static constexpr uint16_t kStatusMotorOn = 1u << 8;
  // A count as the board's 32-bit registers hold it: rounded, saturated at their ends.
  static int32_t toInt32(double v);

  // `powered`: the amplifiers' power over the time stepped; asked of amplifierPower when unset.
  void advanceLocked(std::optional<bool> powered = std::nullopt);
  void stepAxis(Axis& a, int index, bool powered);
  // Where a following axis stands: the commanded place, off by the settling error at rest,
  // never beyond the hard stops.
  static double followedPlace(const Axis& a);
  // Ends a motion with a deceleration to rest at `perSample` counts per sample squared (at
  // once when 0).
  void decelerateToRest(Axis& a, double perSample);
  void checkCapture(Axis& a, int index, double from, double to);
  bool homeSwitchLocked(int index) const;
  bool homeArmedLocked(int index) const;
  void startTransaction(uint8_t code);
  void execute();
  void update(int index);
  void logMoveStartLocked(int index);
  void abortTrajectory(Axis& a);
  void resetBoard();
  void busyAfterByte() {
    busyLeft_ = busyPolls_;
    noteReadiness();
  }
  // Called under the lock whenever anything that can hold the ready bit low changes: every
  // such state belongs in this one expression.
  void noteReadiness() {
    ready_.store(!neverReady_ && busyPolls_ == 0 && busyLeft_ == 0, std::memory_order_release);
  }
  Axis& selected() { return axes_[size_t(chipAxis_)]; }

  platform::hw::Clock& clock_;
  std::mutex mutex_;
  std::array<Axis, kAxes> axes_;
  std::array<std::array<uint8_t, 8>, 2> aux_{};
  std::array<uint8_t, 2> auxIndex_{};
  int chipAxis_ = 0;
  uint16_t configWord_ = 0x0010;
  uint8_t outputLatch_ = 0;
  uint8_t boardOutputs_ = 0;

  // Time.
  uint32_t lastTicks_ = 0;
  uint64_t elapsedMs_ = 0;
  uint64_t sample_ = 0;

  // Protocol.
  Phase phase_ = Phase::Idle;
  uint16_t code_ = 0;
  int wordsIn_ = 0;
  std::vector<uint16_t> words_;
  std::vector<uint8_t> inBytes_;
  std::vector<uint8_t> outBytes_;
  size_t outIndex_ = 0;
  uint16_t checksum_ = 0;
  int checksumBytesRead_ = 0;
  Transaction current_, last_;

  // Faults and counters.
  bool neverReady_ = false;
  int busyPolls_ = 0;
  int busyLeft_ = 0;
  // No fault and no busy reads left: the ready bit reads 1 without the lock. The driver reads
  // it twice before every byte, so a transaction's only locked steps are its bytes.
  std::atomic<bool> ready_{true};
  int badChecksums_ = 0;
  uint64_t interleaved_ = 0, protocolErrors_ = 0, transactions_ = 0, unknown_ = 0;
  uint64_t moves_ = 0;
  struct PendingStall {
    int axis;
    uint64_t move;
  };
  std::vector<PendingStall> pendingStalls_;

  std::vector<Travel> travel_;
  bool recordMoves_ = false;
  std::vector<MoveStart> moveLog_;
  std::function<void()> onMove_;
  std::function<void(const std::array<double, 4>&)> onMoveStart_;
  std::function<bool()> powered_;
};

}  // namespace sim
