#pragma once
// Calls handed from worker threads to the user-interface thread and waited for there.
// The user-interface side drains the queue from its message pump; close() fails every
// pending and later call, so a worker waiting on a closing program wakes up.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::hw {

class CallQueue {
 public:
  // Worker side: queue `call` and wait until it ran (true) or the queue closed (false).
  // `wake`, when given, runs once the call is in the queue and before the wait: it tells the
  // user-interface thread to drain. Waking only after queueing means a drain can never run
  // ahead of the call it was meant for and leave it waiting for some unrelated event.
  bool callAndWait(const std::function<void()>& call, const std::function<void()>& wake = {});
  // User-interface side: runs every call queued so far. Returns how many ran.
  int drain();
  // Fails every waiting and later call. Idempotent.
  void close();
  void reopen();
  bool closed() const;

 private:
  struct Pending {
    std::function<void()> call;
    bool done = false;
    bool failed = false;
    std::exception_ptr error;
  };
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Pending>> queue_;
  bool closed_ = false;
};

}  // namespace platform::hw
