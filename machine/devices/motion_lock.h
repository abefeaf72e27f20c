#pragma once
// The one lock that serialises select-and-command sequences on the motion board. The board
// keeps a single global board/axis selection, so a sequence (select, then the commands for
// that axis) of one thread must never interleave with another thread's.
//
// Recursive because a sequence that holds it may call a routine that takes it again (the
// safety monitor holds it around the whole Z lift, whose polls lock per sequence). Never
// hold it while pumping messages or waiting for the user-interface thread.

#include <mutex>

namespace machine {

using MotionLock = std::recursive_mutex;

// The program's one instance.
extern MotionLock motionLock;

}  // namespace machine
