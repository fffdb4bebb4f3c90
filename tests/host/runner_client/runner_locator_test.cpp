// Where the runner programs are found, and what is said when they are not.
#include "runner_locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

namespace {

// Paths are relative to a tree made afresh for the row. A row expects either a path in found or,
// when that is null, a piece of text in error.
struct locate_case {
  const char* name;
  bool windows;
  const char* present;  // the file made, relative to the build tree; null: none
  // Chooses mode 0755 or 0644. The Windows rows are found with 0644, while a native runner with
  // that mode is refused.
  bool executable;
  const char* explicitPath;  // relative to the build tree, or null
  const char* variable;      // relative to the build tree, or null
  const char* found;         // relative, or null for an error
  const char* error;
};

// Named by its case, not by its bytes, in test lists.
void PrintTo(const locate_case& c, std::ostream* out) { *out << c.name; }

class RunnerLocator : public ::testing::TestWithParam<locate_case> {};

TEST_P(RunnerLocator, FindsTheRunnerOrSaysHowToBuildIt) {
  const locate_case& c = GetParam();
  const std::string tree =
      ::testing::TempDir() + "runner_locator_" + std::to_string(::getpid()) + "_" + c.name;
  // The folders are made for each row, whichever file it places, so what decides the result is the
  // runner file and not a folder that is absent.
  std::system(("rm -rf '" + tree + "' && mkdir -p '" + tree + "/build/dev/bin' '" + tree +
               "/build/win32/bin' '" + tree + "/lib/vesk-host' '" + tree + "/bin'")
                  .c_str());
  if (c.present) {
    const std::string file = tree + "/" + c.present;
    std::ofstream(file) << "runner";
    ::chmod(file.c_str(), c.executable ? 0755 : 0644);
  }
  // Null becomes an empty string, which stands for "not given". Joining it to the tree would
  // instead name the tree's own folder.
  const auto at = [&tree](const char* relative) {
    return relative ? tree + "/" + relative : std::string();
  };
  // Stands for the folder vesk-host itself runs from. A runner under lib/ belongs to the installed
  // layout, so the host is in bin beside lib; otherwise it is in build/dev/bin, and the Windows
  // runner is then in the neighbouring build/win32/bin. A null present is turned into "" first, as
  // a std::string cannot be made from null.
  const std::string hostFolder =
      tree +
      (std::string(c.present ? c.present : "").find("lib/") == 0 ? "/bin" : "/build/dev/bin");
  std::string error;
  // The variable's value goes in as an argument, so no row has to set or restore the environment.
  const std::string found =
      vesk_host::findRunnerFrom(c.windows, at(c.explicitPath), at(c.variable), hostFolder, error);
  if (c.found) {
    EXPECT_EQ(found, at(c.found)) << error;
  } else {
    EXPECT_EQ(found, "");
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The option_missing and variable_missing rows show that a path that was named but is not there
// ends the search with an error naming its source. Their texts stop at the opening bracket, so
// what follows it is not compared.
INSTANTIATE_TEST_SUITE_P(
    , RunnerLocator,
    ::testing::Values(
        locate_case{"beside_vesk_host", false, "build/dev/bin/vesk-plugin-runner", true, nullptr,
                    nullptr, "build/dev/bin/vesk-plugin-runner", ""},
        locate_case{"installed", false, "lib/vesk-host/vesk-plugin-runner", true, nullptr, nullptr,
                    "lib/vesk-host/vesk-plugin-runner", ""},
        locate_case{"windows_in_the_build_tree", true, "build/win32/bin/vesk-plugin-runner.exe",
                    false, nullptr, nullptr, "build/win32/bin/vesk-plugin-runner.exe", ""},
        locate_case{"option", true, "elsewhere.exe", false, "elsewhere.exe", nullptr,
                    "elsewhere.exe", ""},
        locate_case{"variable", false, "elsewhere", true, nullptr, "elsewhere", "elsewhere", ""},
        locate_case{"option_missing", true, nullptr, false, "gone.exe", nullptr, nullptr,
                    "the runner given with --runner-win32 ("},
        locate_case{"variable_missing", false, nullptr, false, nullptr, "gone", nullptr,
                    "the runner named by VESK_RUNNER ("},
        locate_case{"native_not_executable", false, "build/dev/bin/vesk-plugin-runner", false,
                    nullptr, nullptr, nullptr,
                    "cmake --build --preset dev -j4 --target "
                    "vesk-plugin-runner; or name it with --runner "
                    "PATH or VESK_RUNNER"},
        locate_case{"windows_nowhere", true, nullptr, false, nullptr, nullptr, nullptr,
                    "Build it with: cmake --preset win32 && cmake --build --preset win32 -j4 "
                    "--target vesk-plugin-runner; or name it with --runner-win32 PATH or "
                    "VESK_RUNNER_WIN32"}),
    [](const ::testing::TestParamInfo<locate_case>& info) { return std::string(info.param.name); });

}  // namespace
