/*
 * Executes command texts against a small set of panels and timers and checks both the returned
 * result and the state left behind. Every test starts from panel "1", parsed from panelText, and
 * timer 7, started at time 0. The interpreter works on the fixture's own panels and timers, so
 * tests run a command and then look straight into those tables. Time is passed in with each
 * command rather than read from a clock, which makes due times exact.
 */
#include "command_interpreter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "panel_file.h"

using vesk_host::command_interpreter;
using vesk_host::command_result;
using vesk_host::panel_set;
using vesk_host::timer_table;

namespace {

// The second column is the id that commands use, and the row order is the order in which ids are
// listed. A starts enabled and B disabled, so that disabling one and enabling the other each show
// a change.
const char* const panelText =
    "button  A      a  enabled   statesheet=TQSourceDeselected\n"
    "button  B      b  disabled\n"
    "value   4      v  enabled   value=0\n"
    "value   alm_1  x  enabled   value=1\n"
    "value   alm_2  y  enabled   value=2\n";

class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = vesk_host::parsePanelText(panelText, "test.vesk_ui");
    // A failed parse ends the set-up here, before the loaded panel is used. The id is assigned
    // before the panel is put in the set, because the commands look it up as "1".
    ASSERT_FALSE(parsed.error) << parsed.error->message();
    parsed.loaded.id = "1";
    panels.put(parsed.loaded);
    // An interval of 250 from time 0 makes timer 7 due at 250, the value the refused cases expect
    // to find untouched.
    timers.start(7, 250, 0);
  }

  command_result run(const std::string& text, std::int64_t now = 0) {
    return interpreter.execute(text, now);
  }

  // Arguments are pasted between quotes without escaping. A problem is recorded as a failure but
  // does not stop the test, so the caller still gets whatever text came back.
  std::string tg(const std::string& control, const std::string& property) {
    const command_result r = run("TG '1' '" + control + "' '" + property + "'");
    EXPECT_TRUE(r.problem.empty()) << r.problem;
    return r.text;
  }

  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's files. The stream is a temporary, closed at the end of its statement, so the text is
  // written out before the path is returned.
  std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path =
        ::testing::TempDir() + "interpreter_test_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path) << text;
    return path;
  }

  // The interpreter comes last because it is built from the two tables above: members are
  // constructed in declaration order and destroyed in reverse.
  panel_set panels;
  timer_table timers;
  command_interpreter interpreter{panels, timers};
};

// `malformed` separates a text that is wrong in itself from a well-formed one naming a panel,
// control or file that is not there. `reason` need only occur somewhere in the problem text.
struct refused_case {
  const char* text;
  bool malformed;
  const char* reason;
  const char* name;
};

void PrintTo(const refused_case& c, std::ostream* out) { *out << '"' << c.text << '"'; }

// The parameter comes in through WithParamInterface because Interpreter is already a Test;
// TestWithParam would bring in a second one.
class RefusedCommand : public Interpreter, public ::testing::WithParamInterface<refused_case> {};

TEST_P(RefusedCommand, ChangesNothingAndSaysWhy) {
  const refused_case& c = GetParam();
  // This is a full copy taken before the command runs, so the comparison below detects a change to
  // the panel even when the command reports a problem.
  const panel_set before = panels;
  // Time 1000 differs from the timer's start at 0, so a refused ET that restarted timer 7 anyway
  // would move its due time away from 250.
  const command_result r = run(c.text, 1000);
  EXPECT_NE(r.problem.find(c.reason), std::string::npos)
      << c.text << "\nproblem: " << r.problem << "\nexpected to contain: " << c.reason;
  EXPECT_EQ(r.malformed, c.malformed) << c.text;
  EXPECT_EQ(r.reply, command_result::reply_kind::none) << c.text;
  EXPECT_FALSE(r.shutdown);
  ASSERT_EQ(panels.all().size(), before.all().size());
  EXPECT_TRUE(panels.all()[0] == before.all()[0]) << c.text;
  ASSERT_EQ(timers.running().size(), 1u) << c.text;
  EXPECT_EQ(timers.running().at(7).interval, 250) << c.text;
  EXPECT_EQ(timers.running().at(7).due, 250) << c.text;
}

