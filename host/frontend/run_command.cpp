/*
 * Runs one session against a plug-in module and turns what happened into a result line and an exit
 * status. Trace lines go to the open prompt, to a buffer while the prompt is still to open, or to
 * the output. The module is loaded, the object created, then session lines run until they end, one
 * asks to stop, or the host has a fault. The host is finished before the summary and the verdict,
 * which reads the counts kept by host and session.
 */
#include "run_command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "counted.h"
#include "crash_guard.h"
#include "debug_attach.h"
#include "host_version.h"
#include "interactive.h"
#include "realtime_clock.h"
#include "session_file.h"
#include "trace.h"
#include "trace_output.h"

namespace vesk_host {

namespace {

// The plug-in crashed or raised an exception: the run ends there.
std::string endedLine(const std::string& fault) {
  return fmt::format("result: the run ended: {} (exit status {})", fault, crash_guard::exitStatus);
}

}  // namespace

run_verdict verdictOf(const emulator& host, const session& lines, bool strict,
                      const std::string& unfit) {
  run_verdict v;
  // A fault decides alone: the counts are not looked at, so a run with failed checks that then
  // crashes returns crash_guard::exitStatus, not runFailed.
  if (!host.fault().empty()) {
    v.status = crash_guard::exitStatus;
    v.line = endedLine(host.fault());
    return v;
  }
  // Reasons are gathered instead of returning at the first one, so the result line names each that
  // applies, in the order tested here.
  std::vector<std::string> reasons;
  if (lines.checksFailed() > 0)
    reasons.push_back(counted(lines.checksFailed(), "check failed", "checks failed"));
  if (lines.badLines() > 0) reasons.push_back(counted(lines.badLines(), "bad line", "bad lines"));
  if (lines.unknownNames() > 0)
    reasons.push_back(counted(lines.unknownNames(), "line named an unknown panel or control",
                              "lines named an unknown panel or control"));
  if (lines.stoppedAdvances() > 0)
    reasons.push_back(counted(lines.stoppedAdvances(), "advance stopped", "advances stopped"));
  if (lines.notRun() > 0)
    reasons.push_back(
        counted(lines.notRun(), "line found no script object", "lines found no script object"));
  if (host.errors() > 0)
    reasons.push_back(counted(host.errors(), "contract error", "contract errors"));
  // Without --strict these commands leave the verdict as it is.
  if (strict && host.notCarriedOut() > 0)
    reasons.push_back(counted(host.notCarriedOut(), "command not carried out (--strict)",
                              "commands not carried out (--strict)"));
  if (!unfit.empty()) reasons.push_back(unfit + "; --replay-cut replays it as it is");
  if (reasons.empty()) {
    v.line = fmt::format("result: passed (exit status {})", runPassed);
    return v;
  }
  v.status = runFailed;
  std::string joined;
  for (const std::string& r : reasons) joined += (joined.empty() ? "" : ", ") + r;
  v.line = fmt::format("result: FAILED (exit status {}): {}", runFailed, joined);
  return v;
}

int runCommand(const run_options& options) {
  const bool fromStdin = options.sessionFile == "-";
  // --interactive forces the prompt. Otherwise it takes a session of "-", no --script and a
  // terminal on standard input, so lines piped in are read without one.
  const bool prompt = options.interactive || (!options.script && fromStdin && ::isatty(0));
  std::unique_ptr<std::ifstream> file;
  if (!fromStdin) {
    // Opened before the module is loaded, so an unreadable session file ends the run before any
    // plug-in code is called.
    file = std::make_unique<std::ifstream>(options.sessionFile);
    if (!*file) {
      std::fprintf(stderr, "vesk-host: cannot read the session file %s\n",
                   options.sessionFile.c_str());
      return runUsage;
    }
  }
  // The plug-in's own output, should it write any, a line at a time as well.
  if (!prompt) std::setvbuf(stdout, nullptr, _IOLBF, 0);
  crash_guard::install();
  // trace_output gets the bare descriptor, so text still in the stdio buffer could otherwise come
  // out after newer lines.
  std::fflush(stdout);
  trace_output output(STDOUT_FILENO);
  const auto print = [&output](const std::string& line) { output.add(line); };

  // At a prompt the screen is redrawn, so lines from before it opens wait for it.
  interactive* front = nullptr;
  // Stays true until the prompt has ended, but front is tested first, so early fills only until
  // front is set.
  bool holding = prompt;
  std::vector<std::string> early;
  trace out(
      [&](trace_kind, const std::string& line) {
        if (front) {
          front->feed(line);
        } else if (holding) {
          early.push_back(line);
          crash_guard::hold(line);
        } else {
          print(line);
        }
      },
      [&output] { output.flush(); });
  // Called where load or create fails, so that the lines explaining the failure are not lost with
  // a prompt that never opens.
  const auto flushEarly = [&early, &print] {
    for (const std::string& line : early) print(line);
    early.clear();
    crash_guard::shown();
  };
  // Nothing to hold or feed: lines go straight to the output.
  if (!prompt) out.writeTo(&output);
  emulator_options settings;
  settings.seam = options.seam;
  emulator host(out, settings);
  out.line(trace_kind::info, fmt::format("vesk-host {}: module {}, panel directory {}", hostVersion,
                                         options.module, options.panelDirectory));
  if (!host.load(options.module)) {
    flushEarly();
    return runUsage;
  }
  if (options.debug) {
    // The wait sits between load and create: the process holding the module exists by now, and no
    // object has been made, so breakpoints can be set first.
    const module_process holder = host.holder();
    for (const std::string& line : debugBanner(holder, options.module))
      std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (!waitForDebugger(holder.pid)) {
      std::fprintf(stderr, "vesk-host: process %d ended before a debugger was attached\n",
                   holder.pid);
      return runUsage;
    }
  }
  if (!host.create(options.panelDirectory)) {
    // Finishing comes before the flush, so that lines traced by it while holding are printed too.
    // A fault then gives a result line and its own status; a plain failure gives runUsage.
    host.finish();
    flushEarly();
    if (!host.fault().empty()) {
      print(endedLine(host.fault()));
      return crash_guard::exitStatus;
    }
    return runUsage;
  }

  std::string unfit;  // why a recording does not count as a test
  // A forced prompt whose output goes to a file or pipe has no screen to redraw.
  const bool screen = prompt && ::isatty(1);
  session lines(host, screen);
  if (prompt) {
    const steady_clock_source realTime;
    interactive ui(host, lines, screen, realTime);
    front = &ui;
    crash_guard::shown();  // the front end holds them from here on
    for (const std::string& line : early) ui.feed(line);
    early.clear();
    ui.feed(
        "type help for the commands, record FILE ... stop to write a session file, quit to end");
    ui.run();
    // ui dies at the end of this block while finish() below may still trace, so front must not
    // keep pointing at it.
    front = nullptr;
    holding = false;
    out.writeTo(&output);
  } else {
    std::istream& in = file ? static_cast<std::istream&>(*file) : std::cin;
    std::string line, cut;
    bool recorded = false, ended = false, quit = false;
    // The fault is tested before the read, so no further line is taken after a crash.
    for (int number = 1; host.fault().empty() && std::getline(in, line); ++number) {
      // Files with Windows line endings work: "quit\r" runs as "quit", and the markers below still
      // match.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The size less one leaves out the terminating zero, making this a prefix test; the rest of
      // the line becomes the reason quoted in unfit.
      if (line.compare(0, sizeof cutMarker - 1, cutMarker) == 0) cut = line;
      recorded = recorded || (number == 1 && line == recordingOpening);
      ended = ended || line == recordingEnd;
      // A false return means stop reading. quit then keeps a missing closing line from counting as
      // an unfinished recording.
      if (!lines.run(line, number)) {
        quit = true;
        break;
      }
    }
    // A file read to its end that a recording opened but never closed.
    const bool unfinished = recorded && !ended && !quit && host.fault().empty();
    if (!cut.empty())
      unfit = fmt::format("the recording was cut short ({})", cut.substr(sizeof cutMarker - 1));
    else if (unfinished)
      unfit = fmt::format(
          "the recording {} was never finished (no closing line \"{}\": the vesk-host that "
          "wrote it ended before the recording was stopped)",
          fromStdin ? std::string("on standard input") : options.sessionFile, recordingEnd);
    if (options.replayCut) unfit.clear();
  }
  // Before the summary and the verdict, so that whatever ending the object adds to the counts is
  // included.
  host.finish();
  print(lines.summary());
  const run_verdict verdict = verdictOf(host, lines, options.strict, unfit);
  print(verdict.line);
  output.flush();
  return verdict.status;
}

}  // namespace vesk_host
