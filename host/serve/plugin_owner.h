#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "event_hub.h"
#include "realtime_clock.h"
#include "session_recorder.h"
#include "trace.h"

namespace vesk_host {

struct owner_options {
  std::string module;
  std::string panelDirectory = ".";
  double speed = 1.0;  // the clock runs this many times faster than real time
  bool watch = false;
  std::chrono::milliseconds watchInterval{250};
  // Each trace line as it happens (serve prints them); may be empty.
  std::function<void(const std::string&)> print;
  // A crash in the plug-in then ends the process naming the call; set by the
  // program, not by tests that run a server in their own process.
  bool crashGuard = false;
  // Called on the plug-in's thread when an exception came out of the
  // plug-in: the server is to end, as run does.
  std::function<void(const std::string& fault)> onFault;
};

// What an API call answers: an HTTP status and a JSON body.
struct api_result {
  int status = 200;
  nlohmann::json body = nlohmann::json::object();

  static api_result error(int status, std::string message) {
    return {status, {{"error", std::move(message)}}};
  }
};

// The one thread that owns the plug-in and the emulator: the host contract
// is single-threaded, so HTTP handlers hand it work through submit() and
// never call the plug-in themselves. It runs the timers on a real-time clock
// (times speed), reloads the module when --watch sees it change, and
// publishes every change to the pages through the hub.
class plugin_owner {
 public:
  plugin_owner(owner_options options, event_hub& hub);
  ~plugin_owner();
  plugin_owner(const plugin_owner&) = delete;
  plugin_owner& operator=(const plugin_owner&) = delete;

  // Loads the module and creates the script object on the owner's thread.
  // False, with the reason, when either fails.
  bool start(std::string& error);
  // Deletes the object (and stops a recording, writing it) and ends the thread.
  void stop();

  using job = std::function<api_result(plugin_owner&)>;
  // Runs work on the owner's thread and waits for its answer.
  api_result submit(job work);

  // What the API does; on the owner's thread only.
  api_result press(const std::optional<std::string>& panelId, const std::string& controlId,
                   const std::string& message, bool force);
  api_result request(const std::optional<std::string>& text);
  api_result notify(int kind, const std::optional<std::string>& text);
  api_result state() const;
  api_result panelState(const std::string& panelId) const;
  api_result timers() const;
  api_result traceSince(std::size_t from) const;
  api_result record(const std::string& file);
  api_result stopRecording();
  // Contract errors so far; read it once the owner has stopped.
  int contractErrors() const { return trace_.errors(); }
  // What the plug-in raised, when it did; read it once the owner has stopped.
  const std::string& fault() const { return fault_; }
  // The panel file the panel came from, for its style sheet; empty when none.
  std::string panelSource(const std::string& panelId) const;

 private:
  struct file_stamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const file_stamp& o) const {
      return exists == o.exists && inode == o.inode && size == o.size && modified == o.modified;
    }
    bool operator!=(const file_stamp& o) const { return !(*this == o); }
  };

  void loop();
  bool load(std::string& error);
  void catchUp();
  std::chrono::steady_clock::time_point nextWake() const;
  void checkWatch();
  void reload(const std::string& why);
  std::vector<std::string> watchedFiles() const;
  static file_stamp stamp(const std::string& path);
  void onTrace(trace_kind kind, const std::string& line);
  void checkFault();
  void publish();
  nlohmann::json stateJson() const;
  nlohmann::json linesSince(std::size_t from) const;
  api_result withTrace(api_result result, std::size_t from) const;
  // why: what the core said, when the owner knows no more.
  api_result notRunning(const std::string& why = "") const;

  owner_options options_;
  event_hub& hub_;
  trace trace_;
  std::unique_ptr<emulator> host_;
  std::string privateCopy_;  // the module is loaded from a copy, so rebuilding it cannot corrupt
                             // the running one
  std::string privateDirectory_;
  session_recorder recorder_;

  std::string fault_;
  std::string error_;  // why there is no plug-in, or why the last reload failed
  int loads_ = 0;

  steady_clock_source steady_;
  std::unique_ptr<scaled_clock_source> pace_;
  std::unique_ptr<realtime_clock> clock_;  // the host's clock, on host_

  std::vector<std::string> lines_;  // the trace; lines_[i] is line linesBase_ + i
  std::size_t linesBase_ = 0;
  std::size_t published_ = 0;  // lines already in an event
  bool dirty_ = true;

  std::vector<std::pair<std::string, file_stamp>> watched_;
  std::optional<std::vector<std::pair<std::string, file_stamp>>> settling_;
  std::chrono::steady_clock::time_point nextPoll_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<job, std::promise<api_result>>> jobs_;
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace vesk_host
