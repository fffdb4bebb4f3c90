#include "seam_choice.h"

#include <cstdio>

#include "module_format.h"
#include "runner_locator.h"
#include "wine_environment.h"

namespace vesk_host {

namespace {

constexpr bool hostIs64Bit = sizeof(void*) == 8;

}  // namespace

bool chooseSeamMode(const std::string& modulePath, const seam_options& options, seam_mode& mode,
                    std::string& error) {
  const module_format format = readModuleFormat(modulePath, error);
  switch (format) {
    case module_format::pe32:
      mode = seam_mode::windows_runner;
      return true;
    case module_format::pe64:
      error = modulePath +
              ": a 64-bit Windows DLL; vesk-host runs 32-bit DLLs, as the facility's host is "
              "32-bit. Build the DLL with the win32 preset (MinGW i686)";
      return false;
    case module_format::elf32:
    case module_format::elf64:
      if ((format == module_format::elf64) != hostIs64Bit) {
        error = modulePath + ": " + describe(format) + ", and this vesk-host is " +
                (hostIs64Bit ? "64" : "32") +
                "-bit: build the module for this machine (e.g. the dev preset)";
        return false;
      }
      mode = options.outOfProcess ? seam_mode::native_runner : seam_mode::in_process;
      return true;
    case module_format::unknown:
      break;
  }
  return false;
}

std::string describe(seam_mode mode) {
  switch (mode) {
    case seam_mode::in_process:
      return "in process";
    case seam_mode::native_runner:
      return "in the native runner";
    case seam_mode::windows_runner:
      return "in the Windows runner under Wine";
  }
  return "";
}

std::unique_ptr<plugin_seam> makeSeam(const std::string& modulePath, const seam_options& options,
                                      std::string& error) {
  seam_mode mode = seam_mode::in_process;
  if (!chooseSeamMode(modulePath, options, mode, error)) return nullptr;
  if (mode == seam_mode::in_process) {
    error = "the in-process seam is not built into this vesk-host yet";
    return nullptr;
  }
  // The runner first: it is quick to find, and Wine is slow to start for nothing.
  const std::string runner =
      findRunner(mode == seam_mode::windows_runner,
                 mode == seam_mode::windows_runner ? options.runnerWin32 : options.runner, error);
  if (runner.empty()) return nullptr;
  error = modulePath + " would run " + describe(mode) +
          ", and this vesk-host cannot start a runner yet (not built yet); run a .so in process "
          "meanwhile";
  return nullptr;
}

}  // namespace vesk_host
