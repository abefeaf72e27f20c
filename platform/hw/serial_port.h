#pragma once
// A serial line on a termios device path: raw bytes in and out, no machine knowledge.
//
// Reads never wait: readAvailable() returns what has arrived by now. It goes through
// read(2) on purpose: a read on a terminal first completes any transfer the far side has
// already made (the kernel finishes its pending buffer work), so bytes written by the far
// end before the call are always seen. FIONREAD (bytesAvailable) does not do that and may
// lag behind for a moment; use it only for display.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::hw {

enum class Parity { None, Odd, Even };

struct SerialSettings {
  unsigned baud = 9600;
  int dataBits = 8;  // 5..8
  Parity parity = Parity::None;
  int stopBits = 1;  // 1 or 2
};

enum class Purge { Input, Output, Both };

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `path` for reading and writing, not shared with any other opener (an exclusive
  // lock plus the terminal's exclusive mode), in raw mode with every handshake and special
  // character off, applies `settings` and purges both queues. False (with lastError())
  // when the path is no terminal, is in use, or the settings are not supported.
  bool open(const std::string& path, const SerialSettings& settings);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Changes the line settings of an open port.
  bool configure(const SerialSettings& settings);

  // Up to `max` bytes that have arrived, without waiting: the count, 0 when nothing is
  // there, -1 when the port is closed or the line failed (far end gone).
  std::ptrdiff_t readAvailable(uint8_t* buffer, std::size_t max);
  // Reads and drops everything that has arrived; false when the line failed.
  bool drainInput();

  // Writes every byte, waiting at most `timeoutMs` (real time) in all for the line to
  // take them. False when the port is closed, the line failed or the time ran out.
  bool writeAll(const uint8_t* data, std::size_t size, int timeoutMs = 1000);
  bool writeAll(std::string_view text, int timeoutMs = 1000) {
    return writeAll(reinterpret_cast<const uint8_t*>(text.data()), text.size(), timeoutMs);
  }

  // Discards what the driver holds in the given queue(s).
  bool purge(Purge which);
  // Bytes the driver holds for reading (may lag behind readAvailable, see above); -1 closed.
  int bytesAvailable() const;
  // Waits up to `timeoutMs` real milliseconds for input; true when some is there.
  bool waitReadable(int timeoutMs) const;

  // How many writes the serial ports of this process have made so far. A far end simulated in
  // this process (a test's device on a pseudo-terminal) looks at its line only when this has
  // moved, instead of reading the line at every step of its clock.
  static uint64_t writesMade();

  const std::string& lastError() const { return error_; }
  int nativeHandle() const { return fd_; }

 private:
  bool fail(const std::string& what);

  int fd_ = -1;
  std::string path_;
  std::string error_;
};

}  // namespace platform::hw
