#pragma once

#include <string>

#include "emulator.h"
#include "session_runner.h"

namespace vesk_host {

struct run_options {
  std::string module;
  std::string panelDirectory = ".";
  std::string sessionFile = "-";
  bool interactive = false;
  bool script = false;
  bool strict = false;
  bool debug = false;  // wait for a debugger before the first call
  // A recording cut short by a write error, or never finished, is replayed as
  // a test like any other.
  bool replayCut = false;
  seam_factory seam;  // where the module runs; empty: in process
};

// Exit statuses of vesk-host run.
constexpr int runPassed = 0;
constexpr int runFailed = 1;
constexpr int runUsage = 2;  // also: the module, its factory or the session file not had
// runEndedByPlugin is crash_guard::exitStatus: a crash or an exception out of the plug-in.

// The last line of a run, "result: ...", and the exit status, both from the
// counts of the summary lines alone.
struct run_verdict {
  int status = runPassed;
  std::string line;
};
// unfit: why the session, a recording, does not count as a test (cut short
// or never finished); it fails the run.
run_verdict verdictOf(const emulator& host, const session& lines, bool strict,
                      const std::string& unfit = "");

// vesk-host run: loads the module, runs the session (a file, standard input,
// or the prompt), deletes the object and prints the summary. Returns the exit
// status.
int runCommand(const run_options& options);

}  // namespace vesk_host
