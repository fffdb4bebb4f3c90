#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "call_breaker.h"
#include "emulator.h"
#include "event_hub.h"
#include "module_copy.h"
#include "module_watch.h"
#include "owner_thread.h"
#include "panel_state.h"
#include "published_state.h"
#include "realtime_clock.h"
#include "recording_writer.h"
#include "session_file.h"
#include "state_changes.h"
#include "trace.h"
#include "trace_log.h"

namespace vesk_host {

struct owner_options {
  std::string module;
  std::string panelDirectory = ".";
  // Where recordings are created; chosen at start, never by a client.
  std::string recordDirectory = ".";
  double speed = 1.0;  // the clock runs this many times faster than real time
  bool watch = false;
  std::chrono::milliseconds watchInterval{250};
  // How long every watched file must hold still before a reload.
  std::chrono::milliseconds settle{500};
  std::size_t traceBytes = 4u << 20;
  // Jobs that may wait for the plug-in's thread at once; over it unavailable.
  std::size_t queuedJobs = 256;
  // Each trace line as it happens (serve prints them); may be empty.
  std::function<void(const std::string&)> print;
  // Where the module runs: serve runs it in a runner, so that a crash ends
  // only the runner. Empty: in this process, for tests of what does not crash.
  seam_factory seam;
};

// text with every copy of module in folder (FOLDER/N-NAME, or N-NAME alone,
// as a crash report names it) named as module: the copies are serve's own.
std::string namedAsGiven(std::string text, const std::string& folder, const std::string& module);

// The style sheet beside a panel file, under the panel file's name.
std::string styleSheetPath(std::string source);

// What an API call answers: how it went, in the owner's words (the HTTP
// layer picks the status), and a JSON body.
struct api_result {
  enum class outcome {
    done,
    invalid,      // the request itself is wrong
    unknown,      // it names what is not there
    refused,      // not in the state things are in
    unavailable,  // no plug-in to do it, or the server is stopping
    failed,       // the server failed
  };
  outcome what = outcome::done;
  nlohmann::json body = nlohmann::json::object();

  bool ok() const { return what == outcome::done; }
  static api_result error(outcome what, std::string message) {
    return {what, {{"error", std::move(message)}}};
  }
};

// The plug-in, its emulator and everything that must run on their one thread
// (owner_thread): the API operations (outcomes and JSON, no HTTP), the
// timers, the module's reloads under --watch, the trace and the change events
// to the pages (through the hub), and the recording.
class plugin_owner {
 public:
  plugin_owner(owner_options options, event_hub& hub);
  ~plugin_owner();
  plugin_owner(const plugin_owner&) = delete;
  plugin_owner& operator=(const plugin_owner&) = delete;

  // Loads the module and creates the script object on the owner's thread.
  // A plug-in that fails later (an exception, a crash, a hang, a lost
  // runner) leaves the server running: the state shows the failure, what
  // needs the plug-in is unavailable with it, and restart() starts afresh.
  // False, with the reason, when either fails; nothing is left behind then.
  bool start(std::string& error);
  // Deletes the object (a recording under way is finished first), ends the
  // thread and removes the module's copy. A call under way gets a second to
  // end; then its runner is ended. [any thread]
  void stop();

  using job = std::function<api_result(plugin_owner&)>;
  // Queues work on the owner's thread; done is called there with its answer
  // (at once, on the caller's thread, when the owner is not running or too
  // many jobs wait: false then).
  bool post(job work, std::function<void(api_result)> done);
  // post, waiting for the answer.
  api_result submit(job work);
  // Queues restart() and ends the call under way, if any, so that a plug-in
  // stuck in a call does not hold the restart up.
  void postRestart(std::function<void(api_result)> done);
  // Jobs that wait for the plug-in's thread now. [thread-safe]
  std::size_t jobsWaiting() const { return thread_.waiting(); }

  // What the API reads, from what was last published: answered at once,
  // whatever the plug-in's thread is doing. [thread-safe]
  // The state, with the number of the last change event, as JSON text.
  std::string stateText() const { return published_.stateText(); }
  // The same, with the end of the trace: what a page starts from.
  api_result fullState() const;
  // fullState() as the text of a page's first event.
  published_state::whole_text wholeText() const { return published_.wholeText(log_); }
  api_result panelState(const std::string& panelId) const;
  api_result timers() const;
  api_result traceSince(std::size_t from) const;
  // The panel's style sheet (a JSON string), read when the panel was loaded.
  api_result styleSheet(const std::string& panelId) const;

