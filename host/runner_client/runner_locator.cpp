/*
 * Finds the runner program by trying candidates in a fixed order and returning the first usable
 * one. findRunner gathers what depends on the process, the environment variable and the folder of
 * the running executable, and hands it to findRunnerFrom, which does the search. An empty result
 * means failure, with the reason in error.
 */
#include "runner_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "executable.h"

namespace vesk_host {

namespace {

// A Windows program is run by Wine, which needs it readable, not executable.
bool isReadableFile(const std::string& path) {
  struct stat status {};
  // The type check matters because a directory can pass access() for reading too.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), R_OK) == 0;
}

std::string hostFolder() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the count it returns.
  const ssize_t got = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (got <= 0) return "";
  const std::string self(buffer, static_cast<std::size_t>(got));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? "" : self.substr(0, slash);
}

}  // namespace

std::string findRunnerFrom(bool windows, const std::string& explicitPath,
                           const std::string& environmentValue, const std::string& folder,
                           std::string& error) {
  const std::string name = windows ? "vesk-plugin-runner.exe" : "vesk-plugin-runner";
  const std::string option = windows ? "--runner-win32" : "--runner";
  const std::string variable = windows ? "VESK_RUNNER_WIN32" : "VESK_RUNNER";
  // The test for a usable file depends on the kind of runner, and the paths named by the user and
  // the places searched all go through it.
  const auto usable = [windows](const std::string& path) {
    return windows ? isReadableFile(path) : isExecutableFile(path);
  };
  const std::string what = windows ? "a readable file" : "an executable file";

  // A path the user named is taken or refused, never passed over for another.
  if (!explicitPath.empty()) {
    if (usable(explicitPath)) return explicitPath;
    error = "the runner given with " + option + " (" + explicitPath + ") is not " + what;
    return "";
  }
  if (!environmentValue.empty()) {
    if (usable(environmentValue)) return environmentValue;
    error = "the runner named by " + variable + " (" + environmentValue + ") is not " + what;
    return "";
  }

  std::vector<std::string> places;
  // With the folder unknown there is nowhere to search, and only a path named by the user can
  // succeed.
  if (!folder.empty()) {
    const std::filesystem::path here(folder);
    places.push_back((here / name).lexically_normal());
    // From /usr/bin this gives /usr/lib/vesk-host/vesk-plugin-runner. The ".." is removed from the
    // text alone, without looking at the disk or following links.
    places.push_back((here / "../lib/vesk-host" / name).lexically_normal());
    // build/<preset>/bin/vesk-host finds build/win32/bin/vesk-plugin-runner.exe.
    if (windows) places.push_back((here / "../../win32/bin" / name).lexically_normal());
  }
  for (const std::string& place : places)
    if (usable(place)) return place;

  // The preset of the build this vesk-host is in, for the native runner.
  std::string preset = "dev";
  const std::filesystem::path here = std::filesystem::path(folder).lexically_normal();
  if (here.filename() == "bin" && here.parent_path().parent_path().filename() == "build")
    preset = here.parent_path().filename().string();

  error = "the " + std::string(windows ? "Windows runner " : "runner ") + name +
          " was not found (looked in:";
  // Lists the places in the order they were tried, so the message shows exactly what was searched.
  for (const std::string& place : places) error += " " + place;
  error += "). Build it with: ";
  error +=
      windows
          ? "cmake --preset win32 && cmake --build --preset win32 -j4 --target vesk-plugin-runner"
          : "cmake --build --preset dev -j4 --target vesk-plugin-runner";
  error += "; or name it with " + option + " PATH or " + variable;
  return "";
}

std::string findRunner(bool windows, const std::string& explicitPath, std::string& error) {
  const char* value = std::getenv(windows ? "VESK_RUNNER_WIN32" : "VESK_RUNNER");
  // getenv gives null for an unset variable, which a std::string cannot be built from. It becomes
  // empty, so an unset variable and an empty one both let the search go on to the folders.
  return findRunnerFrom(windows, explicitPath, value ? value : "", hostFolder(), error);
}

}  // namespace vesk_host
