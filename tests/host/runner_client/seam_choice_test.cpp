// Where a module runs: chosen by its header and the options.
#include "seam_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>

#include "module_files.h"

namespace {

using vesk_host::seam_mode;

// When error is set, expected is not compared, so in the refused rows its in_process is only a
// filler.
struct mode_case {
  const char* name;
  std::string contents;  // empty: the real Quenlor.so
  bool outOfProcess;
  seam_mode expected;
  const char* error;  // null when a mode is chosen
};

// Named by its case, not by its bytes, in test lists.
void PrintTo(const mode_case& c, std::ostream* out) { *out << c.name; }

class SeamMode : public ::testing::TestWithParam<mode_case> {};

TEST_P(SeamMode, FollowsTheHeaderAndTheOptions) {
  const mode_case& c = GetParam();
  std::string path = QUENLOR;
  if (!c.contents.empty()) {
    // The name has no .so or .dll ending, so the expected mode can only come from the bytes
    // written.
    path = ::testing::TempDir() + "seam_mode_" + std::to_string(::getpid()) + "_" + c.name;
    std::ofstream(path, std::ios::binary) << c.contents;
  }
  vesk_host::seam_choice_options options;
  options.outOfProcess = c.outOfProcess;
  // Starts as in_process, so it is the rows expecting native_runner and windows_runner that show
  // the mode being written.
  seam_mode mode = seam_mode::in_process;
  std::string error;
  const bool chosen = vesk_host::chooseSeamMode(path, options, mode, error);
  if (c.error) {
    EXPECT_FALSE(chosen);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  } else {
    // Stops the test on a refusal, as mode would then still hold its starting value and say
    // nothing about the choice.
    ASSERT_TRUE(chosen) << error;
    EXPECT_EQ(mode, c.expected);
  }
}

// The out-of-process option moves the .so from in_process to native_runner, but leaves the 32-bit
// DLL at windows_runner with or without it. The last three rows are refused, and each has to say
// which kind of file it met.
INSTANTIATE_TEST_SUITE_P(
    , SeamMode,
    ::testing::Values(
        mode_case{"so_in_process", "", false, seam_mode::in_process, nullptr},
        mode_case{"so_out_of_process", "", true, seam_mode::native_runner, nullptr},
        mode_case{"dll", module_files::peHeader(0x10b), false, seam_mode::windows_runner, nullptr},
        mode_case{"dll_out_of_process", module_files::peHeader(0x10b), true,
                  seam_mode::windows_runner, nullptr},
        mode_case{"dll_64_bit", module_files::peHeader(0x20b), false, seam_mode::in_process,
                  ": a 64-bit Windows DLL; vesk-host runs 32-bit DLLs, as the facility's host "
                  "is 32-bit"},
        mode_case{"so_32_bit", module_files::elfHeader(1), false, seam_mode::in_process,
                  ": a 32-bit Linux module, and this vesk-host is 64-bit"},
        mode_case{"text", "hello\n", false, seam_mode::in_process, ": neither a Linux module"}),
    [](const ::testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); });

}  // namespace
