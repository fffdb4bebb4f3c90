/*
 * Turns one typed or scripted session line into a command or an error message, and runs nothing
 * itself. The line is split into words first, the first word picks a branch, and that branch
 * checks the rest with the small parsers above it. Whether a word was quoted travels with it, so
 * that a quoted word is plain text where a bare one would be a keyword. The command is handed over
 * only after the last check, so a refused line never yields a half-filled one.
 */
#include "session_parser.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

#include "trace.h"
#include "words.h"

namespace vesk_host {

namespace {

// In milliseconds, 86400000; exactly 24 h is still allowed.
constexpr std::int64_t maxAdvance = 24LL * 60 * 60 * 1000;

// Bare words only: request null sends no text, while request "null" sends those four letters.
bool keyword(const word& w, const char* text) { return !w.quoted && w.text == text; }

// The whole text must be the number: 5x, a leading + or space and values out of range are refused.
// With 5x, value has already been set to 5, so use it only on true.
bool parseInt32(const std::string& text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// "15s", "15 s", "1500ms", "0.5s", "2min", "1h".
bool parseDuration(const std::vector<word>& words, std::int64_t& ms, std::string& error) {
  // Joined without the space, so that "15 s" and "15s" read alike from here on.
  std::string text;
  for (std::size_t i = 1; i < words.size(); ++i) text += words[i].text;
  if (words.size() < 2 || words.size() > 3) {
    error = "advance takes a duration, such as 15s or 500ms";
    return false;
  }
  // A sign is neither digit nor dot, so -5s has no number and an unknown unit, and time cannot be
  // moved back.
  std::size_t unitAt = 0;
  while (unitAt < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[unitAt])) || text[unitAt] == '.'))
    ++unitAt;
  const std::string number = text.substr(0, unitAt);
  const std::string unit = text.substr(unitAt);
  // Staying 0 means no known unit, which also refuses a bare 15.
  std::int64_t scale = 0;
  if (unit == "ms") scale = 1;
  if (unit == "s") scale = 1000;
  if (unit == "min") scale = 60000;
  if (unit == "h") scale = 3600000;
  if (scale == 0) {
    error = fmt::format("{} is not a duration: give a number and ms, s, min or h", quoted(text));
    return false;
  }
  // Without a dot, substr up to npos takes the whole number.
  const std::size_t dot = number.find('.');
  const std::string whole = number.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
  // At most nine digits keeps stoll from throwing and the product, even in hours, well inside 64
  // bits. A digit is needed on both sides of a dot: .5s and 5.s are refused.
  if (whole.empty() || fraction.find('.') != std::string::npos ||
      (dot != std::string::npos && fraction.empty()) || whole.size() > 9) {
    error = fmt::format("{} is not a duration: give a number and ms, s, min or h", quoted(text));
    return false;
  }
  std::int64_t value = std::stoll(whole) * scale;
  // Fractions down to the millisecond; finer digits are a mistake, not rounding.
  std::int64_t place = scale;
  // Each digit is worth a tenth of the place before it: 1.5min starts at 60000, place drops to
  // 6000, and five of those make 90000. In 0.0005s place is down to 1 at the fourth digit, so it
  // is refused, as a fourth digit of zero would be.
  for (const char digit : fraction) {
    if (place % 10 != 0) {
      error = fmt::format("{} is finer than a millisecond", quoted(text));
      return false;
    }
    place /= 10;
    value += (digit - '0') * place;
  }
  if (value > maxAdvance) {
    error = "one advance moves at most 24 h";
    return false;
  }
  ms = value;
  return true;
}

// "on PANEL", "message TEXT" and "force" after a control, in any order.
bool parseControlOptions(const std::vector<word>& words, std::size_t& at, session_command& c,
                         bool allowPressOptions, std::string& error) {
  while (at < words.size()) {
    const word& w = words[at];
    if (keyword(w, "on")) {
      if (at + 1 >= words.size()) {
        error = "on needs a panel id";
        return false;
      }
      // Taken as it stands, even if it looks like an option: on force names a panel called force.
      c.panel = words[at + 1].text;
      at += 2;
    } else if (allowPressOptions && keyword(w, "message")) {
      if (at + 1 >= words.size()) {
        error = "message needs a text";
        return false;
      }
      c.message = words[at + 1].text;
      at += 2;
    } else if (allowPressOptions && keyword(w, "force")) {
      c.force = true;
      ++at;
    } else {
      return true;
    }
  }
  return true;
}

session_parse bad(std::string error) {
  session_parse p;
  p.error = std::move(error);
  return p;
}

}  // namespace

// record and stop are listed for the prompt, but parseSessionLine has no branch for them and
// reports them as unknown commands.
const char* sessionHelp() {
  return "press CONTROL [on PANEL] [message TEXT] [force]   press a button (force: even a "
         "disabled one)\n"
         "request TEXT|null [expect REPLY|null]            send a parent request\n"
         "advance DURATION                                 move virtual time on: 15s, 500ms, "
         "2min, 1h\n"
         "tick ID                                          deliver one tick of timer ID\n"
         "notify KIND [TEXT|null]                          callback kind 1, 6 or 7\n"
         "expect CONTROL [on PANEL] CHECK...               CHECK: enabled, disabled, "
         "style=STYLE, NAME=VALUE\n"
         "expect timer ID running|stopped                  check a timer\n"
         "show [PANEL]                                     print the panel as a table\n"
         "record FILE                                      at the prompt: record the session "
         "to FILE\n"
         "stop                                             at the prompt: stop recording, "
         "write FILE\n"
         "help, quit                                       # starts a comment\n";
}

