#pragma once

#include <memory>

#include "plugin_seam.h"

namespace vesk_host {

// The module loaded into this process: calls go straight through its
// vtables, its standard error is captured around each call, a crash is
// reported by the crash guard (which ends the process), and an exception out
// of the plug-in becomes a call_fault.
std::unique_ptr<plugin_seam> makeInProcessSeam(const seam_options& options);

}  // namespace vesk_host
