/*
 * Holds the logic of two conveyor panels that talk to the controller through the feeder network.
 * One turns typed text into a board thickness and sends the load command; the other polls a 16-bit
 * status word and shows it as sixteen captions and a hex number.
 */
#include "machine/devices/conveyor_panel.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace machine {

namespace {

struct BitTexts {
  const char* clear;
  const char* set;
};

// The row number is the bit number. A set bit does not always mean on: bit 0 set is a running
// motor, bit 3 set a stopped one.
constexpr BitTexts kBitTexts[16] = {
    {"INPUT MOTOR: OFF", "INPUT MOTOR: ON"},
    {"OUTPUT MOTOR: OFF", "OUTPUT MOTOR: ON"},
    {"STEPPER DIRECTION: CCW", "STEPPER DIRECTION: CW"},
    {"STEPPER MOTOR: ON", "STEPPER MOTOR: OFF"},
    {"ELEVATER HOME: NO", "ELEVATER HOME: DONE"},
    {"SPARE", "SPARE"},
    {"INPUT SIGNAL: READY", "INPUT SIGNAL: BUSY"},
    {"OUTPUT SIGNAL: EMPTY", "OUTPUT SIGNAL: AVAILIBLE"},
    {"INPUT SENSOR: ON", "INPUT SENSOR: OFF"},
    {"BOARD SENSOR: ON", "BOARD SENSOR: OFF"},
    {"OUTPUT SENSOR: ON", "OUTPUT SENSOR: OFF"},
    {"INPUT: AVAILIBLE", "INPUT: EMPTY"},
    {"OUTPUT: READY", "OUTPUT: BUSY"},
    {"SYSTEM MODE: AUTO", "SYSTEM MODE: MANUAL"},
    {"LOW SENSOR: ON", "LOW SENSOR: OFF"},
    {"HIGH SENSOR: ON", "HIGH SENSOR: OFF"},
};

}  // namespace

bool ConveyorTestPanel::setBoardThickness() {
  // from_chars, not strtod: the number is read the same under every locale.
  std::string_view text = thicknessText;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double inches = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), inches);
  // The whole text must be one finite number: "0.062" passes, while an empty text, "0.062in" and
  // "inf" are refused and nothing is sent.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(inches)) {
    return false;
  }
  network_.conveyorSetThickness(inches);
  return true;
}

void ConveyorTestPanel::loadBoard() {
  network_.conveyorGo(false);
  clock_.sleep(500);
}

std::string ConveyorStatusPanel::bitText(int bit, bool set) {
  if (bit < 0 || bit > 15) return std::string();
  return set ? kBitTexts[bit].set : kBitTexts[bit].clear;
}

ConveyorStatusPanel::ConveyorStatusPanel(FeederNetwork& network) : network_(network) {
  for (int bit = 0; bit < 16; ++bit) labels_[size_t(bit)] = "label" + std::to_string(bit);
}

void ConveyorStatusPanel::tick() {
  uint16_t status = 0;
  // Any result but 0 means no answer, and status is then not used.
  if (network_.conveyorStatus(status) != 0) {
    statusText_ = "No Response";
    // Neither the creation captions nor an older answer describe a controller that is silent.
    labels_.fill(std::string());
    return;
  }
  // For status 0x0041, bits 0 and 6 are set: "INPUT MOTOR: ON" and "INPUT SIGNAL: BUSY".
  for (int bit = 0; bit < 16; ++bit) labels_[size_t(bit)] = bitText(bit, (status >> bit) & 1);
  char hex[16];
  // Eight digits for a 16-bit value, so 0x0041 shows as "00000041".
  std::snprintf(hex, sizeof hex, "%08X", unsigned(status));
  statusText_ = hex;
}

}  // namespace machine
