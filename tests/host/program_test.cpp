// Runs the vesk-host program itself, on the real Quenlor module and on small
// broken modules, and reads what it prints and how it exits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host_program.h"

namespace {

using vesk_test::program_result;
using vesk_test::shellQuoted;

// The arguments are one string that a shell splits into words, so paths have to go through
// shellQuoted. The input reaches the program on standard input, where run reads its session when
// no file is named.
program_result runHost(const std::string& arguments, const std::string& input = "") {
  return vesk_test::runProgram(VESK_HOST, arguments, input);
}

// The command ends after the panel directory, so a test can append further options or a session
// file to it.
std::string quenlorRun() { return "run " + shellQuoted(QUENLOR) + " -p " + shellQuoted(PANEL_DIR); }

// The behaviour is part of the module's file name; a test module has to be built under that same
// name for the test to find it.
std::string testModule(const std::string& behaviour) {
  return shellQuoted(std::string(TEST_MODULE_DIR) + "/test_module_" + behaviour + MODULE_SUFFIX);
}

// The helper every program test runs through: a program that hangs is
// ended at its deadline, with whatever it started, and the output says so.
TEST(ProgramDeadline, AHungProgramIsKilledInTimeAndSaidSo) {
  const auto started = std::chrono::steady_clock::now();
  // The shell starts one sleep in the background and waits for another, so there is more than one
  // process to end. The last argument is the deadline, 1 s.
  const program_result r = vesk_test::runProgram("/bin/sh", "-c 'sleep 60 & sleep 60'", "", 1);
  // The limit is far above the 1 s deadline, to allow for a slow machine, and far below the 60 s
  // that either sleep would take if it were waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // A program killed at its deadline has no exit status of its own; -1 cannot be mistaken for one.
  EXPECT_EQ(r.exit, -1);
  EXPECT_NE(r.output.find("/bin/sh did not end within 1 s and was killed"), std::string::npos)
      << r.output;
}

// A long output, shortened in the middle for a failure message.
std::string excerpt(const std::string& output) {
  // Up to 6000 characters are shown whole; beyond that the first and last 3000 are kept, where the
  // start of the run and its result stand.
  if (output.size() <= 6000) return output;
  return output.substr(0, 3000) + "\n[...]\n" + output.substr(output.size() - 3000);
}

// Each fragment must appear, in this order.
void expectInOrder(const std::string& output, const std::vector<std::string>& fragments) {
  // The search position moves past each match, so a fragment found earlier cannot serve twice:
  // listing the same text two times asks for two occurrences. Other output may stand between the
  // fragments.
  std::size_t at = 0;
  for (const std::string& f : fragments) {
    const std::size_t found = output.find(f, at);
    // A failed ASSERT returns from this helper alone. The calling test carries on, so its later
    // checks still run and report.
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << f << "\n--- output:\n"
                                        << excerpt(output);
    at = found + f.size();
  }
}

TEST(Program, AFailedExpectationSaysWhatDifferedAndFailsTheRun) {
  const program_result r = runHost(quenlorRun(),
                                   "press CCU_4\n"
                                   "expect 4 value=3\n"
                                   "expect Allocate_A disabled style=TQSourceSelected\n"
                                   "expect CCU_4 enabled style=TQSourceSelected\n");
  EXPECT_EQ(r.exit, 1);
  expectInOrder(r.output,
                {"> press CCU_4 on 1", "  < TG '1' '4' 'value' => \"value=0\"",
                 "  < (kind 5) reply to TG '1' '4' 'value'",
                 "FAILED: line 2: value of 4 is \"0\", expected \"3\"",
                 "FAILED: line 3: Allocate_A is enabled, expected disabled; statesheet of "
                 "Allocate_A is unset, expected \"TQSourceSelected\"",
                 "ok: line 4: expect CCU_4 enabled style=TQSourceSelected",
                 "session: checks passed 1, failed 2; bad lines 0"});
}

TEST(Program, ABadSessionLineNamesItsNumberAndTheRestStillRuns) {
  const program_result r = runHost(quenlorRun(), "# take CCU 4\n\npres CCU_4\npress CCU_4\n");
  EXPECT_EQ(r.exit, 1);
  expectInOrder(r.output,
                {"FAILED: line 3: unknown command \"pres\"", "> press CCU_4 on 1", "bad lines 1"});
}

// Every line that fails is counted under what failed, and the exit status
// follows from those counts.
struct failing_line {
  const char* name;
  std::string input;
  std::string count;  // in the session line
  std::string verdict;
};

void PrintTo(const failing_line& f, std::ostream* out) { *out << f.name; }

class FailingLine : public ::testing::TestWithParam<failing_line> {};

TEST_P(FailingLine, IsCountedAndFailsTheRun) {
  const program_result r = runHost(quenlorRun(), GetParam().input);
  EXPECT_EQ(r.exit, 1) << r.output;
  // Three places have to agree: the message at the line, the count in the session line and the
  // wording of the verdict.
  expectInOrder(r.output, {"FAILED: line 1: ", GetParam().count,
                           "result: FAILED (exit status 1): " + GetParam().verdict});
}

// Each input holds a single line, so the expected line number is 1 and the verdict is in the
// singular. A name that is not on the panel counts as unknown whether the line presses, shows or
// expects; an expectation on something known that does not hold counts as a failed check.
INSTANTIATE_TEST_SUITE_P(
    Program, FailingLine,
    ::testing::Values(
        failing_line{"press_of_no_control", "press Nope\n", "unknown panels or controls 1",
                     "1 line named an unknown panel or control"},
        failing_line{"press_on_no_panel", "press CCU_1 on 2\n", "unknown panels or controls 1",
                     "1 line named an unknown panel or control"},
        failing_line{"show_of_no_panel", "show 2\n", "unknown panels or controls 1",
                     "1 line named an unknown panel or control"},
        failing_line{"expect_of_no_control", "expect Nope enabled\n",
                     "unknown panels or controls 1", "1 line named an unknown panel or control"},
        failing_line{"expect_that_does_not_hold", "expect CCU_1 disabled\n", "failed 1",
                     "1 check failed"},
        failing_line{"expect_timer", "expect timer 1 running\n", "failed 1", "1 check failed"},
        failing_line{"reply", "request x expect y\n", "failed 1", "1 check failed"},
        failing_line{"bad_line", "advance 1x\n", "bad lines 1", "1 bad line"}),
    [](const ::testing::TestParamInfo<failing_line>& info) { return info.param.name; });

TEST(Program, ASessionOfFailingLinesSumsUpEveryOne) {
  const program_result r = runHost(quenlorRun(),
                                   "press Nope\n"
                                   "show 2\n"
                                   "expect Nope enabled\n"
                                   "expect CCU_1 on 3 enabled\n"
                                   "expect CCU_1 disabled\n"
                                   "expect timer 1 running\n"
                                   "pres CCU_1\n"
                                   "advance\n"
                                   "tick x\n"
                                   "expect CCU_1 enabled\n");
  EXPECT_EQ(r.exit, 1);
  expectInOrder(r.output,
                {"session: checks passed 1, failed 2; bad lines 3; unknown panels or controls 4; "
                 "advances stopped 0; lines without a script object 0",
                 "result: FAILED (exit status 1): 2 checks failed, 3 bad lines, 4 lines named an "
                 "unknown panel or control"});
}

TEST(Program, APassingSessionSaysSoAndExitsZero) {
  // The counterpart of the failing lines: one check that holds and nothing else counted gives exit
  // status 0.
  const program_result r = runHost(quenlorRun(), "press CCU_1\nexpect CCU_1 enabled\n");
  EXPECT_EQ(r.exit, 0) << r.output;
  expectInOrder(r.output, {"session: checks passed 1, failed 0", "result: passed (exit status 0)"});
}

// A recording is judged by its first and last lines, written out here as a
// file on disk has them: one that opens as a recording and never ends was
// cut off by a kill, and is no passing test.
struct recording_case {
  const char* name;
  std::string text;
  std::string flags;
  int exit;
  std::string says;
};

void PrintTo(const recording_case& c, std::ostream* out) { *out << c.name; }

class RecordingEnds : public ::testing::TestWithParam<recording_case> {};

TEST_P(RecordingEnds, DecideWhetherItIsATest) {
  // Replays run with --strict, as the opening line of a recording tells its reader to do; the
  // flags of the case follow it.
  const program_result r = runHost(quenlorRun() + " --strict" + GetParam().flags, GetParam().text);
  EXPECT_EQ(r.exit, GetParam().exit) << r.output;
  EXPECT_NE(r.output.find(GetParam().says), std::string::npos) << r.output;
}

// The opening line quotes the closing line in full. A search for that text anywhere in the file
// would therefore take a cut recording for a finished one.
const std::string opening =
    "# Recorded by vesk-host, ending with the line \"# End of the recording\"; replay with: "
    "vesk-host run --strict MODULE FILE\n";
const std::string pressed = "# The recording\npress CCU_1 on 1\nadvance 5ms\n";
// The closing line must be the last one, exactly as the opening line announces it.
const std::string ending = "expect CCU_1 on 1 enabled\n# End of the recording\n";

// The missing end matters only where the first line announces one. In OpeningNotOnTheFirstLine
// that line comes fourth, after the three lines of pressed, so the text is an ordinary session and
// passes. With --replay-cut the same unfinished text that failed before is replayed and passes.
INSTANTIATE_TEST_SUITE_P(
    Program, RecordingEnds,
    ::testing::Values(
        recording_case{"Finished", opening + pressed + ending, "", 0, "result: passed"},
        recording_case{"NeverFinished", opening + pressed, "", 1,
                       "result: FAILED (exit status 1): the recording on standard input was never "
                       "finished (no closing line \"# End of the recording\": the vesk-host that "
                       "wrote it ended before the recording was stopped); --replay-cut replays it "
                       "as it is"},
        recording_case{"NeverFinishedReplayedAsAsked", opening + pressed, " --replay-cut", 0,
                       "result: passed"},
        // The cut names its own cause; that the end is missing follows from it.
        recording_case{"CutShort",
                       opening + pressed +
                           "# CUT SHORT while recording: disk full; nothing after "
                           "this was recorded\n",
                       "", 1,
                       "FAILED (exit status 1): the recording was cut short (disk full; nothing "
                       "after this was recorded); --replay-cut"},
        // Written before recordings had an end, or by hand: replayed as ever.
        recording_case{"OlderRecording",
                       "# Recorded by vesk-host; replay with: vesk-host run --strict MODULE "
                       "FILE\n" +
                           pressed,
                       "", 0, "result: passed"},
        recording_case{"OpeningNotOnTheFirstLine", pressed + opening, "", 0, "result: passed"}),
    [](const ::testing::TestParamInfo<recording_case>& info) { return info.param.name; });

// Without a panel, a line that needs one says why there is none.
TEST(Program, NoPanelIsLoadedSaysWhy) {
  // The expected text stops after the path and colon, so the system's own wording for the missing
  // file is left open.
  program_result r = runHost("run " + shellQuoted(QUENLOR) + " -p /nonexistent", "press CCU_1\n");
  EXPECT_EQ(r.exit, 1);
  expectInOrder(r.output, {"FAILED: line 1: no panel is loaded: the plug-in's PS for panel \"1\" "
                           "failed: panel file /nonexistent/CCU_Allocate.vesk_ui: "});

  const std::string broken =
      ::testing::TempDir() + "program_test_broken_panel_" + std::to_string(::getpid());
  ::mkdir(broken.c_str(), 0700);
  std::ofstream(broken + "/CCU_Allocate.vesk_ui") << "button A \"a\" enabled\nbutton B b maybe\n";
  r = runHost("run " + shellQuoted(QUENLOR) + " -p " + shellQuoted(broken), "expect A enabled\n");
  EXPECT_EQ(r.exit, 1);
  expectInOrder(r.output,
                {"FAILED: line 1: no panel is loaded: the plug-in's PS for panel \"1\" failed: "
                 "panel file " +
                 broken +
                 "/CCU_Allocate.vesk_ui, line 2: the state \"maybe\" is neither enabled "
                 "nor disabled"});

  // Here the panel directory is good but the module never sends PS, so the reason differs from the
  // two cases above, where PS was sent and failed.
  r = runHost("run " + testModule("no_panel") + " -p " + shellQuoted(PANEL_DIR), "press CCU_1\n");
  EXPECT_EQ(r.exit, 1);
  expectInOrder(r.output, {"FAILED: line 1: no panel is loaded: the plug-in sent no PS command"});
}

TEST(Program, ADisabledButtonIsRefusedUnlessForced) {
  const program_result r = runHost(quenlorRun(),
                                   "press Confirm\n"
                                   "expect Confirm disabled\n"
                                   "press 4\n"
                                   "press CCU_1 on 2 force\n"
                                   "press Cancel force\n"
                                   "expect CCU_1 enabled\n");
  EXPECT_EQ(r.exit, 0) << r.output;
  expectInOrder(r.output, {"> press Confirm on 1: refused, \"Confirm\" is disabled",
                           "> press 4 on 1: refused, \"4\" is a value control, not a button",
                           "> press CCU_1 on 2 (forced: no panel \"2\" is loaded: the plug-in sent "
                           "no PS for it (loaded: \"1\"))",
                           "> press Cancel on 1 (forced: \"Cancel\" is disabled)", "ok: line 6"});
  // Only "PS" and "AS": no refused press reached the plug-in, and the forced
  // ones asked nothing of the panel.
  EXPECT_NE(r.output.find("summary: 2 commands"), std::string::npos) << r.output;
}

TEST(Program, APressOfAControlThatIsNotThereIsAMistakeUnlessForced) {
  // An unknown control counts against the run, unlike a disabled button, because such a name is a
  // mistake in the session.
  program_result r = runHost(quenlorRun(), "press CCU_11\n");
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.output.find("FAILED: line 1: press CCU_11: panel \"1\" has no control \"CCU_11\""),
            std::string::npos)
      << r.output;

