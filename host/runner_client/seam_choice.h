#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "plugin_seam.h"

namespace vesk_host {

// How the user asked a module to be run (vesk-host's options).
struct seam_options {
  bool outOfProcess = false;  // a .so in the native runner rather than in this process
  std::string wine;           // --wine: the wine program; empty: $VESK_WINE, then PATH
  std::string runner;         // --runner: the native runner; empty: found
  std::string runnerWin32;    // --runner-win32: the Windows runner; empty: found
  std::chrono::milliseconds callTimeout{10000};  // a call longer than this is a hang
  // Where Wine's first-use lines go; empty: standard error.
  std::function<void(const std::string&)> progress;
};

// Where a module runs.
enum class seam_mode { in_process, native_runner, windows_runner };

// The mode for the module at modulePath, from its header and the options: a
// Windows DLL always runs in the Windows runner, a Linux module in process
// unless outOfProcess. False, with what to do in error, when the module is
// none this vesk-host can run (missing, not a module, a 64-bit DLL, a module
// of the other word size).
bool chooseSeamMode(const std::string& modulePath, const seam_options& options, seam_mode& mode,
                    std::string& error);

// "in process", "in the native runner", "in the Windows runner under Wine".
std::string describe(seam_mode mode);

// The seam for the module: in_process_seam, or runner_seam native or under
// Wine. Null, with what to do in error, when it cannot be had. The module is
// not loaded yet: call load() on the result.
std::unique_ptr<plugin_seam> makeSeam(const std::string& modulePath, const seam_options& options,
                                      std::string& error);

}  // namespace vesk_host
