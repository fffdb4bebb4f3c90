#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vesk_host {

// How a forked child ended, and what it wrote on its channels.
struct forked_outcome {
  enum class end { exited, signalled, timedOut, notStarted };
  end how = end::notStarted;
  int code = 0;                       // the exit status, or the signal that ended it
  std::string error;                  // notStarted: why
  std::vector<std::string> channels;  // what each channel carried, its last keepBytes
  double seconds = 0;
};

// Runs body in a forked child, in a process group of its own that dies with
// this process, with channels pipes to this one (body gets their write
// ends, in order). Its return is the child's exit status; body may also end
// the child itself. Past limit the child's whole group is killed. Only for
// a process with no other thread: a fork copies a lock another thread
// holds, and the child waits on it forever.
forked_outcome runForked(std::size_t channels,
                         const std::function<int(const std::vector<int>&)>& body,
                         std::chrono::milliseconds limit, std::size_t keepBytes = 1u << 20);

}  // namespace vesk_host
