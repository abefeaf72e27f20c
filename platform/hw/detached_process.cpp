/*
 * Starts a program through two forks. The middle process exits at once and is reaped here, so the
 * program itself is no child of the caller. The caller then reads the pipe, where end of file
 * means that no failure was reported.
 */
#include "platform/hw/detached_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::hw {

std::optional<std::string> startDetached(const std::filesystem::path& program,
                                         const std::filesystem::path& folder) {
  if (program.empty()) return "no program named";
  // The grandchild reports a failed chdir or exec through this pipe; a successful exec
  // closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  // Both strings are built before the fork, since allocating memory is not async-signal-safe.
  const std::string path = program.string();
  const std::string dir = folder.string();
  const pid_t child = fork();
  if (child < 0) {
    const int e = errno;
    close(report[0]);
    close(report[1]);
    return std::string("fork: ") + std::strerror(e);
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    const pid_t grandchild = fork();
    // Exit status 1 reports a failed second fork, which sends nothing through the pipe; the caller
    // checks for it last.
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int message[2] = {0, 0};  // stage (0 folder, 1 program), errno
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      message[1] = errno;
    } else {
      char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
      execv(path.c_str(), argv);
      message[0] = 1;
      message[1] = errno;
    }
    ssize_t ignored = write(report[1], message, sizeof message);
    (void)ignored;
    // Unlike exit, this runs no exit handlers and flushes no stream buffers copied from the
    // caller.
    _exit(127);
  }
  // While this write end stayed open, the read below would never see end of file after a
  // successful exec.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int message[2] = {0, 0};
  ssize_t n;
  do {
    n = read(report[0], message, sizeof message);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == ssize_t(sizeof message)) {
    return std::string(message[0] == 0 ? "cannot enter " + dir : "cannot start " + path) + ": " +
           std::strerror(message[1]);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "cannot start " + path;
  return std::nullopt;
}

}  // namespace platform::hw
