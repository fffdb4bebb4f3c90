#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vesk_host {

// How a program run to its end went, and what it printed.
struct captured_run {
  bool started = false;   // false: error says why
  bool timedOut = false;  // killed at the limit
  int status = 0;         // its wait status, once it ended
  std::string output;     // standard output and error together, the last keepBytes
  std::string error;
};

// Runs argv (see spawn_request) with standard input from /dev/null and
// waits up to limit for it to end, its process group killed past it.
captured_run runCaptured(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds limit, std::size_t keepBytes = 64 * 1024);

// "exit status 1", "signal 9": how a run ended, in words.
std::string describeEnd(const captured_run& run);

// The last count lines of text, each on a line of its own indented by two
// spaces, for an error message; empty when there is none.
std::string lastLines(const std::string& text, std::size_t count);

}  // namespace vesk_host
