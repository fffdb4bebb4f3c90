// vesk-host's options for where a module runs, as the program takes them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct outcome {
  int exit = -1;
  std::string output;
};

outcome runHost(const std::string& arguments) {
  const std::string command = std::string(VESK_HOST) + " " + arguments + " </dev/null 2>&1";
  outcome result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

struct timeout_case {
  const char* name;
  const char* value;
  const char* error;
};

// Named by its case, not by its bytes, in test lists.
void PrintTo(const timeout_case& c, std::ostream* out) { *out << c.name; }

class CallTimeout : public ::testing::TestWithParam<timeout_case> {};

TEST_P(CallTimeout, IsAFinitePositiveNumberOfSeconds) {
  for (const char* command : {"run", "validate", "serve"}) {
    const outcome r =
        runHost(std::string(command) + " " + QUENLOR + " --call-timeout " + GetParam().value);
    EXPECT_EQ(r.exit, 2) << command << ": " << r.output;
    EXPECT_NE(r.output.find(std::string("--call-timeout: ") + GetParam().error), std::string::npos)
        << command << ": " << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    , CallTimeout,
    ::testing::Values(timeout_case{"zero", "0", "seconds above 0 and at most 86400, not 0"},
                      timeout_case{"negative", "-1", "seconds above 0"},
                      timeout_case{"not_a_number", "nan", "seconds above 0"},
                      timeout_case{"infinite", "inf", "seconds above 0"},
                      timeout_case{"too_large_for_a_double", "1e400", "a number of seconds"},
                      timeout_case{"words", "10s", "a number of seconds, not 10s"}),
    [](const ::testing::TestParamInfo<timeout_case>& info) {
      return std::string(info.param.name);
    });

// Whatever the name, the header decides; what runs nowhere is refused with why.
TEST(WhereItRuns, AModuleThatRunsNowhereIsRefusedWithTheReason) {
  const std::string renamed = ::testing::TempDir() + "where_it_runs_" + std::to_string(::getpid());
  std::FILE* f = std::fopen((renamed + ".dll").c_str(), "w");
  std::fputs("press CCU_4\n", f);
  std::fclose(f);
  const outcome r = runHost("run " + renamed + ".dll");
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.output.find("vesk-host: cannot load " + renamed +
                          ".dll: neither a Linux module (ELF) nor a Windows DLL (PE)"),
            std::string::npos)
      << r.output;
  std::remove((renamed + ".dll").c_str());
}

}  // namespace
