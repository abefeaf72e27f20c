#pragma once
// The simulated digital I/O card: an 8255 at ports 0x300-0x303. Ports A and B drive the
// machine's outputs, port C reads its inputs: vacuum sensor (C0, 1 = no vacuum), motor
// power (C1), safety door closed (C2), emergency stop released (C3).
//
// Like the chip, it starts with every port an input and a mode-set control word clears the
// output latches. The door and the emergency stop can be changed by the test at once, at a
// given clock time or at the start of the Nth move (the motion board reports moves).

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/hw/clock.h"
#include "platform/hw/port_bus.h"
#include "sim/locked.h"

namespace sim {

class IoCard final : public platform::hw::PortDevice {
 public:
  static constexpr uint16_t kFirstPort = 0x300;
  static constexpr uint16_t kLastPort = 0x303;

  // Supply: the mains of the motor amplifiers, cut as by a power failure (the card's power
  // output stays as the program set it).
  enum class Signal { Door, EStop, Supply };

  explicit IoCard(platform::hw::Clock& clock) : clock_(clock) {}

  uint8_t readByte(uint16_t offset) override;
  void writeByte(uint16_t offset, uint8_t value) override;

  // --- the machine around the card ---
  void setDoorClosed(bool closed) { lockedStore(mutex_, doorClosed_, closed); }
  void setEStopReleased(bool released) { lockedStore(mutex_, eStopReleased_, released); }
  void setSupplyOn(bool on) { lockedStore(mutex_, supplyOn_, on); }
  bool doorClosed();
  bool eStopReleased();
  bool supplyOn();
  // Whether a part sits on the nozzle (the default vacuum model senses vacuum while
  // nozzle vacuum 1 is on and a part is held).
  void setPartOnNozzle(bool held) { lockedStore(mutex_, partOnNozzle_, held); }
  // Replaces the vacuum model: given port A and B outputs, is vacuum sensed?
  void setVacuumModel(std::function<bool(uint8_t portA, uint8_t portB)> sensed) {
    lockedStore(mutex_, vacuumModel_, std::move(sensed));
  }
  // Called after every write that changed the output pins, with the pins before and after
  // (port A, port B), outside the card's lock.
  using OutputsHook = std::function<void(uint8_t oldA, uint8_t oldB, uint8_t newA, uint8_t newB)>;
  void onOutputs(OutputsHook hook) { lockedStore(mutex_, outputsHook_, std::move(hook)); }

  // --- fault injection: a signal changing later ---
  // `value` true means door closed / emergency stop released / supply on.
  void changeAtTime(Signal signal, uint32_t tickMs, bool value);
  // At the start of the `move`th move counted from 1 since the card was made.
  void changeAtMove(Signal signal, uint64_t move, bool value);
  // Called by the motion board each time a move starts.
  void noteMove();
  uint64_t moves() { return lockedCopy(mutex_, moves_); }

  // --- what the outputs drive ---
  uint8_t outputA();  // pins of port A (0 while it is an input)
  uint8_t outputB();
  // The power pattern (A0..A3 = 0101) on the output pins.
  bool powerPatternOn();
  // Amplifier power: pattern on, the emergency stop released and the supply on.
  bool motorPower();
  uint8_t controlWord() { return lockedCopy(mutex_, control_); }
  // Writes to the card's ports (an offline program writes none).
  uint64_t writes() { return lockedCopy(mutex_, writes_); }
  // A device that always listens to the outputs (the glue needle), beside the hook above;
  // called the same way, before it.
  void addOutputsListener(OutputsHook listener);

 private:
  struct Change {
    Signal signal;
    bool byMove;
    uint64_t when;
    bool value;
  };
  void applyDueLocked();
  void writeLocked(uint16_t offset, uint8_t value);
  bool aIsOutput() const { return (control_ & 0x10) == 0; }
  bool bIsOutput() const { return (control_ & 0x02) == 0; }
  uint8_t outputALocked() const { return aIsOutput() ? latchA_ : 0; }
  uint8_t outputBLocked() const { return bIsOutput() ? latchB_ : 0; }
  uint8_t inputsLocked();

  platform::hw::Clock& clock_;
  std::mutex mutex_;
  // The chip resets with every port an input (control 0x9B).
  uint8_t control_ = 0x9B;
  uint8_t latchA_ = 0, latchB_ = 0, latchC_ = 0;
  bool doorClosed_ = true;
  bool eStopReleased_ = true;
  bool supplyOn_ = true;
  bool partOnNozzle_ = false;
  std::function<bool(uint8_t, uint8_t)> vacuumModel_;
  OutputsHook outputsHook_;
  std::vector<OutputsHook> listeners_;
  std::vector<Change> pending_;
  uint64_t moves_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace sim
