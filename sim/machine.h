#pragma once
// The simulated machine's root: the ISA bus with the digital I/O card and the motion
// board attached at their real addresses, wired to each other where the real machine is
// (the board counts moves for the card's scheduled door and emergency-stop changes; the
// amplifiers get their power from the card's power output and the emergency stop).
// Other simulated devices are added here as they come.

#include "platform/hw/clock.h"
#include "sim/bus.h"
#include "sim/io_card.h"
#include "sim/motion_board.h"

namespace sim {

class Machine {
 public:
  explicit Machine(platform::hw::Clock& clock);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Bus& bus() { return bus_; }
  IoCard& ioCard() { return ioCard_; }
  MotionBoard& motionBoard() { return motionBoard_; }
  platform::hw::Clock& clock() { return clock_; }

 private:
  platform::hw::Clock& clock_;
  Bus bus_;
  IoCard ioCard_;
  MotionBoard motionBoard_;
};

}  // namespace sim
