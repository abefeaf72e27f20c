// The parsers of what comes back on the serial lines: the laser's 13-byte scan result and
// the reply lines of the feeder nodes and the conveyor. The first byte picks the parser and
// the node a feeder reply is checked against; the rest is what the line delivered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "machine/devices/feeder_network.h"
#include "machine/devices/laser_sensor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;

  if (size >= machine::kLaserResultBytes) {
    auto scan = machine::parseLaserScan(
        std::span<const uint8_t, machine::kLaserResultBytes>(data, machine::kLaserResultBytes));
    // Every status byte has a text.
    if (machine::laserErrorText(scan.status).empty()) std::abort();
  }

  // Lines as the driver collects them, fed in pieces whose size the selector picks.
  const std::size_t piece = std::size_t(selector % 7) + 1;
  machine::ReplyLine line;
  std::size_t at = 0;
  while (at < size) {
    std::size_t n = std::min(piece, size - at);
    std::size_t taken = line.feed(reinterpret_cast<const char*>(data + at), n);
    if (taken == 0 || taken > n) std::abort();
    at += taken;
    if (!line.complete()) continue;
    const std::string& text = line.text();
    if (text.size() > machine::ReplyLine::kKept) std::abort();

    uint8_t status = 0;
    int r = machine::parseFeederStatusReply(text, selector, status);
    if (r != machine::kFeederOk && r != machine::kFeederInvalidReply &&
        r != machine::kFeederWrongNode) {
      std::abort();
    }
    int code = machine::parseConveyorCodeReply(text);
    if (code < -1 || code > 15) std::abort();
    uint16_t word = 0;
    machine::parseConveyorStatusReply(text, word);
    int done = machine::parseConveyorCompletion(text);
    if (done > 15 && done != machine::kConveyorInvalidReply && done != machine::kConveyorWaitNotC &&
        done != machine::kConveyorWaitOtherLetter) {
      std::abort();
    }
    line.clear();
  }
  return 0;
}
