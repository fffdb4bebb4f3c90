#pragma once

#include <string>

namespace vesk_host {

// The status serve ends with when the plug-in crashed.
constexpr int crashExitStatus = 3;

// On a crash signal in the plug-in's thread, one line naming the call that
// was under way goes to standard error and the process ends with
// crashExitStatus. The plug-in may have pointed file descriptor 2 anywhere
// by then, so the line goes to a copy of it taken here.
void installCrashReport(const std::string& program);

// The trace line of the call about to be made into the plug-in. Called on the
// plug-in's thread, which it also marks as the one whose crash is the
// plug-in's.
void noteCall(const std::string& line);

}  // namespace vesk_host
