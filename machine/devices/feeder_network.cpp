/*
 * Talks to the feeder modules and the conveyor over one serial line by command and reply. A
 * command is checked, built as text and sent after stale input has been dropped; readLine then
 * polls collect until a line is complete or its time is up, and the line is turned into a result
 * code. conveyorGo without waiting and conveyorWait belong together: the first leaves the
 * completion line unread for the second, so a command sent between them can throw that line away.
 * pending_ carries surplus bytes from one read to the next.
 */
#include "machine/devices/feeder_network.h"

#include <cmath>
#include <cstdio>

namespace machine {

namespace {

constexpr uint32_t kFeederReplyMs = 300;
constexpr uint32_t kConveyorReplyMs = 400;
constexpr uint32_t kLoadDoneMs = 10000;
constexpr uint32_t kStatusReplyMs = 300;
constexpr uint32_t kThicknessReplyMs = 300;

// Two hex digits at `at`, or -1.
int hexByte(std::string_view s, std::size_t at) {
  // Offsets may lie past the end: a bare "qB" asked for its node at 2 gives -1, not a read outside
  // the text.
  if (s.size() < at + 2) return -1;
  int hi = hexDigitValue(s[at]), lo = hexDigitValue(s[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string feederErrorText(int result) {
  static const char* const kTexts[] = {"feeder: No Error",
                                       "feeder: No Responce",
                                       "feeder: Invalid Responce",
                                       "feeder: Port Open Error",
                                       "feeder: Node number less than 0",
                                       "feeder: Invalid returned node #",
                                       "feeder: Feeder is not installed",
                                       "feeder: Node, lane or pitch out of range"};
  if (result >= 0 && result < 8) return kTexts[result];
  if (result >= 8 && result <= 20) return std::string();
  return "feeder: Unknown Result (" + std::to_string(result) + ")";
}

std::string conveyorResultText(int result) {
  switch (result) {
    case kConveyorOk:
      return "Conveyer: No Error";
    case kConveyorNoReply:
      return "Conveyer: No Responce";
    case kConveyorNoSecondReply:
      return "Conveyer: Load not finished in time";
    case kConveyorInvalidReply:
      return "Conveyer: Invalid Responce";
    case kConveyorSecondNotC:
      return "Conveyer: Invalid load reply";
    case kConveyorWaitCancelled:
      return "Conveyer: Wait cancelled";
    case kConveyorPortNotOpen:
      return "Conveyer: Port Open Error";
    case kConveyorWaitNotC:
      return "Conveyer: Invalid load reply";
    case kConveyorWaitOtherLetter:
      return "Conveyer: Invalid Responce";
    default:
      // The controller's digits have no texts of their own, so the number is shown: "ceA" becomes
      // 10 and reads "Conveyer: Error Code 10".
      if (result >= 1 && result <= 15) return "Conveyer: Error Code " + std::to_string(result);
      return "Conveyer: Unknown Result (" + std::to_string(result) + ")";
  }
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Stops just behind the CR and counts it as taken, so the caller can keep the rest: of "ce0\rcr\r"
// it takes 4 bytes. A complete line takes nothing more until clear() is called.
std::size_t ReplyLine::feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size && !complete_) {
    char c = data[taken++];
    if (c == '\r') {
      complete_ = true;
    } else if (text_.size() < kKept) {
      text_ += c;
    }
  }
  return taken;
}

void ReplyLine::clear() {
  text_.clear();
  complete_ = false;
}

int parseFeederStatusReply(std::string_view line, int node, uint8_t& status) {
  if (line.size() < 2 || line[0] != 'q' || line[1] != 'B') return kFeederInvalidReply;
  // A node field that is missing or no hex names no node of ours: a wrong node.
  int replyNode = hexByte(line, 2);
  // An answer from another node must not set the status of this one. For node 10, "qB0A05" gives
  // status 5 and "qB0B05" is refused.
  if (replyNode < 0 || replyNode != node) return kFeederWrongNode;
  // Lane bits that cannot be read are refused rather than taken for installed lanes.
  int bits = hexByte(line, 4);
  if (bits < 0) return kFeederInvalidReply;
  status = uint8_t(bits);
  return kFeederOk;
}

int parseConveyorCodeReply(std::string_view line) {
  if (line.size() < 3 || line[0] != 'c' || line[1] != 'e') return -1;
  return hexDigitValue(line[2]);
}

int parseConveyorStatusReply(std::string_view line, uint16_t& status) {
  if (line.size() < 2 || line[0] != 'c' || line[1] != 's') return 1;
  int hi = hexByte(line, 2), lo = hexByte(line, 4);
  if (hi < 0 || lo < 0) return 2;
  // Both bytes are known to be hex by now, so status is never half written: "cs0219" gives 0x02
  // and 0x19, hence 0x0219.
  status = uint16_t(hi << 8 | lo);
  return 0;
}

int parseConveyorCompletion(std::string_view line) {
  if (line.empty() || line[0] != 'c') return kConveyorWaitNotC;
  if (line.size() >= 2 && line[1] == 'r') return kConveyorOk;
  if (line.size() >= 2 && line[1] == 'e') {
    int code = line.size() >= 3 ? hexDigitValue(line[2]) : -1;
    return code < 0 ? kConveyorInvalidReply : code;
  }
  return kConveyorWaitOtherLetter;
}

std::string feederQueryMessage(int node) {
  // The limit keeps the field at two digits; 256 would print as 100 and shift what follows.
  if (node < 0 || node > 0xFF) return std::string();
  char m[16];
  std::snprintf(m, sizeof m, "QS%02X\r", unsigned(node));
  return m;
}

std::string feederAdvanceMessage(int node, int lane, int pitch) {
  if (node < 0 || node > 0xFF || lane < 0 || lane > 0xF || pitch < 0 || pitch > 0xFF) {
    return std::string();
  }
  char m[16];
  std::snprintf(m, sizeof m, "QM%02X%X%02X00\r", unsigned(node), unsigned(lane), unsigned(pitch));
  return m;
}

std::string conveyorThicknessMessage(double inches) {
  // NaN fails both comparisons, so it needs the isfinite test.
  if (!std::isfinite(inches) || inches < 0.01 || inches > 0.5) return std::string();
  // Thousandths are rounded before doubling, so the value is even: 0.065 gives 65, then 130, sent
  // as "0130". The upper limit of 0.5 gives 1000, which still fits four digits.
  long value = std::lround(inches * 1000.0) * 2;
  std::string digits = std::to_string(value);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "CB" + digits.substr(0, 4) + "\r";
}

FeederNetwork::FeederNetwork(platform::hw::Clock& clock, platform::hw::UiServices& ui)
    : clock_(clock), ui_(ui) {}

int FeederNetwork::openFeederPort(const std::string& devicePath) {
  if (port_.isOpen()) return kFeederOk;
  platform::hw::SerialSettings line;  // 9600 baud, 8 data bits, no parity, one stop bit
  return port_.open(devicePath, line) ? kFeederOk : kFeederPortNotOpen;
}

void FeederNetwork::closeFeederPort() {
  port_.close();
  pending_.clear();
}

bool FeederNetwork::emptyInput() {
  // Bytes held back from an earlier read are as stale as those in the port; left here, they would
  // be read as the next reply.
  pending_.clear();
  return port_.drainInput();
}

bool FeederNetwork::send(const std::string& message) {
  if (!port_.isOpen()) return false;
  for (char c : message) {
    if (!port_.writeAll(std::string_view(&c, 1))) return false;
  }
  return true;
}

bool FeederNetwork::collect(ReplyLine& line) {
  if (!pending_.empty()) {
    std::size_t taken = line.feed(pending_.data(), pending_.size());
    pending_.erase(0, taken);
    if (line.complete()) return true;
  }
  char chunk[64];
  for (;;) {
    std::ptrdiff_t n = port_.readAvailable(reinterpret_cast<uint8_t*>(chunk), sizeof chunk);
    if (n < 0) return false;
    // Nothing more for now is not a failure: the caller must still ask line.complete().
    if (n == 0) return true;
    std::size_t taken = line.feed(chunk, std::size_t(n));
    if (line.complete()) {
      // pending_ is empty at this point, since an unfinished line has taken all of it, so the
      // surplus keeps its order.
      pending_.append(chunk + taken, std::size_t(n) - taken);
      return true;
    }
  }
}

// The busy waits below advance the clock one millisecond per look at the line: real time
// with the steady clock, the simulated devices' step with a test's virtual clock.
bool FeederNetwork::readLine(uint32_t limitMs, std::string& text) {
  ReplyLine line;
  const uint32_t start = clock_.ticks();
  for (;;) {
    if (!collect(line)) return false;
    if (line.complete()) {
      text = line.text();
      return true;
    }
    // Tested after the look at the input, so a line that is there on the last pass still counts.
    if (clock_.ticks() - start > limitMs) return false;
    clock_.sleep(1);
  }
}

int FeederNetwork::feederQuery(int node, uint8_t& status) {
  if (node < 0) return kFeederNegativeNode;
  std::string message = feederQueryMessage(node);
  if (message.empty()) return kFeederOutOfRange;
  if (!port_.isOpen()) return kFeederPortNotOpen;
  // Drops a reply that came too late for an earlier command; it would otherwise be taken for the
  // answer to this one.
  emptyInput();
  if (!send(message)) return kFeederPortNotOpen;
  std::string line;
  if (!readLine(kFeederReplyMs, line)) return kFeederNoReply;
  return parseFeederStatusReply(line, node, status);
}

int FeederNetwork::feederAdvance(int node, int lane, int pitch) {
  if (node < 0) return kFeederNegativeNode;
  std::string message = feederAdvanceMessage(node, lane, pitch);
  if (message.empty()) return kFeederOutOfRange;
  if (!port_.isOpen()) return kFeederPortNotOpen;
  emptyInput();
  // No reply is awaited; if one has come by the next command, its emptyInput drops it.
  return send(message) ? kFeederOk : kFeederPortNotOpen;
}

int FeederNetwork::conveyorGo(bool wait) {
  if (!port_.isOpen()) return kConveyorPortNotOpen;
  emptyInput();
  if (!send("CGO\r")) return kConveyorPortNotOpen;
  std::string line;
  if (!readLine(kConveyorReplyMs, line)) return kConveyorNoReply;
  int code = parseConveyorCodeReply(line);
  if (code < 0) return kConveyorInvalidReply;
  if (code != 0 || !wait) return code;
  // The input is not emptied here: a conveyor that is quick may have sent its "cr"
  // already, right behind the first reply.
  if (!readLine(kLoadDoneMs, line)) return kConveyorNoSecondReply;
  // The codes differ from parseConveyorCompletion: a line without 'c' is 23 here and 98 there, and
  // an unknown letter is 22 with a message here and 99 there.
  if (line.empty() || line[0] != 'c') return kConveyorSecondNotC;
  if (line.size() >= 2 && line[1] == 'r') return kConveyorOk;
  if (line.size() >= 2 && line[1] == 'e') {
    int done = line.size() >= 3 ? hexDigitValue(line[2]) : -1;
    return done < 0 ? kConveyorInvalidReply : done;
  }
  ui_.showMessage("the ch = " + (line.size() >= 2 ? line.substr(1, 1) : std::string()));
  return kConveyorInvalidReply;
}

int FeederNetwork::conveyorHome() {
  if (!port_.isOpen()) return kConveyorPortNotOpen;
  emptyInput();
  if (!send("CM000000\r")) return kConveyorPortNotOpen;
  std::string line;
  if (!readLine(kConveyorReplyMs, line)) return kConveyorNoReply;
  int code = parseConveyorCodeReply(line);
  return code < 0 ? kConveyorInvalidReply : code;
}

int FeederNetwork::conveyorStatus(uint16_t& status) {
  if (!port_.isOpen()) return 1;
  emptyInput();
  if (!send("CS\r")) return 1;
  std::string line;
  if (!readLine(kStatusReplyMs, line)) return 1;
  return parseConveyorStatusReply(line, status);
}

int FeederNetwork::conveyorSetThickness(double inches) {
  if (inches < 0.01) return kThicknessTooThin;
  std::string message = conveyorThicknessMessage(inches);
  if (message.empty()) return kThicknessTooThick;  // above 0.5, or no number at all
  if (!port_.isOpen()) return kThicknessNoReply;
  emptyInput();
  if (!send(message)) return kThicknessNoReply;
  std::string line;
  // Any complete line confirms the command; its text is not examined.
  return readLine(kThicknessReplyMs, line) ? kThicknessSent : kThicknessNoReply;
}

int FeederNetwork::conveyorAbort() {
  if (!port_.isOpen()) return 3;
  emptyInput();
  return send("CA\r") ? 0 : 3;
}

// Has no time limit: it ends on a line, a failed port or a cleared flag. The flag is not set again
// here, so after a cancelled wait the caller must call setConveyorWaiting(true), or the next wait
// is cancelled on its first pass unless a line is ready.
int FeederNetwork::conveyorWait(const std::function<void()>& eachPoll) {
  if (!port_.isOpen()) return kConveyorPortNotOpen;
  // Not emptied: whatever arrived since the load command may be its completion.
  ReplyLine line;
  for (;;) {
    // The line comes before the flag, so a completion already received wins over a cancel.
    if (!collect(line)) return kConveyorNoReply;
    if (line.complete()) break;
    if (eachPoll) eachPoll();
    // Looked at after eachPoll, so a watcher that clears the flag ends the wait in the same pass;
    // a clear made during processMessages is seen one sleep later.
    if (!conveyorWaiting_) return kConveyorWaitCancelled;
    ui_.processMessages();
    clock_.sleep(1);
  }
  return parseConveyorCompletion(line.text());
}

}  // namespace machine
