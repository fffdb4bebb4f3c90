/*
 * Carries out session lines against the emulator and keeps the score. run() parses a line, sends
 * it by its verb to a handler or answers it directly, and the handler asks the host and ends in
 * pass(), fail() or silence. pass() and fail() write the trace line and raise the counters that
 * summary() reads at the end. The host keeps its state from line to line, so the result of a line
 * depends on those before it.
 */
#include "session_runner.h"

#include <fmt/format.h>

#include "panel_table.h"
#include "press_rule.h"
#include "trace.h"

namespace vesk_host {

// Raises one counter for each call, so a handler must call this at most once for a line or
// failures() counts that line twice. A new kind of failure needs a counter here, in failures() and
// in summary().
void session::fail(int number, failure why, const std::string& what) {
  switch (why) {
    case failure::check:
      ++failed_;
      break;
    case failure::badLine:
      ++badLines_;
      break;
    case failure::unknownName:
      ++unknownNames_;
      break;
    case failure::stoppedAdvance:
      ++stoppedAdvances_;
      break;
    case failure::notRun:
      ++notRun_;
      break;
  }
  host_.out().line(trace_kind::failure, fmt::format("line {}: {}", number, what));
}

void session::pass(int number, std::string_view line) {
  ++passed_;
  host_.out().line(trace_kind::check, fmt::format("line {}: {}", number, line));
}

// An empty result means the line has already been failed here, so the caller just returns.
std::optional<std::string> session::panelFor(const session_command& c, int number) {
  std::optional<std::string> id = targetPanel(host_.panels(), c.panel);
  if (!id) fail(number, failure::unknownName, host_.whyNotLoaded(nullptr));
  return id;
}

// Only notRunning is caught here. True does not mean success: a refused press or a stopped advance
// also gives true, and the caller looks at answer.what for those.
bool session::ran(const host_answer& answer, int number) {
  if (answer.why != host_answer::reason::notRunning) return true;
  fail(number, failure::notRun, answer.text);
  return false;
}

// The result says whether to go on, not whether the line succeeded: bad lines and failed checks
// are counted and still give true.
bool session::run(std::string_view line, int number) {
  const session_parse parsed = parseSessionLine(line);
  if (!parsed.error.empty()) {
    fail(number, failure::badLine, parsed.error);
    return true;
  }
  // Reached only without an error, so a missing command here is a blank or comment line, which
  // counts as nothing.
  if (!parsed.command) return true;
  const session_command& c = *parsed.command;
  if (c.what == session_command::verb::help) {
    std::string_view help = sessionHelp();
    // Writes one trace line for each line of the help. For "a\nb" the first pass writes "a" and
    // drops two characters, the second finds no line feed, writes "b" and drops the rest. A line
    // feed at the very end adds no empty line.
    while (!help.empty()) {
      const std::size_t end = help.find('\n');
      host_.out().line(trace_kind::info, help.substr(0, end));
      help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
    }
    return true;
  }
  if (c.what == session_command::verb::quit) {
    quit_ = true;
    return false;
  }
  switch (c.what) {
    case session_command::verb::press:
      press(c, number);
      break;
    case session_command::verb::request:
      request(c, number, line);
      break;
    case session_command::verb::advance: {
      const host_answer a = host_.advance(c.duration);
      // ran() comes first: a line that found no script object is already counted there and must
      // not be counted again as a stopped advance.
      if (ran(a, number) && a.what == host_answer::outcome::stopped)
        fail(number, failure::stoppedAdvance, a.text);
      break;
    }
    case session_command::verb::tick:
      ran(host_.tick(c.number), number);
      break;
    case session_command::verb::notify:
      // A line without text sends null data, while an empty text is still sent as a text. The last
      // argument is the wording that describes the data.
      ran(host_.notify(c.number, c.text ? callback_data::text(*c.text) : callback_data::none(),
                       c.text ? "the text " + quoted(*c.text) : std::string("null")),
          number);
      break;
    case session_command::verb::expect:
      expect(c, number, line);
      break;
    case session_command::verb::expectTimer:
      expectTimer(c, number, line);
      break;
    case session_command::verb::show:
      show(c, number);
      break;
    // Both were answered before the switch and cannot get here.
    case session_command::verb::help:
    case session_command::verb::quit:
      break;
  }
  return true;
}

// Returns quietly when ran() has already failed the line, when the press was not refused, and when
// panelRefusal() holds. What is left is counted as an unknown name.
void session::press(const session_command& c, int number) {
  const host_answer a = host_.press(c.panel, c.control, c.message, c.force);
  if (!ran(a, number) || a.what != host_answer::outcome::refused || a.panelRefusal()) return;
  // The core has traced the refusal; a name that is not there is a mistake in
  // the session, counted.
  if (a.why == host_answer::reason::noPanel)
    fail(number, failure::unknownName, a.text);
  else
    fail(number, failure::unknownName,
         fmt::format("press {}: {} (force sends it all the same)", shownId(c.control), a.text));
}

void session::request(const session_command& c, int number, std::string_view line) {
  // A request without text goes out as a null pointer, which differs from an empty string.
  const host_answer a = host_.request(c.text ? c.text->c_str() : nullptr);
  // checkReply is needed because an empty c.reply already has a meaning: null is the expected
  // reply.
  if (!ran(a, number) || !c.checkReply) return;
  const std::optional<std::string>& reply = a.reply;
  const auto show = [](const std::optional<std::string>& text) {
    return text ? quoted(*text) : std::string("null");
  };
  // Compares the optionals themselves, so null matches only null: an empty reply does not satisfy
  // an expected null.
  if (reply == c.reply) {
    pass(number, line);
    return;
  }
  fail(number, failure::check,
       fmt::format("the reply was {}, expected {}", show(reply), show(c.reply)));
}

// Goes through all the checks before judging, so one line gives one pass or one failure however
// many checks it holds. With two wrong out of three, failed_ rises by one and the message names
// both.
void session::expect(const session_command& c, int number, std::string_view line) {
  const std::optional<std::string> panelId = panelFor(c, number);
  if (!panelId) return;
  // The id may still name a panel that is not loaded, so p can be null and the failure below has
  // two wordings.
  const panel* p = host_.panels().find(*panelId);
  const control* target = p ? p->find(c.control) : nullptr;
  if (!target) {
    fail(number, failure::unknownName,
         p ? fmt::format("panel {} has no control {}", quoted(*panelId), quoted(c.control))
           : host_.whyNotLoaded(&*panelId));
    return;
  }
  std::vector<std::string> differences;
  for (const control_check& check : c.checks) {
    switch (check.kind) {
      case control_check::what::enabled:
      case control_check::what::disabled: {
        const bool wanted = check.kind == control_check::what::enabled;
        if (target->enabled != wanted)
          differences.push_back(fmt::format("{} is {}, expected {}", escaped(c.control),
                                            target->enabled ? "enabled" : "disabled",
                                            wanted ? "enabled" : "disabled"));
        break;
      }
      case control_check::what::property: {
        // Unset reads as empty, as "TG" gives it.
        const std::string* value = target->property(check.name);
        // Expecting an empty value therefore passes for an unset property too. The message tells
        // the two apart by saying "unset".
        if ((value ? *value : std::string()) != check.value)
          differences.push_back(
              fmt::format("{} of {} is {}, expected {}", check.name, escaped(c.control),
                          value ? quoted(*value) : std::string("unset"), quoted(check.value)));
        break;
      }
    }
  }
  if (differences.empty()) {
    pass(number, line);
    return;
  }
  std::string joined;
  for (const std::string& d : differences) joined += (joined.empty() ? "" : "; ") + d;
  fail(number, failure::check, joined);
}

void session::expectTimer(const session_command& c, int number, std::string_view line) {
  // An id that is not among the running timers counts as stopped, even if it was never started.
  const bool running = host_.timers().running().count(c.number) == 1;
  if (running == c.running) {
    pass(number, line);
    return;
  }
  fail(number, failure::check,
       fmt::format("timer {} is {}, expected {}", c.number, running ? "running" : "stopped",
                   c.running ? "running" : "stopped"));
}

// A named panel that is not loaded fails the line and ends it before the timer line. With no name
// and no panels loaded, the reason is only information and the timers still follow.
void session::show(const session_command& c, int number) {
  trace& out = host_.out();
  if (c.panel) {
    const panel* p = host_.panels().find(*c.panel);
    if (!p) {
      fail(number, failure::unknownName, host_.whyNotLoaded(&*c.panel));
      return;
    }
    for (const std::string& row : panelTable(*p, colour_)) out.line(trace_kind::info, row);
  } else if (host_.panels().empty()) {
    out.line(trace_kind::info, host_.whyNotLoaded(nullptr));
  } else {
    for (const panel& p : host_.panels().all())
      for (const std::string& row : panelTable(p, colour_)) out.line(trace_kind::info, row);
  }
  out.line(trace_kind::info, timerLine(host_.timers(), host_.now()));
}

std::string session::summary() const {
  // The arguments follow the order of the labels. Passes come first and are the one count that
  // failures() leaves out.
  return fmt::format(
      "session: checks passed {}, failed {}; bad lines {}; unknown panels or controls {}; "
      "advances stopped {}; lines without a script object {}",
      passed_, failed_, badLines_, unknownNames_, stoppedAdvances_, notRun_);
}

}  // namespace vesk_host