  // Forced, the plug-in acts on it and names controls the panel lacks:
  // warnings, which fail the run only when asked to.
  r = runHost(quenlorRun(), "press CCU_11 force\n");
  EXPECT_EQ(r.exit, 0) << r.output;
  expectInOrder(r.output, {"  warning: CE '1' 'CCU_11': panel \"1\" has no control \"CCU_11\"",
                           "  warning: TG '1' '11' 'value': panel \"1\" has no control \"11\"",
                           "(3 not carried out, 0 malformed)"});
  // The same forced press as before: --strict turns the commands that could not be carried out
  // into a failure.
  r = runHost(quenlorRun() + " --strict", "press CCU_11 force\n");
  EXPECT_EQ(r.exit, 1);
}

TEST(Program, ThePluginsDebuggerOutputIsPartOfTheTraceInOrder) {
  const program_result r =
      runHost("run " + testModule("noisy") + " -p " + shellQuoted(PANEL_DIR), "press CCU_1\n");
  EXPECT_EQ(r.exit, 0) << r.output;
  // The debug line has to stand between the command whose reply it mentions and the return of that
  // reply. The last fragment has no line feed of its own and must be shown all the same.
  expectInOrder(r.output,
                {"> press CCU_1 on 1", "  < TG '1' 'CCU_1' 'value' => \"value=\"",
                 "  debug: noisy: read value=", "  < (kind 5) reply to TG '1' 'CCU_1' 'value'",
                 "  debug: noisy: a last line without its line feed"});
}

