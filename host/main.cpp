// vesk-host: runs a script-panel plug-in module the way a panel host does.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "host_version.h"
#include "run_command.h"
#include "seam_choice.h"
#include "serve_command.h"
#include "validator.h"

namespace {

// A call longer than this is a hang whatever is asked: what waits for it
// (serve's restart, a session) must not wait for hours.
constexpr int maxCallTimeout = 300;

// The options that say where the module runs, shared by every command that
// runs one. serve has no --out-of-process: it always runs the module so.
void addWhereItRuns(CLI::App& command, vesk_host::seam_choice_options& options, double& callTimeout,
                    bool offerOutOfProcess) {
  // CLI11 keeps references to these fields and to callTimeout and fills them only during the
  // parse, so the caller's objects must still be alive then.
  if (offerOutOfProcess)
    command.add_flag("--out-of-process", options.outOfProcess,
                     "run a Linux module in the native runner, a process of its own (a Windows "
                     "DLL always runs in the Windows runner under Wine)");
  command.add_option("--wine", options.wine,
                     "the wine program for a Windows DLL (default: $VESK_WINE, then PATH)");
  command.add_option("--runner", options.runner,
                     "the native runner program (default: $VESK_RUNNER, then beside vesk-host)");
  command.add_option("--runner-win32", options.runnerWin32,
                     "the Windows runner vesk-plugin-runner.exe (default: $VESK_RUNNER_WIN32, "
                     "then beside vesk-host, then the build tree's build/win32/bin)");
  command
      .add_option("--call-timeout", callTimeout,
                  "seconds a call into a module out of process may take before it is reported "
                  "as a hang and the runner is ended (default: 10, at most 300)")
      ->check([](const std::string& text) -> std::string {
        // The check returns the error text; an empty string accepts the value.
        double seconds = 0;
        try {
          std::size_t used = 0;
          seconds = std::stod(text, &used);
          // stod stops at the first character it cannot use: "10s" yields 10 with used at 2 of 3,
          // and is refused instead of being read as 10.
          if (used != text.size()) return "a number of seconds, not " + text;
        } catch (const std::exception&) {
          // stod throws on text without a number, such as "abc", and on one too large for a
          // double, such as "1e999".
          return "a number of seconds, not " + text;
        }
        // nan would pass both comparisons, as each is false for it, hence isfinite. 0.5 and 300
        // are accepted, 0 and 301 are not.
        if (!std::isfinite(seconds) || seconds <= 0 || seconds > maxCallTimeout)
          return "seconds above 0 and at most " + std::to_string(maxCallTimeout) + ", not " + text;
        return "";
      });
}

// Rounds up, so that a tiny positive limit does not become zero: 0.0004 seconds gives 1 ms, and
// 2.5 gives 2500 ms. The option's check has already bounded the value, so the cast cannot
// overflow.
void takeTimeout(vesk_host::seam_choice_options& options, double seconds) {
  options.callTimeout =
      std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// Where the module runs, for a banner, with the Wine found for a DLL; empty
// when it runs nowhere (loading it then says why).
std::string modeOf(const std::string& module, const vesk_host::seam_choice_options& options) {
  vesk_host::seam_mode mode = vesk_host::seam_mode::in_process;
  std::string error;
  // The error text is dropped on purpose; an empty result is all the caller gets.
  if (!vesk_host::chooseSeamMode(module, options, mode, error)) return "";
  const std::string wine = vesk_host::wineInUse();
  return vesk_host::describe(mode) + (wine.empty() ? "" : " (" + wine + ")");
}

}  // namespace

// Declares the three subcommands, parses the command line into their option structs, then hands
// over to the one that was named. Each subcommand has structs of its own, so a default or a value
// of one does not reach another. Declaring an option does no work by itself: conflicts between
// options, time limits and the choice of seam are settled after the parse, once all values are
// known.
int main(int argc, char** argv) {
  CLI::App app{
      "vesk-host: loads a script-panel plug-in module and plays its panel host: runs a session "
      "on it (interactive on a terminal) or checks it against the host contract."};
  // The code after the parse relies on exactly one subcommand being named: it tests for run and
  // serve, and takes validate as what is left.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("vesk-host ") + vesk_host::hostVersion,
                       "print the version of vesk-host and exit");

