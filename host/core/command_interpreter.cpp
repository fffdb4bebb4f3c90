/*
 * Parses the text commands a plug-in sends and carries them out on the loaded panels and the
 * timers. parseCommand checks the verb, the arguments and their count; execute then picks a
 * handler, which reads or changes the shared panels and timers and fills a command_result. A
 * result marked malformed means the command itself breaks the rules, while a problem alone means a
 * well-formed command that failed, for instance because its panel is not loaded. Handlers announce
 * changes through changes_ when it is set.
 */
#include "command_interpreter.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "panel_file.h"
#include "trace.h"

namespace vesk_host {

namespace {

// Every verb is two letters: compared as such, without a length to find.
bool isVerb(std::string_view verb, const char* known) {
  return verb.size() == 2 && verb[0] == known[0] && verb[1] == known[1] && known[2] == '\0';
}

const vesk_command_form* formOf(std::string_view verb) {
  for (const vesk_command_form& f : vesk_command_forms)
    if (isVerb(verb, f.verb)) return &f;
  return nullptr;
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }

// Reads arguments that each follow one blank. A quote inside an argument needs no escape, as it
// closes the argument only at the end of the text or before a blank and another quote. With Q as
// the quote, QaQbQ is the single argument aQb, while QaQ QbQ is two. On failure the arguments read
// so far stay in args.
bool parseQuoted(std::string_view text, std::size_t at, command_args& args, std::string& reason) {
  while (at < text.size()) {
    if (text[at] != vesk_command_blank || at + 1 >= text.size() ||
        text[at + 1] != vesk_command_quote) {
      reason = fmt::format("expected a blank and a quoted argument at column {}", at + 1);
      return false;
    }
    const std::size_t start = at + 2;
    std::size_t close = start;
    // The increment steps past a quote that turned out to belong to the argument, so the next
    // search cannot find it again.
    for (;; ++close) {
      close = text.find(vesk_command_quote, close);
      if (close == std::string_view::npos) {
        reason =
            fmt::format("unbalanced quotes: argument {} has no closing quote", args.size() + 1);
        return false;
      }
      const std::size_t next = close + 1;
      if (next == text.size() || (text[next] == vesk_command_blank && next + 1 < text.size() &&
                                  text[next + 1] == vesk_command_quote))
        break;
    }
    args.add(text.substr(start, close - start));
    at = close + 1;
  }
  return true;
}

// Exactly one blank stands before each number, so a doubled or trailing blank leaves an empty
// number and is refused.
bool parseNumbers(std::string_view text, std::size_t at, command_args& args, std::string& reason) {
  while (at < text.size()) {
    if (text[at] != vesk_command_blank) {
      reason = fmt::format("expected a blank and a number at column {}", at + 1);
      return false;
    }
    const std::size_t start = ++at;
    while (at < text.size() && text[at] != vesk_command_blank) ++at;
    const std::string_view number = text.substr(start, at - start);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared too: "12x"
    // would otherwise pass as 12. A leading plus and 2147483648 are refused as well.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
      reason = fmt::format("{} is not a 32-bit signed decimal number", quoted(number));
      return false;
    }
    args.add(number);
  }
  return true;
}

// Takes only text that parseNumbers has accepted; errors are not looked at here, and text that is
// no number would read as 0.
std::int32_t toNumber(std::string_view checked) {
  std::int32_t value = 0;
  std::from_chars(checked.data(), checked.data() + checked.size(), value);
  return value;
}

command_result malformed(std::string reason) {
  command_result r;
  r.problem = std::move(reason);
  r.malformed = true;
  return r;
}

}  // namespace