// A crash or an exception out of the plug-in ends the run with one line that
// names the call, after the trace up to it; the exit status is 3.
struct plugin_fault {
  const char* name;
  const char* behaviour;
  // Options added after the panel directory; the cases at the prompt pass " -i" here, with its
  // leading space.
  std::string arguments;
  std::string input;
  std::vector<std::string> fragments;
};

void PrintTo(const plugin_fault& f, std::ostream* out) { *out << f.name; }

class PluginFault : public ::testing::TestWithParam<plugin_fault> {};

TEST_P(PluginFault, EndsTheRunNamingTheCall) {
  const plugin_fault& f = GetParam();
  const program_result r = runHost(
      "run " + testModule(f.behaviour) + " -p " + shellQuoted(PANEL_DIR) + f.arguments, f.input);
  // Status 3 keeps a fault in the plug-in apart from failed checks, which give 1, and from
  // something that could not be loaded, which gives 2.
  EXPECT_EQ(r.exit, 3) << r.output;
  expectInOrder(r.output, f.fragments);
  // Nothing after the fault was run.
  EXPECT_EQ(r.output.find("> press CCU_2"), std::string::npos) << r.output;
}

// The place in the module follows, with its source lines when it has them.
const std::string crashLine =
    "result: the run ended: callback kind 6 with null crashed with signal 11 (SIGSEGV, an "
    "invalid memory access), in test_module_crashes_on_kind6.so at offset 0x";

