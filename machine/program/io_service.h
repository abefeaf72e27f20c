#pragma once
// The I/O test window's work (`Tfrm_iotest`): the read-outs of every output and input of the
// digital I/O card, and the buttons that invert one output each. The window refreshes the
// read-outs from a 300 ms timer while it is shown. Offline the card writes nothing, so the
// buttons change nothing and the read-outs keep their idle values.

#include <array>
#include <string>

#include "machine/devices/io_card.h"

namespace machine {

class SystemSettingsTables;

class IoService {
 public:
  enum class Output {
    Power,
    Vacuum1,
    Vacuum2,
    Blow1,
    Blow2,
    RedGreenLight,
    YellowLight,
    GlueVacuum,
    GluePressure,
    Camera
  };
  static constexpr int kReadOuts = 14;
  static constexpr int kTimerMs = 300;

  struct ReadOut {
    const char* label;  // "Power Control:"
    std::string value;  // "ON ", "OFF", ...
  };

  // `componentCamera`: the channel of the component camera (0 without a fine-pitch camera).
  IoService(IoCard& card, int componentCamera) : card_(card), componentCamera_(componentCamera) {}

  // One refresh of the timer: the fourteen read-outs in the window's order.
  std::array<ReadOut, kReadOuts> readOuts();
  // A button: the output read back from the card, inverted.
  void toggle(Output output);
  // "Read Vac".
  void readVac(SystemSettingsTables& settings);

 private:
  IoCard& card_;
  int componentCamera_;
};

}  // namespace machine
