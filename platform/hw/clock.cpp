/*
 * Takes time from the standard steady clock, which changes to the system time do not move.
 */
#include "platform/hw/clock.h"

#include <chrono>
#include <thread>

namespace platform::hw {

uint32_t SteadyClock::ticks() {
  using namespace std::chrono;
  // The 32-bit count wraps after about 49.7 days.
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform::hw
