#include "sim/machine.h"

namespace sim {

Machine::Machine(platform::hw::Clock& clock) : clock_(clock), ioCard_(clock), motionBoard_(clock) {
  motionBoard_.onMove([this] { ioCard_.noteMove(); });
  motionBoard_.amplifierPower([this] { return ioCard_.motorPower(); });
  bus_.attach(IoCard::kFirstPort, IoCard::kLastPort, ioCard_);
  bus_.attach(MotionBoard::kFirstPort, MotionBoard::kLastPort, motionBoard_);
}

Machine::~Machine() {
  bus_.detach(motionBoard_);
  bus_.detach(ioCard_);
}

}  // namespace sim
