/*
 * Tests one bit of the module's status byte per slot; only a failed query is repeated, while an
 * answered one settles the result at once.
 */
#include "machine/devices/feeder_slot_ready.h"

namespace machine {

uint32_t lastFeederQuery = 0;

int32_t feederSlotReady(FeederNetwork& network, platform::hw::Clock& clock, bool offline, bool demo,
                        int32_t node, int32_t slot) {
  if (offline || demo) return 0;
  if (node >= 12) return 0;
  for (int attempt = 0; attempt < kFeederReadyTries; ++attempt) {
    while (clock.ticks() - lastFeederQuery <= kFeederQuerySpacingMs) clock.poll();
    uint8_t status = 0;
    const int result = network.feederQuery(node, status);
    lastFeederQuery = clock.ticks();
    // Status 0x04 makes slot 2 ready; slot 8 gives -1.
    if (result == kFeederOk) return slot >= 0 && slot < 8 && (status >> slot & 1) ? 0 : -1;
  }
  return -1;
}

}  // namespace machine
