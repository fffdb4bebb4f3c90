// vesk-host run --debug: the printed command attaches gdb to the process that
// holds the module, before the first call, and a breakpoint in the plug-in's
// press is hit with its source line. gdb in batch mode, with a deadline. The
// .so natively; with VESK_TEST_WINE and VESK_TEST_WIN32_BIN set, the DLL in
// the Windows runner under Wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>

#include "crash_source_lines.h"
#include "host_program.h"

namespace {

// vesk-host run --debug, its standard input a session, its output read here.
struct debugged_run {
  pid_t pid = -1;
  int out = -1;
  std::string text;

  explicit debugged_run(const std::string& arguments) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::dup2(fromChild[1], 2);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      const std::string command = vesk_test::shellQuoted(VESK_HOST) + " " + arguments;
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    out = fromChild[0];
    const std::string session = "press CCU_4\nquit\n";
    const ssize_t written = ::write(toChild[1], session.data(), session.size());
    (void)written;
    ::close(toChild[1]);
  }
  ~debugged_run() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }

  // Reads until the pattern matches, the output ends or the deadline passes.
  std::string waitFor(const std::regex& pattern, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::smatch m;
    while (!std::regex_search(text, m, pattern)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      pollfd p{out, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char chunk[4096];
      const ssize_t got = ::read(out, chunk, sizeof chunk);
      if (got <= 0) return "";
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return m.size() > 1 ? m[1].str() : m[0].str();
  }
};

struct debug_case {
  const char* name;
  const char* where;  // how vesk-host is told where the module runs
};
void PrintTo(const debug_case& c, std::ostream* out) { *out << c.name; }

class DebugAttach : public ::testing::TestWithParam<debug_case> {};

TEST_P(DebugAttach, ThePrintedCommandHitsABreakpointInThePress) {
  const int line =
      vesk_test::sourceLineOf(TEST_MODULE_SOURCE, "crash();  // the press's crash line");
  ASSERT_GT(line, 0);
  const char* wine = std::getenv("VESK_TEST_WINE");
  const char* bin = std::getenv("VESK_TEST_WIN32_BIN");
  const bool windows = wine && *wine && bin && *bin;
  const std::string module =
      windows ? std::string(bin) + "/test_module_crashes_on_press.dll"
              : std::string(TEST_MODULE_DIR) + "/test_module_crashes_on_press.so";
  const std::string where =
      windows ? std::string("--runner-win32 ") + bin + "/vesk-plugin-runner.exe" : GetParam().where;
  debugged_run run("run --debug " + module + " - -p " + PANEL_DIR + " " + where);
  const std::string attach =
      run.waitFor(std::regex("attach a debugger from another terminal with:\n  (.*)\n"),
                  std::chrono::seconds(60));
  ASSERT_FALSE(attach.empty()) << run.text;
  // Nothing was called before the debugger came.
  EXPECT_EQ(run.text.find("> create"), std::string::npos) << run.text;
  const vesk_test::program_result gdb = vesk_test::runProgram(
      "timeout", "60 " + attach + " -batch -ex 'break test_module.cpp:" + std::to_string(line) +
                     "' -ex continue -ex bt -ex kill");
  EXPECT_NE(gdb.output.find("Breakpoint 1, "), std::string::npos) << gdb.output;
  EXPECT_NE(gdb.output.find("test_module.cpp:" + std::to_string(line)), std::string::npos)
      << gdb.output;
}

INSTANTIATE_TEST_SUITE_P(Where, DebugAttach,
                         ::testing::Values(debug_case{"InProcess", ""},
                                           debug_case{"OutOfProcess",
                                                      "--out-of-process --runner " VESK_RUNNER}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