// A quote does not always end an argument. In "CE '1 'A'" the quote before A is followed by a
// letter and stays inside, so one argument, 1 'A, is found instead of two. A blank after the last
// quote leaves that argument unclosed. ET takes bare numbers: 2147483648 is one above the largest
// 32-bit signed value, and two blanks in a row leave an empty number between them.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, RefusedCommand,
    ::testing::Values(
        // The text itself is wrong.
        refused_case{"", true, "two-letter verb", "Empty"},
        refused_case{"C", true, "two-letter verb", "OneLetter"},
        refused_case{"ce '1' 'A'", true, "two-letter verb", "LowerCaseVerb"},
        refused_case{"CEX '1' 'A'", true, "two-letter verb", "ThreeLetterVerb"},
        refused_case{"ZZ '1' 'A'", true, "unknown verb ZZ", "UnknownVerb"},
        refused_case{"CE '1' 'A", true, "unbalanced quotes: argument 2", "UnclosedSecondArgument"},
        refused_case{"CE '1", true, "unbalanced quotes: argument 1", "UnclosedFirstArgument"},
        refused_case{"CE '1 'A'", true, "CE takes 2 arguments, not 1", "QuoteInsideArgument"},
        refused_case{"CE  '1' 'A'", true, "expected a blank and a quoted argument at column 3",
                     "DoubleBlank"},
        refused_case{"CE '1' 'A' ", true, "unbalanced quotes: argument 2", "TrailingBlank"},
        refused_case{"CE 1 A", true, "quoted argument", "UnquotedArguments"},
        refused_case{"CE", true, "CE takes 2 arguments, not 0", "CeWithoutArguments"},
        refused_case{"CD '1' 'A' 'B'", true, "CD takes 2 arguments, not 3", "CdWithThreeArguments"},
        refused_case{"TP 'statesheet' '1' 'A'", true, "is not NAME=VALUE", "TpWithoutEquals"},
        refused_case{"TP '=x' '1' 'A'", true, "property name is empty", "TpEmptyName"},
        refused_case{"TP 'value=1' '1'", true, "TP takes 3 arguments", "TpTwoArguments"},
        refused_case{"TG '1' 'A' ''", true, "property name is empty", "TgEmptyProperty"},
        refused_case{"XI '1'", true, "XI takes 2 arguments", "XiOneArgument"},
        refused_case{"PS '1'", true, "PS takes 2 or 3 arguments, not 1", "PsOneArgument"},
        refused_case{"PS '' 'x.vesk_ui'", true, "panel id is empty", "PsEmptyPanelId"},
        refused_case{"AS 'now'", true, "AS takes 0 arguments, not 1", "AsWithArgument"},
        refused_case{"ET", true, "ET takes 1 or 2 arguments, not 0", "EtWithoutArguments"},
        refused_case{"ET 1 1000 5", true, "ET takes 1 or 2 arguments, not 3", "EtThreeArguments"},
        refused_case{"ET '7'", true, "\"'7'\" is not a 32-bit signed decimal number",
                     "EtQuotedNumber"},
        refused_case{"ET 7 x", true, "\"x\" is not a 32-bit", "EtIntervalNotANumber"},
        refused_case{"ET +7", true, "\"+7\" is not a 32-bit", "EtPlusSign"},
        refused_case{"ET 7 1e3", true, "\"1e3\" is not a 32-bit", "EtExponent"},
        refused_case{"ET 2147483648 10", true, "\"2147483648\" is not a 32-bit", "EtIdOutOfRange"},
        refused_case{"ET 7  10", true, "\"\" is not a 32-bit", "EtDoubleBlank"},
        refused_case{"ET 7 0", true, "interval 0 of timer 7 is not positive", "EtZeroInterval"},
        refused_case{"ET 7 -5", true, "interval -5 of timer 7 is not positive",
                     "EtNegativeInterval"},
        // The text is fine but names what is not there.
        refused_case{"CE '2' 'A'", false, "no panel \"2\" is loaded", "UnknownPanel"},
        refused_case{"CD '1' 'Nope'", false, "panel \"1\" has no control \"Nope\"",
                     "UnknownControl"},
        refused_case{"TP 'value=3' '1' 'a'", false, "has no control \"a\"", "TpUnknownControl"},
        refused_case{"TG '9' '4' 'value'", false, "no panel \"9\"", "TgUnknownPanel"},
        refused_case{"XI '9' ''", false, "no panel \"9\"", "XiUnknownPanel"},
        refused_case{"PS '1' '/nonexistent/CCU_Allocate.vesk_ui'", false,
                     "panel file /nonexistent/CCU_Allocate.vesk_ui: No such file or directory",
                     "PsMissingFile"}),
    [](const ::testing::TestParamInfo<refused_case>& info) { return info.param.name; });