  // What the API does; on the owner's thread only.
  api_result press(const std::optional<std::string>& panelId, const std::string& controlId,
                   const std::string& message, bool force);
  api_result request(const std::optional<std::string>& text);
  api_result notify(int kind, const std::optional<std::string>& text);
  // Starts a recording to name in the recording folder.
  api_result record(const std::string& name, bool overwrite);
  api_result stopRecording();
  // Deletes the object (what is left of it, after a failure) and starts a
  // fresh one from a fresh copy of the module, with a fresh seam: the panel
  // state starts afresh. A recording under way is finished first. A module
  // that no longer loads leaves the one before as it was.
  api_result restart();

  // The folder recordings go to, in full; set once started.
  const std::string& recordDirectory() const;
  // Contract errors so far; read it once the owner has stopped.
  int contractErrors() const { return trace_.errors(); }
  // How often the plug-in failed while served, and the last failure (the
  // call and why); read them once the owner has stopped.
  int failures() const { return failures_; }
  const std::string& lastFailure() const { return lastFailure_; }

 private:
  struct sheet {
    std::string source;                       // the panel file it sits beside
    std::shared_ptr<const std::string> text;  // null: no sheet there
  };

  std::string begin();
  void end();
  api_result run(const job& work);
  // A fresh emulator on a fresh copy of the module, in place of the running
  // one once it loaded; trial (a reload): its object made beside the running
  // one first, so that a module that fails leaves the running one as it was.
  bool load(std::string& error, bool trial = false);
  // text with the module's private copy named as the user gave the module.
  std::string asGiven(std::string text) const;
  void dropObject();
  void catchUp();
  std::chrono::steady_clock::time_point nextWake() const;
  void idle();
  void reload(const std::vector<std::string>& changed);
  // what ("reload", "restart") could not load the module: says so, and why.
  std::string loadFailed(const char* what, const std::string& error);
  std::vector<std::string> watchedFiles() const;
  void readStyleSheets();
  void onTrace(const std::string& line);
  // Takes note of a failure of the plug-in in the call just made;
  // staysDown: nothing replaces it, so the state and the trace say what to do.
  void noteFailure(bool staysDown = true);
  // A recording cut short by a write error: said in the trace and the state.
  void checkRecording();
  void publish();
  owner_view view() const;
  // why: what the core said, when the owner knows no more.
  api_result notRunning(const std::string& why = "") const;
  bool running() const { return host_ && host_->alive() && !host_->failure(); }

  owner_options options_;
  // Made before any seam, which it watches; options_.seam goes through it.
  call_breaker breaker_;
  // Set when a restart ended the call under way: its fault is no failure.
  std::atomic<bool> interrupted_{false};
  event_hub& hub_;
  trace_log log_;
  trace trace_;
  std::optional<record_folder> records_;
  module_folder folder_;
  // What the calls changed since the last publish, noted by every emulator:
  // made before them, so that it outlives each.
  state_changes changes_;
  std::unique_ptr<emulator> host_;
  std::string loadedCopy_;
  recording_writer recorder_;
  std::map<std::string, sheet> sheets_;  // by panel id

  std::string error_;         // why there is no plug-in, or why the last reload failed
  std::string recordingCut_;  // the last recording's file and why it was cut short
  int loads_ = 0;
  bool failureNoted_ = false;  // the failure of host_, if any, was taken note of
  int failures_ = 0;
  std::string lastFailure_;

  steady_clock_source steady_;
  std::unique_ptr<scaled_clock_source> pace_;
  std::unique_ptr<realtime_clock> clock_;  // the host's clock, on host_

  module_watch watch_;
  std::vector<std::string> watchedNow_;
  std::chrono::steady_clock::time_point nextLook_;

  state_events events_;
  // Since the last publish: a new object or none, or a style sheet read.
  bool panelsRemade_ = false;
  // The panels' files and sheets as last published, made again when they move.
  std::shared_ptr<const std::map<std::string, published_state::panel_entry>> entries_;
  published_state published_;
  owner_thread thread_;
};

}  // namespace vesk_host
