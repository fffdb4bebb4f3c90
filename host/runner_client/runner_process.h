#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ring_link.h"
#include "runner_protocol.h"

namespace vesk_host {
class group_guard;
}

namespace vesk_host {

// One runner process and the two pipes to it, from the host's side. It is
// started in a process group of its own, so that ending it ends whatever it
// started (Wine's process for the program), and it dies with this process:
// a plug-in stuck in a call never lets it read that its host has gone.
class runner_process {
 public:
  // Starts argv (searched on PATH when argv[0] has no slash) in this
  // process's environment without vesk-host's own settings, changed by
  // environment (see childEnvironment), its standard error going to
  // errorFile. Null, with why in error.
  static std::unique_ptr<runner_process> start(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& environment,
                                               int errorFile, std::string& error);
  // Ends the process if it still runs, and reaps it.
  ~runner_process();
  runner_process(const runner_process&) = delete;
  runner_process& operator=(const runner_process&) = delete;

  // The rings shared with the runner (not owned): its messages are looked
  // for there first, and, once sendThroughRings, the host's go there too.
  void useRings(vesk_runner::ring_link& link) { link_ = &link; }
  void sendThroughRings() { sendThroughRings_ = link_ != nullptr; }

  // False when the runner is gone, as far as a write can tell. A message or
  // one of its types, which is not copied into a message first.
  template <typename Message>
  bool send(const Message& m) {
    vesk_runner::encode(m, frame_);
    return sendFrame();
  }

  enum class received {
    message,  // out holds the next message
    timeout,  // nothing complete came within the limit
    closed,   // the runner closed its end: it exited or died
    broken,   // it sent what is no message of ours; error says what
  };
  received receive(std::chrono::milliseconds limit, vesk_runner::message& out, std::string& error);

  // Ends it at once (SIGKILL to its group) and reaps it.
  void kill();
  pid_t pid() const { return pid_; }
  // Waits up to limit for it to exit by itself, then ends it. How it ended:
  // "exit status 0", "signal 11 (SIGSEGV, ...)".
  std::string reap(std::chrono::milliseconds limit);
  // The signal that ended it, once reaped; 0 when it exited.
  int endedBySignal() const { return signal_; }
  // Once reaped: reap had to end it, as it did not exit by itself in time.
  bool endedByHost() const { return endedByHost_; }

  // Reaps it if it has ended, without waiting: true then (reap() says how).
  bool ended();
  // Its end of the pipe the host reads was closed, while it may still run.
  bool hungUp();
  // Ends it at once, from any thread, while another may wait on it in
  // receive(): that one then reads the end. [thread-safe]
  void interrupt();

 private:
  runner_process(pid_t pid, int toChild, int fromChild);
  void ended(int status);
  bool write(const char* data, std::size_t size);

  pid_t pid_;
  int toChild_;
  int fromChild_;
  int keptReader_ = -1;  // of toChild_'s pipe, see start()
  std::unique_ptr<group_guard> guard_;
  // The process itself, for interrupt(): a signal through it never reaches
  // another process that was given the id once this one was reaped.
  int handle_ = -1;
  bool reaped_ = false;
  bool endedByHost_ = false;
  int signal_ = 0;
  std::string ended_;
  vesk_runner::frame_reader frames_;  // from the pipe
  // From the ring, copied out before anything is decoded, so that a
  // plug-in that writes over the runner's memory cannot change a frame
  // once it has been checked.
  vesk_runner::frame_reader ringFrames_;
  vesk_runner::ring_link* link_ = nullptr;
  bool sendThroughRings_ = false;
  // The last send had to wake the runner from its pipe: its answer is a
  // wake-up away, and the spin would only burn the processor meanwhile.
  bool runnerWasAsleep_ = false;
  bool sendFrame();
  std::string frame_;  // kept, so that a send costs no allocation
};

}  // namespace vesk_host
