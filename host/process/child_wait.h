#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace vesk_host {

// Waits up to limit (zero: only looks) for the child pid to end, and reaps
// it: its wait status, or nothing while it still runs. A child that cannot
// be waited for (not ours, reaped already) reads as ended with status 0.
std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds limit);

// Kills the process group led by pid (SIGKILL), and pid itself should it
// have left the group: what it started goes with it.
void endProcessGroup(pid_t pid);

// Ends the group and reaps its leader: the leader's wait status.
int endAndReap(pid_t pid);

}  // namespace vesk_host
