#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "plugin_seam.h"

namespace vesk_host {

// How the user asked a module to be run (vesk-host's options).
struct seam_choice_options {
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
bool chooseSeamMode(const std::string& modulePath, const seam_choice_options& options,
                    seam_mode& mode, std::string& error);

// "in process", "in the native runner", "in the Windows runner under Wine".
std::string describe(seam_mode mode);

// The seam for the module: in_process_seam, or runner_seam native or under
// Wine. Null, with what to do in error, when it cannot be had. The module is
// not loaded yet: call load() on the result.
std::unique_ptr<plugin_seam> makeSeam(const std::string& modulePath,
                                      const seam_choice_options& options, std::string& error);
std::unique_ptr<plugin_seam> makeSeam(const std::string& modulePath,
                                      const seam_choice_options& options, const seam_options& how,
                                      std::string& error);

// For emulator_options::seam: a seam that chooses, when the module is
// loaded, by that file's header (so serve's copy and a module rebuilt under
// --watch are judged as they are). A module that runs nowhere fails load()
// with the reason.
seam_factory chosenSeam(const seam_choice_options& options);

// Starts, before any seam is made, what the module's mode needs and keeps it
// while the result lives: Wine, so its prefix is made once with its progress
// line, and every seam of this process and its children shares one server.
// Null, with nothing to keep, for a module in process or one that runs
// nowhere (load() says why then).
std::shared_ptr<void> prepareSeams(const std::string& modulePath,
                                   const seam_choice_options& options);

// The Wine that Windows modules run under while prepareSeams's result lives,
// for banners: "/usr/bin/wine, wine-8.0"; empty when none runs.
std::string wineInUse();

}  // namespace vesk_host
