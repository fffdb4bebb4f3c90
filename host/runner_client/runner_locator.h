#pragma once

#include <string>
#include <vector>

namespace vesk_host {

// The runner program for a module: the native one (vesk-plugin-runner) or the
// Windows one (vesk-plugin-runner.exe). Looked for in this order: the path
// given (--runner, --runner-win32), $VESK_RUNNER or $VESK_RUNNER_WIN32, beside
// vesk-host, the installed folder ../lib/vesk-host, and for the Windows one the
// build tree's build/win32/bin beside the build vesk-host is in. Empty, with
// where it looked and how to build it in error, when there is none.
std::string findRunner(bool windows, const std::string& explicitPath, std::string& error);

// The same search from a given vesk-host folder and environment value; what
// findRunner uses, open to tests.
std::string findRunnerFrom(bool windows, const std::string& explicitPath,
                           const std::string& environmentValue, const std::string& hostFolder,
                           std::string& error);

}  // namespace vesk_host
