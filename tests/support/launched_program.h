// A program of ours started in a process of its own and left running, its
// output read as it prints: vesk-host serve for the tests and benchmarks
// that talk to it over the network.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk_test {

struct launch {
  // argv[0] is the program's path; it is not searched for.
  std::vector<std::string> argv;
  // Set on top of this process's own environment.
  std::map<std::string, std::string> environment;
  // Its open-file limit, soft and hard; 0: this process's own.
  rlim_t openFiles = 0;
  // How much of the output is kept, from its start; the rest is read and
  // dropped, so that a server tracing for minutes costs the reader nothing.
  std::size_t keep = std::string::npos;
};

class launched_program {
 public:
  explicit launched_program(launch how);
  // Killed, if it is still running.
  ~launched_program();
  launched_program(const launched_program&) = delete;
  launched_program& operator=(const launched_program&) = delete;

  // -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // Standard output and error together, as far as read.
  std::string text() const;
  // Waits until pattern matches the output, the output ends or the time is
  // up: the match's first group (the whole match if it has none), or empty.
  std::string waitFor(const std::string& pattern,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for it to end, and for what it printed: its exit status, or -1
  // when it did not exit by itself within timeout (or was killed).
  int exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Its resident memory in MB, from the kernel's own count.
  double rssMb() const;

 private:
  void read();

  pid_t pid_ = -1;
  int out_ = -1;
  int stop_[2] = {-1, -1};  // tells the reader to give up on the output
  std::size_t keep_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;  // the output's end was read
  std::thread reader_;
};

// The address vesk-host serve printed at start: "open
// http://127.0.0.1:PORT/#token=TOKEN".
struct served_address {
  int port = 0;  // 0: none printed in time
  std::string token;
};
served_address servedAddress(launched_program& serve,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vesk_test
