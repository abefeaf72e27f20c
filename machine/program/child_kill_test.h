#pragma once
// A piece of work cut short the way a crash cuts it: run in a forked child and killed at a
// chosen moment. The kill tests of the table commands use it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

namespace machine::testing {

// `work` runs in a child process; it calls `ready` at the moment from which `delay` counts and
// returns the child's exit code. The child is killed `delay` after `ready` (a negative delay
// lets it finish, and then it must exit with 0). Returns how long the child ran from `ready`.
inline std::chrono::microseconds runKilledAfter(
    const std::function<int(const std::function<void()>& ready)>& work,
    std::chrono::microseconds delay) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    int code = 3;
    try {
      code = work([&] { (void)!::write(ready[1], "r", 1); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
    }
    ::_exit(code);
  }
  ::close(ready[1]);
  char c = 0;
  const bool started = ::read(ready[0], &c, 1) == 1;
  const auto begin = std::chrono::steady_clock::now();
  ::close(ready[0]);
  if (started && delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(started);
  if (delay.count() < 0) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               begin);
}

}  // namespace machine::testing
