// vesk-plugin-runner: one plug-in module in a process of its own. vesk-host
// starts it with pipes on its standard input and output and speaks the
// protocol of protocol/runner_protocol.h; the runner loads the module, makes
// the host's calls on its one script object and sends back what it sees.
// Single-threaded: it starts no thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel.h"
#include "crash_report.h"
#include "protocol/runner_protocol.h"
#include "script_driver.h"

#ifndef VESK_RUNNER_BUILD
#define VESK_RUNNER_BUILD "vesk-plugin-runner"
#endif

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::printf("%s, protocol %u\n", VESK_RUNNER_BUILD,
                static_cast<unsigned>(vesk_runner::protocolVersion));
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr,
                 "vesk-plugin-runner: started by vesk-host, which speaks to it on its standard "
                 "input and output; it takes no arguments but --version\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<vesk_runner::channel> link = vesk_runner::channel::takeStandardStreams(error);
  if (!link) {
    std::fprintf(stderr, "vesk-plugin-runner: %s\n", error.c_str());
    return 2;
  }
  vesk_runner::installCrashReport(*link);
  vesk_runner::hello greeting;
  greeting.build = VESK_RUNNER_BUILD;
  greeting.pointerSize = static_cast<std::uint32_t>(sizeof(void*));
#ifdef _WIN32
  greeting.windows = true;
#endif
  if (!link->send(greeting)) return 2;
  vesk_runner::script_driver driver(*link);
  vesk_runner::message request;
  while (link->receive(request) && driver.serve(request)) {
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // A host that ends the runner with the object alive has ended it as a
  // process ends: nothing more of the plug-in runs, its destructor included.
  if (driver.holdsObject()) std::_Exit(0);
  vesk_runner::stopCrashReport();
  return 0;
}
