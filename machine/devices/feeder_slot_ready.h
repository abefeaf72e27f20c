#pragma once
// Whether a slot of an electric feeder module has a part ready, asked of the module over the
// feeder network. The run's feeder choice and the feeder set-up window ask it before a pick.
// The modules drop a status query that follows another too closely, so successive queries of
// any slot are kept more than 70 ms apart by `lastFeederQuery`, which spans calls.

#include <cstdint>

#include "machine/devices/feeder_network.h"
#include "platform/hw/clock.h"

namespace machine {

// Tick count of the last status query; 0 at start-up.
extern uint32_t lastFeederQuery;

inline constexpr uint32_t kFeederQuerySpacingMs = 70;
inline constexpr int kFeederReadyTries = 4;

// Node and slot counted from 0. 0 ready, -1 not ready. Offline, in demonstration mode and for
// nodes 13 and up (stick feeders and trays are not on the network) 0 without a query.
// Otherwise up to four status queries; before each the clock is polled (no message pumping)
// until more than 70 ms have passed since `lastFeederQuery`, which every query, failed or
// answered, sets when it ends.
int32_t feederSlotReady(FeederNetwork& network, platform::hw::Clock& clock, bool offline, bool demo,
                        int32_t node, int32_t slot);

}  // namespace machine
