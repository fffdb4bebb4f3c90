#pragma once

#include <string>
#include <vector>

#include "plugin_seam.h"

namespace vesk_host {

// --debug: the command that attaches gdb to the process holding the module,
// quoted for the shell. A DLL's symbols are given to gdb at the address the
// Windows runner loaded it, so that its source lines show.
std::string attachCommand(const module_process& holder, const std::string& modulePath);

// The lines --debug prints before the first call into the plug-in.
std::vector<std::string> debugBanner(const module_process& holder, const std::string& modulePath);

// Waits until a debugger is attached to pid and has let it run again; false
// when pid is gone first.
bool waitForDebugger(int pid);

}  // namespace vesk_host
