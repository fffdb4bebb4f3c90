/*
 * Polls for a child's end with growing pauses, or kills its group and blocks until it is reaped,
 * handing back the raw wait status for the caller to decode.
 */
#include "child_wait.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vesk_host {

std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    // ECHILD ends the wait with status 0; an interrupted call goes on to the deadline check and is
    // tried again.
    if (done < 0 && errno != EINTR) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    // Quick ends are seen at once; long waits cost little.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void endProcessGroup(pid_t pid) {
  // A pid of 0 would signal this process's own group, and -1 every process it may signal.
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int endAndReap(pid_t pid) {
  endProcessGroup(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

}  // namespace vesk_host
