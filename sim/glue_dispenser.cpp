/*
 * Turns pressure edges on port B into a log of dots. A rising edge appends a dot at the needle's
 * position, and the falling edge fills in its duration.
 */
#include "sim/glue_dispenser.h"

namespace sim {

GlueDispenser::GlueDispenser(platform::hw::Clock& clock, std::function<Point()> head,
                             std::function<double()> z)
    : clock_(clock), head_(std::move(head)), z_(std::move(z)) {}

void GlueDispenser::setNeedleOffset(Point offset) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
}

Point GlueDispenser::needleOffset() const {
  std::lock_guard lock(mutex_);
  return offset_;
}

void GlueDispenser::outputs(uint8_t portB) {
  const bool on = (portB & kPressureBit) != 0;
  std::lock_guard lock(mutex_);
  if (on == pressure_) return;
  pressure_ = on;
  const uint32_t now = clock_.ticks();
  if (on) {
    const Point h = head_();
    // head_ and z_ run with mutex_ held, so they must not call back into this object.
    dots_.push_back({{h.x - offset_.x, h.y - offset_.y}, z_(), now, 0});
  } else if (!dots_.empty()) {
    // Unsigned subtraction stays right across a tick wrap.
    dots_.back().durationMs = now - dots_.back().startMs;
  }
}

std::vector<GlueDot> GlueDispenser::dots() const {
  std::lock_guard lock(mutex_);
  return dots_;
}

void GlueDispenser::clear() {
  std::lock_guard lock(mutex_);
  dots_.clear();
}

}  // namespace sim
