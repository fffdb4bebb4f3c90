#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel_model.h"

namespace vesk_host {

// One thing an expect line checks on a control.
struct control_check {
  enum class what { enabled, disabled, property };
  what kind = what::property;
  std::string name;  // the property; "statesheet" for style=
  std::string value;
};

// A session line, parsed.
struct session_command {
  enum class verb { press, request, advance, tick, notify, expect, expectTimer, show, help, quit };
  verb what = verb::help;
  std::string control;
  std::optional<std::string> panel;  // "on PANEL"
  bool force = false;
  std::string message;
  std::optional<std::string> text;  // request text; none: a null request
  bool checkReply = false;
  std::optional<std::string> reply;  // expected reply; none: null expected
  std::int64_t duration = 0;         // ms
  std::int32_t number = 0;           // tick id, notify kind, timer id
  bool running = false;              // expect timer ... running
  std::vector<control_check> checks;
};

struct session_parse {
  std::optional<session_command> command;  // none for blank and comment lines
  std::string error;                       // set for a bad line
};

session_parse parseSessionLine(std::string_view line);

// The help text: the session language in brief.
const char* sessionHelp();

}  // namespace vesk_host
