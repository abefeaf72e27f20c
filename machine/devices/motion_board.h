#pragma once
// Host side of the motion-controller board: the table of boards, the one global board and
// axis selection, the command transaction (command byte, 16-bit data words, checksum
// read-back) with its ready-bit polling, and the typed commands the motion layer uses.
//
// Results: 0 success, -1 time-out or invalid request, -2 checksum mismatch or full board
// table; a fan-out over boards or axes returns the bitwise OR of its parts. Reads return a
// BoardValue so that a failed read can never be taken for a value.
//
// Not thread-safe by itself: every sequence that can run while another thread uses the
// board holds `motionLock` from the selection to its last command.

#include <array>
#include <cstdint>

#include "machine/devices/devices_context.h"

namespace machine {

// Raw port routines (also handed to the vision library for the frame grabber's memory).
uint8_t portInByte(platform::hw::PortBus& bus, uint16_t port);
void portOutByte(platform::hw::PortBus& bus, uint16_t port, uint8_t value);
uint16_t portInWord(platform::hw::PortBus& bus, uint16_t port);
void portOutWord(platform::hw::PortBus& bus, uint16_t port, uint16_t value);

// A value read from the board with the code of the read; `value` is meaningful only when
// `code` is 0.
template <class T>
struct BoardValue {
  int code = 0;
  T value{};
  bool ok() const { return code == 0; }
};

// Command codes as sent.
namespace motion_cmd {
enum : uint16_t {
  ModeTrapezoidal = 9,
  ModeVelocity = 10,
  ModeSCurve = 11,
  Mode3 = 12,
  TargetPosition = 16,
  Velocity = 17,
  Acceleration = 18,
  Jerk = 19,
  SCurveAcceleration = 21,
  Update = 26,
  CurrentVelocity = 30,
  Kp = 37,
  Ki = 38,
  Kd = 39,
  IntegrationLimit = 40,
  ErrorLimit = 41,
  Kvff = 43,
  Status = 49,
  ResetStatus = 52,
  CapturedPosition = 54,
  ActualPosition = 55,
  BoardReset = 57,
  StartupMode0 = 59,
  StartupMode1 = 60,
  ZeroPosition = 63,
  MotorOff = 66,
  MotorOn = 67,
  ErrorLimitKeepMotor = 68,
  ErrorLimitMotorOff = 69,
  StopTrajectory = 70,
  HoldActual = 71,
  ModeWord = 72,
  JerkReadA = 75,
  Stop = 78,
  JerkReadB = 79,
  UpdateAll = 91,
  InitDone = 97,
  HomeStart = 101,
  BoardConfig = 108,
};
}  // namespace motion_cmd

// Chip status word bits (command 49).
namespace motion_status {
enum : uint16_t {
  MotionComplete = 1u << 0,
  HomeCaptured = 1u << 3,
  Error = 1u << 4,
  MotorOn = 1u << 8,
};
}  // namespace motion_status

// Profile modes as the program numbers them (the chip reports its own numbering).
enum ProfileMode : int {
  ProfileVelocity = 0,
  ProfileTrapezoidal = 1,
  ProfileSCurve = 2,
  Profile3 = 3
};

class MotionBoard {
 public:
  static constexpr int kMaxBoards = 9;
  static constexpr int kReadyPolls = 65536;
  static constexpr int kResetDelayReads = 65536;

  struct BoardEntry {
    uint16_t base = 0;
    int32_t mode = 0;
    uint16_t state = 0;
  };

  explicit MotionBoard(const DevicesContext& ctx);

  // --- board table and selection ---
  int initBoards();
  int addBoard(uint16_t base, int32_t mode);
  // board 0 selects `axis` on every board and leaves the selection at "all boards".
  int selectChipAxis(int board, int axis);

  int boardCount() const { return boardCount_; }
  int currentBoard() const { return currentBoard_; }
  int currentAxis() const { return currentAxis_; }
  uint16_t axisMask() const { return axisMask_; }
  uint16_t boardConfig() const { return boardConfig_; }
  const BoardEntry& board(int n) const { return boards_.at(size_t(n - 1)); }

  // --- the transaction ---
  // count > 0 sends words[count-1..0], count < 0 reads -count words into words[-count-1..0],
  // 0 neither. A 32-bit value is two words, low word at index 0.
  int sendCommand(uint16_t code, int count, uint16_t* words, bool forced);

  // Conveniences over sendCommand.
  int command(uint16_t code, bool forced = false);
  int write16(uint16_t code, uint16_t value, bool forced = false);
  int write32(uint16_t code, int32_t value);
  BoardValue<uint16_t> read16(uint16_t code, bool forced = false);
  BoardValue<int32_t> read32(uint16_t code);

  // --- typed operations ---
  int setProfileMode(int mode);
  int loadTrapezoid(int64_t position, int64_t velocity, int64_t acceleration);
  int loadScurve(int64_t position, int64_t velocity, int64_t acceleration, int64_t jerk);
  int loadVelocityProfile(int64_t velocity, int64_t acceleration);
  int loadJerk(int64_t jerk);
  int applyProfile();
  int setFilter(int16_t kp, int16_t ki, int16_t kd, int16_t kvff, int16_t il);
  int loadErrorLimit(int64_t limit, bool flag);
  int resetStatusBits(uint16_t mask);
  BoardValue<uint16_t> readStatus() { return read16(motion_cmd::Status); }
  // Complete (true) resets the status bit. A failed status read is an error, never
  // "complete".
  BoardValue<bool> motionComplete();
  BoardValue<bool> homeEvent();
  BoardValue<bool> motorIsOn();
  BoardValue<bool> isStopped();
  BoardValue<int32_t> readActualPosition() { return read32(motion_cmd::ActualPosition); }
  BoardValue<int32_t> readCapture() { return read32(motion_cmd::CapturedPosition); }
  int rearmCapture();
  int holdPosition();
  int motorOnCommand() { return command(motion_cmd::MotorOn); }
  int motorOffCommand() { return command(motion_cmd::MotorOff); }
  int stopCommand();
  // Whether the board's configuration has the stop command.
  bool hasStopCommand() const { return (boardConfig_ & 0x18) >= 0x10; }
  int setBoardOutputs(uint8_t mask);
  int clearBoardOutputs(uint8_t mask);
  int writeOutputLatch(uint16_t value);
  int armHomeInput(int on);
  BoardValue<bool> homeSwitchActive();

 private:
  // One transaction on the current board and axis, no fan-out.
  int transact(uint16_t code, int count, uint16_t* words);
  bool waitReady(uint16_t base);
  uint16_t baseOfCurrent() const { return boards_[size_t(currentBoard_ - 1)].base; }
  // Runs `op` for the selected axis, fanning out over boards (selection 0) and over the axes
  // of the mask (axis 0); `selectChip` false only sets the axis number instead of sending the
  // select command.
  template <class Op>
  int onSelectedAxes(Op op, bool selectChip = true);
  template <class Op>
  int onSelectedBoards(Op op);
  uint8_t readAux(int bank, int reg);
  void writeAux(int bank, int reg, uint8_t value);

  const DevicesContext& ctx_;
  std::array<BoardEntry, kMaxBoards> boards_{};
  int boardCount_ = 0;
  int currentBoard_ = 0;
  int currentAxis_ = 0;
  uint16_t axisMask_ = 0;
  uint16_t checksumSum_ = 0;
  uint16_t boardConfig_ = 0;
  // False after a refused selection: a command meant for a missing board or axis must not
  // reach the axis selected before, nor every axis through a fan-out.
  bool selectionValid_ = true;
};

}  // namespace machine
