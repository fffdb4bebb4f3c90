#include "session_runner.h"

#include <fmt/format.h>

#include "panel_table.h"
#include "trace.h"

namespace vesk_host {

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

std::optional<std::string> session::panelFor(const session_command& c, int number) {
  if (c.panel) return c.panel;
  if (host_.panels().empty()) {
    fail(number, failure::unknownName, host_.whyNotLoaded(nullptr));
    return std::nullopt;
  }
  return host_.panels().all().front().id;
}

bool session::run(std::string_view line, int number) {
  const session_parse parsed = parseSessionLine(line);
  if (!parsed.error.empty()) {
    fail(number, failure::badLine, parsed.error);
    return true;
  }
  if (!parsed.command) return true;
  const session_command& c = *parsed.command;
  if (c.what == session_command::verb::help) {
    std::string_view help = sessionHelp();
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
  if (!host_.alive() && c.what != session_command::verb::show &&
      c.what != session_command::verb::expect && c.what != session_command::verb::expectTimer) {
    fail(number, failure::notRun, "the plug-in has no script object");
    return true;
  }
  switch (c.what) {
    case session_command::verb::press:
      press(c, number);
      break;
    case session_command::verb::request:
      request(c, number, line);
      break;
    case session_command::verb::advance:
      host_.out().line(trace_kind::info, fmt::format("advance {} to t={}", seconds(c.duration),
                                                     seconds(host_.now() + c.duration)));
      if (!host_.advance(c.duration))
        fail(number, failure::stoppedAdvance,
             fmt::format("more than {} ticks fell due; the advance stopped at t={}",
                         host_.options().maxTicksPerAdvance, seconds(host_.now())));
      break;
    case session_command::verb::tick:
      host_.tick(c.number);
      break;
    case session_command::verb::notify:
      host_.notify(c.number, c.text ? callback_data::text(*c.text) : callback_data::none(),
                   c.text ? "the text " + quoted(*c.text) : std::string("null"));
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
    case session_command::verb::help:
    case session_command::verb::quit:
      break;
  }
  return true;
}

void session::press(const session_command& c, int number) {
  const std::optional<std::string> panelId = panelFor(c, number);
  if (!panelId) return;
  const panel* p = host_.panels().find(*panelId);
  const control* target = p ? p->find(c.control) : nullptr;
  std::string refusal;
  if (!p)
    refusal = host_.whyNotLoaded(&*panelId);
  else if (!target)
    refusal = fmt::format("panel {} has no control {}", quoted(*panelId), quoted(c.control));
  else if (target->kind != control_kind::button)
    refusal = fmt::format("{} is a value control, not a button", quoted(c.control));
  else if (!target->enabled)
    refusal = fmt::format("{} is disabled", quoted(c.control));

  if (refusal.empty()) {
    host_.press(*panelId, c.control, c.message);
  } else if (c.force) {
    host_.press(*panelId, c.control, c.message, "forced: " + refusal);
  } else if (target) {
    // A real panel refuses a disabled button without telling the plug-in.
    host_.out().line(trace_kind::call, fmt::format("press {} on {}: refused, {}",
                                                   shownId(c.control), shownId(*panelId), refusal));
  } else {
    fail(number, failure::unknownName,
         fmt::format("press {}: {} (force sends it all the same)", shownId(c.control), refusal));
  }
}

void session::request(const session_command& c, int number, std::string_view line) {
  const std::optional<std::string> reply = host_.request(c.text ? c.text->c_str() : nullptr);
  if (!c.checkReply) return;
  const auto show = [](const std::optional<std::string>& text) {
    return text ? quoted(*text) : std::string("null");
  };
  if (reply == c.reply) {
    pass(number, line);
    return;
  }
  fail(number, failure::check,
       fmt::format("the reply was {}, expected {}", show(reply), show(c.reply)));
}

void session::expect(const session_command& c, int number, std::string_view line) {
  const std::optional<std::string> panelId = panelFor(c, number);
  if (!panelId) return;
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
  const bool running = host_.timers().running().count(c.number) == 1;
  if (running == c.running) {
    pass(number, line);
    return;
  }
  fail(number, failure::check,
       fmt::format("timer {} is {}, expected {}", c.number, running ? "running" : "stopped",
                   c.running ? "running" : "stopped"));
}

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
  return fmt::format(
      "session: checks passed {}, failed {}; bad lines {}; unknown panels or controls {}; "
      "advances stopped {}; lines without a script object {}",
      passed_, failed_, badLines_, unknownNames_, stoppedAdvances_, notRun_);
}

}  // namespace vesk_host
