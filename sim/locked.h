#pragma once
// The simulated devices' settings and read-outs that tests and the machine root use: one
// access of a member under the device's lock, so that it never meets a half-done update from
// the thread that drives the device.

#include <mutex>
#include <utility>

namespace sim {

template <class T>
T lockedCopy(std::mutex& mutex, const T& member) {
  std::lock_guard lock(mutex);
  return member;
}

template <class T, class Value>
void lockedStore(std::mutex& mutex, T& member, Value&& value) {
  std::lock_guard lock(mutex);
  member = std::forward<Value>(value);
}

}  // namespace sim
