#pragma once
// A value that is read at every step of the simulated machine and changes seldom (the devices
// on the bus, the serial devices a clock drives). Readers take the present version with one
// atomic load and no lock, so that a port access or a clock step costs no locked instruction
// for it; a change, made under the owner's own lock, publishes a new version. Old versions are
// kept until the owner goes, since a reader may still hold one: a handful per machine, as
// devices are fitted and taken off.

#include <atomic>
#include <memory>
#include <vector>

namespace sim {

template <class T>
class Published {
 public:
  Published() { publish(std::make_unique<T>()); }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& read() const { return *current_.load(std::memory_order_acquire); }

  // Publishes a copy of the present version changed by `change(T&)`. Callers serialise
  // their changes.
  template <class Change>
  void change(Change&& change) {
    auto next = std::make_unique<T>(read());
    change(*next);
    publish(std::move(next));
  }

 private:
  void publish(std::unique_ptr<T> next) {
    current_.store(next.get(), std::memory_order_release);
    versions_.push_back(std::move(next));
  }

  std::vector<std::unique_ptr<T>> versions_;
  std::atomic<const T*> current_{nullptr};
};

}  // namespace sim
