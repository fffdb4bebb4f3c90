/*
 * Checks how parseSessionLine turns one line of a session file into a command, an error text, or
 * neither when the line holds nothing to run. Lines meant to parse go through parsed(), which
 * fails the test on an error and returns the command for its fields to be compared. Lines meant to
 * be refused stand in a table and are matched against a piece of the error text. A second table
 * sends quoted words through a request command to test escapes, and the last test calls splitWords
 * directly, where backslashes stay as written.
 */
#include <gtest/gtest.h>

#include "session_parser.h"
#include "words.h"

using vesk_host::control_check;
using vesk_host::parseSessionLine;
using vesk_host::session_command;

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and would not compile here.
// Without a command it returns a default one, so the caller's comparisons still run and no empty
// optional is read.
session_command parsed(const std::string& line) {
  const auto p = parseSessionLine(line);
  EXPECT_TRUE(p.error.empty()) << line << ": " << p.error;
  EXPECT_TRUE(p.command) << line;
  return p.command ? *p.command : session_command{};
}

}  // namespace

TEST(SessionLine, BlankAndCommentLinesAreNothing) {
  for (const char* line : {"", "   \t", "# a comment", "   # indented comment"}) {
    const auto p = parseSessionLine(line);
    EXPECT_TRUE(p.error.empty()) << line;
    EXPECT_FALSE(p.command) << line;
  }
}

TEST(SessionLine, PressTakesItsOptionsInAnyOrder) {
  session_command c = parsed("press CCU_4");
  EXPECT_EQ(c.what, session_command::verb::press);
  EXPECT_EQ(c.control, "CCU_4");
  EXPECT_FALSE(c.panel);
  EXPECT_FALSE(c.force);

  c = parsed("press Confirm force on 2 message \"alarm=ack\"  # trailing comment");
  EXPECT_EQ(c.control, "Confirm");
  EXPECT_EQ(c.panel, "2");
  EXPECT_TRUE(c.force);
  EXPECT_EQ(c.message, "alarm=ack");

  // Quoted, a keyword is a plain word: a control may be called "force".
  c = parsed("press \"force\"");
  EXPECT_EQ(c.control, "force");
  EXPECT_FALSE(c.force);
}

TEST(SessionLine, RequestsTellNullFromEmptyAndMayExpectAReply) {
  session_command c = parsed("request return=all expect myParam=abc");
  EXPECT_EQ(c.text, "return=all");
  EXPECT_TRUE(c.checkReply);
  EXPECT_EQ(c.reply, "myParam=abc");

  // An absent reply can itself be expected, which is why checkReply stands apart: reply alone
  // could not tell that from a request with no expectation.
  c = parsed("request null expect null");
  EXPECT_FALSE(c.text);
  EXPECT_TRUE(c.checkReply);
  EXPECT_FALSE(c.reply);

  c = parsed("request \"\" expect \"null\"");
  // An optional without a value is unequal to any text, so this also proves that the empty text is
  // present.
  EXPECT_EQ(c.text, "");
  EXPECT_EQ(c.reply, "null");
}

// As for request: null, unquoted, is no text at all; quoted it is the text.
TEST(SessionLine, NotifyTellsNullFromTheTextNull) {
  session_command c = parsed("notify 1 null");
  EXPECT_EQ(c.what, session_command::verb::notify);
  EXPECT_EQ(c.number, 1);
  EXPECT_FALSE(c.text);
  EXPECT_FALSE(parsed("notify 6").text);
  EXPECT_EQ(parsed("notify 7 \"null\"").text, "null");
  EXPECT_EQ(parsed("notify 7 \"\"").text, "");
}

TEST(SessionLine, DurationsAreMillisecondsSecondsOrMinutes) {
  // The unit may touch the number or follow as a word of its own. Fractions pass when they come
  // out at whole milliseconds: 1.5min is 1.5 * 60000 = 90000. 1440min and 24h lie exactly on the
  // upper limit; BadSessionLine holds 1441min and 25h, past it.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"advance 15s", 15000},    {"advance 15 s", 15000},       {"advance 1500ms", 1500},
      {"advance 0.25s", 250},    {"advance 2min", 120000},      {"advance 0ms", 0},
      {"advance 1.5min", 90000}, {"advance 1440min", 86400000}, {"advance 24h", 86400000}};
  for (const auto& [line, ms] : cases) EXPECT_EQ(parsed(line).duration, ms) << line;
}

