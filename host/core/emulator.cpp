#include "emulator.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <vector>

#include "button_press.h"
#include "counted.h"
#include "crash_guard.h"
#include "vesk_client_callback.h"

namespace vesk_host {

emulator::emulator(trace& out, emulator_options options) : out_(out), options_(options) {
  face_.owner = this;
  if (options_.captureDiagnostics)
    capture_ =
        std::make_unique<diagnostic_capture>([this](const std::string& line) { diagnostic(line); });
  if (capture_ && capture_->usable())
    crash_guard::captureFile(capture_->fileDescriptor(), capture_->readOffset());
}

emulator::~emulator() {
  destroy();
  crash_guard::captureFile(-1, nullptr);
  // The capture goes before the module, whose unloading may still write.
  capture_.reset();
  module_.reset();
}

void emulator::diagnostic(const std::string& line) {
  out_.line(trace_kind::diagnostic, escaped(line));
}

bool emulator::load(const std::string& modulePath) {
  std::string error;
  module_ = plugin_module::open(modulePath, error);
  if (!module_) {
    out_.line(trace_kind::failure, error);
    return false;
  }
  return true;
}

template <typename Body>
void emulator::guarded(const std::string& what, Body&& body) {
  crash_guard::during(what);
  capture_scope scope(capture_.get());
  try {
    body();
  } catch (const std::exception& e) {
    raised(what, e.what());
  } catch (...) {
    raised(what, nullptr);
  }
}

bool emulator::create(const std::string& panelDirectory) {
  if (!module_) return false;
  out_.line(trace_kind::call,
            fmt::format("create: {}({})", plugin_module::factoryName, quoted(panelDirectory)));
  vesk_client_callback* made = nullptr;
  const std::string what = fmt::format("the factory {}", plugin_module::factoryName);
  guarded(what, [&] { made = module_->entry()(&face_, panelDirectory.c_str()); });
  object_ = made;
  afterCall("the factory");
  if (!object_) {
    if (fault_.empty()) out_.line(trace_kind::failure, "the factory returned no object");
    return false;
  }
  return true;
}

void emulator::destroy() {
  if (!object_) return;
  out_.line(trace_kind::call, "destroy: delete the script object");
  vesk_client_callback* const doomed = object_;
  object_ = nullptr;
  const std::string what = "the destructor (delete the script object)";
  guarded(what, [&] { delete doomed; });
  afterCall("the destructor");
  stopTimersLeftRunning();
}

void emulator::stopTimersLeftRunning() {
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
}

void emulator::afterCall(const char* what) {
  for (const std::string& command : ledger_.overdue())
    out_.line(trace_kind::error,
              fmt::format("the reply to {} was not handed back before {} returned",
                          escaped(command), what));
}

void emulator::raised(const std::string& what, const char* message) {
  const std::string text = message ? fmt::format("{} raised an exception: {}", what, message)
                                   : fmt::format("{} raised an exception", what);
  if (fault_.empty()) fault_ = text;
  out_.line(trace_kind::error, text);
}

char* emulator::call(int kind, void* data, const std::string& what) {
  char* result = nullptr;
  guarded(what, [&] { result = object_->callback(data, kind); });
  afterCall("the callback");
  if (result && kind != vesk_kind_parent_request) {
    // Whose buffer that is, nobody knows: it is neither read nor freed.
    out_.line(trace_kind::error,
              fmt::format("callback kind {} returned a result; only kind 3 may", kind));
    return nullptr;
  }
  return result;
}

void emulator::press(const std::string& panelId, const std::string& controlId,
                     const std::string& message, const std::string& note) {
  if (!callable()) return;
  std::string line = fmt::format("press {} on {}", shownId(controlId), shownId(panelId));
  if (!message.empty()) line += fmt::format(" message {}", quoted(message));
  if (!note.empty()) line += " (" + note + ")";
  out_.line(trace_kind::call, line);
  button_press records(panelId, controlId, message, ++presses_);
  call(vesk_kind_button, records.record(), fmt::format("callback kind 2 ({})", line));
}

std::optional<std::string> emulator::request(const char* text) {
  if (!callable()) return std::nullopt;
  const std::string line = fmt::format("request {}", text ? quoted(text) : "null");
  out_.line(trace_kind::call, line);
  // The plug-in gets a copy of its own: nothing says it may not write to it.
  std::vector<char> copyIn;
  if (text) copyIn.assign(text, text + std::strlen(text) + 1);
  char* const reply = call(vesk_kind_parent_request, text ? copyIn.data() : nullptr,
                           fmt::format("callback kind 3 ({})", line));
  if (!reply) {
    out_.line(trace_kind::reply, "null");
    return std::nullopt;
  }
  return takeReply(reply, line);
}

std::string emulator::takeReply(char* reply, const std::string& line) {
  ledger_.pluginReplyReceived();
  std::string copy(reply);
  out_.line(trace_kind::reply, quoted(copy));
  if (callable()) {
    call(vesk_kind_release_reply, reply,
         fmt::format("callback kind 5 (handing back the reply to {})", line));
    ledger_.pluginReplyHandedBack();
  }
  return copy;
}

void emulator::tick(std::int32_t id) {
  if (!callable()) return;
  out_.line(trace_kind::call, fmt::format("tick {} at t={}", id, seconds(now_)));
  call(vesk_kind_timer, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)),
       fmt::format("callback kind 4 (tick {} at t={})", id, seconds(now_)));
}

void emulator::notify(int kind, void* data, const std::string& what) {
  if (!callable()) return;
  const std::string line = fmt::format("callback kind {} with {}", kind, what);
  out_.line(trace_kind::call, line);
  char* const reply = call(kind, data, line);
  if (reply) takeReply(reply, line);  // kind 3 from the validator
}

bool emulator::advance(std::int64_t ms) {
  const std::int64_t until = now_ + ms;
  std::size_t delivered = 0;
  while (callable()) {
    const auto due = timers_.takeDue(until);
    if (!due) break;
    if (delivered++ == options_.maxTicksPerAdvance) {
      now_ = due->at;
      return false;
    }
    now_ = due->at;
    tick(due->id);
  }
  now_ = until;
  return true;
}

void emulator::catchUp(std::int64_t to) {
  if (to > now_) now_ = to;
  while (callable()) {
    const auto due = timers_.takeLate(now_);
    if (!due) break;
    tick(due->id);
  }
}

char* emulator::onCommand(const char* text, int kind) {
  if (capture_) capture_->drain();
  ++commandCalls_;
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
  ++commands_;
  const std::string shown = escaped(text);
  const command_result result = interpreter_.execute(text, now_);
  if (!result.problem.empty()) {
    ++notCarriedOut_;
    if (result.malformed) ++malformed_;
    out_.line(trace_kind::warning, fmt::format("{}: {}", shown, result.problem));
    return nullptr;
  }
  if (result.shutdown) ++shutdownNotices_;
  std::string line = shown;
  switch (result.reply) {
    case command_result::reply_kind::text:
      line += " => " + quoted(result.text);
      break;
    case command_result::reply_kind::success:
      line += " => ok";
      break;
    case command_result::reply_kind::none:
      break;
  }
  if (!result.note.empty()) line += "  (" + result.note + ")";
  out_.line(trace_kind::command, line);
  switch (result.reply) {
    case command_result::reply_kind::text:
      return ledger_.handOut(text, result.text);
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
                        counted(out_.errors(), "contract error", "contract errors")));
}

}  // namespace vesk_host