bool parseCommand(std::string_view text, parsed_command& c, std::string& reason) {
  // The third character must be a blank if there is one, so "PSX" is refused instead of being read
  // as the verb PS.
  if (text.size() < 2 || !upper(text[0]) || !upper(text[1]) ||
      (text.size() > 2 && text[2] != vesk_command_blank)) {
    reason = "not a command: a command starts with a two-letter verb";
    return false;
  }
  // From here on a failure leaves c partly filled; form is set only when everything has passed.
  c = parsed_command{};
  c.verb = text.substr(0, 2);
  const vesk_command_form* form = formOf(c.verb);
  if (!form) {
    reason = fmt::format("unknown verb {}", c.verb);
    return false;
  }
  switch (form->arguments) {
    case vesk_argument_form::numbers:
      if (!parseNumbers(text, 2, c.args, reason)) return false;
      break;
    case vesk_argument_form::quoted:
    case vesk_argument_form::none:
      // The verb alone is checked by the count below.
      if (!parseQuoted(text, 2, c.args, reason)) return false;
      break;
  }
  const auto fewest = static_cast<std::size_t>(form->fewestArguments);
  const auto most = static_cast<std::size_t>(form->mostArguments);
  // The handlers index their arguments without checking, so they depend on this count.
  if (c.args.size() < fewest || c.args.size() > most) {
    const std::string wanted =
        fewest == most ? fmt::format("{}", fewest) : fmt::format("{} or {}", fewest, most);
    reason = fmt::format("{} takes {} argument{}, not {}", c.verb, wanted, most == 1 ? "" : "s",
                         c.args.size());
    return false;
  }
  c.form = form;
  return true;
}

command_result command_interpreter::execute(std::string_view text, std::int64_t now) {
  std::string reason;
  parsed_command c;
  if (!parseCommand(text, c, reason)) return malformed(reason);
  const std::string_view verb = c.verb;
  if (isVerb(verb, vesk_verb_panel_show)) return showPanel(c);
  if (isVerb(verb, vesk_verb_text_put)) return putProperty(c);
  if (isVerb(verb, vesk_verb_text_get)) return getProperty(c);
  if (isVerb(verb, vesk_verb_control_enable)) return enable(c, true);
  if (isVerb(verb, vesk_verb_control_disable)) return enable(c, false);
  if (isVerb(verb, vesk_verb_timer)) return timer(c, now);
  if (isVerb(verb, vesk_verb_control_ids)) return listIds(c);
  // Reached by any verb in the table that none of the tests above took. A verb added there needs
  // its own test before this point, or it will count as a shutdown.
  command_result r;  // the shutdown notice
  r.shutdown = true;
  r.note = "shutdown notice";
  return r;
}

// Returns null with result.problem set when the panel or the control is unknown. The panel is
// stored through in as soon as it is found, even if the control then is not.
control* command_interpreter::findControl(std::string_view panelId, std::string_view controlId,
                                          command_result& result, const panel** in) {
  panel* p = panels_.find(panelId);
  if (!p) {
    result.problem = fmt::format("no panel {} is loaded", quoted(panelId));
    return nullptr;
  }
  if (in) *in = p;
  control* found = p->find(controlId);
  if (!found)
    result.problem = fmt::format("panel {} has no control {}", quoted(panelId), quoted(controlId));
  return found;
}

// Turns the references into positions by subtracting addresses, so in must be an element of
// panels_ itself and c one of its controls, never copies. The third control of the first panel is
// reported as 0 and 2.
void command_interpreter::changed(const panel& in, const control& c) {
  if (!changes_) return;
  changes_->control(static_cast<std::size_t>(&in - panels_.all().data()),
                    static_cast<std::size_t>(&c - in.controls.data()));
}

command_result command_interpreter::showPanel(const parsed_command& c) {
  if (c.args[0].empty()) return malformed("the panel id is empty");
  // Counts attempts that fail to load too, since whyNotLoaded takes zero to mean that no PS was
  // sent.
  ++panelShows_;
  command_result r;
  panel_file_result file = readPanelFile(std::string(c.args[1]));
  auto& failures = panelFailures_;
  // Drops the earlier failure for this id first, so each id has at most one entry and a successful
  // load leaves none.
  failures.erase(std::remove_if(failures.begin(), failures.end(),
                                [&](const auto& f) { return f.first == c.args[0]; }),
                 failures.end());
  // A failed load returns before panels_ is touched, so a panel shown earlier under this id stays
  // loaded.
  if (file.error) {
    r.problem = file.error->message();
    failures.emplace_back(std::string(c.args[0]), *file.error);
    return r;
  }
  // The panel is known by the id in the command. The note is built before the move below, which
  // takes the controls it counts.
  file.loaded.id = std::string(c.args[0]);
  r.note = fmt::format("panel {}: {} controls from {}", quoted(c.args[0]),
                       file.loaded.controls.size(), c.args[1]);
  if (c.args.size() == 3) r.note += fmt::format(" (extra text {} ignored)", quoted(c.args[2]));
  panels_.put(std::move(file.loaded));
  if (changes_) changes_->panelLoaded();
  r.reply = command_result::reply_kind::success;
  return r;
}

