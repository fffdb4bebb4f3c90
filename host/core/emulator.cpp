/*
 * Drives one script object of the plug-in through a seam and traces what passes in both
 * directions. The order is load, create, then presses, requests, ticks and notifications, and last
 * finish, which deletes the object and writes the summary. Callbacks go through call, which names
 * the call, makes it, notes a fault and asks the ledger for replies not handed back in time. While
 * a call runs, the plug-in's own commands arrive in command, where the interpreter carries them
 * out at the time now_ and the ledger supplies the reply pointers.
 */
#include "emulator.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "counted.h"
#include "in_process_seam.h"
#include "press_rule.h"
#include "vesk_client_callback.h"
#include "vesk_factory.h"

namespace vesk_host {

emulator::emulator(trace& out, emulator_options options)
    : out_(out), errorsBefore_(out.errors()), options_(std::move(options)) {
  seam_options how;
  how.captureDiagnostics = options_.captureDiagnostics;
  // A seam maker given in the options takes precedence; without one the plug-in is run in this
  // process.
  seam_ = options_.seam ? options_.seam(how) : makeInProcessSeam(how);
  interpreter_.recordChanges(options_.changes);
}

emulator::~emulator() {
  // The object has to go while the seam still exists, because destroy makes its call through it.
  destroy();
  seam_.reset();
}

void emulator::diagnostic(const std::string& line) {
  out_.line(trace_kind::diagnostic, escaped(line));
}

bool emulator::load(const std::string& modulePath) {
  loadError_.clear();
  loaded_ = seam_->load(modulePath, loadError_);
  if (!loaded_) out_.line(trace_kind::failure, loadError_);
  return loaded_;
}

// Does nothing without a fault, so callers pass on whatever the seam gave them. Only the first
// failure is kept in failure_; a later one, say from the destructor, is traced but doesn't replace
// the cause.
void emulator::faulted(const std::string& what, const std::optional<call_fault>& fault) {
  if (!fault) return;
  const std::string text = what + " " + fault->cause;
  if (!failure_) failure_ = failed_call{what, *fault};
  // Only an exception leaves an object behind to delete.
  if (fault->what != call_fault::kind::exception) alive_ = false;
  out_.line(fault->what == call_fault::kind::crash ? trace_kind::crash : trace_kind::error, text);
}

// For a plug-in that went away while no call was being made. Returns true when that was found and
// noted, after which the object counts as gone and destroy makes no call.
bool emulator::endedBetweenCalls() {
  if (!callable()) return false;
  const std::optional<call_fault> ended = seam_->endedBetweenCalls();
  if (!ended) return false;
  // No call to name: the cause says it all.
  failure_ = failed_call{"", *ended};
  alive_ = false;
  out_.line(trace_kind::failure, ended->cause);
  return true;
}

bool emulator::create(const std::string& panelDirectory) {
  if (!loaded_) return false;
  out_.line(trace_kind::call,
            fmt::format("create: {}({})", vesk_factory_name, quoted(panelDirectory)));
  const std::string what = fmt::format("the factory {}", vesk_factory_name);
  seam_->naming(what);
  out_.beforeCall();
  std::optional<call_fault> fault;
  // The seam gets this emulator as the host, so commands sent from within the factory already
  // reach command.
  alive_ = seam_->create(*this, panelDirectory, fault);
  faulted(what, fault);
  afterCall("the factory");
  if (!alive_) {
    // A fault was traced by faulted already; this line is for a factory that came back normally
    // but without an object.
    if (!failure_) out_.line(trace_kind::failure, "the factory returned no object");
    return false;
  }
  return true;
}

void emulator::destroy() {
  if (!alive_) return;
  out_.line(trace_kind::call, "destroy: delete the script object");
  // Cleared before the call, so that the object is deleted once at most: finish and the emulator's
  // destructor both come through here.
  alive_ = false;
  const std::string what = "the destructor (delete the script object)";
  seam_->naming(what);
  out_.beforeCall();
  faulted(what, seam_->destroy());
  afterCall("the destructor");
  // Only after the destructor has returned, since it may still stop timers by command; those it
  // stopped are not counted as left running.
  stopTimersLeftRunning();
}

void emulator::stopTimersLeftRunning() {
  // The ids are gathered first and stopped in a second loop, because stopping a timer changes the
  // table being walked.
  std::vector<std::int32_t> ids;
  for (const auto& [id, timer] : timers_.running()) {
    ++timersLeftRunning_;
    ids.push_back(id);
    out_.line(trace_kind::warning,
              fmt::format("timer {} (every {} ms) was still running when the object was "
                          "deleted; the host stopped it",
                          id, timer.interval));
  }
  for (const std::int32_t id : ids) timers_.stop(id);
  if (!ids.empty()) timersChanged();
}

// Run after each call into the plug-in has returned, when the ledger can tell which text replies
// were due back by then. Each one overdue is a contract error.
void emulator::afterCall(const char* what) {
  for (const std::string& command : ledger_.overdue())
    out_.line(trace_kind::error,
              fmt::format("the reply to {} was not handed back before {} returned",
                          escaped(command), what));
}

callback_outcome emulator::call(int kind, const callback_data& data, const std::string& what) {
  // Named before the call is made, so that the seam knows what to blame if the plug-in doesn't
  // return from it.
  seam_->naming(what);
  out_.beforeCall();
  callback_outcome outcome = seam_->callback(kind, data);
  faulted(what, outcome.fault);
  afterCall("the callback");
  // A result of any other kind is reported and then dropped, so callers see returned set for kind
  // 3 alone and don't try to hand the rest back.
  if (outcome.returned && kind != vesk_kind_parent_request) {
    out_.line(trace_kind::error,
              fmt::format("callback kind {} returned a result; only kind 3 may", kind));
    outcome.returned = false;
  }
  return outcome;
}

// Tells two cases apart: there is no object, or there is one but an earlier failure rules out
// further calls, whose cause is then quoted.
host_answer emulator::notRunning() const {
  host_answer a;
  a.what = host_answer::outcome::refused;
  a.why = host_answer::reason::notRunning;
  a.text = !alive_ ? std::string("the plug-in has no script object")
                   : "no call is made after this: " + fault();
  return a;
}

host_answer emulator::refuse(const std::string& call, host_answer answer) {
  out_.line(trace_kind::call, fmt::format("{}: refused, {}", call, answer.text));
  return answer;
}

host_answer emulator::press(const std::optional<std::string>& panelId, const std::string& controlId,
                            const std::string& message, bool force) {
  // "press X on 1": built in a buffer of the emulator's, since a press is the
  // run's commonest call.
  std::string& line = pressLine_;
  // Starts the line anew each time and returns a reference to the shared buffer, so the text holds
  // only until the next use of pressLine_.
  const auto named = [&](const std::string& on) -> const std::string& {
    line.assign("press ");
    appendShownId(line, controlId);
    if (!on.empty()) {
      line += " on ";
      appendShownId(line, on);
    }
    return line;
  };
  // Checked before the rule is consulted, so the trace shows the panel as the caller gave it, or
  // none.
  if (!callable()) return refuse(named(panelId.value_or("")), notRunning());
  host_answer a = pressRule(panels_, interpreter_, panelId, controlId);
  const bool refused = a.what == host_answer::outcome::refused;
  // Force overrides what the rule says about the control, but not a missing panel: the callback
  // has to name one.
  if (refused && (!force || a.why == host_answer::reason::noPanel))
    return refuse(named(a.panel), a);

  // From here on the line names the panel the rule settled on, which matters when the caller gave
  // none. A forced press then reads like "press X on 1 (forced: ...)", with the rule's reason kept
  // in it.
  named(a.panel);
  if (!message.empty()) {
    line += " message ";
    appendQuoted(line, message);
  }
  if (refused) {
    a.what = host_answer::outcome::forced;
    line += " (forced: " + a.text + ")";
  }
  out_.line(trace_kind::call, line);
  callName_.assign("callback kind 2 (");
  callName_ += line;
  callName_ += ')';
  // Presses are numbered from 1 in the order they are sent; refused ones use up no number.
  call(vesk_kind_button, callback_data::press(a.panel, controlId, message, ++presses_), callName_);
  return a;
}

// A null text is a case of its own: it is sent as no data and traced as null, unlike an empty
// text. A null reply leaves the answer's reply unset.
host_answer emulator::request(const char* text) {
  const std::string line = fmt::format("request {}", text ? quoted(text) : "null");
  if (!callable()) return refuse(line, notRunning());
  out_.line(trace_kind::call, line);
  const callback_outcome reply =
      call(vesk_kind_parent_request, text ? callback_data::text(text) : callback_data::none(),
           fmt::format("callback kind 3 ({})", line));
  host_answer a;
  if (!reply.returned)
    out_.line(trace_kind::reply, "null");
  else
    a.reply = takeReply(reply, line);
  return a;
}

std::string emulator::takeReply(const callback_outcome& reply, const std::string& line) {
  ledger_.pluginReplyReceived();
  // Copied before the reply is handed back, since the plug-in may free its text during that call.
  const std::string copy = reply.text;
  out_.line(trace_kind::reply, quoted(copy));
  // If the plug-in can no longer be called, the reply stays with it, and the summary shows fewer
  // replies handed back than received.
  if (callable()) {
    call(vesk_kind_release_reply, callback_data::reply(reply.handle),
         fmt::format("callback kind 5 (handing back the reply to {})", line));
    ledger_.pluginReplyHandedBack();
  }
  return copy;
}

host_answer emulator::tick(std::int32_t id) {
  const std::string line = fmt::format("tick {} at t={}", id, seconds(now_));
  if (!callable()) return refuse(line, notRunning());
  out_.line(trace_kind::call, line);
  call(vesk_kind_timer, callback_data::value(id), fmt::format("callback kind 4 ({})", line));
  return {};
}

// Sends the kind and data as given, without the checks that press makes. A kind 3 reply is taken
// and handed back just as in request.
host_answer emulator::notify(int kind, const callback_data& data, const std::string& what) {
  const std::string line = fmt::format("callback kind {} with {}", kind, what);
  if (!callable()) return refuse(line, notRunning());
  out_.line(trace_kind::call, line);
  const callback_outcome reply = call(kind, data, line);
  host_answer a;
  if (reply.returned) a.reply = takeReply(reply, line);  // kind 3, from the validator
  return a;
}

host_answer emulator::advance(std::int64_t ms) {
  const std::string line = fmt::format("advance {} to t={}", seconds(ms), seconds(now_ + ms));
  if (!callable()) return refuse(line, notRunning());
  out_.line(trace_kind::info, line);
  const std::int64_t until = now_ + ms;
  std::size_t delivered = 0;
  // Asked again on every round, because any tick may end the plug-in.
  while (callable()) {
    const auto due = timers_.takeDue(until);
    if (!due) break;
    timersChanged();
    // The count is compared before it goes up: with a limit of 3, three ticks are delivered and
    // the fourth one due stops the advance. The clock then stands at the time of that fourth tick,
    // not at the end asked for.
    if (delivered++ == options_.maxTicksPerAdvance) {
      now_ = due->at;
      host_answer a;
      a.what = host_answer::outcome::stopped;
      a.why = host_answer::reason::tooManyTicks;
      a.text = fmt::format("more than {} ticks fell due; the advance stopped at t={}",
                           options_.maxTicksPerAdvance, seconds(now_));
      return a;
    }
    // The clock moves to the due time before the tick, so commands sent during it run at that
    // time. Advancing 250 ms from 0 with ticks due at 100 and 200 delivers them at those times and
    // ends at 250.
    now_ = due->at;
    tick(due->id);
  }
  now_ = until;
  return {};
}

// Follows a clock that runs outside: an earlier time leaves now_ as it is. Unlike in advance, the
// clock is moved first, so late ticks are all delivered at the time reached and not at the times
// they were due.
void emulator::catchUp(std::int64_t to) {
  if (to > now_) now_ = to;
  while (callable()) {
    const auto due = timers_.takeLate(now_);
    if (!due) break;
    timersChanged();
    tick(due->id);
  }
}

// Entered from the plug-in, mostly in the middle of a callback. What is returned goes straight to
// it: null, a text reply it must hand back, or the kept success reply.
char* emulator::command(const char* text, int kind) {
  ++commandCalls_;
  // For kind 5 the argument is a reply pointer and not a command text, so the ledger judges it.
  // This comes before the null check below, as a null pointer here has an error of its own.
  if (kind == vesk_command_release_reply) {
    const reply_ledger::outcome back = ledger_.handBack(text);
    switch (back.status) {
      case reply_ledger::hand_back::returned:
        out_.line(trace_kind::release, fmt::format("reply to {}", escaped(back.command)));
        break;
      case reply_ledger::hand_back::returnedLate:
        out_.line(trace_kind::release, fmt::format("reply to {}, late", escaped(back.command)));
        break;
      case reply_ledger::hand_back::twice:
        out_.line(trace_kind::error,
                  fmt::format("the reply to {} was handed back twice", escaped(back.command)));
        break;
      case reply_ledger::hand_back::kept:
        out_.line(trace_kind::error, "the reply to PS was handed back; it must never be");
        break;
      case reply_ledger::hand_back::notHandedOut:
        out_.line(trace_kind::error, "kind 5 with a pointer the host never handed out");
        break;
      case reply_ledger::hand_back::null:
        out_.line(trace_kind::error, "kind 5 with a null pointer");
        break;
    }
    return nullptr;
  }
  if (kind != vesk_command_run) {
    out_.line(trace_kind::error, fmt::format("command kind {}: only 0 and 5 exist", kind));
    return nullptr;
  }
  if (!text) {
    out_.line(trace_kind::error, "command with a null text");
    return nullptr;
  }
  // Counts texts given to the interpreter, while commandCalls_ above also includes releases and
  // calls of a wrong kind.
  ++commands_;
  const std::string_view sent(text);
  // Carried out before anything is traced, because the outcome goes on the same line as the
  // command.
  const command_result result = interpreter_.execute(sent, now_);
  std::string& line = line_;
  line.clear();
  appendEscaped(line, sent);
  if (!result.problem.empty()) {
    // Malformed commands are a part of those not carried out, so the two numbers in the summary
    // are not to be added up.
    ++notCarriedOut_;
    if (result.malformed) ++malformed_;
    line += ": ";
    line += result.problem;
    out_.line(trace_kind::warning, line);
    return nullptr;
  }
  if (result.shutdown) ++shutdownNotices_;
  switch (result.reply) {
    case command_result::reply_kind::text:
      line += " => ";
      appendQuoted(line, result.text);
      break;
    case command_result::reply_kind::success:
      line += " => ok";
      break;
    case command_result::reply_kind::none:
      break;
  }
  if (!result.note.empty()) {
    line += "  (";
    line += result.note;
    line += ')';
  }
  out_.line(trace_kind::command, line);
  // Second pass over the same cases: the line is traced first, and only then does the ledger
  // record the reply as handed out.
  switch (result.reply) {
    case command_result::reply_kind::text:
      // The result ends with this function, so the plug-in is given the ledger's pointer. The
      // command text is copied for the ledger's later messages, since the original belongs to the
      // plug-in.
      return ledger_.handOut(std::string(sent), result.text);
    case command_result::reply_kind::success:
      return ledger_.keptReply();
    case command_result::reply_kind::none:
      break;
  }
  return nullptr;
}

void emulator::finish() {
  if (finished_) return;
  finished_ = true;
  // Comes before the counting, so that commands, releases and errors from the destructor are in
  // the summary too.
  destroy();
  // Each was reported as an error when its call returned.
  for (const std::string& command : ledger_.outstanding())
    out_.line(trace_kind::info,
              fmt::format("never handed back: the reply to {}", escaped(command)));
  out_.line(trace_kind::info,
            fmt::format("summary: {} ({} not carried out, {} malformed); host replies "
                        "handed out {}, handed back {}, still out {}; plug-in replies {}, "
                        "handed back {}; {}",
                        counted(commands_, "command", "commands"), notCarriedOut_, malformed_,
                        ledger_.handedOut(), ledger_.handedBack(), ledger_.outstanding().size(),
                        ledger_.pluginReplies(), ledger_.pluginRepliesBack(),
                        counted(errors(), "contract error", "contract errors")));
}

}  // namespace vesk_host
