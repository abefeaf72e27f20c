/*
 * Drives a terminal device as a raw byte line through a non-blocking descriptor. Opening locks the
 * device, then sets the line up and empties its queues, and any failure on the way leaves the port
 * closed with a reason in error_. Reads take what is there, while writes loop against a deadline
 * and wait in poll() when the driver is full. Apart from the descriptor, path and error text of
 * each port, a process-wide counter records successful writes.
 */
#include "platform/hw/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform::hw {

namespace {

// Maps a plain number to the termios constant, such as 9600 to B9600. A rate not in the table
// returns false and leaves speed unset.
bool speedFor(unsigned baud, speed_t& speed) {
  struct Entry {
    unsigned baud;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {{300, B300},       {600, B600},      {1200, B1200},
                                      {2400, B2400},     {4800, B4800},    {9600, B9600},
                                      {19200, B19200},   {38400, B38400},  {57600, B57600},
                                      {115200, B115200}, {230400, B230400}};
  for (const auto& e : kSpeeds) {
    if (e.baud == baud) {
      speed = e.speed;
      return true;
    }
  }
  return false;
}

std::atomic<uint64_t> writeCount{0};

tcflag_t sizeFlag(int bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

SerialPort::~SerialPort() {
  close();
}

bool SerialPort::fail(const std::string& what) {
  // Reads errno, so it must be called straight after the failing system call. Failures without an
  // errno set error_ directly.
  error_ = what + ": " + std::strerror(errno);
  return false;
}

bool SerialPort::open(const std::string& path, const SerialSettings& settings) {
  close();
  error_.clear();
  // O_NOCTTY keeps the line from becoming the process's controlling terminal, and O_NONBLOCK keeps
  // open, read and write from waiting on it.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + path);
  if (!isatty(fd)) {
    ::close(fd);
    error_ = path + " is not a serial line";
    return false;
  }
  // The terminal's exclusive mode does not hold against a privileged second opener; the
  // lock does, between processes that all open their lines through this class.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept aside because close() may overwrite errno, which fail() turns into the message.
    int e = errno;
    ::close(fd);
    errno = e;
    return fail(path + " is in use");
  }
  ioctl(fd, TIOCEXCL);
  // Set before configuring, since configure() and purge() work on fd_ and refuse a closed port.
  // From here close() owns the cleanup.
  fd_ = fd;
  path_ = path;
  if (!configure(settings) || !purge(Purge::Both)) {
    std::string keep = error_;
    close();
    error_ = keep;
    return false;
  }
  return true;
}

void SerialPort::close() {
  if (fd_ < 0) return;
  // Exclusive mode belongs to the terminal rather than to this descriptor, so it is lifted while
  // the descriptor is still valid.
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the lock
  fd_ = -1;
  path_.clear();
}

bool SerialPort::configure(const SerialSettings& s) {
  if (fd_ < 0) {
    error_ = "port not open";
    return false;
  }
  speed_t speed;
  if (!speedFor(s.baud, speed)) {
    error_ = "unsupported baud rate " + std::to_string(s.baud);
    return false;
  }
  // Checked before the line is touched, so refused settings leave the current ones in force. It
  // also means sizeFlag()'s default stands for 8 bits only.
  if (s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2)) {
    error_ = "unsupported character format";
    return false;
  }
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return fail("cannot read line settings");
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                         IXANY | INPCK | IGNPAR);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The size bits are a field, not single flags, so the old value is cleared before the new one is
  // added. Parity and stop bits are cleared too, so that reconfiguring from 7E2 to 8N1 leaves
  // nothing behind.
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver.
  t.c_cflag |= CLOCAL | CREAD | sizeFlag(s.dataBits);
  if (s.parity != Parity::None) {
    t.c_cflag |= PARENB;
    if (s.parity == Parity::Odd) t.c_cflag |= PARODD;
    // With input checking on and both IGNPAR and PARMRK off, a byte with a parity error arrives as
    // a zero byte.
    t.c_iflag |= INPCK;
  }
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  // Reads return at once with what is there: the callers poll against their own clock.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return fail("cannot set line settings");
  return true;
}

std::ptrdiff_t SerialPort::readAvailable(uint8_t* buffer, std::size_t max) {
  if (fd_ < 0) return -1;
  if (max == 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, max);
    if (n >= 0) return n;
    // A signal interrupted the read before any data came, so it is tried again instead of being
    // reported as a failure.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    fail("read failed");
    return -1;
  }
}

bool SerialPort::drainInput() {
  uint8_t scratch[256];
  for (;;) {
    std::ptrdiff_t n = readAvailable(scratch, sizeof scratch);
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

bool SerialPort::writeAll(const uint8_t* data, std::size_t size, int timeoutMs) {
  if (fd_ < 0) {
    error_ = "port not open";
    return false;
  }
  using namespace std::chrono;
  // One deadline covers the whole buffer, so partial writes do not extend the time allowed.
  const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n > 0) {
      // Counts each write the driver accepted, not each writeAll(): 10 bytes taken as 6 and then 4
      // add two. The release pairs with the acquire in writesMade().
      writeCount.fetch_add(1, std::memory_order_release);
      data += n;
      size -= std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail("write failed");
    // Looked at only when the driver took nothing, so even a timeout of 0 makes one attempt. After
    // a timeout, part of the data may already have been sent.
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      error_ = "write timed out";
      return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, int(left));
  }
  return true;
}

uint64_t SerialPort::writesMade() {
  return writeCount.load(std::memory_order_acquire);
}

bool SerialPort::purge(Purge which) {
  if (fd_ < 0) {
    error_ = "port not open";
    return false;
  }
  int q = which == Purge::Input ? TCIFLUSH : which == Purge::Output ? TCOFLUSH : TCIOFLUSH;
  if (tcflush(fd_, q) != 0) return fail("cannot purge");
  return true;
}

int SerialPort::bytesAvailable() const {
  if (fd_ < 0) return -1;
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

bool SerialPort::waitReadable(int timeoutMs) const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // A hang-up or error also wakes poll(), but without POLLIN it does not count as input.
  return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

}  // namespace platform::hw
