// Whether a press reaches the plug-in, and on which panel.
#include "press_rule.h"

#include <gtest/gtest.h>

#include "panel_file.h"
#include "timers.h"

namespace {

using vesk_host::host_answer;

struct press_case {
  const char* name;
  bool panelsLoaded;
  const char* panel;  // null: none named
  const char* control;
  host_answer::outcome what;
  host_answer::reason why;
  const char* on;      // the panel the answer is for
  const char* saying;  // part of the reason
};

void PrintTo(const press_case& c, std::ostream* out) { *out << c.name; }

class press_rule : public ::testing::TestWithParam<press_case> {};

// Panel text carries no id of its own, so the id is set after parsing; panels "1" and "2" are told
// apart by it.
vesk_host::panel loaded(const char* id, const char* text) {
  auto parsed = vesk_host::parsePanelText(text, std::string(id) + ".vesk_ui");
  parsed.loaded.id = id;
  return parsed.loaded;
}

TEST_P(press_rule, DecidesAsAPanelDoes) {
  const press_case& c = GetParam();
  vesk_host::panel_set panels;
  if (c.panelsLoaded) {
    panels.put(loaded("1", "button A a enabled\nbutton B b disabled\nvalue V v enabled value=0\n"));
    panels.put(loaded("2", "button C c enabled\n"));
  }
  vesk_host::timer_table timers;
  // The panels are put in place before the interpreter is made. The timers stay empty, since no
  // case here depends on one.
  const vesk_host::command_interpreter interpreter{panels, timers};
  // A null panel becomes nullopt, a press that names no panel. That differs from naming one that
  // is not loaded, which is refused under the name given.
  const host_answer a = vesk_host::pressRule(
      panels, interpreter, c.panel ? std::optional<std::string>(c.panel) : std::nullopt, c.control);
  EXPECT_EQ(a.what, c.what);
  EXPECT_EQ(a.why, c.why);
  EXPECT_EQ(a.panel, c.on);
  // An empty fragment is found at position 0 of whatever text there is, so the carried-out cases
  // leave the text open.
  EXPECT_NE(a.text.find(c.saying), std::string::npos) << a.text;
}

using o = host_answer::outcome;
using r = host_answer::reason;

// UnknownPanel presses A, which does exist on panel "1": a named panel that is missing is not
// replaced by the default. DefaultsToTheFirstPanel and NamedPanel are the two presses carried out;
// the others check both the reason code and its wording.
INSTANTIATE_TEST_SUITE_P(
    cases, press_rule,
    ::testing::Values(press_case{"DefaultsToTheFirstPanel", true, nullptr, "A", o::carriedOut,
                                 r::none, "1", ""},
                      // The default is the first panel, not whichever holds the control.
                      press_case{"DefaultLooksNoFurther", true, nullptr, "C", o::refused,
                                 r::unknownControl, "1", "panel \"1\" has no control \"C\""},
                      press_case{"NamedPanel", true, "2", "C", o::carriedOut, r::none, "2", ""},
                      press_case{"Disabled", true, nullptr, "B", o::refused, r::disabled, "1",
                                 "\"B\" is disabled"},
                      press_case{"ValueControl", true, "1", "V", o::refused, r::valueControl, "1",
                                 "\"V\" is a value control, not a button"},
                      press_case{"UnknownPanel", true, "3", "A", o::refused, r::unknownPanel, "3",
                                 "no panel \"3\" is loaded"},
                      press_case{"NoPanelLoaded", false, nullptr, "A", o::refused, r::noPanel, "",
                                 "no panel is loaded: the plug-in sent no PS command"}),
    [](const ::testing::TestParamInfo<press_case>& info) { return info.param.name; });

}  // namespace
