#include <fmt/format.h>

#include "check_context.h"
#include "checks.h"
#include "counted.h"

namespace vesk_host {

void checkLoad(check_context& c) {
  if (!c.start()) return;
  c.created();
  std::size_t controls = 0;
  for (const panel& p : c.host().panels().all()) controls += p.controls.size();
  const std::size_t panels = c.host().panels().all().size();
  const command_interpreter& commands = c.host().interpreter();
  // A panel file that does not parse is the plug-in's to fix: it ships it.
  for (const auto& [id, problem] : commands.panelFailures())
    if (!problem.missing)
      c.fail(fmt::format("the panel file of panel {} does not parse: {}", quoted(id),
                         problem.message()));
  c.host().destroy();
  c.info(fmt::format("the factory made an object; {} loaded, {}; {} at deletion",
                     counted(static_cast<long long>(panels), "panel", "panels"),
                     counted(static_cast<long long>(controls), "control", "controls"),
                     counted(c.host().shutdownNotices(), "shutdown notice", "shutdown notices")));
  // Without a panel every press meets an unknown control, and the checks that
  // rest on presses pass without having exercised anything.
  if (panels > 0 || !c.ok()) return;
  const std::string advice =
      c.options().panelsGiven
          ? fmt::format("is {} the plug-in's panel directory?", c.options().panelDirectory)
          : std::string("give --panels DIR, the plug-in's panel directory");
  if (commands.panelShows() == 0) {
    c.warn(
        "the plug-in sent no PS command, so no panel was loaded and the presses reached no "
        "control");
  } else {
    const panel_file_error& missing = commands.panelFailures().front().second;
    c.warn(
        fmt::format("no panel file was loaded: PS named {}, which does not exist ({}), so the "
                    "presses reached no control; {}",
                    missing.file, missing.reason, advice));
  }
}

void checkCreateDestroy(check_context& c) {
  if (!c.start()) return;
  // One button to press in the odd directories below, taken from the panel
  // the real one loads.
  const auto buttons = c.pressable();
  c.host().destroy();
  for (int i = 1; i < c.options().cycles && c.ok(); ++i) {
    if (!c.host().create(c.options().panelDirectory)) return;
    c.host().destroy();
  }
  // A panel directory that is empty or names nothing: "PS" fails, the plug-in goes on.
  for (const char* odd : {"", "/nonexistent/vesk-host-validate"}) {
    const check_context::odd_input expected(c);
    if (!c.host().create(odd)) return;
    if (!buttons.empty()) c.host().press(buttons.front().first, buttons.front().second, "", true);
    c.host().destroy();
  }
  c.info(fmt::format("{} objects created and deleted", c.options().cycles + 2));
}

}  // namespace vesk_host
