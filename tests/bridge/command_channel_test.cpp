// Command texts, argument orders and reply handling of the bridge's command
// operations, checked against the recording host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debug_lines.h"
#include "recording_host.h"
#include "test_panel.h"

namespace {

// Copies the entries into standard strings, which the test library can compare and print.
std::vector<std::string> entries(vesk_stringlist list) {
  std::vector<std::string> out;
  for (const vesk_string& entry : list) out.emplace_back(entry);
  return out;
}

// One operation and the single command it must send from a panel whose path is "D". The name
// becomes part of a test name, so it must be unique and hold only letters, digits or underscores.
struct TextCase {
  const char* name;
  std::function<void(test_panel&)> run;
  const char* text;
};

// Shared by the suites with and without a host. Arguments are not always sent in the order they
// are passed: textGet takes property, panel, control but sends panel, control, property. Pieces go
// between the quotes unescaped, and a timer interval of 0 sends the same text as timerStop.
const TextCase textCases[] = {
    {"panelShow", [](test_panel& p) { p.panelShow("1", "CCU_Allocate.vesk_ui", ""); },
     "PS '1' 'D/CCU_Allocate.vesk_ui'"},
    {"panelShowExtra", [](test_panel& p) { p.panelShow("1", "f.vesk_ui", "x y"); },
     "PS '1' 'D/f.vesk_ui' 'x y'"},
    {"panelShowFullPathStillPrefixed", [](test_panel& p) { p.panelShow("2", "/abs/f", ""); },
     "PS '2' 'D//abs/f'"},
    {"textPut",
     [](test_panel& p) { p.textPut("statesheet", "TQSourceSelected", "1", "Allocate_A"); },
     "TP 'statesheet=TQSourceSelected' '1' 'Allocate_A'"},
    {"textPutQuoteGoesInUnchanged", [](test_panel& p) { p.textPut("label", "it's", "1", "c"); },
     "TP 'label=it's' '1' 'c'"},
    {"textPutEmptyValue", [](test_panel& p) { p.textPut("alarm", "", "1", "alm_3"); },
     "TP 'alarm=' '1' 'alm_3'"},
    {"textGet",
     [](test_panel& p) {
       vesk_string r;
       p.textGet("value", "1", "4", r);
     },
     "TG '1' '4' 'value'"},
    {"controlEnable", [](test_panel& p) { p.controlEnable("1", "Confirm"); }, "CE '1' 'Confirm'"},
    {"controlDisable", [](test_panel& p) { p.controlDisable("1", "CCU_7"); }, "CD '1' 'CCU_7'"},
    {"timerStart", [](test_panel& p) { p.timerStart(1, 1000); }, "ET 1 1000"},
    {"timerStartZeroIntervalStops", [](test_panel& p) { p.timerStart(1, 0); }, "ET 1"},
    {"timerStartNegativeInterval", [](test_panel& p) { p.timerStart(1, -5); }, "ET 1 -5"},
    {"timerStop", [](test_panel& p) { p.timerStop(1); }, "ET 1"},
    {"timerStopNegativeId", [](test_panel& p) { p.timerStop(-2); }, "ET -2"},
    {"controlIdList", [](test_panel& p) { p.controlIdList("1", "alm_"); }, "XI '1' 'alm_'"},
    {"shutdownNotice", [](test_panel& p) { p.sendShutdownNotice(); }, "AS"},
};

enum class Reply { none, text };

// Runs each table entry twice, once with a null reply and once with a text, so an operation whose
// command depended on the reply would show up.
class CommandTexts : public ::testing::TestWithParam<std::tuple<TextCase, Reply>> {};

// Every operation sends its one text, whatever the host replies, and hands
// back exactly the replies of "TG" and "XI" (the recording host fails the
// test otherwise).
TEST_P(CommandTexts, SendsExactlyThisText) {
  const TextCase& c = std::get<0>(GetParam());
  recording_host host;
  // Answers any command alike. "value=1" also carries the name that the textGet case asks for, so
  // that read succeeds without a diagnostic.
  host.respond = [&](const std::string&) -> std::optional<std::string> {
    if (std::get<1>(GetParam()) == Reply::none) return std::nullopt;
    return std::string("value=1");
  };
  test_panel panel(&host, "D");
  c.run(panel);
  host.settled();
  // Releases are left out of commands(), so the list holds one entry even when a reply was handed
  // back.
  EXPECT_EQ(host.commands(), std::vector<std::string>{c.text});
  // A release passes the reply itself back, so its recorded text must be the text the host gave
  // out.
  for (const recording_host::call& call : host.calls())
    if (call.kind == vesk_command_release_reply) {
      EXPECT_EQ(call.text, "value=1");
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTexts,
                         ::testing::Combine(::testing::ValuesIn(textCases),
                                            ::testing::Values(Reply::none, Reply::text)),
                         [](const auto& info) {
                           // The suffix keeps the names apart, since each table entry occurs once
                           // for each kind of reply.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Reply::none ? "_nullReply"
                                                                          : "_withReply");
                         });

class CommandsWithoutAHost : public ::testing::TestWithParam<TextCase> {};

// Without a host there is nobody to send to: the operation does nothing and
// says nothing, however the panel calls it.
TEST_P(CommandsWithoutAHost, SendNothingAndWriteNothing) {
  // Installed before the panel is made, so a diagnostic written at any point from construction on
  // would be caught.
  debug_lines debug;
  test_panel panel(nullptr, "D");
  GetParam().run(panel);
  EXPECT_EQ(debug.lines, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandsWithoutAHost, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the reading operations give without a host: nothing, even where the
// caller's text held something before.
TEST(CommandChannel, ReadsGiveNothingWithoutAHost) {
  test_panel panel(nullptr, "D");
  vesk_string value("stale");
  panel.textGet("value", "1", "4", value);
  EXPECT_EQ(std::string(value), "");
  EXPECT_TRUE(panel.controlIdList("1", "alm_").isEmpty());
  // Having no host counts as success here; a false result comes from a host that replies null.
  EXPECT_TRUE(panel.panelShow("1", "f.vesk_ui", ""));
}

// Short pieces are copied in overlapping blocks and a command longer than the
// stack buffer goes to the heap: at every length each piece must come out
// whole and in place.
TEST(CommandChannel, PiecesOfEveryLengthGoInWhole) {
  // The text grows by one letter a round, from 0 to 300 bytes. The letters cycle through the
  // alphabet, so a block copied to the wrong place changes the text instead of hiding among equal
  // bytes.
  recording_host host;
  test_panel panel(&host, "D");
  std::string value;
  for (std::size_t n = 0; n <= 300; ++n) {
    const vesk_string asString(value.c_str());
    // The same text goes in once as a string object and once as a plain C string, which covers
    // both kinds of argument at each length.
    panel.textPut("p", asString, "1", value.c_str());
    EXPECT_EQ(host.take(), std::vector<std::string>{"TP 'p=" + value + "' '1' '" + value + "'"})
        << "pieces of " << n << " bytes";
    value += static_cast<char>('a' + n % 26);
  }
}

// A null path and an empty one both leave the file name bare. With any other path tried here a
// slash is put between, even after a path that already ends in a slash or backslash, so "D/" gives
// "D//CCU_Allocate.vesk_ui".
TEST(CommandChannel, PanelLocationFollowsHostPath) {
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"", "PS '1' 'CCU_Allocate.vesk_ui'"},
      {nullptr, "PS '1' 'CCU_Allocate.vesk_ui'"},
      {"D/", "PS '1' 'D//CCU_Allocate.vesk_ui'"},
      {"C:\\panels\\", "PS '1' 'C:\\panels\\/CCU_Allocate.vesk_ui'"},
  };
  for (const Case& c : cases) {
    recording_host host;
    test_panel panel(&host, c.path);
    panel.panelShow("1", "CCU_Allocate.vesk_ui", "");
    EXPECT_EQ(host.commands(), std::vector<std::string>{c.text}) << (c.path ? c.path : "null");
  }
}

// A null reply makes panelShow false, while a missing host leaves it true. The reads do not tell
// the two apart: both give an empty text or an empty list.
TEST(CommandChannel, ResultsWithoutHostWithNullReplyAndWithReply) {
  // No host.
  {
    test_panel panel(nullptr, "D");
    EXPECT_TRUE(panel.panelShow("1", "f", ""));
    // Starts with old text to prove that a read without an answer clears the result rather than
    // leaving it alone.
    vesk_string r("stale");
    panel.textGet("value", "1", "4", r);
    EXPECT_STREQ(r, "");
    EXPECT_TRUE(entries(panel.controlIdList("1", "alm_")).empty());
  }
  // Null replies.
  {
    recording_host host;
    host.respond = [](const std::string&) { return std::nullopt; };
    test_panel panel(&host, "D");
    EXPECT_FALSE(panel.panelShow("1", "f", ""));
    vesk_string r("stale");
    panel.textGet("value", "1", "4", r);
    EXPECT_STREQ(r, "");
    EXPECT_TRUE(entries(panel.controlIdList("1", "alm_")).empty());
    // A null reply leaves nothing to hand back, so no release may follow it.
    EXPECT_EQ(host.releasedCount(), 0);
  }
  // Replies.
  {
    recording_host host;
    host.reply("PS '1' 'D/f'", "");  // any non-null reply is success, even an empty one
    host.reply("TG '1' '4' 'value'", "value=3");
    host.reply("XI '1' 'alm_'", "alm_2,alm_10,alm_1");
    host.reply("XI '2' 'alm_'", "");
    test_panel panel(&host, "D");
    EXPECT_TRUE(panel.panelShow("1", "f", ""));
    vesk_string r;
    panel.textGet("value", "1", "4", r);
    EXPECT_STREQ(r, "3");
    host.settled();
    // The ids keep the order of the host's reply; sorting them would move alm_1 to the front.
    EXPECT_EQ(entries(panel.controlIdList("1", "alm_")),
              (std::vector<std::string>{"alm_2", "alm_10", "alm_1"}));
    host.settled();
    EXPECT_TRUE(entries(panel.controlIdList("2", "alm_")).empty()) << "an empty reply lists none";
    // Four replies were given but three go back: the one to "TG" and both to "XI", the empty one
    // included. The reply to "PS" is only tested for null and is not released.
    EXPECT_EQ(host.releasedCount(), 3);
  }
}

// The result may be one of the arguments: the command and any diagnostic are
// built from the arguments before the result is written.
struct TextGetAliasCase {
  const char* name;
  int alias;  // 0: the property, 1: the panel, 2: the control
  const char* reply;
  const char* result;
  bool diagnostic;
};

// Found by the test library through the type's namespace, so a failing case prints its name
// instead of raw bytes.
void PrintTo(const TextGetAliasCase& c, std::ostream* os) { *os << c.name; }

class TextGetIntoAnArgument : public ::testing::TestWithParam<TextGetAliasCase> {};

// Clearing the result at the start would destroy an argument still in use. In the
// "PropertyOnAMismatch" case the property is the result too, so the command would ask for nothing
// and the diagnostic would quote an empty name instead of "value".
TEST_P(TextGetIntoAnArgument, ReadsTheArgumentsBeforeWritingTheResult) {
  const TextGetAliasCase& c = GetParam();
  recording_host host;
  host.reply("TG '1' '4' 'value'", c.reply);
  test_panel panel(&host, "D");
  vesk_string arguments[] = {"value", "1", "4"};
  std::vector<std::string> lines;
  vesk_debug_capture capture([&](const char* text) { lines.emplace_back(text); });
  // The last argument is the same object as one of the first three, chosen by alias.
  panel.textGet(arguments[0], arguments[1], arguments[2], arguments[c.alias]);
  host.settled();
  EXPECT_EQ(host.commands(), std::vector<std::string>{"TG '1' '4' 'value'"});
  EXPECT_STREQ(arguments[c.alias], c.result);
  if (c.diagnostic) {
    ASSERT_EQ(lines.size(), 1u);
    // The aliased argument is empty by now, so finding its old text shows the message was built
    // first.
    EXPECT_NE(lines[0].find("requested \"value\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("control \"4\", on panel \"1\""), std::string::npos) << lines[0];
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TextGetIntoAnArgument,
    ::testing::Values(TextGetAliasCase{"Property", 0, "value=3", "3", false},
                      TextGetAliasCase{"PropertyOnAMismatch", 0, "other=3", "", true},
                      TextGetAliasCase{"Panel", 1, "value=3", "3", false},
                      TextGetAliasCase{"Control", 2, "value=3", "3", false},
                      TextGetAliasCase{"ControlOnAMismatch", 2, "other=3", "", true}),
    [](const ::testing::TestParamInfo<TextGetAliasCase>& info) { return info.param.name; });

// The name is the text before the first "=", and it must equal the property exactly, case
// included. What follows is the value, so "value=a=b" gives "a=b". A mismatch gives an empty
// result and one diagnostic. The property "all" skips the check and takes the whole reply, line
// feeds and all.
TEST(TextGet, ChecksTheReplyNameAndReportsAMismatch) {
  const std::string mismatch =
      "textGet: value returned \"%N\" was not the value requested \"value\" (value returned was "
      "\"%R\" from control \"4\", on panel \"1\")";
  // Fills the two places by plain replacement, so the expected text does not depend on the marker
  // handling being tested.
  auto diagnostic = [&](const std::string& name, const std::string& reply) {
    std::string d = mismatch;
    d.replace(d.find("%N"), 2, name);
    d.replace(d.find("%R"), 2, reply);
    return d;
  };
  struct Case {
    const char* property;
    const char* reply;
    const char* result;
    std::string diagnostic;  // empty: none expected
  } cases[] = {
      {"value", "value=3", "3", ""},
      {"value", "value=", "", ""},
      {"value", "value=a=b", "a=b", ""},
      {"value", "value", "", ""},  // no "=": the name is the whole reply and matches
      {"value", "Value=3", "", diagnostic("Value", "Value=3")},
      {"value", "valuex=3", "", diagnostic("valuex", "valuex=3")},
      {"value", "3", "", diagnostic("3", "3")},
      {"value", "", "", diagnostic("", "")},
      {"value", "%2=%1", "", diagnostic("%2", "%2=%1")},  // markers in a reply stay put
      {"all", "value=0\nstatesheet=TQ_TakeLow", "value=0\nstatesheet=TQ_TakeLow", ""},
      {"all", "x", "x", ""},
  };
  for (const Case& c : cases) {
    recording_host host;
    const std::string request = std::string("TG '1' '4' '") + c.property + "'";
    host.reply(request, c.reply);
    test_panel panel(&host, "D");
    std::vector<int> lastKindAtWrite;
    std::vector<std::string> lines;
    vesk_debug_capture capture([&](const char* text) {
      lines.emplace_back(text);
      // Notes which host call came last when the diagnostic was written. There is one to look at,
      // because the read was sent before its reply could be checked.
      lastKindAtWrite.push_back(host.calls().back().kind);
    });
    vesk_string result("stale");
    panel.textGet(c.property, "1", "4", result);
    host.settled();
    EXPECT_STREQ(result, c.result) << c.reply;
    EXPECT_EQ(host.commands(), std::vector<std::string>{request});
    // The reply is owed back on a mismatch as much as on a match.
    EXPECT_EQ(host.releasedCount(), 1) << c.reply;
    if (c.diagnostic.empty()) {
      EXPECT_TRUE(lines.empty()) << c.reply;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.diagnostic});
      EXPECT_EQ(lastKindAtWrite, std::vector<int>{vesk_command_release_reply})
          << "the reply goes back before the diagnostic is written";
    }
  }
}