TEST_F(Interpreter, PropertiesAreReadAsNameEqualsValueAndAllInOrder) {
  EXPECT_EQ(tg("4", "value"), "value=0");
  EXPECT_TRUE(run("TP 'value=3' '1' '4'").problem.empty());
  EXPECT_EQ(tg("4", "value"), "value=3");
  // Arguments go in unchanged: the value keeps its '=' and its quote.
  EXPECT_TRUE(run("TP 'tip=it's = fine' '1' '4'").problem.empty());
  // The property name ends at the first equals sign, so tip gets the rest of the argument,
  // including the second sign and the quote.
  EXPECT_EQ(tg("4", "tip"), "tip=it's = fine");
  // The value from the panel file comes first and the newly set tip after it, joined by a comma. B
  // has no properties, so its "all" is an empty text, whereas a single unset name is still
  // returned with its equals sign.
  EXPECT_EQ(tg("4", "all"), "value=3,tip=it's = fine");
  // Never set: reads as empty.
  EXPECT_EQ(tg("4", "colour"), "colour=");
  EXPECT_EQ(tg("B", "all"), "");
  const command_result r = run("TG '1' '4' 'value'");
  EXPECT_EQ(r.reply, command_result::reply_kind::text);
}

TEST_F(Interpreter, EnableDisableAndListIds) {
  EXPECT_TRUE(run("CE '1' 'B'").problem.empty());
  EXPECT_TRUE(panels.find("1")->find("B")->enabled);
  EXPECT_TRUE(run("CD '1' 'A'").problem.empty());
  EXPECT_FALSE(panels.find("1")->find("A")->enabled);

  // The second argument is a prefix: "alm_" selects two ids, and an empty prefix matches all five
  // in panel order. When nothing matches, the reply is still a text, only an empty one, because a
  // caller waits for a text from this verb.
  command_result r = run("XI '1' 'alm_'");
  EXPECT_EQ(r.reply, command_result::reply_kind::text);
  EXPECT_EQ(r.text, "alm_1,alm_2");
  EXPECT_EQ(run("XI '1' ''").text, "A,B,4,alm_1,alm_2");
  r = run("XI '1' 'zz'");
  EXPECT_EQ(r.reply, command_result::reply_kind::text);
  EXPECT_EQ(r.text, "");
}

TEST_F(Interpreter, TimersStartRestartAndStop) {
  EXPECT_TRUE(run("ET 1 1000", 500).problem.empty());
  // The due time is the command's time plus the interval: 500 + 1000 = 1500. Starting the same id
  // at 800 replaces that with 800 + 1000 = 1800.
  EXPECT_EQ(timers.running().at(1).due, 1500);
  EXPECT_TRUE(run("ET 1 1000", 800).problem.empty());
  EXPECT_EQ(timers.running().at(1).due, 1800) << "a restart counts from now";
  // Timer ids may be negative, unlike intervals, which must be positive.
  EXPECT_TRUE(run("ET -3 40").problem.empty());
  EXPECT_EQ(timers.running().count(-3), 1u);
  // Without an interval the command stops the timer. Stopping it a second time is no problem, so
  // the result carries just a note that it was not running.
  EXPECT_TRUE(run("ET 1").problem.empty());
  EXPECT_EQ(timers.running().count(1), 0u);
  const command_result again = run("ET 1");
  EXPECT_TRUE(again.problem.empty());
  EXPECT_NE(again.note.find("not running"), std::string::npos);
}

TEST_F(Interpreter, ShutdownAndPanelLoads) {
  // Shutdown is only reported through this flag. The interpreter goes on accepting commands, as
  // the rest of this test relies on.
  EXPECT_TRUE(run("AS").shutdown);

  const std::string other = writeFile("other.vesk_ui", "button Z z disabled\n");
  command_result r = run("PS '2' '" + other + "' 'extra'");
  EXPECT_TRUE(r.problem.empty()) << r.problem;
  EXPECT_EQ(r.reply, command_result::reply_kind::success);
  ASSERT_NE(panels.find("2"), nullptr);
  EXPECT_EQ(panels.find("2")->controls.size(), 1u);

  // Loading an id again replaces that panel, in its place.
  r = run("PS '1' '" + other + "'");
  EXPECT_EQ(r.reply, command_result::reply_kind::success);
  // Panel "1" is still at index 0, ahead of the later "2", so loading an id again does not move it
  // to the end.
  EXPECT_EQ(panels.all()[0].id, "1");
  EXPECT_EQ(panels.find("1")->find("A"), nullptr);
  EXPECT_NE(panels.find("1")->find("Z"), nullptr);

  const std::string broken =
      writeFile("broken.vesk_ui", "button Z z enabled\nbutton Z z enabled\n");
  r = run("PS '1' '" + broken + "'");
  EXPECT_EQ(r.reply, command_result::reply_kind::none);
  EXPECT_NE(r.problem.find(broken + ", line 2: the id Z is already used on line 1"),
            std::string::npos)
      << r.problem;
  // Z came from the earlier successful load, so finding it shows that the old panel is replaced
  // only after the new file has parsed without error.
  EXPECT_NE(panels.find("1")->find("Z"), nullptr) << "a failed load keeps the panel";
  std::remove(other.c_str());
  std::remove(broken.c_str());
}

}  // namespace
