#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "panel_file.h"
#include "panel_model.h"
#include "state_changes.h"
#include "timers.h"
#include "vesk_commands.h"

namespace vesk_host {

// A command's arguments: views of its text, as many as the verb with the
// most takes. Parsing counts the ones beyond, to say how many there were.
class command_args {
 public:
  static constexpr std::size_t room = 3;
  void add(std::string_view arg) {
    if (count_ < room) items_[count_] = arg;
    ++count_;
  }
  std::size_t size() const { return count_; }
  const std::string_view& operator[](std::size_t i) const { return items_[i]; }
  const std::string_view* begin() const { return items_; }
  const std::string_view* end() const { return items_ + (count_ < room ? count_ : room); }

 private:
  std::string_view items_[room];
  std::size_t count_ = 0;
};

// A command text split as the plug-in formed it, by the language of
// vesk_commands.h: the verb, then its arguments as they stand. Views of the
// text it was parsed from, valid as long as that text.
struct parsed_command {
  std::string_view verb;
  command_args args;
  const vesk_command_form* form = nullptr;  // the verb's entry of vesk_command_forms
};

// False, with the reason set, when the text is not a well-formed command.
// Arguments are taken unchanged, so one may hold a single quote: an argument
// ends at the first quote that is followed by the end of the text or by a
// blank and the next argument's quote. Fills the caller's command rather than
// returning one: moving its views on stalls on the stores just made, a cost
// paid on every command.
bool parseCommand(std::string_view text, parsed_command& into, std::string& reason);

struct command_result {
  enum class reply_kind {
    none,     // null
    text,     // a "TG" or "XI" reply: handed out, must come back with kind 5
    success,  // the non-null "PS" reply
  };
  reply_kind reply = reply_kind::none;
  std::string text;
  // Set when the command was not carried out; nothing was changed then.
  std::string problem;
  // The problem lies in the text itself (verb, quotes, arguments, numbers)
  // rather than in what it names (a panel, a control, a file).
  bool malformed = false;
  std::string note;
  bool shutdown = false;
};

// Carries out the plug-in's command texts on the panels and the timers.
class command_interpreter {
 public:
  command_interpreter(panel_set& panels, timer_table& timers) : panels_(panels), timers_(timers) {}

  command_result execute(std::string_view text, std::int64_t now);
  // Where what the commands change is noted; null: nowhere.
  void recordChanges(state_changes* into) { changes_ = into; }

  // Why the panel is not loaded (none: why no panel is), as the plug-in's
  // "PS" commands tell it: none was sent, or the file it named is missing or
  // malformed.
  std::string whyNotLoaded(const std::string* panelId) const;
  // Well-formed "PS" commands so far, and the last failure of each panel id
  // not loaded since, in order of failure.
  int panelShows() const { return panelShows_; }
  const std::vector<std::pair<std::string, panel_file_error>>& panelFailures() const {
    return panelFailures_;
  }

 private:
  command_result showPanel(const parsed_command& c);
  command_result putProperty(const parsed_command& c);
  command_result getProperty(const parsed_command& c);
  command_result enable(const parsed_command& c, bool on);
  command_result timer(const parsed_command& c, std::int64_t now);
  command_result listIds(const parsed_command& c);
  control* findControl(std::string_view panelId, std::string_view controlId, command_result& result,
                       const panel** in = nullptr);
  void changed(const panel& in, const control& c);

  panel_set& panels_;
  timer_table& timers_;
  state_changes* changes_ = nullptr;
  int panelShows_ = 0;
  std::vector<std::pair<std::string, panel_file_error>> panelFailures_;
};

}  // namespace vesk_host
