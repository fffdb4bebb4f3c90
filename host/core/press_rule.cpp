/*
 * Decides from the loaded panels whether a press may go on to the plug-in. pressRule settles the
 * panel through targetPanel, looks up the control, then tests its kind and its enabled flag. The
 * first test that fails returns an answer built by refused, so the order of the tests fixes which
 * reason is given when several apply.
 */
#include "press_rule.h"

#include <fmt/format.h>

#include "trace.h"

namespace vesk_host {

namespace {

host_answer refused(host_answer::reason why, std::string text, std::string panel) {
  host_answer a;
  a.what = host_answer::outcome::refused;
  a.why = why;
  a.text = std::move(text);
  a.panel = std::move(panel);
  return a;
}

}  // namespace

std::optional<std::string> targetPanel(const panel_set& panels,
                                       const std::optional<std::string>& named) {
  // A named panel is returned without a lookup, so the caller must still check that it is loaded.
  if (named) return named;
  if (panels.empty()) return std::nullopt;
  return panels.all().front().id;
}

host_answer pressRule(const panel_set& panels, const command_interpreter& interpreter,
                      const std::optional<std::string>& panelId, const std::string& controlId) {
  const std::optional<std::string> onPanel = targetPanel(panels, panelId);
  if (!onPanel) return refused(host_answer::reason::noPanel, interpreter.whyNotLoaded(nullptr), "");
  const std::string& id = *onPanel;
  const panel* p = panels.find(id);
  if (!p) return refused(host_answer::reason::unknownPanel, interpreter.whyNotLoaded(&id), id);
  const control* target = p->find(controlId);
  if (!target)
    return refused(host_answer::reason::unknownControl,
                   fmt::format("panel {} has no control {}", quoted(id), quoted(controlId)), id);
  // Tested before enabled: a disabled value control is refused as valueControl, not as disabled.
  if (target->kind != control_kind::button)
    return refused(host_answer::reason::valueControl,
                   fmt::format("{} is a value control, not a button", quoted(controlId)), id);
  if (!target->enabled)
    return refused(host_answer::reason::disabled, fmt::format("{} is disabled", quoted(controlId)),
                   id);
  host_answer a;
  a.panel = id;
  return a;
}

}  // namespace vesk_host