// Gives the first reason that applies: no PS was sent, a PS failed, or the loaded panels are
// others. A null panelId asks about any panel, so the first recorded failure is taken.
std::string command_interpreter::whyNotLoaded(const std::string* panelId) const {
  const std::string what =
      panelId ? fmt::format("no panel {} is loaded", quoted(*panelId)) : "no panel is loaded";
  if (panelShows_ == 0) return what + ": the plug-in sent no PS command";
  for (const auto& [id, problem] : panelFailures_)
    if (!panelId || id == *panelId)
      return fmt::format("{}: the plug-in's PS for panel {} failed: {}", what, quoted(id),
                         problem.message());
  std::string loaded;
  for (const panel& p : panels_.all()) loaded += (loaded.empty() ? "" : ", ") + quoted(p.id);
  return fmt::format("{}: the plug-in sent no PS for it ({})", what,
                     loaded.empty() ? "no panel is loaded" : "loaded: " + loaded);
}

command_result command_interpreter::putProperty(const parsed_command& c) {
  const std::string_view assignment = c.args[0];
  // Only the first assign character divides, so the value may contain more of them: NAME=a=b sets
  // NAME to a=b. An empty value is accepted, an empty name is not.
  const std::size_t equals = assignment.find(vesk_command_assign);
  if (equals == std::string_view::npos)
    return malformed(fmt::format("{} is not NAME=VALUE", quoted(assignment)));
  if (equals == 0) return malformed("the property name is empty");
  command_result r;
  const panel* in = nullptr;
  if (control* target = findControl(c.args[1], c.args[2], r, &in)) {
    target->setProperty(assignment.substr(0, equals), assignment.substr(equals + 1));
    changed(*in, *target);
  }
  return r;
}

command_result command_interpreter::getProperty(const parsed_command& c) {
  const std::string_view property = c.args[2];
  if (property.empty()) return malformed("the property name is empty");
  command_result r;
  const control* source = findControl(c.args[0], c.args[1], r);
  if (!source) return r;
  r.reply = command_result::reply_kind::text;
  // "all" is taken as a request for every property, so a property of that name cannot be read by
  // itself.
  if (property == "all") {
    for (const auto& [name, value] : source->properties) {
      if (!r.text.empty()) r.text += vesk_command_list_separator;
      r.text += name + vesk_command_assign + value;
    }
    return r;
  }
  // A property never set reads as empty.
  const std::string* value = source->property(property);
  r.text.reserve(property.size() + 1 + (value ? value->size() : 0));
  r.text.append(property);
  r.text += vesk_command_assign;
  if (value) r.text += *value;
  return r;
}

command_result command_interpreter::enable(const parsed_command& c, bool on) {
  command_result r;
  const panel* in = nullptr;
  if (control* target = findControl(c.args[0], c.args[1], r, &in)) {
    // The change is announced even if the control was already in this state.
    target->enabled = on;
    changed(*in, *target);
  }
  return r;
}

command_result command_interpreter::timer(const parsed_command& c, std::int64_t now) {
  const std::int32_t id = toNumber(c.args[0]);
  command_result r;
  // One argument stops the timer, two start it. Stopping one that is not running is only noted,
  // and no change is announced.
  if (c.args.size() == 1) {
    if (!timers_.stop(id))
      r.note = fmt::format("timer {} was not running", id);
    else if (changes_)
      changes_->timers();
    return r;
  }
  const std::int32_t interval = toNumber(c.args[1]);
  // Refused before timers_ is touched, so a timer already running under this id carries on.
  if (interval <= 0)
    return malformed(fmt::format("the interval {} of timer {} is not positive", interval, id));
  timers_.start(id, interval, now);
  if (changes_) changes_->timers();
  return r;
}

command_result command_interpreter::listIds(const parsed_command& c) {
  command_result r;
  const panel* p = panels_.find(c.args[0]);
  if (!p) {
    r.problem = fmt::format("no panel {} is loaded", quoted(c.args[0]));
    return r;
  }
  // With no matching id the reply is still a text, an empty one, which differs from the problem
  // given for an unknown panel.
  r.reply = command_result::reply_kind::text;
  for (const std::string& id : p->idsStartingWith(c.args[1])) {
    if (!r.text.empty()) r.text += vesk_command_list_separator;
    r.text += id;
  }
  return r;
}

}  // namespace vesk_host
