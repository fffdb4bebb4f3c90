#include "debug_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct debug_case {
  const char* name;
  const char* text;
  const char* written;  // what standard error gets
};

void PrintTo(const debug_case& c, std::ostream* out) { *out << c.name; }

class DebugOutput : public ::testing::TestWithParam<debug_case> {};

// Without a capture the text goes to standard error as one line: Windows
// code's own line feed ends it, and no empty line follows.
TEST_P(DebugOutput, IsOneLineOfStandardError) {
  const debug_case& c = GetParam();
  ::testing::internal::CaptureStderr();
  vesk_debug_output(c.text);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
}

INSTANTIATE_TEST_SUITE_P(Texts, DebugOutput,
                         ::testing::Values(debug_case{"Plain", "a text", "a text\n"},
                                           debug_case{"EndingInALineFeed", "a text\n", "a text\n"},
                                           debug_case{"AnEmptyLineMeant", "a\n\n", "a\n\n"},
                                           debug_case{"Empty", "", "\n"},
                                           debug_case{"Null", nullptr, "\n"}),
                         [](const ::testing::TestParamInfo<debug_case>& info) {
                           return info.param.name;
                         });

}  // namespace
