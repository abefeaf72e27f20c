#pragma once
// The millisecond clock every wait of the system goes through. The steady clock is the
// real one; the virtual clock advances only when something sleeps or polls it, so a
// test that waits out a 10 s time-out costs no real time.

#include <atomic>
#include <cstdint>

namespace platform::hw {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, like the operating system's tick count.
  virtual uint32_t ticks() = 0;
  // Blocks (or, virtually, advances) for at least `ms` milliseconds.
  virtual void sleep(uint32_t ms) = 0;
  // Called by busy loops on every poll; a virtual clock moves time on by a small step so
  // that a loop polling for a deadline always terminates.
  virtual void poll() = 0;
};

class SteadyClock final : public Clock {
 public:
  uint32_t ticks() override;
  void sleep(uint32_t ms) override;
  void poll() override {}
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0, uint32_t pollStepMicros = 10)
      : micros_(uint64_t(start) * 1000), pollStep_(pollStepMicros) {}
  uint32_t ticks() override { return uint32_t(micros_.load() / 1000); }
  void sleep(uint32_t ms) override { micros_ += uint64_t(ms) * 1000; }
  void poll() override { micros_ += pollStep_; }
  uint64_t micros() const { return micros_.load(); }
  void advanceMicros(uint64_t us) { micros_ += us; }

 private:
  std::atomic<uint64_t> micros_;
  uint64_t pollStep_;
};

}  // namespace platform::hw
