#include "sim/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/hw/serial_port.h"

namespace sim {

namespace {

// Wrap-safe "a is at or after b" for millisecond tick counts.
bool reached(uint32_t now, uint32_t due) {
  return int32_t(now - due) >= 0;
}

}  // namespace

SerialDevice::SerialDevice(platform::hw::Clock& clock)
    : clock_(clock), steady_(dynamic_cast<platform::hw::SteadyClock*>(&clock) != nullptr) {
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
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    ::close(slave_);
    ::close(master_);
    throw std::runtime_error("cannot create the device's wake-up event");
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
  if (wake_ >= 0) ::close(wake_);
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
  wake();
  if (thread_.joinable()) thread_.join();
}

void SerialDevice::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void SerialDevice::run() {
  while (!stopping_) {
    // Input wakes the thread at once. Beyond that it waits for the next due reply or event:
    // on the steady clock until its time; on a virtual clock that a DeviceClock drives, not at
    // all (the clock delivers); on a virtual clock nobody drives, a millisecond at a time,
    // since only a look at the clock tells whether others have moved time on.
    int timeout = -1;
    bool full = false;
    {
      std::lock_guard lock(mutex_);
      full = lineFull_;
      if (hasDue_.load() && !driven_.load()) {
        if (steady_) {
          const int32_t left = int32_t(nextDue_.load() - clock_.ticks());
          timeout = std::max(left, 0);
        } else {
          timeout = 1;
        }
      }
    }
    // A full line takes more once the driver reads; look again now and then regardless.
    if (full && (timeout < 0 || timeout > 10)) timeout = 10;
    pollfd p[2] = {{master_, short(POLLIN | (full ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
    ::poll(p, 2, timeout);
    if (p[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof count);
    }
    if (stopping_) break;
    std::lock_guard lock(mutex_);
    pumpLocked((p[0].revents & POLLIN) != 0);
  }
}

void SerialDevice::sync() {
  {
    std::lock_guard lock(mutex_);
    pumpLocked();
  }
  // Something queued here may be due before the thread would look again.
  if (hasDue_.load() && !driven_.load()) wake();
}

void SerialDevice::deliverDue() {
  std::lock_guard lock(mutex_);
  deliverLocked();
  noteNextDueLocked();
}

bool SerialDevice::dueBy(uint32_t t) const {
  return hasDue_.load(std::memory_order_acquire) && reached(t, nextDue_.load());
}

void SerialDevice::pumpLocked(bool takeInput) {
  if (takeInput) {
    uint8_t buffer[512];
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.insert(received_.end(), buffer, buffer + n);
      onBytes(buffer, std::size_t(n));
    }
  }
  deliverLocked();
  noteNextDueLocked();
}

void SerialDevice::deliverLocked() {
  onTick();
  const uint32_t t = clock_.ticks();
  lineFull_ = false;
  while (!outbox_.empty() && reached(t, outbox_.front().due)) {
    auto& bytes = outbox_.front().bytes;
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {  // the line is full: try again once it takes more
      lineFull_ = true;
      break;
    }
    bytes.erase(bytes.begin(), bytes.begin() + n);
    if (!bytes.empty()) {
      lineFull_ = true;
      break;
    }
    outbox_.pop_front();
  }
}

void SerialDevice::noteNextDueLocked() {
  std::optional<uint32_t> due = nextEvent();
  if (!outbox_.empty()) {
    const uint32_t reply = outbox_.front().due;
    if (!due || !reached(reply, *due)) due = reply;
  }
  if (due) nextDue_.store(*due);
  hasDue_.store(due.has_value(), std::memory_order_release);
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
  devices_.change([&](std::vector<SerialDevice*>& devices) { devices.push_back(&device); });
  device.driven_ = true;
  // Whatever the device had queued is now the clock's to deliver; input written before the
  // attachment is taken at the next step.
  writesSeen_ = platform::hw::SerialPort::writesMade() - 1;
}

void DeviceClock::detach(SerialDevice& device) {
  std::lock_guard lock(mutex_);
  devices_.change([&](std::vector<SerialDevice*>& devices) { std::erase(devices, &device); });
  device.driven_ = false;
  device.wake();
}

void DeviceClock::syncAll() {
  // Nothing written and nothing due: nothing to do. Another thread's step that is taking input
  // has not yet stored what it saw, and one that is delivering a reply still shows it due, so
  // this step then waits for that one below, as every step did.
  {
    const uint64_t writes = platform::hw::SerialPort::writesMade();
    const uint32_t now = base_.ticks();
    const std::vector<SerialDevice*>& devices = devices_.read();
    if (writes == writesSeen_.load() &&
        std::none_of(devices.begin(), devices.end(),
                     [&](SerialDevice* d) { return d->dueBy(now); }))
      return;
  }
  std::lock_guard lock(mutex_);
  const std::vector<SerialDevice*>& devices = devices_.read();
  const uint64_t writes = platform::hw::SerialPort::writesMade();
  if (writes != writesSeen_.load()) {
    // Some port wrote: look at every line once and take what arrived (a poll on a terminal,
    // like a read, completes the kernel's pending transfers first). A device whose own thread
    // took the input is waited for through its lock, so that its replies have left too.
    std::vector<pollfd> lines;
    lines.reserve(devices.size());
    for (SerialDevice* d : devices) lines.push_back({d->master_, POLLIN, 0});
    ::poll(lines.data(), lines.size(), 0);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      std::lock_guard deviceLock(devices[i]->mutex_);
      devices[i]->pumpLocked((lines[i].revents & POLLIN) != 0);
    }
    writesSeen_ = writes;
  }
  const uint32_t now = base_.ticks();
  for (SerialDevice* d : devices) {
    if (d->dueBy(now)) d->deliverDue();
  }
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