// The module offset in a crash is left open, since it changes with the build. In
// crash_after_commands the last fragment joins the CE command to the result line with one blank
// line between, so nothing else may be printed after the last command. The exception case without
// -i also shows the script object being deleted and the contract error counted before the result.
INSTANTIATE_TEST_SUITE_P(
    Program, PluginFault,
    ::testing::Values(
        plugin_fault{"crash",
                     "crashes_on_kind6",
                     "",
                     "press CCU_1\nnotify 6\npress CCU_2\n",
                     {"> press CCU_1 on 1", "  < (kind 5) reply to TG '1' 'CCU_1' 'value'",
                      "> callback kind 6 with null", crashLine}},
        // In the middle of a call: what the call sent and wrote, in order, before the crash.
        plugin_fault{"crash_after_commands",
                     "crashes_in_press",
                     "",
                     "press CCU_1\npress CCU_2\n",
                     {"> press CCU_1 on 1", "  < TG '1' 'CCU_1' 'value' => \"value=\"",
                      "  debug: about to crash", "  < (kind 5) reply to TG '1' 'CCU_1' 'value'",
                      "  < CE '1' 'Confirm'\n\nresult: the run ended: callback kind 2 (press "
                      "CCU_1 on 1) crashed with signal 11 (SIGSEGV, an invalid memory access), "
                      "in test_module_crashes_in_press.so at offset 0x"}},
        plugin_fault{"crash_at_the_prompt",
                     "crashes_on_kind6",
                     " -i",
                     "press CCU_1\nnotify 6\npress CCU_2\n",
                     {"> press CCU_1 on 1", "> callback kind 6 with null", crashLine}},
        plugin_fault{
            "exception",
            "throws_on_kind7",
            "",
            "notify 7\npress CCU_2\n",
            {"> callback kind 7 with null",
             "  ERROR: callback kind 7 with null raised an exception: kind 7 is not for me",
             "> destroy: delete the script object", "; 1 contract error\n",
             "result: the run ended: callback kind 7 with null raised an exception: "
             "kind 7 is not for me (exit status 3)"}},
        plugin_fault{"exception_at_the_prompt",
                     "throws_on_kind7",
                     " -i",
                     "press CCU_1\nnotify 7\npress CCU_2\n",
                     {"> callback kind 7 with null",
                      "result: the run ended: callback kind 7 with null raised an exception: "
                      "kind 7 is not for me (exit status 3)"}}),
    [](const ::testing::TestParamInfo<plugin_fault>& info) { return info.param.name; });

