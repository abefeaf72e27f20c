#include "machine/devices/io_card.h"

#include <stdexcept>

#include "machine/devices/motion_board.h"

namespace machine {

namespace {

void checkBit(int port, int bit) {
  if (port < 0 || port > 2 || bit < 0 || bit > 7)
    throw std::out_of_range("I/O card: no port " + std::to_string(port) + " bit " +
                            std::to_string(bit));
}

}  // namespace

void IoCard::initIoCard() {
  if (ctx_.offline) return;
  std::lock_guard lock(mutex_);
  portOutByte(*ctx_.bus, kControlPort, kControlWord);
}

int IoCard::readIoBit(int port, int bit) {
  checkBit(port, bit);
  return (portInByte(*ctx_.bus, uint16_t(kBase + port)) >> bit) & 1;
}

void IoCard::writeBitLocked(int port, int bit, bool on) {
  uint16_t address = uint16_t(kBase + port);
  uint8_t value = portInByte(*ctx_.bus, address);
  value = uint8_t(value & ~(1u << bit));
  if (on) value = uint8_t(value | (1u << bit));
  portOutByte(*ctx_.bus, address, value);
}

void IoCard::writeIoBit(int port, int bit, bool on) {
  checkBit(port, bit);
  if (ctx_.offline) return;
  std::lock_guard lock(mutex_);
  writeBitLocked(port, bit, on);
}

void IoCard::setPower(bool on) {
  if (ctx_.offline) return;
  // The whole pattern under one lock: the other thread never sees half of it.
  std::lock_guard lock(mutex_);
  writeBitLocked(PortA, 0, on);
  writeBitLocked(PortA, 1, false);
  writeBitLocked(PortA, 2, on);
  writeBitLocked(PortA, 3, false);
}

void IoCard::setCamera(int channel) {
  writeIoBit(PortA, 5, channel != 1);
}  // 1 - channel

bool IoCard::powerIsOn() {
  return (portInByte(*ctx_.bus, kBase + PortA) & 0x0F) == 5;
}

int IoCard::waitEStopRelease() {
  if (ctx_.offline) return 0;
  // Setting the card's mode clears every output. With vacuum 1 on a part may be held on the
  // nozzle, and clearing it would drop the part wherever a stop left the head (over a feeder,
  // over the board); the mode is set already then, since the program switched the vacuum on.
  if (vacuum1IsOn() == 0) initIoCard();
  while (eStopReleased() == 0) {
    platform::hw::Answer answer = ctx_.ui->messageBox(
        platform::hw::BoxKind::Warning,
        "Emergency Stop Switch is pressed, Release the switch, then press reset button.",
        std::string(), platform::hw::Buttons::OkCancel);
    if (answer != platform::hw::Answer::Ok) {
      setPower(false);
      return 1;
    }
  }
  setPower(true);
  return 0;
}

}  // namespace machine
