#pragma once
// The load-board wait (Tfrm_load_board, "Load Board"): while the conveyor brings a board the
// run waits for its completion reply; the operator's "Abort" or an open door ends the wait and
// the board loop with it.

#include <cstdint>

#include "machine/devices/feeder_network.h"
#include "machine/devices/io_card.h"
#include "platform/hw/clock.h"

namespace machine {

inline constexpr const char* kWaitingForBoard = "Waiting for Board";
inline constexpr const char* kOpenDoorAbortsConveyer = "Open door will automatically abort the conveyer";

class LoadBoardWait {
 public:
  static constexpr uint32_t kTimerMs = 200;

  LoadBoardWait(FeederNetwork& conveyor, IoCard& card, platform::hw::Clock& clock,
                bool& loadAborted);

  // The window's activation: the conveyor's completion is awaited again and again until the
  // board is in place or the wait is cancelled. The door is watched every 200 ms meanwhile, so
  // an open door aborts a wait in progress. Returns when the window would close.
  void activate();
  // "Abort": the conveyor's abort command, the wait cancelled, the load aborted.
  void abortClick();
  // The door timer: an open door does what "Abort" does.
  void doorTimer();

  bool closed() const { return closed_; }

 private:
  FeederNetwork& conveyor_;
  IoCard& card_;
  platform::hw::Clock& clock_;
  bool& loadAborted_;
  bool closed_ = false;
  uint32_t lastDoorCheck_ = 0;
};

}  // namespace machine
