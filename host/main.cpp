// vesk-host: runs a script-panel plug-in module the way a panel host does.
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "emulator.h"
#include "interactive.h"
#include "serve_command.h"
#include "session_runner.h"
#include "trace.h"
#include "validator.h"

namespace {

struct run_options {
  std::string module;
  std::string panelDirectory = ".";
  std::string sessionFile = "-";
  bool interactive = false;
  bool script = false;
  bool strict = false;
};

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

int run(const run_options& options) {
  const bool fromStdin = options.sessionFile == "-";
  const bool prompt = options.interactive || (!options.script && fromStdin && ::isatty(0));
  std::unique_ptr<std::ifstream> file;
  if (!fromStdin) {
    file = std::make_unique<std::ifstream>(options.sessionFile);
    if (!*file) {
      std::fprintf(stderr, "vesk-host: cannot read the session file %s\n",
                   options.sessionFile.c_str());
      return 2;
    }
  }

  // At a prompt the screen is redrawn, so lines from before it opens wait for it.
  vesk_host::interactive* front = nullptr;
  bool holding = prompt;
  std::vector<std::string> early;
  vesk_host::trace out([&](vesk_host::trace_kind, const std::string& line) {
    if (front)
      front->feed(line);
    else if (holding)
      early.push_back(line);
    else
      print(line);
  });
  const auto flushEarly = [&early] {
    for (const std::string& line : early) print(line);
    early.clear();
  };
  vesk_host::emulator host(out);
  out.line(vesk_host::trace_kind::info, fmt::format("vesk-host: module {}, panel directory {}",
                                                    options.module, options.panelDirectory));
  if (!host.load(options.module)) {
    flushEarly();
    return 2;
  }
  if (!host.create(options.panelDirectory)) {
    host.finish();
    flushEarly();
    return 2;
  }

  const bool screen = prompt && ::isatty(1);
  vesk_host::session lines(host, screen);
  if (prompt) {
    const vesk_host::steady_clock_source realTime;
    vesk_host::interactive ui(host, lines, screen, realTime);
    front = &ui;
    for (const std::string& line : early) ui.feed(line);
    early.clear();
    ui.feed("type help for the commands, quit to end");
    ui.run();
    front = nullptr;
    holding = false;
  } else {
    std::istream& in = file ? static_cast<std::istream&>(*file) : std::cin;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!lines.run(line, number)) break;
    }
  }
  host.finish();
  print(lines.summary());
  const bool failed =
      out.failures() > 0 || out.errors() > 0 || (options.strict && out.warnings() > 0);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "vesk-host: loads a script-panel plug-in module and plays its panel host: runs a session "
      "on it (interactive on a terminal) or checks it against the host contract."};
  app.require_subcommand(1);

  run_options runWith;
  CLI::App* runCommand =
      app.add_subcommand("run", "run a session on the module: from a file, or standard input");
  runCommand->add_option("module", runWith.module, "the plug-in module to load")->required();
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

  vesk_host::validate_options validateWith;
  CLI::App* validateCommand =
      app.add_subcommand("validate", "check the module against the host contract");
  validateCommand->add_option("module", validateWith.module, "the plug-in module to check")
      ->required();
  validateCommand->add_option("-p,--panels", validateWith.panelDirectory,
                              "panel directory handed to the plug-in (default: .)");
  validateCommand->add_option("--seed", validateWith.seed, "seed of the random sequence");
  validateCommand->add_option("--steps", validateWith.steps, "length of the random sequence")
      ->check(CLI::Range(1, 1000000));
  validateCommand->add_option("--cycles", validateWith.cycles, "objects created and deleted")
      ->check(CLI::Range(1, 1000000));
  validateCommand
      ->add_option("--timeout", validateWith.timeoutSeconds,
                   "seconds a check may take before it is killed")
      ->check(CLI::Range(0.1, 3600.0));
  validateCommand->add_option("--check", validateWith.only, "run only the check of this name");
  validateCommand->add_flag("-v,--verbose", validateWith.verbose, "show every check's trace");

  vesk_host::serve_command_options serveWith;
  CLI::App* serveCommand = app.add_subcommand(
      "serve", "show the module's panel as a live web page, with an HTTP API, until Ctrl-C");
  serveCommand->add_option("module", serveWith.module, "the plug-in module to load")->required();
  serveCommand->add_option("-p,--panels", serveWith.panelDirectory,
                           "panel directory handed to the plug-in (default: .)");
  serveCommand->add_option("--port", serveWith.port, "TCP port (default: 8421; 0: any free one)")
      ->check(CLI::Range(0, 65535));
  serveCommand->add_option("--bind", serveWith.bind,
                           "address to listen on (default: 127.0.0.1, this machine only)");
  serveCommand
      ->add_option("--speed", serveWith.speed,
                   "run the timers' clock this many times faster than real time (default: 1)")
      ->check(CLI::Range(0.01, 1000.0));
  serveCommand->add_flag("--watch", serveWith.watch,
                         "reload the module when it or a panel file changes on disk");
  serveCommand->add_option("--token", serveWith.token,
                           "access token to require instead of a random one");
  serveCommand->add_flag("--allow-remote", serveWith.allowRemote,
                         "let --bind name an address other machines reach, with a random token");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is not an error; every usage error exits 2, like a module that cannot be had.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (runCommand->parsed()) {
    if (runWith.interactive && runWith.script) {
      std::fprintf(stderr, "vesk-host: --interactive and --script exclude each other\n");
      return 2;
    }
    if (runWith.interactive && runWith.sessionFile != "-") {
      std::fprintf(stderr, "vesk-host: --interactive reads the terminal, not a session file\n");
      return 2;
    }
    return run(runWith);
  }
  if (serveCommand->parsed()) return vesk_host::serve(serveWith);
  return vesk_host::validate(validateWith, std::cout);
}
