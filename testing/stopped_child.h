// Killing a process in the middle of what it does: the tests of saves that must survive it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace test_support {

// Runs _stopping in a child process, which is expected to stop itself (SIGSTOP) on the way, as a save does when a
// test seam stops it in the middle of its writing; the stopped child is then killed with SIGKILL. False when the
// child ended by itself.
inline bool KillWhenStopped(const std::function<void()>& _stopping) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    _stopping();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) return false;
  kill(child, SIGKILL);
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

}  // namespace test_support
