#pragma once
// A simulated device at the far end of a serial line. The device owns a pseudo-terminal:
// the driver under test opens devicePath() (the terminal's slave side) with the real
// SerialPort code, and the device reads and answers on the master side, on its own thread.
//
// Time. Replies are scheduled in the clock's milliseconds, so a reply "450 ms late" is late
// in the same time the driver measures its time-outs in. With the steady clock the device
// thread delivers them as real time passes. With a virtual clock the driver's waits move
// time on by themselves, so a device thread alone could fall behind; tests therefore give
// the drivers a DeviceClock: before and after every step of virtual time it lets each
// attached device take what the driver has written and deliver every reply that is due.
// Reads on a terminal complete the kernel's pending transfers first (see SerialPort), so a
// reply written at virtual time t is seen by the driver's next read: a test's outcome
// depends only on virtual time, never on how busy the machine is.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hw/clock.h"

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
  // Called with the lock held after input was taken, to let time-driven behaviour act.
  virtual void onTick() {}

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
  void run();
  void pumpLocked();

  platform::hw::Clock& clock_;
  int master_ = -1;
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
  void syncAll();
  platform::hw::VirtualClock& base_;
  std::mutex mutex_;
  std::vector<SerialDevice*> devices_;
};

}  // namespace sim
