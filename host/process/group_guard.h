#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace vesk_host {

// Ends a process group when this process ends, however it ends: a small
// process (a shell, in a session of its own) that waits for this one and
// kills the group unless told it is over. A child that dies with its parent
// takes nothing it started with it; this takes the rest of its group
// (Wine's processes for a Windows program, which are not its children).
class group_guard {
 public:
  // Null, with why in error, when the guard could not be started.
  static std::unique_ptr<group_guard> start(pid_t group, std::string& error);
  // Tells the guard the group is over: the caller has ended and reaped it.
  ~group_guard();
  group_guard(const group_guard&) = delete;
  group_guard& operator=(const group_guard&) = delete;

 private:
  group_guard(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
  pid_t pid_;
  int pipe_;
};

}  // namespace vesk_host
