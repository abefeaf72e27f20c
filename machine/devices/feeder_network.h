#pragma once
// Driver of the serial line ("COM2") that the electric tape feeder modules and the board
// conveyor controller share. Messages are ASCII text ended by a carriage return; numbers
// go out as upper-case hex, replies may use either case for their digits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/hw/clock.h"
#include "platform/hw/serial_port.h"
#include "platform/hw/ui_services.h"

namespace machine {

// Feeder results (texts: feederErrorText).
inline constexpr int kFeederOk = 0;
inline constexpr int kFeederNoReply = 1;
inline constexpr int kFeederInvalidReply = 2;
inline constexpr int kFeederPortNotOpen = 3;
inline constexpr int kFeederNegativeNode = 4;
inline constexpr int kFeederWrongNode = 5;
inline constexpr int kFeederNotInstalled = 6;  // chosen by callers for a lane not installed
inline constexpr int kFeederOutOfRange = 7;    // node, lane or pitch the message cannot carry

std::string feederErrorText(int result);

// Results of the conveyor's load, home and wait. The controller's own error digits 1..15
// come through as they are; the driver's results lie above them, and a wait cancelled by
// the operator has a code of its own, so no reply can ever be read as something else.
inline constexpr int kConveyorOk = 0;
inline constexpr int kConveyorNoReply = 20;
inline constexpr int kConveyorNoSecondReply = 21;
inline constexpr int kConveyorInvalidReply = 22;
inline constexpr int kConveyorSecondNotC = 23;
inline constexpr int kConveyorWaitCancelled = 24;
inline constexpr int kConveyorPortNotOpen = 25;
inline constexpr int kConveyorWaitNotC = 98;
inline constexpr int kConveyorWaitOtherLetter = 99;

std::string conveyorResultText(int result);

// Results of conveyorSetThickness.
inline constexpr int kThicknessSent = 0;
inline constexpr int kThicknessTooThin = 1;
inline constexpr int kThicknessTooThick = 2;
inline constexpr int kThicknessNoReply = 3;

// --- the line's texts, shared by the driver and its fuzz target ---

// The value of one hex digit, or -1.
int hexDigitValue(char c);

// Collects one reply line up to its carriage return. At most kKept characters are kept (the
// rest are read and dropped), but the line always ends at its CR, however long it is.
class ReplyLine {
 public:
  static constexpr std::size_t kKept = 24;
  // Takes bytes until the line is complete; returns how many it took.
  std::size_t feed(const char* data, std::size_t size);
  bool complete() const { return complete_; }
  // The kept characters, without the CR.
  const std::string& text() const { return text_; }
  void clear();

 private:
  std::string text_;
  bool complete_ = false;
};

// "qB" + node (2 hex) + status (2 hex): kFeederOk with `status`, kFeederInvalidReply or
// kFeederWrongNode.
int parseFeederStatusReply(std::string_view line, int node, uint8_t& status);
// "ce" + code digit: the code 0..15, or -1 when the line is not that.
int parseConveyorCodeReply(std::string_view line);
// "cs" + 4 hex digits: 0 with `status`; 1 when the line is not "cs"; 2 when the four digits
// are not all hex (status unchanged).
int parseConveyorStatusReply(std::string_view line, uint16_t& status);
// The completion line of a load as the wait reads it: 0 "cr", the digit of "ce",
// kConveyorWaitNotC, kConveyorInvalidReply (bad digit) or kConveyorWaitOtherLetter.
int parseConveyorCompletion(std::string_view line);

// The messages, with their CR; empty when a field cannot carry the value.
std::string feederQueryMessage(int node);
std::string feederAdvanceMessage(int node, int lane, int pitch);
std::string conveyorThicknessMessage(double inches);

class FeederNetwork {
 public:
  FeederNetwork(platform::hw::Clock& clock, platform::hw::UiServices& ui);

  // 0 opened or open already; 3 the line cannot be opened (no message).
  int openFeederPort(const std::string& devicePath);
  void closeFeederPort();
  bool isOpen() const { return port_.isOpen(); }

  int feederQuery(int node, uint8_t& status);
  int feederAdvance(int node, int lane, int pitch);

  int conveyorGo(bool wait);
  int conveyorHome();
  // 0; 1 no reply or not "cs"; 2 a "cs" reply whose word is not four hex digits (status
  // unchanged: a digit that cannot be read would set or clear bits that were never reported).
  int conveyorStatus(uint16_t& status);
  int conveyorSetThickness(double inches);
  int conveyorAbort();  // 0 sent, 3 port not open
  // Waits, pumping messages, for the end of a load; ends with kConveyorWaitCancelled when
  // conveyorWaiting is cleared. `eachPoll` runs between the polls (a watcher that may cancel).
  int conveyorWait(const std::function<void()>& eachPoll = {});

  void setConveyorWaiting(bool on) { conveyorWaiting_ = on; }
  bool conveyorWaiting() const { return conveyorWaiting_; }

 private:
  bool emptyInput();
  bool send(const std::string& message);
  // Reads one line within `limitMs`; false on time-out or a failed line.
  bool readLine(uint32_t limitMs, std::string& line);
  // Takes what has arrived into `line`; false when the line failed.
  bool collect(ReplyLine& line);

  platform::hw::Clock& clock_;
  platform::hw::UiServices& ui_;
  platform::hw::SerialPort port_;
  // Bytes that arrived behind a completed line (a fast "cr" right behind "ce0"): the next
  // line starts with them.
  std::string pending_;
  std::atomic<bool> conveyorWaiting_{true};
};

}  // namespace machine