TEST(Program, AnAdvanceThatWouldDeliverTooManyTicksStops) {
  const program_result r = runHost(
      "run " + testModule("fast_timer") + " -p " + shellQuoted(PANEL_DIR), "advance 24h\nshow\n");
  EXPECT_EQ(r.exit, 1);
  expectInOrder(r.output, {"> tick 1 at t=0.001s", "> tick 1 at t=100.000s",
                           "FAILED: line 1: more than 100000 ticks fell due; the advance "
                           "stopped at t=100.001s",
                           "timers at t=100.001s: 1 every 1 ms"});
}

TEST(Program, WhatCannotBeLoadedEndsTheRunAtOnce) {
  // Each way of failing to start gives exit status 2: no module named, a module that is not there,
  // one without the factory function, and a session file that cannot be read.
  program_result r = runHost("run");
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.output.find("module is required"), std::string::npos) << r.output;

  r = runHost("run /nonexistent/module.so");
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.output.find("cannot load /nonexistent/module.so"), std::string::npos) << r.output;

  // This module does load; what stops the run is the missing export, so the message names the
  // function and not the file alone.
  r = runHost("run " + testModule("no_factory"));
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.output.find("does not export load_vesk_client_script"), std::string::npos)
      << r.output;

  // The module and panel directory are good here, so the status comes from the session file by
  // itself.
  r = runHost(quenlorRun() + " /nonexistent/session.txt");
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.output.find("cannot read the session file /nonexistent/session.txt"),
            std::string::npos)
      << r.output;
}

TEST(Program, SaysItsVersionAndEveryCommandAtHelp) {
  const program_result version = runHost("--version");
  EXPECT_EQ(version.exit, 0) << version.output;
  // rfind with position 0 looks at the start alone, so this asks whether the output begins with
  // the program's name.
  EXPECT_EQ(version.output.rfind("vesk-host ", 0), 0u) << version.output;
  // "vesk-host " is 10 characters long; the version is the rest of that first line. It is compared
  // with what help prints below, so no version has to be written into the test.
  const std::string number = version.output.substr(10, version.output.find('\n') - 10);
  ASSERT_FALSE(number.empty());

  // help is a session command, so it needs a run with a module loaded; its first line repeats the
  // version and names the module.
  const program_result r = runHost(quenlorRun(), "help\n");
  EXPECT_EQ(r.exit, 0) << r.output;
  expectInOrder(r.output, {"vesk-host " + number + ": module ", "press CONTROL", "request TEXT",
                           "advance DURATION", "tick ID", "notify KIND", "expect CONTROL",
                           "expect timer", "show [PANEL]", "record FILE", "stop ", "help, quit"});
}

TEST(Program, ValidatePassesOnQuenlor) {
  const program_result r =
      runHost("validate " + shellQuoted(QUENLOR) + " -p " + shellQuoted(PANEL_DIR));
  EXPECT_EQ(r.exit, 0) << r.output;
  // The total of 8 is the number of checks that validate has, the same ones that --list names. A
  // check added or dropped changes it here and in the other totals below.
  EXPECT_NE(r.output.find("validate: 8 passed, 0 failed"), std::string::npos) << r.output;
  // Quenlor leaves a flashing prompt's timer running when it is deleted, as
  // its rules say; nothing else may warn.
  for (std::size_t at = r.output.find("warning:"); at != std::string::npos;
       at = r.output.find("warning:", at + 1))
    EXPECT_EQ(r.output.compare(at, 78,
                               "warning: timer 1 (every 1000 ms) was still running when the "
                               "object was deleted"),
              0)
        << r.output;
}