session_parse parseSessionLine(std::string_view line) {
  const word_split split = splitWords(line, quote_escapes::session);
  if (!split.error.empty()) return bad(split.error);
  const std::vector<word>& words = split.words;
  session_parse result;
  // A line without words is no mistake: neither command nor error is set, and callers must expect
  // that.
  if (words.empty()) return result;
  session_command c;
  const std::string& verb = words[0].text;
  if (words[0].quoted) return bad("a command word is never quoted");

  if (verb == "press") {
    c.what = session_command::verb::press;
    if (words.size() < 2) return bad("press needs a control id");
    c.control = words[1].text;
    std::size_t at = 2;
    std::string error;
    if (!parseControlOptions(words, at, c, true, error)) return bad(error);
    if (at < words.size())
      return bad(fmt::format("unexpected {} after press {}", quoted(words[at].text), c.control));
  } else if (verb == "request") {
    c.what = session_command::verb::request;
    if (words.size() < 2) return bad("request needs a text (\"\" for an empty one, null for none)");
    // A bare null leaves c.text as it was, which keeps it apart from "", an empty text.
    if (!keyword(words[1], "null")) c.text = words[1].text;
    if (words.size() > 2) {
      if (!keyword(words[2], "expect") || words.size() != 4)
        return bad("after the request text only: expect REPLY (or null)");
      // Tells "expect null" from no expectation at all, since c.reply is left alone in both.
      c.checkReply = true;
      if (!keyword(words[3], "null")) c.reply = words[3].text;
    }
  } else if (verb == "advance") {
    c.what = session_command::verb::advance;
    std::string error;
    if (!parseDuration(words, c.duration, error)) return bad(error);
  } else if (verb == "tick") {
    c.what = session_command::verb::tick;
    if (words.size() != 2 || !parseInt32(words[1].text, c.number))
      return bad("tick takes one timer id, a 32-bit signed number");
  } else if (verb == "notify") {
    c.what = session_command::verb::notify;
    // The order matters: the count is checked before words[1] is read, and the number is parsed
    // before its kind is compared.
    if (words.size() < 2 || words.size() > 3 || !parseInt32(words[1].text, c.number) ||
        (c.number != 1 && c.number != 6 && c.number != 7))
      return bad("notify takes a kind (1, 6 or 7) and, optionally, a text");
    if (words.size() == 3 && !keyword(words[2], "null")) c.text = words[2].text;
  } else if (verb == "expect") {
    // A control whose id is timer can still be checked by quoting it: expect "timer" enabled.
    if (words.size() >= 2 && keyword(words[1], "timer")) {
      c.what = session_command::verb::expectTimer;
      if (words.size() != 4 || !parseInt32(words[2].text, c.number) ||
          !(keyword(words[3], "running") || keyword(words[3], "stopped")))
        return bad("expect timer takes an id and running or stopped");
      c.running = words[3].text == "running";
    } else {
      c.what = session_command::verb::expect;
      if (words.size() < 2) return bad("expect needs a control id and a check");
      c.control = words[1].text;
      std::size_t at = 2;
      std::string error;
      if (!parseControlOptions(words, at, c, false, error)) return bad(error);
      for (; at < words.size(); ++at) {
        const word& w = words[at];
        control_check check;
        // The first = splits the word, so a=b=c expects a to be b=c, and a= expects an empty
        // value. With nothing before the = it is no check.
        const std::size_t equals = w.text.find('=');
        if (keyword(w, "enabled")) {
          check.kind = control_check::what::enabled;
        } else if (keyword(w, "disabled")) {
          check.kind = control_check::what::disabled;
        } else if (equals != std::string::npos && equals > 0 && equals < w.plain) {
          check.name = w.text.substr(0, equals);
          // style is shorthand here; the check carries the name the control model uses.
          if (check.name == "style") check.name = std::string(control::styleProperty);
          check.value = w.text.substr(equals + 1);
        } else {
          return bad(
              fmt::format("{} is not a check: write enabled, disabled, style=STYLE or NAME=VALUE",
                          quoted(w.text)));
        }
        c.checks.push_back(std::move(check));
      }
      // Without this, naming a control and forgetting the check would give an expectation that
      // tests nothing.
      if (c.checks.empty()) return bad("expect needs at least one check");
    }
  } else if (verb == "show") {
    c.what = session_command::verb::show;
    if (words.size() > 2) return bad("show takes at most a panel id");
    if (words.size() == 2) c.panel = words[1].text;
  } else if (verb == "help") {
    c.what = session_command::verb::help;
  } else if (verb == "quit" || verb == "exit") {
    c.what = session_command::verb::quit;
  } else {
    return bad(fmt::format("unknown command {} (help lists them)", quoted(verb)));
  }
  // After the branches, so that one check serves them both; verb is echoed as typed, exit
  // included.
  if ((c.what == session_command::verb::help || c.what == session_command::verb::quit) &&
      words.size() > 1)
    return bad(fmt::format("{} takes nothing more", verb));
  result.command = std::move(c);
  return result;
}

}  // namespace vesk_host