  vesk_host::run_options runWith;
  CLI::App* runCommand =
      app.add_subcommand("run", "run a session on the module: from a file, or standard input");
  runCommand
      ->add_option("module", runWith.module,
                   "the plug-in module to load: a .so, or a 32-bit Windows DLL")
      ->required();
  runCommand->add_option("session", runWith.sessionFile,
                         "session file; - (the default) reads standard input");
  runCommand->add_option("-p,--panels", runWith.panelDirectory,
                         "panel directory handed to the plug-in (default: .)");
  runCommand->add_flag("-i,--interactive", runWith.interactive,
                       "prompt for session lines even when standard input is not a terminal");
  runCommand->add_flag("-s,--script", runWith.script,
                       "read session lines even when standard input is a terminal");
  runCommand->add_flag("--strict", runWith.strict,
                       "fail the run on any command the host could not carry out");
  runCommand->add_flag("--debug", runWith.debug,
                       "once the module is loaded, print the command that attaches gdb to the "
                       "process holding it and wait for the debugger before the first call; "
                       "calls then have no time limit");
  runCommand->add_flag("--replay-cut", runWith.replayCut,
                       "replay a recording that was cut short by a write error, or never "
                       "finished (its recorder killed), as a test like any other (without it, "
                       "such a file fails the run)");
  vesk_host::seam_choice_options runWhere;
  // Kept when --call-timeout is not given, so it must agree with the default named in the option's
  // help text. It is in seconds; takeTimeout turns it into 10000 ms.
  double runTimeout = 10;
  addWhereItRuns(*runCommand, runWhere, runTimeout, true);
  runCommand->footer(
      "Exit status: 0 passed; 1 a check failed, a line was bad or named an unknown panel or "
      "control, an advance stopped, the contract was broken, the recording was cut short or never "
      "finished (or, "
      "with --strict, a command was not carried out); 2 usage error, or the module, its factory or "
      "the session file could "
      "not be had; 3 the plug-in crashed or raised an exception.");

  vesk_host::validate_options validateWith;
  CLI::App* validateCommand =
      app.add_subcommand("validate", "check the module against the host contract");
  // Not marked required, unlike the module of run and serve, because --list works without one. A
  // missing module is refused after the parse.
  validateCommand->add_option(
      "module", validateWith.module,
      "the plug-in module to check, a .so or a 32-bit Windows DLL (not with --list)");
  // The option is kept so that its count can tell later whether --panels was given, which the
  // stored directory cannot show when it equals the default.
  CLI::Option* panelsOption =
      validateCommand->add_option("-p,--panels", validateWith.panelDirectory,
                                  "panel directory handed to the plug-in (default: .)");
  validateCommand->add_option("--seed", validateWith.seed, "seed of the random sequence");
  validateCommand->add_option("--steps", validateWith.steps, "length of the random sequence")
      ->check(CLI::Range(1, 1000000));
  validateCommand->add_option("--cycles", validateWith.cycles, "objects created and deleted")
      ->check(CLI::Range(1, 1000000));
  // Limits a whole check, whereas --call-timeout limits a single call into a module out of
  // process. Both apply, and either may be the shorter.
  validateCommand
      ->add_option("--timeout", validateWith.timeoutSeconds,
                   "seconds a check may take before it is killed")
      ->check(CLI::Range(0.1, 3600.0));
  validateCommand->add_option("--check", validateWith.only, "run only the check of this name");
  validateCommand->add_flag("-v,--verbose", validateWith.verbose,
                            "show every check's trace and the plug-in's output");
  validateCommand->add_flag("--strict", validateWith.strict,
                            "fail a check on any command the host could not carry out");
  validateCommand->add_option("--report", validateWith.jsonReport,
                              "write the results as JSON to this file");
  validateCommand->add_option("--junit", validateWith.junitReport,
                              "write the results as JUnit XML to this file");
  validateCommand->add_flag("--list", validateWith.list, "list the checks and what each does");
  vesk_host::seam_choice_options validateWhere;
  double validateTimeout = 10;
  addWhereItRuns(*validateCommand, validateWhere, validateTimeout, true);
  validateCommand->footer(
      "Exit status: 0 every check that ran passed; 1 a check failed; 2 usage error, or a report "
      "could not be written.");

