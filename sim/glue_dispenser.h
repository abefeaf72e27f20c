#pragma once
// The glue dispenser on the simulated head: a needle at a fixed offset from the head, fed while
// the card's glue-pressure output (port B bit 3) is on. Each time the pressure comes on a dot is
// logged where the needle stands, with how long the pressure stayed on, as a part release would
// be: what a test compares with the glue table.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/hw/clock.h"
#include "sim/scene.h"

namespace sim {

struct GlueDot {
  Point position;  // machine frame, inches: where the needle stood
  double z = 0;    // head Z when the pressure came on
  uint32_t startMs = 0;
  uint32_t durationMs = 0;  // 0 while the pressure is still on
};

class GlueDispenser {
 public:
  static constexpr uint8_t kPressureBit = 0x08;  // port B bit 3

  // `head` gives the head's X, Y and `z` its Z, in the machine frame.
  GlueDispenser(platform::hw::Clock& clock, std::function<Point()> head, std::function<double()> z);

  // The needle stands at head position minus this offset (the head moves to a dot plus it).
  void setNeedleOffset(Point offset);
  Point needleOffset() const;
  // The card's outputs changed.
  void outputs(uint8_t portB);

  std::vector<GlueDot> dots() const;
  void clear();

 private:
  platform::hw::Clock& clock_;
  std::function<Point()> head_;
  std::function<double()> z_;
  mutable std::mutex mutex_;
  Point offset_;
  bool pressure_ = false;
  std::vector<GlueDot> dots_;
};

}  // namespace sim