// The expected text comes from nine chained calls on the same format. No argument holds a percent
// sign, so an earlier argument cannot bring in a marker for a later call to fill.
TEST(DebugMessage, OnePassGivesWhatChainedArgGives) {
  const char* formats[] = {
      "%1 %2 %3 %4 %5 %6 %7 %8 %9", "%3 then %1", "%2%2%1", "no markers", "%9", "100% %1"};
  const vesk_string args[9] = {"a", "bb", "", "d", "e e", "f", "g", "h", "i"};
  for (const char* format : formats) {
    vesk_string chained(format);
    for (const vesk_string& a : args) chained = chained.arg(a);
    debug_lines out;
    test_panel panel(nullptr, "");
    panel.debugMessage(format, args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                       args[7], args[8]);
    EXPECT_EQ(out.lines, std::vector<std::string>{std::string(chained)}) << format;
  }
}

// Scanning the inserted text again would take the first argument for a marker and give "[x|x]".
TEST(DebugMessage, ArgumentsAreNotReadForMarkers) {
  debug_lines out;
  test_panel panel(nullptr, "");
  panel.debugMessage("[%1|%2]", "%2", "x", "", "", "", "", "", "", "");
  EXPECT_EQ(out.lines, std::vector<std::string>{"[%2|x]"});
}

#ifndef _WIN32
// No capture is set up here on purpose, since an active one would take the text before it reached
// standard error.
TEST(DebugMessage, WithoutACaptureWritesTheTextAndOneLineFeedToStandardError) {
  test_panel panel(nullptr, "");
  ::testing::internal::CaptureStderr();
  panel.debugMessage("text %1", "here", "", "", "", "", "", "", "", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "text here\n");
}
#endif

// The newest capture takes the line alone, so outer never sees "inner". Ending it puts the one
// before back, which means captures must end in the reverse order of their making, as nested
// scopes do.
TEST(DebugMessage, CapturesNestAndRestore) {
  std::vector<std::string> outer;
  vesk_debug_capture a([&](const char* t) { outer.emplace_back(t); });
  {
    debug_lines inner;
    vesk_debug_output("inner");
    EXPECT_EQ(inner.lines, std::vector<std::string>{"inner"});
  }
  vesk_debug_output("outer");
  EXPECT_EQ(outer, std::vector<std::string>{"outer"});
}

}  // namespace
