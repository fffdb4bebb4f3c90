#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin_seam.h"
#include "reply_window.h"
#include "ring_file.h"
#include "runner_process.h"
#include "runner_protocol.h"

namespace vesk_host {

// The seam to a plug-in in a runner process of its own (vesk-plugin-runner,
// native, or the Windows one under Wine). Every call becomes one request
// through the rings both map (ring_link.h); the commands the plug-in sends
// meanwhile are answered through the command_receiver before the call goes
// on, as in process. The plug-in's standard error (and standard output, and
// under Wine its debugger output) goes to a file this seam owns, read as
// each message arrives, so its lines fall where they were written and none
// is lost when the runner dies.
class runner_seam : public plugin_seam {
 public:
  // argv and environment start the runner (for Wine: wine_environment's
  // command and environment). A call that does not come back within
  // callTimeout is a hang, and the runner is ended. captureOutput off: the
  // plug-in's output goes straight to this process's standard error.
  runner_seam(std::vector<std::string> argv, std::vector<std::string> environment,
              std::chrono::milliseconds callTimeout, bool captureOutput = true);
  ~runner_seam() override;

  std::string mode() const override;
  bool load(const std::string& modulePath, std::string& error) override;
  module_process holder() const override;
  bool create(command_receiver& host, const std::string& panelDirectory,
              std::optional<call_fault>& fault) override;
  callback_outcome callback(int kind, const callback_data& data) override;
  std::optional<call_fault> destroy() override;
  std::optional<call_fault> endedBetweenCalls() override;
  void interrupt(const std::string& why) override;

  // Tells the runner to exit and waits for it: how it ended ("exit status
  // 0"), or empty when it was already gone. The destructor does it too.
  std::string finish();

  // A round trip of bytes to the runner and back that calls nothing: the
  // transport's limit. False when the runner is gone.
  bool echo(const std::string& bytes);

  // Messages this seam has sent the runner and waited on: the round trips.
  std::uint64_t roundTrips() const { return roundTrips_; }

  // What the runner said of itself and of the module, once loaded.
  const vesk_runner::hello& runner() const { return hello_; }
  const std::string& moduleVersion() const { return moduleVersion_; }

 private:
  // Sends request and serves the nested commands until its answer (of type
  // answer) comes; on a fault, nullopt with fault set.
  std::optional<vesk_runner::message> exchange(const vesk_runner::message& request,
                                               vesk_runner::message_type answer,
                                               std::optional<call_fault>& fault);
  void answerCommand(const vesk_runner::command& m);
  void handBack(const vesk_runner::release& m);
  // Ends the runner at once, keeping what the plug-in wrote before.
  void end();
  // The runner went away during a call: why, from its last words or its end.
  call_fault gone(std::optional<call_fault> said);
  // Shows the plug-in's output written before upTo bytes (all of it without
  // one); all: a last line without its line feed too.
  void drainOutput(bool all, std::uint64_t upTo = vesk_runner::unknownOutput);
  void deliver(const std::string& line);
  // Whether the plug-in may have written past what has been read.
  bool outputGrew() const;

  std::vector<std::string> argv_;
  std::vector<std::string> environment_;
  std::chrono::milliseconds callTimeout_;
  bool captureOutput_;
  int outputFile_ = -1;
  const char* outputView_ = nullptr;  // the file's first bytes, made zeros
  long long outputRead_ = 0;
  std::string partialLine_;
  std::vector<std::string> earlyOutput_;
  // Guards process_ being set and interrupted_, for interrupt().
  std::mutex interrupting_;
  std::string interrupted_;  // why the host ended the call under way; empty: it did not
  std::unique_ptr<runner_process> process_;
  std::unique_ptr<ring_file> ring_;
  vesk_runner::hello hello_;
  std::string moduleVersion_;
  std::string modulePath_;
  std::uint64_t loadedAt_ = 0;
  command_receiver* host_ = nullptr;
  bool dead_ = false;
  std::uint64_t roundTrips_ = 0;
  // When the runner last answered a call, in milliseconds of the coarse
  // clock: a look between calls this soon after is spared its two system
  // calls, since serve's owner makes one after every task.
  std::int64_t answeredAtMs_ = 0;

  // The host's replies given to the runner, by the id it hands them back by,
  // forgotten as the runner forgets its copies and the host its buffers.
  struct given_reply {
    const char* pointer = nullptr;
    std::size_t size = 0;
    bool returned = false;
  };
  std::map<std::uint64_t, given_reply> replies_;
  vesk_runner::reply_window<std::uint64_t> returned_;
  std::uint64_t nextReply_ = 0;
};

}  // namespace vesk_host
