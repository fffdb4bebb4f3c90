// A crash is named by its source line: the function and file:line of the
// faulting instruction and of the press above it, in the same words in run
// and validate, in process and out of process; without debug information the
// offset stays with what to do. The .so modules natively; with
// VESK_TEST_WINE and VESK_TEST_WIN32_BIN set, the DLLs under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>

#include "crash_source_lines.h"
#include "host_program.h"

namespace {

// Worked out from the module's source file, so no line numbers are written down in this test.
std::string expectedLines() { return vesk_test::pressCrashLines(TEST_MODULE_SOURCE); }

// Both variables must be set and not empty. module() and where() build strings from getenv()
// without a further test for null, so they may do so after this has returned true.
bool onWindows() {
  const char* wine = std::getenv("VESK_TEST_WINE");
  const char* bin = std::getenv("VESK_TEST_WIN32_BIN");
  return wine && *wine && bin && *bin;
}

std::string module(const std::string& name) {
  return onWindows() ? std::string(std::getenv("VESK_TEST_WIN32_BIN")) + "/" + name + ".dll"
                     : std::string(TEST_MODULE_DIR) + "/" + name + ".so";
}

// The leading space lets the result be appended straight to the panel directory; for a native
// module in process it is empty.
std::string where(bool outOfProcess) {
  if (onWindows())
    return std::string(" --runner-win32 ") + std::getenv("VESK_TEST_WIN32_BIN") +
           "/vesk-plugin-runner.exe";
  return outOfProcess ? std::string(" --out-of-process --runner ") + VESK_RUNNER : "";
}

// env starts the host, so environment can carry a NAME=value pair that holds for this one run;
// left empty, env goes straight to the host. The press of CCU_4 is what makes the test modules
// crash.
vesk_test::program_result host(const std::string& arguments, const std::string& environment = "") {
  return vesk_test::runProgram("env", environment + " " + VESK_HOST + " " + arguments,
                               "press CCU_4\n");
}

struct crash_view {
  const char* name;
  const char* command;  // "run" or "validate"
  bool outOfProcess;    // asked for; a DLL runs in the Windows runner either way
};
void PrintTo(const crash_view& c, std::ostream* out) { *out << c.name; }

class CrashLines : public ::testing::TestWithParam<crash_view> {};

TEST_P(CrashLines, NameTheFunctionAndLineOfTheCrashAndThePressAboveIt) {
  const crash_view& c = GetParam();
  const vesk_test::program_result r =
      host(std::string(c.command) + " " + module("test_module_crashes_on_press") + " -p " +
           PANEL_DIR + where(c.outOfProcess));
  EXPECT_NE(r.output.find(", in test_module_crashes_on_press."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(expectedLines()), std::string::npos) << r.output;
  // The crash must not be counted as a breach of the contract as well: "1 contract error" matches
  // and fails, "0 contract errors" passes.
  EXPECT_FALSE(std::regex_search(r.output, std::regex("[1-9] contract error"))) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Views, CrashLines,
                         ::testing::Values(crash_view{"RunInProcess", "run", false},
                                           crash_view{"RunOutOfProcess", "run", true},
                                           crash_view{"ValidateInProcess", "validate", false},
                                           crash_view{"ValidateOutOfProcess", "validate", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A module and an environment that leave the crash without source lines, and the reason the host
// must print for it.
struct without_lines {
  const char* name;
  const char* module;
  const char* environment;
  const char* says;
};
void PrintTo(const without_lines& c, std::ostream* out) { *out << c.name; }

class CrashWithoutLines : public ::testing::TestWithParam<without_lines> {};

// where(true) asks for the runner with both causes. Losing the lines must not lose the rest: exit
// status 3, the module's name and the offset are still required beside the reason.
TEST_P(CrashWithoutLines, KeepsTheOffsetAndSaysWhy) {
  const without_lines& c = GetParam();
  const vesk_test::program_result r =
      host("run " + module(c.module) + " -p " + PANEL_DIR + where(true), c.environment);
  EXPECT_EQ(r.exit, 3) << r.output;
  EXPECT_NE(r.output.find(std::string(", in ") + c.module + "."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" at offset 0x"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
}

// The first cause lies in the module, built without debug information; the second uses the module
// that has it and points the host to a symbolizer that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Causes, CrashWithoutLines,
    ::testing::Values(
        without_lines{"NoDebugInformation", "test_module_crashes_on_press_nodebug", "",
                      "(no source lines: the module has no debug information; build it with -g)"},
        without_lines{"NoSymbolizer", "test_module_crashes_on_press",
                      "VESK_SYMBOLIZER=/nonexistent/llvm-symbolizer",
                      "(no source lines: /nonexistent/llvm-symbolizer was not found; install "
                      "Debian's llvm package)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