TEST(Program, ValidateListsEveryCheckWithALineOnIt) {
  const program_result r = runHost("validate --list");
  EXPECT_EQ(r.exit, 0) << r.output;
  // The line feed before a name pins it to the start of a line, so a mention inside another
  // check's description does not count.
  expectInOrder(r.output, {"load ", "\ncreate-destroy ", "\nkinds-null-data ", "\nkinds-odd-data ",
                           "\nkinds-outside-1-7 ", "\nparent-requests ", "\nbuffer-protocol ",
                           "\nrandom-sequence "});
}

// A command the host could not carry out is a warning, counted; --strict
// fails the check that caused it.
TEST(Program, ValidateStrictFailsACommandTheHostCouldNotCarryOut) {
  // The module writes to "Lmap", a name the panel does not have, when a button is pressed. The
  // command is kept in a variable because it runs twice, without and with --strict.
  const std::string command =
      "validate " + testModule("writes_unknown_control") + " -p " + shellQuoted(PANEL_DIR);
  program_result r = runHost(command);
  EXPECT_EQ(r.exit, 0) << r.output;
  expectInOrder(r.output, {"pass  buffer-protocol",
                           "warning: not carried out: TP 'value=1' '1' 'Lmap': panel \"1\" has no "
                           "control \"Lmap\" (during: press CCU_1 on 1)",
                           "validate: 8 passed, 0 failed; ",
                           " commands not carried out, warnings (--strict fails them)"});

  // Both checks named here press buttons and so meet the bad write: 8 checks less 2 leave 6
  // passed. Without --strict the same run passed all 8 and only warned.
  r = runHost(command + " --strict");
  EXPECT_EQ(r.exit, 1) << r.output;
  expectInOrder(r.output, {"FAIL  buffer-protocol    not carried out: TP 'value=1' '1' 'Lmap': "
                           "panel \"1\" has no control \"Lmap\" (during: press CCU_1 on 1)",
                           "FAIL  random-sequence", "validate: 6 passed, 2 failed"});
}

// The plug-in's output cannot pass for the check's report.
TEST(Program, ValidateShowsWhatThePluginPrintsAsItsOutputOnly) {
  // The module prints lines that look like validate's own report. Running the single check
  // kinds-null-data keeps the output down to the one it imitates.
  const program_result r = runHost("validate " + testModule("fake_reports") + " -p " +
                                   shellQuoted(PANEL_DIR) + " --check kinds-null-data");
  EXPECT_EQ(r.exit, 1) << r.output;
  // The module's invented FAIL line must not appear in the form of the report's own.
  EXPECT_EQ(r.output.find("FAIL  kinds-null-data    all fine here"), std::string::npos) << r.output;
  // The real verdict comes with its cause, and the module's text follows behind the mark "|
  // debug:", which shows whose output it is.
  expectInOrder(r.output, {"FAIL  kinds-null-data", "(during: callback kind 6 with null)",
                           "| debug: reason: all fine here"});
}

TEST(Program, ValidateReportsAPanelFileThatDoesNotParseAsAFailedLoad) {
  const std::string broken =
      ::testing::TempDir() + "program_test_validate_broken_panel_" + std::to_string(::getpid());
  ::mkdir(broken.c_str(), 0700);
  std::ofstream(broken + "/CCU_Allocate.vesk_ui")
      << "button A \"a\" enabled\nvalue A \"b\" enabled\n";
  const program_result r =
      runHost("validate " + shellQuoted(QUENLOR) + " -p " + shellQuoted(broken));
  EXPECT_EQ(r.exit, 1) << r.output;
  // The load check fails, but the other seven still run without the panel and pass. A module that
  // lacks its factory function, by contrast, ends validate after the first check.
  expectInOrder(r.output, {"FAIL  load               the panel file of panel \"1\" does not parse: "
                           "panel file " +
                               broken + "/CCU_Allocate.vesk_ui, line 2: ",
                           "validate: 7 passed, 1 failed"});
  // The file was found, so advice to name another panel directory would mislead here.
  EXPECT_EQ(r.output.find("give --panels"), std::string::npos) << r.output;
}

