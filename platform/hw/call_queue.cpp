/*
 * Runs a worker's call on the draining thread and brings its exception back. The worker and the
 * drain share one Pending entry, so it lives until both are done with it. One mutex guards the
 * queue, the closed flag and the entries' results.
 */
#include "platform/hw/call_queue.h"

namespace platform::hw {

bool CallQueue::callAndWait(const std::function<void()>& call,
                            const std::function<void()>& wake) {
  auto p = std::make_shared<Pending>();
  p->call = call;
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  queue_.push_back(p);
  cv_.notify_all();
  if (wake) {
    // Not under the lock: the drain the wake-up starts takes it.
    lock.unlock();
    wake();
    lock.lock();
  }
  // The condition is tested before sleeping, so a drain or close that acted during wake() is not
  // missed.
  cv_.wait(lock, [&] { return p->done || p->failed; });
  if (p->error) std::rethrow_exception(p->error);
  return p->done;
}

int CallQueue::drain() {
  std::deque<std::shared_ptr<Pending>> batch;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole queue lets the calls run without the lock. Entries taken here are beyond
    // the reach of close() and still run.
    batch.swap(queue_);
  }
  for (auto& p : batch) {
    std::exception_ptr error;
    try {
      p->call();
    } catch (...) {
      // The worker gets the exception back; the user-interface thread goes on.
      error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    p->error = error;
    p->done = true;
  }
  if (!batch.empty()) cv_.notify_all();
  return int(batch.size());
}

void CallQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& p : queue_) p->failed = true;
  queue_.clear();
  cv_.notify_all();
}

void CallQueue::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

bool CallQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace platform::hw
