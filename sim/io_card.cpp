/*
 * Port writes change latches or the control word, and the output pins follow from both. Input
 * signals are worked out when asked for. No timer runs the scheduled changes: they wait in a list
 * until a query or a move applies those that are due, so code that uses a signal must call
 * applyDueLocked first.
 */
#include "sim/io_card.h"

#include <algorithm>

namespace sim {

void IoCard::applyDueLocked() {
  const uint32_t now = clock_.ticks();
  auto due = [&](const Change& c) {
    // The signed difference survives a tick wrap: for a change at 100, tick 99 gives -1 (not due)
    // and tick 100 gives 0 (due).
    return c.byMove ? moves_ >= c.when : int32_t(now - uint32_t(c.when)) >= 0;
  };
  // Due changes apply in the order they were scheduled, so the last one added wins for a signal.
  for (const Change& c : pending_) {
    if (!due(c)) continue;
    (c.signal == Signal::Door    ? doorClosed_
     : c.signal == Signal::EStop ? eStopReleased_
                                 : supplyOn_) = c.value;
  }
  std::erase_if(pending_, due);
}

uint8_t IoCard::inputsLocked() {
  applyDueLocked();
  const uint8_t a = outputALocked(), b = outputBLocked();
  // The model runs under the card's lock and must not call the card.
  bool vacuum = vacuumModel_ ? vacuumModel_(a, b) : ((b & 0x20) != 0 && partOnNozzle_);
  bool power = (a & 0x0F) == 5 && eStopReleased_ && supplyOn_;
  uint8_t c = 0;
  if (!vacuum) c |= 0x01;
  if (power) c |= 0x02;
  if (doorClosed_) c |= 0x04;
  if (eStopReleased_) c |= 0x08;
  return c;
}

uint8_t IoCard::readByte(uint16_t offset) {
  std::lock_guard lock(mutex_);
  switch (offset) {
    case 0:
      // An output port reads back its latch; an input port reads pins nothing drives.
      return aIsOutput() ? latchA_ : 0xFF;
    case 1:
      return bIsOutput() ? latchB_ : 0xFF;
    case 2: {
      uint8_t in = inputsLocked();
      // Halves configured as outputs read back their latch.
      uint8_t mask = uint8_t(((control_ & 0x08) ? 0xF0 : 0) | ((control_ & 0x01) ? 0x0F : 0));
      // With control 0x89 the mask is 0xFF, so inputs 0x0F read as 0xFF: the undriven upper half
      // reads as ones.
      return uint8_t((in & mask) | (latchC_ & ~mask) | (0xF0 & mask));
    }
    default:
      return 0xFF;  // the control register cannot be read
  }
}

void IoCard::writeByte(uint16_t offset, uint8_t value) {
  std::unique_lock lock(mutex_);
  // Pins are compared, not latches, so writing to a port set as input calls nobody. The callbacks
  // are copied and run after unlocking, so they may use the card.
  const uint8_t oldA = outputALocked(), oldB = outputBLocked();
  writeLocked(offset, value);
  const uint8_t newA = outputALocked(), newB = outputBLocked();
  OutputsHook hook = outputsHook_;
  const std::vector<OutputsHook> listeners = listeners_;
  lock.unlock();
  if (oldA == newA && oldB == newB) return;
  for (const auto& l : listeners) l(oldA, oldB, newA, newB);
  if (hook) hook(oldA, oldB, newA, newB);
}

void IoCard::addOutputsListener(OutputsHook listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void IoCard::writeLocked(uint16_t offset, uint8_t value) {
  ++writes_;
  switch (offset) {
    case 0:
      latchA_ = value;
      break;
    case 1:
      latchB_ = value;
      break;
    case 2:
      latchC_ = value;
      break;
    case 3:
      if (value & 0x80) {
        // Mode set: new configuration, every output latch cleared.
        control_ = value;
        latchA_ = latchB_ = latchC_ = 0;
      } else {
        // Bit set/reset of port C.
        int bit = (value >> 1) & 7;
        // Bits 1 to 3 pick the pin and bit 0 its level: 0x07 sets C3, 0x06 clears it.
        if (value & 1)
          latchC_ = uint8_t(latchC_ | (1u << bit));
        else
          latchC_ = uint8_t(latchC_ & ~(1u << bit));
      }
      break;
    default:
      break;
  }
}

bool IoCard::doorClosed() {
  std::lock_guard lock(mutex_);
  applyDueLocked();
  return doorClosed_;
}

bool IoCard::eStopReleased() {
  std::lock_guard lock(mutex_);
  applyDueLocked();
  return eStopReleased_;
}

bool IoCard::supplyOn() {
  std::lock_guard lock(mutex_);
  applyDueLocked();
  return supplyOn_;
}

void IoCard::changeAtTime(Signal signal, uint32_t tickMs, bool value) {
  std::lock_guard lock(mutex_);
  pending_.push_back({signal, false, tickMs, value});
}

// The move number is absolute; one already reached takes effect at the next query.
void IoCard::changeAtMove(Signal signal, uint64_t move, bool value) {
  std::lock_guard lock(mutex_);
  pending_.push_back({signal, true, move, value});
}

void IoCard::noteMove() {
  std::lock_guard lock(mutex_);
  // Counting comes first, so a change set for move 2 is applied within the second call.
  ++moves_;
  applyDueLocked();
}

uint8_t IoCard::outputA() {
  std::lock_guard lock(mutex_);
  return outputALocked();
}

uint8_t IoCard::outputB() {
  std::lock_guard lock(mutex_);
  return outputBLocked();
}

bool IoCard::powerPatternOn() {
  std::lock_guard lock(mutex_);
  // Only the low half counts, so 0x25 matches too.
  return (outputALocked() & 0x0F) == 5;
}

bool IoCard::motorPower() {
  std::lock_guard lock(mutex_);
  applyDueLocked();
  return (outputALocked() & 0x0F) == 5 && eStopReleased_ && supplyOn_;
}

}  // namespace sim
