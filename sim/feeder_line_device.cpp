/*
 * Gathers received bytes into a line until a carriage return, then lets handle() change the feeder
 * or conveyor state and send any reply through answer(). A load outlives its command: "CGO" sets a
 * finish time, nextEvent() reports it, and onTick() ends the load with a second reply. The public
 * setters and getters take mutex_, whereas handle() and the code it calls do not lock it
 * themselves.
 */
#include "sim/feeder_line_device.h"

#include <cctype>
#include <cstdio>

namespace sim {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `count` hex digits at `at`, or -1.
int hexField(const std::string& s, std::size_t at, std::size_t count) {
  // A field cut short gives -1 just like a bad digit, so callers have one value to test.
  if (s.size() < at + count) return -1;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int d = hexValue(s[at + i]);
    if (d < 0) return -1;
    // "1F" gives 1, then 1 * 16 + 15 = 31.
    v = v * 16 + d;
  }
  return v;
}

char hexDigit(int v) {
  // The mask keeps the index inside the table: 10 gives 'A', 16 gives '0'.
  return "0123456789ABCDEF"[v & 15];
}

// A line this long without a CR is noise; drop it rather than grow without bound.
constexpr std::size_t kMaxLine = 256;

}  // namespace

FeederLineDevice::FeederLineDevice(platform::hw::Clock& clock) : SerialDevice(clock) {
  start();
}

FeederLineDevice::~FeederLineDevice() {
  // Stopped here, while this class's members and overrides still exist; they are gone when the
  // base destructor runs.
  stop();
}

void FeederLineDevice::addNode(int node, uint8_t lanes) {
  std::lock_guard lock(mutex_);
  auto& slots = nodes_[node];
  for (int i = 0; i < 8; ++i) {
    // Lanes 0x05 fills slots 0 and 2 and empties the rest. Adding a node again resets its counts
    // as well.
    slots[size_t(i)] = (lanes >> i) & 1 ? std::optional(FeederLane{}) : std::nullopt;
  }
}

void FeederLineDevice::setLane(int node, int lane, const FeederLane& state) {
  std::lock_guard lock(mutex_);
  // An unknown node is created here with its other lanes empty; a lane outside 0..7 is ignored
  // before that can happen.
  if (lane >= 0 && lane < 8) nodes_[node][size_t(lane)] = state;
}

std::optional<FeederLane> FeederLineDevice::lane(int node, int lane) const {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(node);
  if (it == nodes_.end() || lane < 0 || lane >= 8) return std::nullopt;
  return it->second[size_t(lane)];
}

uint16_t FeederLineDevice::statusWord() const {
  std::lock_guard lock(mutex_);
  return statusLocked();
}

// The caller must hold mutex_, which is why handle() uses this and not statusWord(). A new device
// without an override reports 0xCF08: the five fixed bits (0xCD00), stepper off (0x0008) and board
// sensor off (0x0200).
uint16_t FeederLineDevice::statusLocked() const {
  if (statusOverride_) return *statusOverride_;
  uint16_t s = kInputSensorOff | kOutputSensorOff | kInputEmpty | kLowSensorOff | kHighSensorOff;
  s |= loading_ ? kInputMotorOn : kStepperOff;
  if (homed_) s |= kElevatorHome;
  if (!board_) s |= kBoardSensorOff;
  return s;
}

void FeederLineDevice::answer(std::string text, uint32_t afterMs) {
  if (garbageFault()) {
    for (auto& c : text) {
      junk_ = junk_ * 1103515245u + 12345u;
      // Yields '!' to 'z', so garbage never holds a CR, and the real one added below still ends
      // the line.
      c = char('!' + (junk_ >> 16) % 90);
    }
  }
  if (lowerCase_) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  reply(text + '\r', afterMs);
}

void FeederLineDevice::onBytes(const uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    char c = char(data[i]);
    if (c == '\r') {
      std::string line;
      // Swapping empties line_ before the command runs, so the next byte starts a new line.
      line.swap(line_);
      handle(line);
    } else if (line_.size() < kMaxLine) {
      line_ += c;
    }
  }
}

void FeederLineDevice::onTick() {
  // The signed difference survives wrap-around of the millisecond counter: with now 0xFFFFFFF0 and
  // loadDone_ 0x10 it is -32, so the load still waits.
  if (loading_ && int32_t(now() - loadDone_) >= 0) {
    loading_ = false;
    // The result is read when the load ends, so a test may still change it during transport.
    board_ = loadResult_ == 0;
    answer(loadResult_ == 0 ? std::string("cr") : std::string("ce") + hexDigit(loadResult_));
  }
}

std::optional<uint32_t> FeederLineDevice::nextEvent() const {
  if (loading_) return loadDone_;
  return std::nullopt;
}

void FeederLineDevice::handle(const std::string& line) {
  if (override_) {
    if (auto text = override_(line)) {
      // An empty text also returns here, so an overridden command changes no state: a replaced
      // "CGO" starts no load.
      if (!text->empty()) answer(*text);
      return;
    }
  }
  if (line.rfind("QS", 0) == 0) {
    int node = hexField(line, 2, 2);
    auto it = nodes_.find(node);
    if (node < 0 || it == nodes_.end()) return;
    int bits = 0;
    for (int i = 0; i < 8; ++i) {
      if (it->second[size_t(i)] && it->second[size_t(i)]->installed) bits |= 1 << i;
    }
    char text[16];
    // Node 1 with lanes 0 and 2 installed answers "qB0105".
    std::snprintf(text, sizeof text, "qB%02X%02X", unsigned(node), unsigned(bits));
    answer(text);
  } else if (line.rfind("QM", 0) == 0) {
    // "QM01204" means node 1, lane 2, pitch 4. The fields are hex, and a bad one drops the whole
    // command.
    int node = hexField(line, 2, 2), lane = hexField(line, 4, 1), pitch = hexField(line, 5, 2);
    auto it = nodes_.find(node);
    if (node < 0 || lane < 0 || lane >= 8 || pitch < 0 || it == nodes_.end()) return;
    auto& slot = it->second[size_t(lane)];
    if (!slot || !slot->installed) return;
    ++slot->advances;
    slot->lastPitch = pitch;
    // The count stops at zero, while advances goes on counting.
    if (slot->parts > 0) --slot->parts;
  } else if (line == "CGO") {
    answer(std::string("ce") + hexDigit(loadCode_));
    // A refused load leaves the board and any load under way as they were.
    if (loadCode_ == 0) {
      loading_ = true;
      board_ = false;
      loadDone_ = now() + transportMs_;
    }
  } else if (line.rfind("CM", 0) == 0) {
    homed_ = true;
    answer("ce0");
  } else if (line == "CS") {
    char text[16];
    std::snprintf(text, sizeof text, "cs%04X", unsigned(statusLocked()));
    answer(text);
  } else if (line.rfind("CB", 0) == 0 && line.size() == 6) {
    int value = 0;
    for (std::size_t i = 2; i < 6; ++i) {
      if (line[i] < '0' || line[i] > '9') return;
      value = value * 10 + (line[i] - '0');
    }
    // The four digits are decimal and count half thousandths of an inch: "CB0125" gives 0.0625.
    thickness_ = value / 2.0 / 1000.0;
    answer("cb");
  } else if (line == "CA") {
    // With the flag clear, onTick() sends no closing "cr" or "ce", and board_ stays false from the
    // "CGO".
    loading_ = false;
  }
}

}  // namespace sim
