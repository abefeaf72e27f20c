/*
 * Sends commands to motion boards through their I/O ports, waiting for a ready bit before each
 * byte and comparing a checksum at the end. The methods share a selection of board, axis and axis
 * mask, where 0 stands for all boards or the masked axes. Boards are registered with addBoard
 * after initBoards, an axis is chosen with selectChipAxis, and profile values are loaded first and
 * put in force by applyProfile. Plain writes fan out in sendCommand, while sequences that read run
 * per axis through onSelectedAxes. Results are combined by OR, so 0 means that no part failed.
 */
#include "machine/devices/motion_board.h"

#include "machine/devices/motion_lock.h"

namespace machine {

MotionLock motionLock;

uint8_t portInByte(platform::hw::PortBus& bus, uint16_t port) {
  return bus.inByte(port);
}
void portOutByte(platform::hw::PortBus& bus, uint16_t port, uint8_t value) {
  bus.outByte(port, value);
}
uint16_t portInWord(platform::hw::PortBus& bus, uint16_t port) {
  return bus.inWord(port);
}
void portOutWord(platform::hw::PortBus& bus, uint16_t port, uint16_t value) {
  bus.outWord(port, value);
}

namespace {

constexpr uint16_t kDataPort = 0;
constexpr uint16_t kCommandPort = 1;
constexpr uint16_t kStatusPort = 2;
constexpr uint16_t kAuxIndex0 = 4;
constexpr uint16_t kOutputLatch = 8;
constexpr uint16_t kBoardOutputs = 13;

// The limits are 64-bit so that a request is compared before it is narrowed; what passes fits the
// int32_t or 16-bit word it is then cast to.
constexpr int64_t kPositionMin = -(int64_t(1) << 30);
constexpr int64_t kPositionMax = (int64_t(1) << 30) - 1;
constexpr int64_t kVelocityMax = (int64_t(1) << 30) - 1;
constexpr int64_t kAccelerationMin = -(int64_t(1) << 29);
constexpr int64_t kAccelerationMax = (int64_t(1) << 29) - 1;
constexpr int64_t kWordMax = 0x7FFF;
constexpr int64_t kJerkMax = (int64_t(1) << 31) - 1;

// The chip's own numbering of the profile modes, indexed by the program's.
constexpr int kChipModeOf[4] = {1, 0, 2, 3};

}  // namespace

MotionBoard::MotionBoard(const DevicesContext& ctx) : ctx_(ctx) {}

int MotionBoard::initBoards() {
  boardCount_ = 0;
  currentBoard_ = 0;
  currentAxis_ = 0;
  axisMask_ = 0;
  checksumSum_ = 0;
  selectionValid_ = true;
  return 0;
}

bool MotionBoard::waitReady(uint16_t base) {
  for (int i = 0; i < kReadyPolls; ++i) {
    ctx_.clock->poll();
    if (ctx_.bus->inByte(uint16_t(base + kStatusPort)) & 1) {
      ctx_.bus->inByte(uint16_t(base + kStatusPort));
      return true;
    }
  }
  return false;
}

// The sign of count is the direction: above 0 that many words are written, below 0 read, and 0
// sends the code alone. Words go from the highest index down, high byte first, so a 32-bit value
// held low word first travels from its top byte. Returns -1 on a timeout and -2 on a wrong
// checksum; after either, words may be partly filled.
int MotionBoard::transact(uint16_t code, int count, uint16_t* words) {
  platform::hw::PortBus& bus = *ctx_.bus;
  const uint16_t base = baseOfCurrent();
  const uint16_t data = uint16_t(base + kDataPort);

  if (!waitReady(base)) return -1;
  bus.outByte(uint16_t(base + kCommandPort), uint8_t(code & 0xFF));
  // The sum runs over the code and the words, modulo 65536. For code 0x10 with the words 0x2345
  // and 0x0001 it is 0x10 + 0x0001 + 0x2345 = 0x2356, which the board must send back.
  checksumSum_ = code;

  for (int i = count - 1; i >= 0; --i) {
    if (!waitReady(base)) return -1;
    bus.outByte(data, uint8_t(words[i] >> 8));
    if (!waitReady(base)) return -1;
    bus.outByte(data, uint8_t(words[i] & 0xFF));
    checksumSum_ = uint16_t(checksumSum_ + words[i]);
  }
  for (int i = -count - 1; i >= 0; --i) {
    if (!waitReady(base)) return -1;
    uint16_t hi = bus.inByte(data);
    if (!waitReady(base)) return -1;
    uint16_t lo = bus.inByte(data);
    words[i] = uint16_t(hi << 8 | lo);
    checksumSum_ = uint16_t(checksumSum_ + words[i]);
  }

  if (!waitReady(base)) return -1;
  uint16_t hi = bus.inByte(data);
  if (!waitReady(base)) return -1;
  uint16_t lo = bus.inByte(data);
  uint16_t checksum = uint16_t(hi << 8 | lo);
  // The reset's checksum is read like the others, which takes its two bytes off the port, but it
  // is not compared.
  if (checksum != checksumSum_ && code != motion_cmd::BoardReset) return -2;
  return 0;
}

// Board 0 repeats the command on every board, and axis 0 on each masked axis. A forced command
// skips the axis loop and goes out once per board, whatever axis is selected.
int MotionBoard::sendCommand(uint16_t code, int count, uint16_t* words, bool forced) {
  // Without a board the table has nothing to address; a fan-out over no boards must not
  // report success.
  if (boardCount_ == 0) return -1;
  // Checked before any fan-out: fanning out would select valid axes again and send to every
  // axis what was meant for one that does not exist.
  if (!forced && !selectionValid_) return -1;
  if (currentBoard_ == 0) {
    // A read cannot fan out: each reply would overwrite the one before it in the same buffer.
    if (count < 0) return -1;
    int result = 0;
    for (int b = 1; b <= boardCount_; ++b) {
      currentBoard_ = b;
      result |= sendCommand(code, count, words, forced);
    }
    currentBoard_ = 0;
    return result;
  }
  if (currentAxis_ == 0 && !forced) {
    if (count < 0) return -1;
    int result = 0;
    for (int axis = 1; axis <= 4; ++axis) {
      if (!(axisMask_ & (1u << (axis - 1)))) continue;
      result |= selectChipAxis(currentBoard_, axis);
      result |= transact(code, count, words);
    }
    // selectChipAxis made the last axis current; without going back to 0 the next command would
    // reach that axis alone.
    currentAxis_ = 0;
    return result;
  }
  return transact(code, count, words);
}

int MotionBoard::command(uint16_t code, bool forced) {
  return sendCommand(code, 0, nullptr, forced);
}

int MotionBoard::write16(uint16_t code, uint16_t value, bool forced) {
  uint16_t w = value;
  return sendCommand(code, 1, &w, forced);
}

int MotionBoard::write32(uint16_t code, int32_t value) {
  uint32_t v = uint32_t(value);
  uint16_t w[2] = {uint16_t(v & 0xFFFF), uint16_t(v >> 16)};
  return sendCommand(code, 2, w, false);
}

BoardValue<uint16_t> MotionBoard::read16(uint16_t code, bool forced) {
  uint16_t w = 0;
  int r = sendCommand(code, -1, &w, forced);
  if (r != 0) return {r, 0};
  return {0, w};
}

BoardValue<int32_t> MotionBoard::read32(uint16_t code) {
  uint16_t w[2] = {0, 0};
  int r = sendCommand(code, -2, w, false);
  if (r != 0) return {r, 0};
  return {0, int32_t(uint32_t(w[1]) << 16 | w[0])};
}

// Registers the board, resets and starts it, and leaves it selected with its four axes in the
// mask. Returns -2 when the table is full, otherwise the codes of the start-up command and the
// configuration read combined.
int MotionBoard::addBoard(uint16_t base, int32_t mode) {
  if (boardCount_ >= kMaxBoards) return -2;
  boards_[size_t(boardCount_)] = BoardEntry{base, mode, 0};
  ++boardCount_;
  currentBoard_ = boardCount_;
  currentAxis_ = 0;
  axisMask_ = 0x0F;
  selectionValid_ = true;

  ctx_.bus->outByte(uint16_t(base + kStatusPort), 0xFF);
  for (int i = 0; i < kResetDelayReads; ++i) {
    ctx_.clock->poll();
    ctx_.bus->inByte(uint16_t(base + kStatusPort));
  }
  command(motion_cmd::BoardReset, true);
  writeOutputLatch(0xFFFF);
  boards_[size_t(boardCount_ - 1)].state = 4;
  int result = command(mode == 1 ? motion_cmd::StartupMode1 : motion_cmd::StartupMode0, true);
  // A configuration word that could not be read must not leave garbage that enables the
  // stop command; the failure is part of the result.
  BoardValue<uint16_t> config = read16(motion_cmd::BoardConfig, true);
  boardConfig_ = config.ok() ? uint16_t(config.value & 0x718) : 0;
  return result | config.code;
}

// Sends the axis number itself as the command and reads one word in reply. A board or axis out of
// range sends nothing and marks the selection invalid, which blocks unforced commands until a
// valid selection follows instead of letting them reach the axis chosen before.
int MotionBoard::selectChipAxis(int board, int axis) {
  if (boardCount_ == 0 || board < 0 || board > boardCount_ || axis < 1 || axis > 4) {
    selectionValid_ = false;
    return -1;
  }
  if (board == 0) {
    int result = 0;
    for (int b = 1; b <= boardCount_; ++b) result |= selectChipAxis(b, axis);
    currentBoard_ = 0;
    return result;
  }
  currentBoard_ = board;
  currentAxis_ = axis;
  selectionValid_ = true;
  uint16_t reply = 0;
  return transact(uint16_t(axis), -1, &reply);
}

template <class Op>
int MotionBoard::onSelectedBoards(Op op) {
  if (boardCount_ == 0 || !selectionValid_) return -1;
  if (currentBoard_ != 0) return op();
  int result = 0;
  for (int b = 1; b <= boardCount_; ++b) {
    currentBoard_ = b;
    result |= op();
  }
  currentBoard_ = 0;
  return result;
}

// Runs a whole sequence per axis, so that reads inside op meet one board and one axis and are not
// refused by sendCommand. With a mask of 0x05 it visits axes 1 and 3. With selectChip false only
// the members move, for work that uses ports and no chip command.
template <class Op>
int MotionBoard::onSelectedAxes(Op op, bool selectChip) {
  return onSelectedBoards([&]() -> int {
    if (currentAxis_ != 0) return selectionValid_ ? op() : -1;
    int result = 0;
    for (int axis = 1; axis <= 4; ++axis) {
      if (!(axisMask_ & (1u << (axis - 1)))) continue;
      if (selectChip) {
        result |= selectChipAxis(currentBoard_, axis);
      } else {
        currentAxis_ = axis;
        selectionValid_ = true;
      }
      result |= op();
    }
    currentAxis_ = 0;
    return result;
  });
}

int MotionBoard::setProfileMode(int mode) {
  if (mode < 0 || mode > 3) return -1;
  return onSelectedAxes([&]() -> int {
    BoardValue<uint16_t> word = read16(motion_cmd::ModeWord);
    if (!word.ok()) return word.code;
    // Bits 11 and 12 hold the chip's mode: a word of 0x0800 gives 1, which is the program's mode
    // 0. On a match nothing is sent, so setting the same mode again does not stop the trajectory.
    if (((word.value >> 11) & 3) == kChipModeOf[mode]) return 0;
    switch (mode) {
      case ProfileVelocity:
        return command(motion_cmd::ModeVelocity);
      case ProfileTrapezoidal: {
        int r = command(motion_cmd::StopTrajectory);
        r |= write32(motion_cmd::Acceleration, 0);
        r |= command(motion_cmd::Update);
        r |= command(motion_cmd::ModeTrapezoidal);
        return r;
      }
      case ProfileSCurve:
        return command(motion_cmd::ModeSCurve);
      default:
        return command(motion_cmd::Mode3);
    }
  });
}

int MotionBoard::loadTrapezoid(int64_t position, int64_t velocity, int64_t acceleration) {
  // A negative velocity is refused with the rest: the board takes the trapezoid's velocity as
  // a magnitude and would read it as a huge speed.
  if (position < kPositionMin || position > kPositionMax || velocity < 0 ||
      velocity > kVelocityMax || acceleration > kAccelerationMax)
    return -1;
  // The mode comes first: entering the trapezoidal mode writes an acceleration of 0, which would
  // overwrite the one loaded below.
  int r = setProfileMode(ProfileTrapezoidal);
  r |= write32(motion_cmd::TargetPosition, int32_t(position));
  r |= write32(motion_cmd::Velocity, int32_t(velocity));
  // Too steep a deceleration skips only its own command: the acceleration loaded before stays.
  r |= acceleration < kAccelerationMin ? -1
                                       : write32(motion_cmd::Acceleration, int32_t(acceleration));
  return r;
}

int MotionBoard::loadScurve(int64_t position, int64_t velocity, int64_t acceleration,
                            int64_t jerk) {
  // Every value is checked before anything is sent: a load with one command skipped would
  // leave the previous acceleration or jerk in force for the move that follows.
  if (position < kPositionMin || position > kPositionMax || velocity < 0 ||
      velocity > kVelocityMax || acceleration < 0 || acceleration > kWordMax || jerk < 0 ||
      jerk > kJerkMax)
    return -1;
  int r = setProfileMode(ProfileSCurve);
  r |= write32(motion_cmd::TargetPosition, int32_t(position));
  r |= write32(motion_cmd::Velocity, int32_t(velocity));
  r |= write16(motion_cmd::SCurveAcceleration, uint16_t(acceleration));
  r |= loadJerk(jerk);
  return r;
}

int MotionBoard::loadVelocityProfile(int64_t velocity, int64_t acceleration) {
  if (velocity < 0 || velocity > kVelocityMax || acceleration < kAccelerationMin ||
      acceleration > kAccelerationMax)
    return -1;
  int r = setProfileMode(ProfileVelocity);
  r |= write32(motion_cmd::Velocity, int32_t(velocity));
  r |= write32(motion_cmd::Acceleration, int32_t(acceleration));
  return r;
}

int MotionBoard::loadJerk(int64_t jerk) {
  if (jerk < 0 || jerk > kJerkMax) return -1;
  return onSelectedAxes([&]() -> int {
    int r = 0;
    // Before a jerk of 0 two values are read and dropped; only their result codes count. These
    // reads are why the work is wrapped per axis.
    if (jerk == 0) {
      r |= read32(motion_cmd::JerkReadA).code;
      r |= read16(motion_cmd::JerkReadB).code;
    }
    r |= write32(motion_cmd::Jerk, int32_t(jerk));
    return r;
  });
}

int MotionBoard::applyProfile() {
  // The update of all axes is forced; after a refused selection it must not start them.
  if (!selectionValid_) return -1;
  // The old completion flag is cleared before the update, or motionComplete could take the
  // previous move's end for this one's.
  int r = resetStatusBits(motion_status::MotionComplete);
  // With an axis selected just that one is updated. Otherwise one word per board carries the mask
  // for its axes, and being forced it is not repeated for each axis.
  if (currentAxis_ != 0)
    r |= command(motion_cmd::Update);
  else
    r |= write16(motion_cmd::UpdateAll, axisMask_, true);
  return r;
}

int MotionBoard::setFilter(int16_t kp, int16_t ki, int16_t kd, int16_t kvff, int16_t il) {
  int r = write16(motion_cmd::Kp, uint16_t(kp));
  r |= write16(motion_cmd::Ki, uint16_t(ki));
  r |= write16(motion_cmd::Kd, uint16_t(kd));
  r |= write16(motion_cmd::Kvff, uint16_t(kvff));
  r |= write16(motion_cmd::IntegrationLimit, uint16_t(il));
  return r;
}

int MotionBoard::loadErrorLimit(int64_t limit, bool flag) {
  // The table's limit is a 32-bit value; the board takes 0..0x7FFF and nothing is sent
  // truncated.
  if (limit < 0 || limit > kWordMax) return -1;
  int r = resetStatusBits(motion_status::Error);
  r |= write16(motion_cmd::ErrorLimit, uint16_t(limit));
  r |= command(flag ? motion_cmd::ErrorLimitMotorOff : motion_cmd::ErrorLimitKeepMotor);
  return r;
}

int MotionBoard::resetStatusBits(uint16_t mask) {
  // The word carries the complement of the mask within the low seven bits: a mask of 0x01 goes out
  // as 0x7E.
  return write16(motion_cmd::ResetStatus, uint16_t(~mask & 0x7F));
}

// Reading consumes the event: once seen, the flag is cleared, and later calls return false until
// it is set again. A true value can come with a non-zero code when the clearing failed.
BoardValue<bool> MotionBoard::motionComplete() {
  BoardValue<uint16_t> status = readStatus();
  if (!status.ok()) return {status.code, false};
  if (!(status.value & motion_status::MotionComplete)) return {0, false};
  return {resetStatusBits(motion_status::MotionComplete), true};
}

BoardValue<bool> MotionBoard::homeEvent() {
  BoardValue<uint16_t> status = readStatus();
  if (!status.ok()) return {status.code, false};
  if (!(status.value & motion_status::HomeCaptured)) return {0, false};
  return {resetStatusBits(motion_status::HomeCaptured), true};
}

BoardValue<bool> MotionBoard::motorIsOn() {
  BoardValue<uint16_t> status = readStatus();
  return {status.code, status.ok() && (status.value & motion_status::MotorOn) != 0};
}

BoardValue<bool> MotionBoard::isStopped() {
  BoardValue<int32_t> velocity = read32(motion_cmd::CurrentVelocity);
  return {velocity.code, velocity.ok() && velocity.value == 0};
}

int MotionBoard::rearmCapture() {
  return onSelectedAxes([&]() -> int {
    BoardValue<uint16_t> status = readStatus();
    int r = status.code;
    if (status.ok() && (status.value & motion_status::HomeCaptured))
      r |= resetStatusBits(motion_status::HomeCaptured);
    r |= readCapture().code;
    return r;
  });
}

// Stops each selected axis where it is and switches its motor on, but only if every step before
// succeeded. The mode word is read first because it decides how the hold is made; when it cannot
// be read nothing else is sent to that axis.
int MotionBoard::holdPosition() {
  return onSelectedAxes([&]() -> int {
    BoardValue<uint16_t> word = read16(motion_cmd::ModeWord);
    if (!word.ok()) return word.code;
    int r = command(motion_cmd::StopTrajectory);
    r |= command(motion_cmd::HoldActual);
    int chipMode = (word.value >> 11) & 3;
    if (chipMode == 0 || chipMode == 2) {
      BoardValue<int32_t> actual = readActualPosition();
      r |= actual.code;
      // Never load a target from a failed read: the motor would be switched on towards it.
      if (actual.ok()) r |= write32(motion_cmd::TargetPosition, actual.value);
    } else {
      if (chipMode == 3) r |= setProfileMode(ProfileVelocity);
      r |= write32(motion_cmd::Acceleration, 0);
    }
    r |= applyProfile();
    BoardValue<uint16_t> status = readStatus();
    r |= status.code;
    if (status.ok() && (status.value & motion_status::Error))
      r |= resetStatusBits(motion_status::Error);
    if (r == 0) r = motorOnCommand();
    return r;
  });
}

int MotionBoard::stopCommand() {
  if (!hasStopCommand()) return -1;
  return command(motion_cmd::Stop);
}

int MotionBoard::setBoardOutputs(uint8_t mask) {
  return onSelectedBoards([&]() -> int {
    uint16_t port = uint16_t(baseOfCurrent() + kBoardOutputs);
    ctx_.bus->outByte(port, uint8_t(ctx_.bus->inByte(port) | mask));
    return 0;
  });
}

int MotionBoard::clearBoardOutputs(uint8_t mask) {
  return onSelectedBoards([&]() -> int {
    uint16_t port = uint16_t(baseOfCurrent() + kBoardOutputs);
    ctx_.bus->outByte(port, uint8_t(ctx_.bus->inByte(port) & ~mask));
    return 0;
  });
}

int MotionBoard::writeOutputLatch(uint16_t value) {
  return onSelectedBoards([&]() -> int {
    // The latch takes the inverse of the low eight bits: 0xFFFF writes 0x00 and 0x0001 writes
    // 0xFE.
    ctx_.bus->outByte(uint16_t(baseOfCurrent() + kOutputLatch), uint8_t(~value & 0xFF));
    return 0;
  });
}

uint8_t MotionBoard::readAux(int bank, int reg) {
  uint16_t index = uint16_t(baseOfCurrent() + kAuxIndex0 + 2 * bank);
  // The register number must be written first, as it chooses what the data port one above returns.
  // Three bits of the answer are kept.
  ctx_.bus->outByte(index, uint8_t(reg));
  return uint8_t(ctx_.bus->inByte(uint16_t(index + 1)) & 7);
}

void MotionBoard::writeAux(int bank, int reg, uint8_t value) {
  uint16_t index = uint16_t(baseOfCurrent() + kAuxIndex0 + 2 * bank);
  ctx_.bus->outByte(index, uint8_t(reg));
  ctx_.bus->outByte(uint16_t(index + 1), value);
}

int MotionBoard::armHomeInput(int on) {
  return onSelectedAxes(
      [&]() -> int {
        // Axes 1 and 2 are in bank 0, 3 and 4 in bank 1, with odd axes at register 3 and even ones
        // at 6: axis 4 is bank 1, register 6.
        int bank = currentAxis_ <= 2 ? 0 : 1;
        int reg = (currentAxis_ % 2) ? 3 : 6;
        bool saved = readAux(bank, 0) & 1;
        writeAux(bank, 0, 4);
        writeAux(bank, reg, on > 0 ? 5 : 1);
        if (!saved) writeAux(bank, 0, 0);
        return 0;
      },
      false);
}

BoardValue<bool> MotionBoard::homeSwitchActive() {
  // One answer can stand for one axis only, so there is no fan-out here and a definite board and
  // axis must be selected.
  if (boardCount_ == 0 || currentBoard_ == 0 || currentAxis_ == 0 || !selectionValid_)
    return {-1, false};
  int bank = currentAxis_ <= 2 ? 0 : 1;
  int reg = (currentAxis_ % 2) ? 3 : 6;
  return {0, (readAux(bank, reg) & 1) != 0};
}

}  // namespace machine
