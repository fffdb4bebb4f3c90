// vesk-host's options for where a module runs, as the program takes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "host_program.h"

namespace {

using outcome = vesk_test::program_result;

// The arguments go over as one string, so each caller puts the spaces between words itself.
outcome runHost(const std::string& arguments) {
  return vesk_test::runProgram(VESK_HOST, arguments);
}

// The error text need only occur somewhere after "--call-timeout: " in the output, so a row may
// stop short of the message's end, as "negative" does.
struct timeout_case {
  const char* name;
  const char* value;
  const char* error;
};

// Named by its case, not by its bytes, in test lists.
void PrintTo(const timeout_case& c, std::ostream* out) { *out << c.name; }

class CallTimeout : public ::testing::TestWithParam<timeout_case> {};

// The three commands must refuse a value alike. For "zero", the output of each has to contain
// "--call-timeout: seconds above 0 and at most 300, not 0".
TEST_P(CallTimeout, IsAFinitePositiveNumberOfSeconds) {
  for (const char* command : {"run", "validate", "serve"}) {
    const outcome r =
        runHost(std::string(command) + " " + QUENLOR + " --call-timeout " + GetParam().value);
    EXPECT_EQ(r.exit, 2) << command << ": " << r.output;
    EXPECT_NE(r.output.find(std::string("--call-timeout: ") + GetParam().error), std::string::npos)
        << command << ": " << r.output;
  }
}

// Numbers outside the range and texts that give no usable number get different messages. "nan"
// needs its own row because it compares false with both bounds, and 1e400 because it overflows a
// double.
INSTANTIATE_TEST_SUITE_P(
    , CallTimeout,
    ::testing::Values(timeout_case{"zero", "0", "seconds above 0 and at most 300, not 0"},
                      timeout_case{"a_day", "86400", "seconds above 0 and at most 300, not 86400"},
                      timeout_case{"negative", "-1", "seconds above 0"},
                      timeout_case{"not_a_number", "nan", "seconds above 0"},
                      timeout_case{"infinite", "inf", "seconds above 0"},
                      timeout_case{"too_large_for_a_double", "1e400", "a number of seconds"},
                      timeout_case{"words", "10s", "a number of seconds, not 10s"}),
    [](const ::testing::TestParamInfo<timeout_case>& info) {
      // GoogleTest builds the test's name from this, so it must be unique and free of signs such
      // as the one in "-1".
      return std::string(info.param.name);
    });

struct nowhere_case {
  const char* name;
  const char* file;
  std::string contents;  // "<directory>": a folder of that name
  const char* reason;
};

void PrintTo(const nowhere_case& c, std::ostream* out) { *out << c.name; }

// Builds just enough of a PE file to be recognised: the word at 0x3c holds 0x40, where the
// signature starts. After 4 signature bytes and 20 zero bytes the magic lands at 0x58, low byte
// first, so 0x20b is stored as 0b 02.
std::string peHeader(unsigned magic) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3c] = 0x40;
  // The explicit length keeps the two zero bytes of the signature; without it the string would end
  // after "PE".
  bytes += std::string("PE\0\0", 4) + std::string(20, '\0');
  bytes += static_cast<char>(magic & 0xff);
  bytes += static_cast<char>(magic >> 8);
  return bytes + std::string(200, '\0');
}

class RunsNowhere : public ::testing::TestWithParam<nowhere_case> {};

// Whatever the name, the header decides; run refuses the module (exit 2) and
// validate fails its load check (exit 1, reports still written), saying why.
TEST_P(RunsNowhere, IsRefusedWithTheReason) {
  const nowhere_case& c = GetParam();
  // The process id keeps simultaneous runs apart, and the file name comes last so that the
  // misleading extension survives.
  const std::string path =
      ::testing::TempDir() + "runs_nowhere_" + std::to_string(::getpid()) + "_" + c.file;
  if (c.contents == "<directory>") {
    ::mkdir(path.c_str(), 0700);
  } else {
    // The temporary stream closes at the end of this statement, so the contents are on disk before
    // the host program opens the path.
    std::ofstream(path, std::ios::binary) << c.contents;
  }
  const std::string said = "cannot load " + path + ": " + c.reason;

  const outcome run = runHost("run " + path);
  EXPECT_EQ(run.exit, 2) << run.output;
  EXPECT_NE(run.output.find("FAILED: " + said), std::string::npos) << run.output;

  const outcome validate = runHost("validate " + path);
  EXPECT_EQ(validate.exit, 1) << validate.output;
  // The run of spaces is part of the match: it pins the column layout of the report.
  EXPECT_NE(validate.output.find("FAIL  load               " + said), std::string::npos)
      << validate.output;
  EXPECT_EQ(validate.output.find(", run "), std::string::npos)
      << "a mode named for a module that runs nowhere:\n"
      << validate.output;
  // Removes the empty folder of the directory case as well as a plain file.
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    , RunsNowhere,
    ::testing::Values(
        nowhere_case{"text_named_dll", "notes.dll", "press CCU_4\n",
                     "neither a Linux module (ELF) nor a Windows DLL (PE)"},
        nowhere_case{"dll_of_64_bits_named_so", "wide.so", peHeader(0x20b),
                     "a 64-bit Windows DLL; vesk-host runs 32-bit DLLs, as the facility's host is "
                     "32-bit"},
        nowhere_case{"directory", "folder.so", "<directory>",
                     "a directory, not a module; name the .so or .dll file in it"}),
    [](const ::testing::TestParamInfo<nowhere_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
