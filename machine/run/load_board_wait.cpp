#include "machine/run/load_board_wait.h"

namespace machine {

LoadBoardWait::LoadBoardWait(FeederNetwork& conveyor, IoCard& card, platform::hw::Clock& clock,
                             bool& loadAborted)
    : conveyor_(conveyor), card_(card), clock_(clock), loadAborted_(loadAborted) {}

void LoadBoardWait::activate() {
  loadAborted_ = false;
  closed_ = false;
  conveyor_.setConveyorWaiting(true);
  lastDoorCheck_ = clock_.ticks();
  auto watchDoor = [this] {
    if (closed_) return;
    if (clock_.ticks() - lastDoorCheck_ < kTimerMs) return;
    lastDoorCheck_ = clock_.ticks();
    doorTimer();
  };
  for (;;) {
    const int r = conveyor_.conveyorWait(watchDoor);
    if (r == kConveyorOk || r == kConveyorWaitCancelled || closed_) break;
    // A line that fails at once would spin here: the door and the operator still get their
    // turn between the tries.
    clock_.sleep(kTimerMs);
    doorTimer();
    if (closed_) break;
  }
  closed_ = true;
}

void LoadBoardWait::abortClick() {
  conveyor_.conveyorAbort();
  conveyor_.setConveyorWaiting(false);
  loadAborted_ = true;
  closed_ = true;
}

void LoadBoardWait::doorTimer() {
  if (card_.doorClosed() == 0) abortClick();
}

}  // namespace machine
