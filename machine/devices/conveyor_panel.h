#pragma once
// What the conveyor's two service windows do, without the windows: "Conveyer Test"
// (`Tfrm_conveyer`: home, board thickness, load, abort) and "Conveyer Status"
// (`Tfrm_conveyer_status`: sixteen labels for the bits of the status word, refreshed by a
// 500 ms timer while the window is active). The windows bind their controls to these.

#include <array>
#include <cstdint>
#include <string>

#include "machine/devices/feeder_network.h"
#include "platform/hw/clock.h"

namespace machine {

class ConveyorTestPanel {
 public:
  ConveyorTestPanel(FeederNetwork& network, platform::hw::Clock& clock)
      : network_(network), clock_(clock) {}

  // `txt_thickness`: the board thickness in inches, as typed.
  std::string thicknessText = "0.065";

  void homeConveyer() { network_.conveyorHome(); }  // `Button1`
  // `Button2`: sends the typed thickness; text that is no number sends nothing (false).
  bool setBoardThickness();
  void loadBoard();                           // `btn_load`
  void abort() { network_.conveyorAbort(); }  // `btn_abort`

 private:
  FeederNetwork& network_;
  platform::hw::Clock& clock_;
};

class ConveyorStatusPanel {
 public:
  static constexpr uint32_t kTimerMs = 500;
  static constexpr int kLabelLeft = 100;
  static int labelTop(int bit) { return 30 + 18 * bit; }
  // The text a label shows for `bit` of the status word being clear or set.
  static std::string bitText(int bit, bool set);

  explicit ConveyorStatusPanel(FeederNetwork& network);

  void activate() { timerEnabled_ = true; }  // the window becomes active
  void close() { timerEnabled_ = false; }
  bool timerEnabled() const { return timerEnabled_; }

  // `Timer1`: reads the status and shows it. When it cannot be read `Label2` says so and the
  // bit labels are blank.
  void tick();

  const std::array<std::string, 16>& labels() const { return labels_; }
  const std::string& statusText() const { return statusText_; }  // `Label2`

 private:
  FeederNetwork& network_;
  bool timerEnabled_ = false;
  std::array<std::string, 16> labels_;
  std::string statusText_;
};

}  // namespace machine
