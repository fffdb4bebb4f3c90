// The emulator's own cost in process: `vesk-host run` on a session of 20,000
// presses, and the heap allocations a command costs with the trace on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "emulator.h"
#include "session_runner.h"
#include "trace.h"
#include "trace_output.h"

extern char** environ;

namespace {

constexpr int sessionPresses = 20000;

// Presses that leave the panel as they found it: CCU 4 to C and free again,
// CCU 7 to A and free again.
const char* const round[] = {"CCU_4", "Allocate_C", "Confirm", "CCU_4", "Deallocate", "Confirm",
                             "CCU_7", "Allocate_A", "Confirm", "CCU_7", "Deallocate", "Confirm"};

std::string pressLine(int i) {
  return std::string("press ") + round[static_cast<std::size_t>(i) % std::size(round)];
}

const std::string& sessionFile() {
  static char name[] = "/tmp/vesk-host-bench-XXXXXX";
  static const std::string path = [] {
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    std::ofstream out(name);
    for (int i = 0; i < sessionPresses; ++i) out << pressLine(i) << '\n';
    std::atexit([] { std::remove(name); });
    return std::string(name);
  }();
  return path;
}

struct run_cost {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds, user and system
  bool passed = false;
};

// vesk-host run, its trace thrown away.
run_cost runSession(const std::string& session) {
  run_cost cost;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words{VESK_HOST, "run", QUENLOR, session, "-p", PANEL_DIR};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, VESK_HOST, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return cost;
  int status = 0;
  rusage used{};
  ::wait4(child, &status, 0, &used);
  const auto end = std::chrono::steady_clock::now();
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  cost.wall = std::chrono::duration<double>(end - start).count();
  cost.cpu = seconds(used.ru_utime) + seconds(used.ru_stime);
  cost.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return cost;
}

// The best of a few runs: what the code costs when the machine's other work
// lets it run, which the median of a busy machine is not.
void RunSession(benchmark::State& state) {
  constexpr int runs = 5;
  const std::string session = sessionFile();
  for (auto _ : state) {
    run_cost best;
    for (int i = 0; i < runs; ++i) {
      const run_cost cost = runSession(session);
      if (!cost.passed) {
        state.SkipWithError(
            "vesk-host run did not pass the session: build vesk-host and Quenlor "
            "first (scripts/bench.sh does)");
        return;
      }
      if (i == 0 || cost.wall < best.wall) best = cost;
    }
    state.SetIterationTime(best.wall);
    state.counters["cpu_us_per_press"] = best.cpu * 1e6 / sessionPresses;
  }
  state.counters["presses"] = sessionPresses;
}
BENCHMARK(RunSession)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same presses through the session runner in this process, the trace
// written as run writes it (to /dev/null): allocations of host and plug-in
// together, per command.
void AllocationsPerCommand(benchmark::State& state) {
  const int nowhere = ::open("/dev/null", O_WRONLY);
  vesk_host::trace_output output(nowhere);
  vesk_host::trace out({}, [&] { output.flush(); });
  out.writeTo(&output);
  vesk_host::emulator host(out);
  if (!host.load(QUENLOR) || !host.create(PANEL_DIR)) {
    state.SkipWithError("cannot load " QUENLOR);
    return;
  }
  vesk_host::session lines(host);
  int number = 0;
  // A round first: the capacities every line needs are reached there.
  std::vector<std::string> text;
  for (int i = 0; i < static_cast<int>(std::size(round)); ++i) text.push_back(pressLine(i));
  for (const std::string& line : text) lines.run(line, ++number);
  std::size_t allocations = 0;
  int commands = 0;
  std::int64_t presses = 0;
  for (auto _ : state) {
    const int before = host.commands();
    counting_allocator::start();
    for (const std::string& line : text) lines.run(line, ++number);
    allocations += counting_allocator::stop();
    commands += host.commands() - before;
    presses += static_cast<std::int64_t>(text.size());
  }
  host.finish();
  ::close(nowhere);
  if (lines.failures() > 0) state.SkipWithError("the presses did not pass");
  state.counters["allocs"] = static_cast<double>(allocations) / commands;
  state.counters["commands_per_press"] =
      static_cast<double>(commands) / static_cast<double>(presses);
  state.SetItemsProcessed(presses);
}
BENCHMARK(AllocationsPerCommand);

}  // namespace