TEST(SessionLine, ExpectChecksEnabledStylesAndProperties) {
  // style=NAME is stored as a check of the property statesheet. A property check is cut at its
  // first equals sign, so x=a=b compares x with a=b, and value= expects an empty value.
  const session_command c = parsed("expect CCU_4 on 1 enabled style=TQSourceSelected value= x=a=b");
  EXPECT_EQ(c.what, session_command::verb::expect);
  EXPECT_EQ(c.control, "CCU_4");
  EXPECT_EQ(c.panel, "1");
  ASSERT_EQ(c.checks.size(), 4u);
  EXPECT_EQ(c.checks[0].kind, control_check::what::enabled);
  EXPECT_EQ(c.checks[1].name, "statesheet");
  EXPECT_EQ(c.checks[1].value, "TQSourceSelected");
  EXPECT_EQ(c.checks[2].name, "value");
  EXPECT_EQ(c.checks[2].value, "");
  EXPECT_EQ(c.checks[3].name, "x");
  EXPECT_EQ(c.checks[3].value, "a=b");

  const session_command t = parsed("expect timer 1 stopped");
  EXPECT_EQ(t.what, session_command::verb::expectTimer);
  EXPECT_EQ(t.number, 1);
  EXPECT_FALSE(t.running);
}

struct bad_line {
  const char* line;
  const char* reason;
  // Becomes part of the test's name, so gtest wants letters, digits or underscores here, and no
  // name twice.
  const char* name;
};

// gtest finds this by argument-dependent lookup, so it must stay in bad_line's namespace;
// otherwise a failure shows the struct's raw bytes.
void PrintTo(const bad_line& b, std::ostream* out) { *out << '"' << b.line << '"'; }

class BadSessionLine : public ::testing::TestWithParam<bad_line> {};

TEST_P(BadSessionLine, SaysWhy) {
  const auto p = parseSessionLine(GetParam().line);
  EXPECT_FALSE(p.command) << GetParam().line;
  EXPECT_NE(p.error.find(GetParam().reason), std::string::npos)
      << GetParam().line << "\nerror: " << p.error
      << "\nexpected to contain: " << GetParam().reason;
}

