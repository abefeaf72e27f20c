#pragma once
// The digital I/O card: an 8255-compatible parallel interface at ports 0x300-0x303 with
// port A and B as outputs (read back from their latches) and port C as inputs. One
// accessor per signal. Outputs are written only online; inputs are read in both modes.
//
// Thread-safe: the user-interface thread and the safety monitor both change outputs, and
// each change is a read-modify-write of a whole port, so the card serialises them.

#include <cstdint>
#include <mutex>

#include "machine/devices/devices_context.h"

namespace machine {

class IoCard {
 public:
  static constexpr uint16_t kBase = 0x300;
  static constexpr uint16_t kControlPort = 0x303;
  static constexpr uint8_t kControlWord = 0x89;  // A and B outputs, C input, mode 0
  enum Port : int { PortA = 0, PortB = 1, PortC = 2 };

  explicit IoCard(const DevicesContext& ctx) : ctx_(ctx) {}

  // Configures the card; its outputs then read back 0.
  void initIoCard();
  // Bit `bit` (0..7) of port 0..2 (A, B, C). Other ports or bits are a programming error
  // (std::out_of_range).
  int readIoBit(int port, int bit);
  void writeIoBit(int port, int bit, bool on);

  // --- outputs ---
  void setPower(bool on);
  // The select line is written as 1 minus the channel: channel 1 (component camera) clears
  // it, every other channel sets it.
  void setCamera(int channel);
  void setBlow1(bool on) { writeIoBit(PortA, 6, on); }
  void setBlow2(bool on) { writeIoBit(PortA, 7, on); }
  void setRedGreenLight(bool on) { writeIoBit(PortB, 1, on); }
  void setYellowLight(bool on) { writeIoBit(PortB, 2, on); }
  void setGluePressure(bool on) { writeIoBit(PortB, 3, on); }
  void setGlueVacuum(bool on) { writeIoBit(PortB, 4, on); }
  void setVacuum1(bool on) { writeIoBit(PortB, 5, on); }
  void setVacuum2(bool on) { writeIoBit(PortB, 6, on); }

  // --- read-backs of the outputs ---
  bool powerIsOn();
  int cameraSelectBit() { return readIoBit(PortA, 5); }
  int blow1IsOn() { return readIoBit(PortA, 6); }
  int blow2IsOn() { return readIoBit(PortA, 7); }
  int redGreenLightIsOn() { return readIoBit(PortB, 1); }
  int yellowLightIsOn() { return readIoBit(PortB, 2); }
  int gluePressureIsOn() { return readIoBit(PortB, 3); }
  int glueVacuumIsOn() { return readIoBit(PortB, 4); }
  int vacuum1IsOn() { return readIoBit(PortB, 5); }
  int vacuum2IsOn() { return readIoBit(PortB, 6); }

  // --- inputs ---
  int vacuumSensorOff() { return readIoBit(PortC, 0); }  // 1: no vacuum, nothing held
  int motorPowerOn() { return readIoBit(PortC, 1); }
  int doorClosed() { return readIoBit(PortC, 2); }
  int eStopReleased() { return readIoBit(PortC, 3); }

  // Waits, asking the operator, until the emergency stop is released, then switches the
  // power on: 0. The operator's refusal switches the power off: 1. Offline: 0 at once.
  int waitEStopRelease();

 private:
  void writeBitLocked(int port, int bit, bool on);

  const DevicesContext& ctx_;
  std::mutex mutex_;
};

}  // namespace machine
