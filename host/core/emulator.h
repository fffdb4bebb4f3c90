#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "command_interpreter.h"
#include "host_answer.h"
#include "panel_model.h"
#include "plugin_seam.h"
#include "reply_ledger.h"
#include "state_changes.h"
#include "timers.h"
#include "trace.h"

namespace vesk_host {

// A call into the plug-in that did not come back normally: the call as the
// trace names it ("callback kind 2 (press X on 1)") and why.
struct failed_call {
  std::string call;
  call_fault fault;
};

struct emulator_options {
  // Show the plug-in's standard error in the trace (off: it passes through).
  bool captureDiagnostics = true;
  // Where the module runs; empty: in this process.
  seam_factory seam{};
  // An advance that would deliver more ticks than this stops and fails.
  std::size_t maxTicksPerAdvance = 100000;
  // Where what the calls change of the panels and the timers is noted, for
  // a front end that redraws only that; null: nowhere. It outlives the emulator.
  state_changes* changes = nullptr;
};

// The panel host: loads a plug-in module, creates its script object with a
// host object of its own, makes every call a host makes and carries out the
// plug-in's commands on its panels and timers, reporting each exchange to the
// trace and checking the host contract from the host's side. Every call into
// the plug-in and back goes through a plugin_seam.
class emulator : private command_receiver {
 public:
  explicit emulator(trace& out, emulator_options options = {});
  ~emulator() override;
  emulator(const emulator&) = delete;
  emulator& operator=(const emulator&) = delete;

  // Loads the module; false, with why in the trace and in loadError().
  bool load(const std::string& modulePath);
  // Once loaded: the process that holds the module (for --debug).
  module_process holder() const { return seam_->holder(); }
  const std::string& loadError() const { return loadError_; }
  // Calls the factory with the panel directory.
  bool create(const std::string& panelDirectory);
  // Deletes the object through its virtual destructor.
  void destroy();
  bool alive() const { return alive_; }
  // Set when a call did not come back normally (an exception, a crash, a
  // hang, a lost runner): the first such call and why. The run ends there;
  // the emulator makes no further call but the deletion.
  const std::optional<failed_call>& failure() const { return failure_; }
  // The same as the trace line says it; empty when nothing failed.
  std::string fault() const {
    if (!failure_) return std::string();
    return failure_->call.empty() ? failure_->fault.cause
                                  : failure_->call + " " + failure_->fault.cause;
  }
  // What the first fault was: an exception, or a crash or hang of a runner.
  std::optional<call_fault::kind> faultKind() const {
    return failure_ ? std::optional<call_fault::kind>(failure_->fault.what) : std::nullopt;
  }

  // Each answers what the host did (host_answer); a refusal is traced here,
  // so that it reads the same in every front end.

  // Kind 2, as a panel delivers it: on panelId, or the first panel loaded.
  // A press the panel would refuse is delivered when forced, unless there is
  // no panel to deliver it on.
  host_answer press(const std::optional<std::string>& panelId, const std::string& controlId,
                    const std::string& message, bool force = false);
  // Kind 3, then kind 5 for a non-null reply; the answer's reply is null when
  // the plug-in replied null.
  host_answer request(const char* text);
  // Kind 4.
  host_answer tick(std::int32_t id);
  // Kinds 1, 6 and 7 (or any other, for the validator) with data passed unread.
  host_answer notify(int kind, const callback_data& data, const std::string& what);

  // Moves the clock on, delivering every tick due on the way, in order.
  // Stopped, the clock at the first tick not delivered, when more than
  // maxTicksPerAdvance were due.
  host_answer advance(std::int64_t ms);
  // Moves the clock to a real present (never back), each timer that is due
  // ticking once however many intervals it missed (timer_table::takeLate).
  void catchUp(std::int64_t to);
  std::int64_t now() const { return now_; }

  panel_set& panels() { return panels_; }
  // See command_interpreter::whyNotLoaded.
  std::string whyNotLoaded(const std::string* panelId) const {
    return interpreter_.whyNotLoaded(panelId);
  }
  const command_interpreter& interpreter() const { return interpreter_; }
  const timer_table& timers() const { return timers_; }
  const reply_ledger& ledger() const { return ledger_; }
  trace& out() { return out_; }
  const emulator_options& options() const { return options_; }

  int commands() const { return commands_; }
  // Every call of the host object's command(), whatever its kind.
  int commandCalls() const { return commandCalls_; }
  int notCarriedOut() const { return notCarriedOut_; }
  int malformed() const { return malformed_; }
  int shutdownNotices() const { return shutdownNotices_; }
  // Timers the plug-in left running when its object was deleted (a warning each).
  int timersLeftRunning() const { return timersLeftRunning_; }
  // Contract errors so far (the trace's error lines since this emulator was
  // made: a trace may outlive one, as serve's does across restarts).
  int errors() const { return out_.errors() - errorsBefore_; }

  // Reports every reply never handed back; then the counts line.
  void finish();

  // Between calls: whether the plug-in's process ended or broke its end of
  // the protocol since the last call. If so the plug-in is down, as after a
  // failed call (fault() says how), and true. No call of the plug-in's is
  // to blame, so it is no contract error.
  bool endedBetweenCalls();

 private:
  char* command(const char* text, int kind) override;
  void diagnostic(const std::string& line) override;

  // what names the call in a fault line: "callback kind 2 (press X on 1)".
  callback_outcome call(int kind, const callback_data& data, const std::string& what);
  bool callable() const { return alive_ && !failure_; }
  // Hands the plug-in's reply to line back with kind 5; the reply's text.
  std::string takeReply(const callback_outcome& reply, const std::string& line);
  void faulted(const std::string& what, const std::optional<call_fault>& fault);
  // Traces call as refused, for the answer's reason.
  host_answer refuse(const std::string& call, host_answer answer);
  host_answer notRunning() const;
  void afterCall(const char* what);
  // After a deletion: names each timer still running and stops it, as a host
  // does, so that no tick reaches a later object that never started it.
  void stopTimersLeftRunning();
  void timersChanged() {
    if (options_.changes) options_.changes->timers();
  }

  trace& out_;
  int errorsBefore_;
  emulator_options options_;
  std::unique_ptr<plugin_seam> seam_;
  bool loaded_ = false;
  std::string loadError_;
  bool alive_ = false;
  panel_set panels_;
  timer_table timers_;
  reply_ledger ledger_;
  command_interpreter interpreter_{panels_, timers_};
  std::int64_t now_ = 0;
  std::uintptr_t presses_ = 0;
  int commands_ = 0;
  int commandCalls_ = 0;
  int notCarriedOut_ = 0;
  int malformed_ = 0;
  int shutdownNotices_ = 0;
  int timersLeftRunning_ = 0;
  bool finished_ = false;
  std::optional<failed_call> failure_;
  // Trace lines and call names, their room kept from one to the next.
  std::string line_;       // a command's
  std::string pressLine_;  // a press's
  std::string callName_;   // a press's call
};

}  // namespace vesk_host