// Some rows sit on an edge. The open quote is at column 7 because columns count from 1 and "press"
// with its blank takes six. 2147483648 is one more than a signed 32-bit id can hold. The
// twenty-digit number does not fit 64 bits and is reported as no duration, not as one over 24 h.
INSTANTIATE_TEST_SUITE_P(
    SessionLine, BadSessionLine,
    ::testing::Values(
        bad_line{"pres CCU_4", "unknown command \"pres\"", "UnknownCommand"},
        bad_line{"\"press\" CCU_4", "never quoted", "QuotedCommand"},
        bad_line{"press", "press needs a control id", "PressWithoutControl"},
        bad_line{"press CCU_4 on", "on needs a panel id", "OnWithoutPanel"},
        bad_line{"press CCU_4 message", "message needs a text", "MessageWithoutText"},
        bad_line{"press CCU_4 twice", "unexpected \"twice\" after press CCU_4", "PressExtraWord"},
        bad_line{"press \"CCU_4", "unterminated double quote (opened at column 7)",
                 "UnterminatedQuote"},
        bad_line{"request", "request needs a text", "RequestWithoutText"},
        bad_line{"request a=b reply x", "only: expect REPLY", "RequestReplyWord"},
        bad_line{"request a=b expect", "only: expect REPLY", "RequestExpectWithoutReply"},
        bad_line{"advance", "advance takes a duration", "AdvanceWithoutDuration"},
        bad_line{"advance 15", "is not a duration", "AdvanceWithoutUnit"},
        bad_line{"advance 15 hours", "is not a duration", "AdvanceUnknownUnit"},
        bad_line{"advance -5s", "is not a duration", "AdvanceNegative"},
        bad_line{"advance 1.2.3s", "is not a duration", "AdvanceTwoDots"},
        bad_line{"advance 1.s", "is not a duration", "AdvanceDotWithoutFraction"},
        bad_line{"advance 0.0001s", "finer than a millisecond", "AdvanceFinerThanMs"},
        bad_line{"advance 25h", "at most 24 h", "AdvanceOver24h"},
        bad_line{"advance 2d", "is not a duration", "AdvanceDays"},
        bad_line{"advance 1441min", "at most 24 h", "AdvanceMinutesOver24h"},
        bad_line{"advance 99999999999999999999s", "is not a duration", "AdvanceHugeNumber"},
        bad_line{"tick", "tick takes one timer id", "TickWithoutId"},
        bad_line{"tick one", "tick takes one timer id", "TickNotANumber"},
        bad_line{"tick 2147483648", "tick takes one timer id", "TickOutOfRange"},
        bad_line{"notify 5", "notify takes a kind (1, 6 or 7)", "NotifyKind5"},
        bad_line{"notify 1 a b", "notify takes a kind", "NotifyTwoTexts"},
        bad_line{"expect", "expect needs a control id", "ExpectWithoutControl"},
        bad_line{"expect CCU_4", "at least one check", "ExpectWithoutCheck"},
        bad_line{"expect CCU_4 lit", "\"lit\" is not a check", "ExpectUnknownCheck"},
        bad_line{"expect CCU_4 =3", "is not a check", "ExpectEmptyName"},
        bad_line{"expect timer 1", "expect timer takes an id and running or stopped",
                 "ExpectTimerWithoutState"},
        bad_line{"expect timer x running", "expect timer takes", "ExpectTimerIdNotANumber"},
        bad_line{"show 1 2", "show takes at most a panel id", "ShowTwoPanels"},
        bad_line{"quit now", "quit takes nothing more", "QuitWithWord"}),
    [](const ::testing::TestParamInfo<bad_line>& info) { return info.param.name; });

namespace {

struct escape_case {
  const char* name;
  const char* written;  // the quoted word as a session file holds it
  // A std::string rather than a pointer, since the expected text may hold a NUL byte.
  std::string text;     // what the plug-in is to get
};

class SessionEscape : public ::testing::TestWithParam<escape_case> {};

}  // namespace

TEST_P(SessionEscape, ReadsBackTheText) {
  const session_command c = parsed(std::string("request ") + GetParam().written);
  ASSERT_TRUE(c.text);
  EXPECT_EQ(*c.text, GetParam().text);
}

// The raw strings hold the word as a file would, quotes included; the expected texts are ordinary
// literals. HexBytes passes its length of 3, since a string built from the pointer alone would end
// at the leading NUL. In \\n the first backslash uses up the second and leaves a plain n.
INSTANTIATE_TEST_SUITE_P(
    Quoted, SessionEscape,
    ::testing::Values(escape_case{"LineFeed", R"("a\nb")", "a\nb"},
                      escape_case{"CarriageReturnAndTab", R"("\r\t")", "\r\t"},
                      escape_case{"HexBytes", R"("\x00\x7f\xFF")", std::string("\0\x7f\xff", 3)},
                      escape_case{"QuoteAndBackslash", R"("\"\\")", "\"\\"},
                      escape_case{"EscapedBackslashBeforeN", R"("\\n")", "\\n"},
                      // Anything else keeps its backslash, as before escapes existed.
                      escape_case{"OtherLetter", R"("C:\dir")", "C:\\dir"},
                      escape_case{"HexWithOneDigit", R"("\x4")", "\\x4"}),
    [](const ::testing::TestParamInfo<escape_case>& info) { return info.param.name; });

TEST(SessionEscape, PanelFilesKeepTheirBackslashes) {
  // The quotes go and their text joins the word before them, but \n stays a backslash and an n.
  const vesk_host::word_split split = vesk_host::splitWords(R"(tip="a\nb")");
  ASSERT_EQ(split.words.size(), 1u);
  EXPECT_EQ(split.words[0].text, "tip=a\\nb");
}
