#pragma once
// The hourglass while a long command runs: shown for the lifetime of the object and taken back
// when it ends, also when an exception leaves the command. Nests.

namespace platform::widgets {

class HourglassCursor {
 public:
  HourglassCursor();
  ~HourglassCursor();
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;
};

}  // namespace platform::widgets
