#pragma once

#include <optional>
#include <string>

#include "command_interpreter.h"
#include "host_answer.h"
#include "panel_model.h"

namespace vesk_host {

// The panel an input is for: the one named, or else the first loaded; none
// when none is named and none is loaded.
std::optional<std::string> targetPanel(const panel_set& panels,
                                       const std::optional<std::string>& named);

// Whether a panel hands a press on to the plug-in: the panel it is for (the
// first loaded when none is named) and, when refused, why. A real panel
// refuses a disabled button or a value control without telling the plug-in.
host_answer pressRule(const panel_set& panels, const command_interpreter& interpreter,
                      const std::optional<std::string>& panelId, const std::string& controlId);

}  // namespace vesk_host
