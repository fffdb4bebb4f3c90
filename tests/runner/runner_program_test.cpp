// vesk-host run on modules that crash, hang and throw, out of process: the
// result line names the call and the cause, and the exit status is 3. The
// native runner on the .so modules; with VESK_TEST_WINE and
// VESK_TEST_WIN32_BIN set, the DLLs under the Wine on the PATH.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "host_program.h"

namespace {

// Each cause is a fragment to search for, not the whole line: the crash texts stop at "0x" because
// the address after it can differ from run to run.
struct fault_run {
  const char* name;
  const char* behaviour;
  int kind;
  const char* nativeCause;
  const char* windowsCause;
};
// GoogleTest finds this overload by argument type and prints the short name for a parameter
// instead of the struct's raw bytes.
void PrintTo(const fault_run& c, std::ostream* out) { *out << c.name; }

using outcome = vesk_test::program_result;

// The added line feed completes the last input line, so an empty input still sends one blank line.
outcome runHost(const std::string& arguments, const std::string& input) {
  return vesk_test::runProgram(VESK_HOST, arguments, input + "\n");
}

class FaultRun : public ::testing::TestWithParam<fault_run> {};

TEST_P(FaultRun, NamesTheCallAndTheCause) {
  const char* wine = std::getenv("VESK_TEST_WINE");
  const char* bin = std::getenv("VESK_TEST_WIN32_BIN");
  // Both variables must be set and not empty; with just one of them the test stays on the native
  // runner. The null checks come first, since getenv gives null for an unset name.
  const bool windows = wine && *wine && bin && *bin;
  const std::string module =
      windows ? std::string(bin) + "/test_module_" + GetParam().behaviour + ".dll"
              : std::string(TEST_MODULE_DIR) + "/test_module_" + GetParam().behaviour + ".so";
  // Wine from the PATH, as a user has it.
  const std::string runner = windows
                                 ? std::string(" --runner-win32 ") + bin + "/vesk-plugin-runner.exe"
                                 : std::string(" --out-of-process --runner ") + VESK_RUNNER;
  // The limit of 2 here is the "2 s" in the hang causes below, so the two must change together.
  const outcome r = runHost("run " + module + " -p " + PANEL_DIR + runner + " --call-timeout 2",
                            "notify " + std::to_string(GetParam().kind));
  EXPECT_EQ(r.exit, 3) << r.output;
  // For the hang case this reads "result: the run ended: callback kind 1 with null did not return
  // within 2 s; ...".
  const std::string expected = "result: the run ended: callback kind " +
                               std::to_string(GetParam().kind) + " with null " +
                               (windows ? GetParam().windowsCause : GetParam().nativeCause);
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, FaultRun,
    ::testing::Values(
        fault_run{"crash", "crashes_on_kind6", 6,
                  "crashed with signal 11 (SIGSEGV, an invalid memory access), in "
                  "test_module_crashes_on_kind6.so at offset 0x",
                  "crashed with Windows exception 0xc0000005 (an access violation) at 0x"},
        fault_run{"hang", "hangs_on_kind1", 1,
                  "did not return within 2 s; the runner was ended (--call-timeout sets the "
                  "limit) (exit status 3)",
                  "did not return within 2 s; the runner was ended (--call-timeout sets the "
                  "limit) (exit status 3)"},
        fault_run{"exception", "throws_on_kind7", 7,
                  "raised an exception: kind 7 is not for me (exit status 3)",
                  "crashed: abort() was called (where an exception that leaves the DLL ends, "
                  "through std::terminate) (exit status 3)"}),
    [](const auto& info) { return std::string(info.param.name); });

// validate's reports class a crash or a hang in the runner as in process,
// though the check's own process lives on.
struct validated {
  // Also the last part of the test's name, so it must be unique in the suite and hold just
  // letters, digits and underscores.
  const char* name;
  const char* behaviour;
  const char* status;
};
void PrintTo(const validated& c, std::ostream* out) { *out << c.name; }

class ValidateOutOfProcess : public ::testing::TestWithParam<validated> {};

TEST_P(ValidateOutOfProcess, ClassesTheCheckAsInProcess) {
  // Of this process's own: another checkout's tests may run beside these.
  const std::string report = ::testing::TempDir() + "runner_validate_" + GetParam().name + "_" +
                             std::to_string(::getpid()) + ".json";
  const outcome r =
      runHost(std::string("validate ") + TEST_MODULE_DIR + "/test_module_" + GetParam().behaviour +
                  ".so -p " + PANEL_DIR + " --out-of-process --runner " + VESK_RUNNER +
                  " --call-timeout 2 --report " + report,
              "");
  // A failed check gives validate exit status 1, where a fault under run gives 3.
  EXPECT_EQ(r.exit, 1) << r.output;
  std::FILE* f = std::fopen(report.c_str(), "r");
  // Fatal, because the reads below need an open file.
  ASSERT_TRUE(f) << r.output;
  std::string json;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) json.append(chunk, got);
  std::fclose(f);
  // Removed before the content is checked, so a failed assertion below leaves no report behind;
  // the messages print the copy in json.
  std::remove(report.c_str());
  // The search for the status starts at this check's name, so the statuses of checks listed
  // earlier are not picked up.
  const std::size_t check = json.find("\"kinds-null-data\"");
  ASSERT_NE(check, std::string::npos) << json;
  const std::size_t result = json.find("\"status\"", check);
  ASSERT_NE(result, std::string::npos) << json;
  // 12 counts the characters around the word: 11 for "status": and the opening quote, 1 for the
  // closing quote. For crash that compares 17 characters, and the closing quote keeps a longer
  // word from matching. The match needs exactly one space after the colon.
  EXPECT_EQ(json.substr(result, 12 + std::strlen(GetParam().status)),
            std::string("\"status\": \"") + GetParam().status + "\"")
      << json;
}

INSTANTIATE_TEST_SUITE_P(Modules, ValidateOutOfProcess,
                         ::testing::Values(validated{"crash", "crashes_on_kind6", "crash"},
                                           validated{"hang", "hangs_on_kind1", "timeout"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
