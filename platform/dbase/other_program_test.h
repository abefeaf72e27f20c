#pragma once
// Another program on a table, for tests: the engine's lock probe, started as a process of its
// own, with a pipe on its stdin that keeps it at its work until closed. Needs DBASE_LOCK_PROBE,
// the probe's path.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::dbase::testing {

// The probe with its own arguments ("hold FILE shared", "append FILE N PREFIX", ...).
class LockProbe {
 public:
  explicit LockProbe(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), DBASE_LOCK_PROBE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, DBASE_LOCK_PROBE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      finish();
      throw std::runtime_error("spawn");
    }
  }
  ~LockProbe() { finish(); }
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;

  // True when the probe printed "ready" (it holds the table).
  bool ready() {
    char buf[16] = {};
    const ssize_t n = read(stdout_, buf, sizeof buf - 1);
    return n > 0 && std::string(buf).rfind("ready", 0) == 0;
  }
  // Lets the probe end and gives its exit code (-1 when it did not exit by itself).
  int finish() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    int status = 0;
    const bool ran = pid_ > 0;
    if (ran) waitpid(pid_, &status, 0);
    pid_ = -1;
    if (stdout_ >= 0) close(stdout_);
    stdout_ = -1;
    return ran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// Another program holding a table open (shared) until the object goes.
class OtherProgramHolds {
 public:
  explicit OtherProgramHolds(const std::filesystem::path& file)
      : probe_({"hold", file.string(), "shared"}), ready_(probe_.ready()) {}
  // True once the other program holds the table.
  bool ready() const { return ready_; }

 private:
  LockProbe probe_;
  bool ready_;
};

}  // namespace platform::dbase::testing
