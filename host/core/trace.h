#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vesk_host {

class trace_output;

// What a trace line reports. Each kind has its own prefix, so a trace reads
// as a conversation: the host's calls flush left, the plug-in's side indented.
enum class trace_kind {
  call,        // the host calls the plug-in: a press, a request, a tick
  command,     // a command the plug-in sent, with the host's reply
  release,     // a reply handed back with kind 5
  reply,       // the plug-in's reply to a parent request
  diagnostic,  // a line of the plug-in's debugger output
  warning,     // a command the host could not carry out
  error,       // the plug-in broke the host contract
  crash,       // the plug-in crashed: no contract error, the end of its run
  check,       // a session expectation that held
  failure,     // a session expectation that did not hold, or a bad session line
  info,        // anything else: panels shown, notes, the summary
};

// Where the readable record of a run goes. Counts what matters for the exit
// status, so callers need not parse their own output.
class trace {
 public:
  using sink = std::function<void(trace_kind kind, const std::string& line)>;
  // Called before each call into the plug-in: a sink that gathers lines
  // writes them out here, so that the trace up to a call is out before it.
  using flusher = std::function<void()>;
  explicit trace(sink target, flusher beforeCall = {})
      : target_(std::move(target)), beforeCall_(std::move(beforeCall)) {}

  void line(trace_kind kind, std::string_view text);
  // While set, lines go straight into output instead of to the sink, with
  // no copy on the way; null: to the sink again.
  void writeTo(trace_output* output) { direct_ = output; }
  void beforeCall() {
    if (beforeCall_) beforeCall_();
  }

  int warnings() const { return warnings_; }
  int errors() const { return errors_; }
  int failures() const { return failures_; }

  // The prefix a kind's lines carry.
  static std::string_view prefix(trace_kind kind);

 private:
  sink target_;
  flusher beforeCall_;
  trace_output* direct_ = nullptr;
  std::string line_;  // reused, so that a line costs its bytes alone
  bool inSink_ = false;
  int warnings_ = 0;
  int errors_ = 0;
  int failures_ = 0;
};

// A text as the trace shows it: between double quotes, with control and
// non-ASCII bytes, quotes and backslashes escaped, so that every exchange
// stays on one line and an empty text is visible.
std::string quoted(std::string_view text);
// The same escaping without the quotes, for texts that are plainly one word.
std::string escaped(std::string_view text);
// The same two, appended to out.
void appendQuoted(std::string& out, std::string_view text);
void appendEscaped(std::string& out, std::string_view text);

// An id as the trace shows it: bare when it is one plain word, quoted when it
// is empty or holds blanks.
std::string shownId(std::string_view id);
void appendShownId(std::string& out, std::string_view id);

// Virtual or real time in milliseconds, as "12.345s".
std::string seconds(std::int64_t ms);

}  // namespace vesk_host
