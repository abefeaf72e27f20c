#include "sim/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// Wrap-safe "a is at or after b" for millisecond tick counts.
bool reached(uint32_t now, uint32_t due) {
  return int32_t(now - due) >= 0;
}

}  // namespace

SerialDevice::SerialDevice(platform::hw::Clock& clock) : clock_(clock) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    if (master_ >= 0) ::close(master_);
    throw std::runtime_error(std::string("cannot create a pseudo-terminal: ") +
                             std::strerror(errno));
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    throw std::runtime_error("cannot name the pseudo-terminal");
  }
  path_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    ::close(master_);
    throw std::runtime_error("cannot open the pseudo-terminal's far side");
  }
  // Raw from the start: a cooked terminal would echo the device's replies back to it
  // before any driver has set the line up.
  termios t{};
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &t);
}

SerialDevice::~SerialDevice() {
  stop();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void SerialDevice::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void SerialDevice::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void SerialDevice::run() {
  while (!stopping_) {
    pollfd p{master_, POLLIN, 0};
    // Short, so that replies scheduled for later leave close to their time.
    ::poll(&p, 1, 1);
    std::lock_guard lock(mutex_);
    pumpLocked();
  }
}

void SerialDevice::sync() {
  std::lock_guard lock(mutex_);
  pumpLocked();
}

void SerialDevice::pumpLocked() {
  uint8_t buffer[512];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    received_.insert(received_.end(), buffer, buffer + n);
    onBytes(buffer, std::size_t(n));
  }
  onTick();
  const uint32_t t = clock_.ticks();
  while (!outbox_.empty() && reached(t, outbox_.front().due)) {
    auto& bytes = outbox_.front().bytes;
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) break;  // the line is full: try again on the next pass
    bytes.erase(bytes.begin(), bytes.begin() + n);
    if (!bytes.empty()) break;
    outbox_.pop_front();
  }
}

void SerialDevice::reply(std::vector<uint8_t> bytes, uint32_t afterMs) {
  if (faults_.silent || bytes.empty()) return;
  uint32_t due = now() + afterMs + faults_.replyDelayMs;
  // One line, one order: a reply never overtakes one queued before it.
  if (!outbox_.empty() && !reached(due, outbox_.back().due)) due = outbox_.back().due;
  std::size_t piece = faults_.fragmentBytes ? faults_.fragmentBytes : bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::size_t end = std::min(bytes.size(), at + piece);
    outbox_.push_back({due, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + end)});
    due += faults_.fragmentGapMs;
  }
}

void SerialDevice::reply(const std::string& text, uint32_t afterMs) {
  reply(std::vector<uint8_t>(text.begin(), text.end()), afterMs);
}

void SerialDevice::setFaults(const LineFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

LineFaults SerialDevice::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

std::vector<uint8_t> SerialDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void SerialDevice::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

int SerialDevice::lineStopBits() const {
  termios t{};
  tcgetattr(slave_, &t);
  return (t.c_cflag & CSTOPB) ? 2 : 1;
}

void DeviceClock::attach(SerialDevice& device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(&device);
}

void DeviceClock::detach(SerialDevice& device) {
  std::lock_guard lock(mutex_);
  std::erase(devices_, &device);
}

void DeviceClock::syncAll() {
  std::lock_guard lock(mutex_);
  for (SerialDevice* d : devices_) d->sync();
}

void DeviceClock::sleep(uint32_t ms) {
  // Commands written before the step are taken at the time they were sent; replies that
  // fall due within the step leave before the driver looks again.
  syncAll();
  base_.sleep(ms);
  syncAll();
}

void DeviceClock::poll() {
  syncAll();
  base_.poll();
  syncAll();
}

}  // namespace sim