  vesk_host::serve_command_options serveWith;
  CLI::App* serveCommand = app.add_subcommand(
      "serve", "show the module's panel as a live web page, with an HTTP API, until Ctrl-C");
  serveCommand
      ->add_option("module", serveWith.module,
                   "the plug-in module to load: a .so, or a 32-bit Windows DLL")
      ->required();
  serveCommand->add_option("-p,--panels", serveWith.panelDirectory,
                           "panel directory handed to the plug-in (default: .)");
  // The range includes 0, which stands for any free port and is no error.
  serveCommand->add_option("--port", serveWith.port, "TCP port (default: 8421; 0: any free one)")
      ->check(CLI::Range(0, 65535));
  serveCommand->add_option("--bind", serveWith.bind,
                           "address to listen on (default: 127.0.0.1, this machine only)");
  serveCommand
      ->add_option("--speed", serveWith.speed,
                   "run the timers' clock this many times faster than real time (default: 1)")
      ->check(CLI::Validator(
          [](const std::string& text) {
            // A range alone lets nan through: every comparison with it is false.
            double speed = 0;
            // The whole text must be a number: "2x" stops after one character and is refused, as
            // is text on which stod throws.
            try {
              std::size_t used = 0;
              speed = std::stod(text, &used);
              if (used != text.size()) return std::string("--speed is a number");
            } catch (const std::exception&) {
              return std::string("--speed is a number");
            }
            // Both ends belong to the range: 0.01 and 1000 are accepted, 0.001 is not.
            if (!std::isfinite(speed) || !(speed >= 0.01 && speed <= 1000.0))
              return std::string("--speed is a finite number from 0.01 to 1000");
            return std::string();
          },
          "0.01..1000"));
  serveCommand->add_option("--record-dir", serveWith.recordDirectory,
                           "folder the page and the API record sessions into (default: .)");
  serveCommand->add_flag("--watch", serveWith.watch,
                         "reload the module when it or a panel file changes on disk");
  serveCommand->add_option("--token-file", serveWith.tokenFile,
                           "read the access token to require from this file instead of making a "
                           "random one (or set VESK_TOKEN)");
  // Refused with a reason: a token on the command line is in the process list.
  serveCommand->add_option("--token", serveWith.commandLineToken)->group("");
  serveCommand->add_flag("--allow-remote", serveWith.allowRemote,
                         "let --bind name an address other machines reach, with a random token");
  vesk_host::seam_choice_options serveWhere;
  double serveTimeout = 10;
  addWhereItRuns(*serveCommand, serveWhere, serveTimeout, false);

  try {
    // Fills the option structs and runs the checks attached to the options. CLI11 also leaves by
    // an exception for --help and --version, with an exit code of 0, which is why the handler has
    // to tell the two cases apart.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is not an error; every usage error exits 2, like a module that cannot be had.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (runCommand->parsed()) {
    // The checks attached to an option see only its own text, so conflicts between two options are
    // refused here, before anything is done with the module.
    if (runWith.interactive && runWith.script) {
      std::fprintf(stderr, "vesk-host: --interactive and --script exclude each other\n");
      return 2;
    }
    // Compares with the default, so naming "-" explicitly is accepted together with --interactive.
    if (runWith.interactive && runWith.sessionFile != "-") {
      std::fprintf(stderr, "vesk-host: --interactive reads the terminal, not a session file\n");
      return 2;
    }
    // The time limit, and its replacement under --debug, must be in runWhere before chosenSeam and
    // prepareSeams are given it.
    takeTimeout(runWhere, runTimeout);
    // A call that stops at a breakpoint is no hang.
    if (runWith.debug) runWhere.callTimeout = std::chrono::hours(24 * 365);
    runWith.seam = vesk_host::chosenSeam(runWhere);
    // Never read, but it needs a name: a discarded result would be destroyed at the end of this
    // statement, while this one lives until runCommand has returned.
    const auto ready = vesk_host::prepareSeams(runWith.module, runWhere);
    return vesk_host::runCommand(runWith);
  }
  if (serveCommand->parsed()) {
    takeTimeout(serveWhere, serveTimeout);
    // A crash must not end the server: every module runs out of process.
    serveWhere.outOfProcess = true;
    // Comes after outOfProcess is forced on, so that the seam, the preparation and the mode shown
    // all start from the same choice.
    serveWith.seam = vesk_host::chosenSeam(serveWhere);
    // Held until serve returns, as for run above.
    const auto ready = vesk_host::prepareSeams(serveWith.module, serveWhere);
    serveWith.mode = modeOf(serveWith.module, serveWhere);
    return vesk_host::serve(serveWith);
  }
  // Lets validate tell a directory that was asked for from the default one.
  validateWith.panelsGiven = panelsOption->count() > 0;
  // --list is enough by itself; with neither it nor a module there is nothing to do, and that is a
  // usage error.
  if (validateWith.module.empty() && !validateWith.list) {
    std::fprintf(stderr,
                 "vesk-host: validate needs the module to check (or --list)\nRun with --help for "
                 "more information.\n");
    return 2;
  }
  // Listing the checks runs no module, so with --list the seam, the preparation and the mode are
  // all left out.
  if (!validateWith.list) {
    takeTimeout(validateWhere, validateTimeout);
    validateWith.seam = vesk_host::chosenSeam(validateWhere);
  }
  // Wine, once for every check's child process.
  const auto ready =
      validateWith.list ? nullptr : vesk_host::prepareSeams(validateWith.module, validateWhere);
  if (!validateWith.list) validateWith.mode = modeOf(validateWith.module, validateWhere);
  // Validate's return value becomes the exit status, and its results are written to standard
  // output.
  return vesk_host::validate(validateWith, std::cout);
}
