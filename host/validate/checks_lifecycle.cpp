#include <fmt/format.h>

#include "check_context.h"
#include "checks.h"

namespace vesk_host {

void checkLoad(check_context& c) {
  if (!c.start()) return;
  std::size_t controls = 0;
  for (const panel& p : c.host().panels().all()) controls += p.controls.size();
  const std::size_t panels = c.host().panels().all().size();
  c.host().destroy();
  c.info(
      fmt::format("the factory made an object; {} panel(s) loaded, {} controls; {} shutdown "
                  "notice(s) at deletion",
                  panels, controls, c.host().shutdownNotices()));
  // Without a panel every press meets an unknown control, and the checks that
  // rest on presses pass without having exercised anything.
  if (panels == 0)
    c.warn(
        "no panel file was loaded from the panel directory, so the presses reached no "
        "control; give --panels DIR");
}

void checkCreateDestroy(check_context& c) {
  if (!c.start()) return;
  c.host().destroy();
  for (int i = 1; i < c.options().cycles && c.ok(); ++i) {
    if (!c.host().create(c.options().panelDirectory)) return;
    c.host().destroy();
  }
  // A panel directory that is empty or names nothing: "PS" fails, the plug-in goes on.
  for (const char* odd : {"", "/nonexistent/vesk-host-validate"}) {
    if (!c.host().create(odd)) return;
    c.host().press("1", "CCU_1", "");
    c.host().destroy();
  }
  c.info(fmt::format("{} objects created and deleted", c.options().cycles + 2));
}

}  // namespace vesk_host