TEST(Program, ValidateOnAMissingPanelFileAdvisesOnTheDirectoryGiven) {
  const program_result r =
      runHost("validate " + shellQuoted(QUENLOR) + " -p /nonexistent --check load");
  // A panel file that does not exist is a warning and keeps status 0, whereas one that does not
  // parse fails the load check.
  EXPECT_EQ(r.exit, 0) << r.output;
  // The question repeats the directory that was given, instead of advising the option that the
  // caller has already used.
  expectInOrder(r.output, {"warning: no panel file was loaded: PS named "
                           "/nonexistent/CCU_Allocate.vesk_ui, which does not exist",
                           "is /nonexistent the plug-in's panel directory?"});
}

// Presses and requests come from the panel file and the plug-in's replies,
// whatever the panel.
TEST(Program, ValidateWorksFromThePanelItIsGiven) {
  const std::string dir =
      ::testing::TempDir() + "program_test_lamp_panel_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  // The file keeps the name CCU_Allocate.vesk_ui while its controls share nothing with Quenlor's.
  // A validate with fixed control names would press buttons that this panel lacks.
  std::ofstream(dir + "/CCU_Allocate.vesk_ui") << "button Lamp \"Lamp\" enabled\n"
                                                  "button Go \"Go\" enabled\n"
                                                  "value Level \"Level\" enabled value=3\n";
  // -v prints the presses, without which neither the wanted nor the unwanted names could be looked
  // for; --strict makes a press outside the panel count as a failure.
  const program_result r = runHost("validate " + testModule("keeps_contract") + " -p " +
                                   shellQuoted(dir) + " --strict --steps 200 -v");
  EXPECT_EQ(r.exit, 0) << r.output;
  expectInOrder(r.output, {"pass  buffer-protocol", "> press Lamp on 1", "> press Go on 1",
                           "validate: 8 passed, 0 failed"});
  // These names would have to come from somewhere other than this panel and this module, so none
  // of them may turn up in the verbose output.
  for (const char* foreign : {"press CCU_", "Cancel", "myParam", "instance"})
    EXPECT_EQ(r.output.find(foreign), std::string::npos) << foreign << "\n" << excerpt(r.output);
}

struct broken_module {
  const char* behaviour;
  std::vector<std::string> fragments;
  // Alternatives of which one is enough, for outcomes that depend on how the module was built. The
  // default lets the other entries leave it out.
  std::vector<std::string> anyOf = {};
};

void PrintTo(const broken_module& m, std::ostream* out) { *out << m.behaviour; }

class ValidateBroken : public ::testing::TestWithParam<broken_module> {};

TEST_P(ValidateBroken, FailsWithTheReason) {
  // The 1 s timeout keeps the hanging module short. The same number stands in the expected text of
  // that case, so the two change together.
  const program_result r = runHost("validate " + testModule(GetParam().behaviour) + " -p " +
                                   shellQuoted(PANEL_DIR) + " --timeout 1");
  EXPECT_EQ(r.exit, 1) << r.output;
  expectInOrder(r.output, GetParam().fragments);
  // A second look at the total, so that a FAIL line above a summary counting no failures does not
  // get through.
  EXPECT_EQ(r.output.find("0 failed"), std::string::npos) << r.output;
  // Most entries have no alternatives, and without this return found would stay false and fail
  // them.
  if (GetParam().anyOf.empty()) return;
  bool found = false;
  for (const std::string& f : GetParam().anyOf)
    found = found || r.output.find(f) != std::string::npos;
  EXPECT_TRUE(found) << r.output;
}

