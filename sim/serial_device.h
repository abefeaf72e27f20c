#pragma once
// A simulated device at the far end of a serial line. The device owns a pseudo-terminal:
// the driver under test opens devicePath() (the terminal's slave side) with the real
// SerialPort code, and the device reads and answers on the master side, on its own thread.
//
// Time. Replies are scheduled in the clock's milliseconds, so a reply "450 ms late" is late
// in the same time the driver measures its time-outs in. The device thread sleeps until the
// driver writes to the line or the next reply or timed event of the device falls due, so a
// device costs nothing while nothing happens. With the steady clock that thread delivers
// replies as real time passes. With a virtual clock the driver's waits move time on by
// themselves, so a device thread alone could fall behind; tests therefore give the drivers
// a DeviceClock: at every step of virtual time it lets each attached device take what the
// driver has written (looking at the line only when a serial port of this process has
// written since it last looked) and deliver every reply that is due (comparing the time with
// the device's next due time, without touching the line). Reads on a terminal complete the
// kernel's pending transfers first (see SerialPort), so a reply written at virtual time t is
// seen by the driver's next read: a test's outcome depends only on virtual time, never on
// how busy the machine is.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/hw/clock.h"
#include "sim/published.h"

namespace sim {

// Faults every serial device takes. Each applies to every reply from the next one on.
struct LineFaults {
  bool silent = false;            // the device takes commands but never answers
  uint32_t replyDelayMs = 0;      // each reply leaves this much later than it would
  std::size_t fragmentBytes = 0;  // >0: replies leave in pieces of this many bytes ...
  uint32_t fragmentGapMs = 0;     // ... this far apart
  bool garbage = false;           // replies are replaced by junk of the device's choosing
};

class SerialDevice {
 public:
  explicit SerialDevice(platform::hw::Clock& clock);
  virtual ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // The path the driver opens.
  const std::string& devicePath() const { return path_; }

  // Takes everything the driver has written by now and writes every reply due by now.
  void sync();
  // Writes every reply due by now and lets due timed events act, without looking at input.
  void deliverDue();
  // Whether a reply or timed event is due by `now` (clock milliseconds); no lock, no syscall.
  bool dueBy(uint32_t now) const;

  void setFaults(const LineFaults& faults);
  LineFaults faults() const;

  // Every byte the driver has sent since the last clearReceived().
  std::vector<uint8_t> received() const;
  void clearReceived();

  // The stop bits the driver's line settings ask for (1 or 2).
  int lineStopBits() const;

 protected:
  // The most-derived constructor calls start() last and its destructor calls stop() first,
  // so the thread never runs into a half-built or half-destroyed device.
  void start();
  void stop();

  // Bytes from the driver, in order; called with the device lock held.
  virtual void onBytes(const uint8_t* data, std::size_t size) = 0;
  // Called with the lock held after input was taken and whenever a time nextEvent() named
  // has come, to let time-driven behaviour act.
  virtual void onTick() {}
  // When time-driven behaviour next has something to do (clock milliseconds); called with the
  // lock held after every pass. The thread sleeps until then at the latest.
  virtual std::optional<uint32_t> nextEvent() const { return std::nullopt; }

  // Queues a reply `afterMs` from now with the line faults applied (garbage is the
  // device's business: it asks garbageFault() before it composes a reply).
  void reply(std::vector<uint8_t> bytes, uint32_t afterMs = 0);
  void reply(const std::string& text, uint32_t afterMs = 0);
  bool garbageFault() const { return faults_.garbage; }
  uint32_t now() const { return clock_.ticks(); }

  mutable std::mutex mutex_;

 private:
  struct Pending {
    uint32_t due;
    std::vector<uint8_t> bytes;
  };
  friend class DeviceClock;
  void run();
  void pumpLocked(bool takeInput = true);
  void deliverLocked();
  void noteNextDueLocked();
  void wake();

  platform::hw::Clock& clock_;
  const bool steady_;  // the clock is the steady clock: due times are real times
  // Set while a DeviceClock delivers this device's replies: the thread then waits for input
  // only.
  std::atomic<bool> driven_{false};
  // The earliest due time of a queued reply or timed event, when hasDue_.
  std::atomic<bool> hasDue_{false};
  std::atomic<uint32_t> nextDue_{0};
  bool lineFull_ = false;  // the last write found no room: wait until the line takes more
  int master_ = -1;
  int wake_ = -1;   // an eventfd that ends the thread's wait (stop, new work from outside)
  int slave_ = -1;  // held open so the master never sees a hang-up between driver opens
  std::string path_;
  LineFaults faults_;
  std::deque<Pending> outbox_;
  std::vector<uint8_t> received_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A virtual clock that keeps attached serial devices in step (see the top of this file).
class DeviceClock final : public platform::hw::Clock {
 public:
  explicit DeviceClock(platform::hw::VirtualClock& base) : base_(base) {}
  void attach(SerialDevice& device);
  void detach(SerialDevice& device);

  uint32_t ticks() override { return base_.ticks(); }
  void sleep(uint32_t ms) override;
  void poll() override;

 private:
  // One step's work for every attached device: take input when a port has written since the
  // last look, deliver what is due. A step with nothing to do, by far the most frequent as
  // drivers poll their ports, only reads atomics.
  void syncAll();
  platform::hw::VirtualClock& base_;
  std::mutex mutex_;  // held through a step that has work, and by attach and detach
  Published<std::vector<SerialDevice*>> devices_;
  // SerialPort::writesMade() at the last look, stored once that look's input has been taken.
  std::atomic<uint64_t> writesSeen_{0};
};

}  // namespace sim
