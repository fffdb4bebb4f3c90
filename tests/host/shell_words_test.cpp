/*
 * Checks that words are quoted so that a shell reads them back unchanged. Both ShellWord tests run
 * over the same table: one compares the exact spelling, the other passes the result to a real
 * shell through popen and compares what comes out. The last test covers a whole command line.
 */
#include "shell_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct word_case {
  const char* name;
  std::string word;
  std::string quoted;
};

void PrintTo(const word_case& c, std::ostream* out) { *out << c.name; }

class ShellWord : public ::testing::TestWithParam<word_case> {};

TEST_P(ShellWord, IsQuotedOnlyWhereTheShellWouldReadItOtherwise) {
  EXPECT_EQ(vesk_host::shellWord(GetParam().word), GetParam().quoted);
}

// What a shell makes of the quoted word is the word: run it through sh.
TEST_P(ShellWord, ReadsBackAsTheOneWordItWas) {
  // '%s' prints the word as it is and adds no line feed, so the output can be compared exactly.
  const std::string command = "printf '%s' " + vesk_host::shellWord(GetParam().word);
  FILE* shell = ::popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string read;
  char chunk[256];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, shell)) > 0;)
    read.append(chunk, got);
  EXPECT_EQ(::pclose(shell), 0);
  EXPECT_EQ(read, GetParam().word);
}

// A single quote cannot stand inside single quotes, so it's becomes 'it', an escaped quote and
// 's', which the shell joins again. Without '' the empty word would vanish.
INSTANTIATE_TEST_SUITE_P(
    , ShellWord,
    ::testing::Values(word_case{"plain_path", "/tmp/a-b_c.session", "/tmp/a-b_c.session"},
                      word_case{"empty", "", "''"},
                      word_case{"blank", "my panels/x.session", "'my panels/x.session'"},
                      word_case{"single_quote", "it's", "'it'\\''s'"},
                      word_case{"command_and_expansion", "a;touch${IFS}pwned;$(id).session",
                                "'a;touch${IFS}pwned;$(id).session'"},
                      word_case{"backquote_and_glob", "`id`*.session", "'`id`*.session'"},
                      word_case{"line_feed", "a\nb", "'a\nb'"}),
    [](const ::testing::TestParamInfo<word_case>& info) { return std::string(info.param.name); });

TEST(ShellCommand, JoinsTheQuotedWordsByBlanks) {
  EXPECT_EQ(vesk_host::shellCommand({"vesk-host", "run", "--strict", "-p", "/a b", "x;y"}),
            "vesk-host run --strict -p '/a b' 'x;y'");
}

}  // namespace