// Each entry names the check that reports the fault and, where a call is to blame, that call after
// "during:". The check is not always the one whose name suggests the fault: a null command already
// shows up in create-destroy, which presses a button too. In no_factory nothing else can run,
// hence 0 passed and 1 failed, while reads_back_wrong fails one check and passes the other 7.
INSTANTIATE_TEST_SUITE_P(
    Program, ValidateBroken,
    ::testing::Values(
        broken_module{"keeps_replies",
                      {"FAIL  buffer-protocol",
                       "the reply to TG '1' 'CCU_1' 'value' was not handed "
                       "back before the callback returned (during: press "
                       "CCU_1 on 1)"}},
        broken_module{
            "hands_back_twice",
            {"FAIL  buffer-protocol", "the reply to TG '1' 'CCU_1' 'value' was handed back twice"}},
        // A plain build dies of the signal; a sanitizer build stops with its report.
        broken_module{"crashes_on_kind6",
                      {"FAIL  kinds-null-data", "(during: callback kind 6 with null)"},
                      {"crashed with signal 11", "crashed with signal 6", "stopped with status 1"}},
        broken_module{"hangs_on_kind1",
                      {"FAIL  kinds-null-data",
                       "did not finish within 1 s and was killed (during: callback kind 1 with "
                       "null)"}},
        broken_module{"malformed_command",
                      {"FAIL  buffer-protocol", "CE '1' 'Confirm: unbalanced quotes"}},
        broken_module{"no_factory",
                      {"FAIL  load", "does not export load_vesk_client_script",
                       "the other checks were not run", "validate: 0 passed, 1 failed"}},
        broken_module{"returns_result",
                      {"FAIL  kinds-null-data",
                       "callback kind 1 returned a result; only kind 3 may (during: callback "
                       "kind 1 with null)"}},
        broken_module{"command_kind_2",
                      {"FAIL  create-destroy",
                       "command kind 2: only 0 and 5 exist (during: press CCU_1 on 1)"}},
        broken_module{
            "null_command",
            {"FAIL  create-destroy", "command with a null text (during: press CCU_1 on 1)"}},
        broken_module{
            "hands_back_ps_reply",
            {"FAIL  load", "the reply to PS was handed back; it must never be (during: create: "}},
        broken_module{"hands_back_foreign",
                      {"FAIL  create-destroy",
                       "kind 5 with a pointer the host never handed out (during: press CCU_1"}},
        broken_module{
            "hands_back_null",
            {"FAIL  create-destroy", "kind 5 with a null pointer (during: press CCU_1 on 1)"}},
        broken_module{"reads_back_wrong",
                      {"FAIL  parent-requests",
                       "\"level=abc\" was set, then return=level read back \"level=abcx\", not "
                       "\"level=abc\"",
                       "validate: 7 passed, 1 failed"}}),
    [](const ::testing::TestParamInfo<broken_module>& info) { return info.param.behaviour; });

// What a host can live with but should hear of: a warning under the check
// that met it, and a failure only where --strict makes it one.
struct warned_module {
  const char* name;
  const char* behaviour;
  const char* options;
  // The status is set per row because one module can give both: empty_reply passes with a warning,
  // and fails once --strict is added.
  int exit;
  std::vector<std::string> fragments;
};

void PrintTo(const warned_module& m, std::ostream* out) { *out << m.name; }

class ValidateWarns : public ::testing::TestWithParam<warned_module> {};

TEST_P(ValidateWarns, NamesWhatItSaw) {
  const warned_module& m = GetParam();
  // The options follow the panel directory after a space, so a row can choose a single check,
  // --strict or both.
  const program_result r = runHost("validate " + testModule(m.behaviour) + " -p " +
                                   shellQuoted(PANEL_DIR) + " " + m.options);
  EXPECT_EQ(r.exit, m.exit) << r.output;
  expectInOrder(r.output, m.fragments);
}

// The 19 empty replies are gathered into one message that quotes the first request, so the figure
// depends on how many requests the check sends. The summaries count 1 check because --check picks
// one.
INSTANTIATE_TEST_SUITE_P(
    Program, ValidateWarns,
    ::testing::Values(
        warned_module{"EmptyReply",
                      "empty_reply",
                      "--check parent-requests",
                      0,
                      {"pass  parent-requests",
                       "warning: 19 requests answered with an empty text, the first "
                       "\"return=all\"; an empty reply must be null",
                       "validate: 1 passed, 0 failed"}},
        warned_module{"EmptyReplyStrict",
                      "empty_reply",
                      "--check parent-requests --strict",
                      1,
                      {"FAIL  parent-requests",
                       "19 requests answered with an empty text, the first \"return=all\"",
                       "validate: 0 passed, 1 failed"}},
        // The host stops the timer itself, so even --strict only warns.
        warned_module{"TimerLeftRunning",
                      "leaves_timer_running",
                      "--check load --strict",
                      0,
                      {"pass  load",
                       "warning: timer 7 (every 1000 ms) was still running when the object was "
                       "deleted; the host stopped it",
                       "validate: 1 passed, 0 failed"}}),
    [](const ::testing::TestParamInfo<warned_module>& info) { return info.param.name; });

TEST(Program, RunNamesATimerLeftRunningAtDeletion) {
  // The empty input makes a session without lines: the script object is created and deleted again,
  // which is enough to leave its timer running. The host reports this as a warning, so the run
  // still passes.
  const program_result r =
      runHost("run " + testModule("leaves_timer_running") + " -p " + shellQuoted(PANEL_DIR), "");
  EXPECT_EQ(r.exit, 0) << r.output;
  expectInOrder(r.output, {"destroy: delete the script object",
                           "warning: timer 7 (every 1000 ms) was still running when the object "
                           "was deleted; the host stopped it",
                           "result: passed"});
}

}  // namespace
