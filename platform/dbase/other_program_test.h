#pragma once
// Another program holding a table open (shared) for a test, until the object goes: the engine's
// lock probe, started as a process of its own. Needs DBASE_LOCK_PROBE, the probe's path.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform::dbase::testing {

class OtherProgramHolds {
 public:
  explicit OtherProgramHolds(const std::filesystem::path& file) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string probe = DBASE_LOCK_PROBE, hold = "hold", path = file.string(), mode = "shared";
    char* argv[] = {probe.data(), hold.data(), path.data(), mode.data(), nullptr};
    const int spawned = posix_spawn(&pid_, probe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (spawned == 0) {
      char buf[16] = {};
      ready_ = read(out[0], buf, sizeof buf - 1) > 0 && std::string(buf).rfind("ready", 0) == 0;
    } else {
      pid_ = -1;
    }
    close(out[0]);
  }
  ~OtherProgramHolds() {
    close(stdin_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  OtherProgramHolds(const OtherProgramHolds&) = delete;
  OtherProgramHolds& operator=(const OtherProgramHolds&) = delete;
  // True once the other program holds the table.
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

}  // namespace platform::dbase::testing
