// The emulator's command interpreter on a loaded CCU panel. Commands are
// either built from parts, so the parse must give those parts back and their
// effect is known, or taken as raw text; whatever it is, a command that is
// not carried out changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "command_interpreter.h"
#include "fuzz_text.h"
#include "panel_file.h"
#include "panel_model.h"
#include "timers.h"

using namespace vesk_host;

namespace {

// Replaces each single quote and NUL with '_', keeping the length, because the target wraps the
// result in single quotes without escaping: "a'b" becomes "a_b". A quote left in would end the
// argument early, and the parsed parts would differ.
std::string noQuotes(std::string s) {
  for (char& c : s)
    if (c == '\'' || c == '\0') c = '_';
  return s;
}

// The size test has to come first: std::equal takes its length from a alone, so a shorter b would
// be read past its end. Timers are then matched pairwise on id, interval and due time.
bool sameTimers(const timer_table& a, const timer_table& b) {
  if (a.running().size() != b.running().size()) return false;
  return std::equal(a.running().begin(), a.running().end(), b.running().begin(),
                    [](const auto& x, const auto& y) {
                      return x.first == y.first && x.second.interval == y.second.interval &&
                             x.second.due == y.second.due;
                    });
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

// Picks a plausible argument for the zero-based position at. "TP" takes a property setting, a
// panel and a control, so position 0 gives text such as "value=2"; the other verbs take the panel
// first, then a control, then a property.
std::string typical(const std::string& verb, int at, FuzzedDataProvider& in) {
  static const char* const controls[] = {"4", "CCU_4", "Confirm", "10", "nosuch"};
  static const char* const properties[] = {"value", "statesheet", "all", "tip", ""};
  if (at == 0) {
    if (verb == "TP")
      return std::string(in.PickValueInArray(properties)) + "=" +
             std::to_string(in.ConsumeIntegralInRange<int>(0, 3));
    return "1";
  }
  // Must spell the path exactly as panelFile does below, since the target skips a built "PS" whose
  // second argument differs.
  if (verb == "PS" && at == 1) return std::string(VESK_PANEL_DIR) + "/CCU_Allocate.vesk_ui";
  if (verb == "XI" && at == 1) return in.PickValueInArray({"CCU_", "", "1", "Allocate"});
  if (verb == "TP" && at == 1) return "1";
  if ((verb == "TP" && at == 2) || at == 1) return in.PickValueInArray(controls);
  return in.PickValueInArray(properties);
}

const char* const verbs[] = {"PS", "TP", "TG", "CE", "CD", "ET", "XI", "AS", "XX"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  panel_set panels;
  timer_table timers;
  command_interpreter interpreter(panels, timers);
  const std::string panelFile = std::string(VESK_PANEL_DIR) + "/CCU_Allocate.vesk_ui";
  const std::string show = "PS '1' '" + panelFile + "'";
  // Loads panel "1" before any input is used, so the commands drawn below have controls to act on;
  // a failure here aborts whatever the input.
  fuzzCheck(interpreter.execute(show, 0).problem.empty(), "the panel file loads");

  std::int64_t now = 0;
  int steps = 0;
  // Stops when the input runs out or after 100 steps; skipped commands count as steps too.
  while (in.remaining_bytes() > 0 && steps++ < 100) {
    std::string text;
    std::vector<std::string> args;
    const bool built = in.ConsumeBool();
    std::string verb;
    if (built) {
      verb = in.PickValueInArray(verbs);
      const auto count = in.ConsumeIntegralInRange<int>(0, 4);
      text = verb;
      for (int i = 0; i < count; ++i) {
        std::string arg;
        if (verb == "ET") {
          arg = std::to_string(in.ConsumeIntegralInRange<std::int32_t>(-5, 5000));
          text += " " + arg;
        } else {
          // Often the arguments a real command of this verb takes, so that
          // commands reach the controls.
          arg =
              in.ConsumeBool() ? typical(verb, i, in) : noQuotes(in.ConsumeRandomLengthString(12));
          text += " '" + arg + "'";
        }
        args.push_back(arg);
      }
      // "PS" reads a file: only the panel's own, never a path from the input.
      if (verb == "PS" && (args.size() < 2 || args[1] != panelFile)) continue;
    } else {
      text = in.ConsumeRandomLengthString(48);
      if (text.rfind("PS", 0) == 0) continue;
    }

    if (built) {
      std::string reason;
      parsed_command parsed;
      if (parseCommand(text, parsed, reason)) {
        fuzzCheck(parsed.verb == verb &&
                      std::vector<std::string>(parsed.args.begin(), parsed.args.end()) == args,
                  "parse gives back the parts of " + text);
      } else {
        fuzzCheck(!reason.empty(), "a refusal without a reason: " + text);
      }
    }

    // Copied before execute runs, so that a refused command can be compared with the state it
    // started from.
    const panel_set panelsBefore = panels;
    const timer_table timersBefore = timers;
    now += in.ConsumeIntegralInRange<int>(0, 2000);
    const command_result r = interpreter.execute(text, now);
    if (!r.problem.empty()) {
      fuzzCheck(panels.all() == panelsBefore.all() && sameTimers(timers, timersBefore),
                "a command not carried out changed something: " + text);
      fuzzCheck(r.reply == command_result::reply_kind::none, "a refused command replied: " + text);
      continue;
    }
    fuzzCheck(r.reply != command_result::reply_kind::text || text.rfind("TG ", 0) == 0 ||
                  text.rfind("XI ", 0) == 0,
              "only TG and XI reply with text: " + text);
    // Raw text has no known parts to check against. For a built command, the indexing of args
    // below relies on execute having refused one with too few arguments, as count may be 0.
    if (!built) continue;
    // What a carried-out command must have done, from its parts.
    const panel* p = panels.find(args.empty() ? "" : args[0]);
    if (verb == "TP") {
      // Splits at the first '=': "value=2" gives "value" and "2", and without one the whole
      // argument is the name and the value is empty. The panel is args[1] here, not args[0], so p
      // is not used.
      const std::size_t equals = args[0].find('=');
      const std::string name = args[0].substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : args[0].substr(equals + 1);
      const control* c = panels.find(args[1]) ? panels.find(args[1])->find(args[2]) : nullptr;
      fuzzCheck(c && c->property(name) && *c->property(name) == value,
                "TP did not set the property: " + text);
    } else if (verb == "TG" && args[2] != "all") {
      const control* c = p ? p->find(args[1]) : nullptr;
      // A control without the property still answers, with an empty value: asking for "tip" then
      // expects "tip=".
      const std::string* value = c ? c->property(args[2]) : nullptr;
      fuzzCheck(c && r.text == args[2] + "=" + (value ? *value : ""),
                "TG replied " + r.text + " to " + text);
    } else if (verb == "CE" || verb == "CD") {
      const control* c = p ? p->find(args[1]) : nullptr;
      fuzzCheck(c && c->enabled == (verb == "CE"), "CE/CD did not take: " + text);
    } else if (verb == "XI") {
      fuzzCheck(p && r.text == joined(p->idsStartingWith(args[1])), "XI replied " + r.text);
    } else if (verb == "ET" && args.size() == 2) {
      // Two arguments start a timer: "ET 3 500" must leave timer 3 running with interval 500.
      const auto t = timers.running().find(std::stoi(args[0]));
      fuzzCheck(t != timers.running().end() && t->second.interval == std::stoi(args[1]),
                "ET did not start the timer: " + text);
    } else if (verb == "ET") {
      // With any other argument count the timer named first must be gone, whether or not it ran
      // before.
      fuzzCheck(timers.running().count(std::stoi(args[0])) == 0, "ET did not stop: " + text);
    }
  }
  return 0;
}
