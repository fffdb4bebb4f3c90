// From a press over HTTP to the change arriving at every open page's event
// stream, with 1 and with 100 pages open: the median and the 99th percentile
// of each page's wait, over every press; and the CPU time the owner's thread
// (the one that calls the plug-in, builds the change and publishes it) spends
// a press. The module runs in a runner, as serve runs it: Quenlor.so in the
// native runner always; with VESK_BENCH_WINE (the wine program) and
// VESK_BENCH_WIN32_BIN (the win32 build's bin folder), Quenlor.dll in the
// Windows runner under Wine too. Each goal is printed with its figure at the
// end; exit status 1 when one is missed.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_stream_reader.h"
#include "goal_table.h"
#include "http_client.h"
#include "runner_seam.h"
#include "web_server.h"

namespace {

using clock_type = std::chrono::steady_clock;

// One page: notes when each event arrived.
class page {
 public:
  page(int port, const std::string& token)
      : reader_(port, token, [this](const vesk_test::stream_event& e) {
          at_ = e.at;
          seen_ = e.id;
        }) {}
  std::uint64_t seen() const { return seen_; }
  clock_type::time_point at() const { return at_.load(); }

 private:
  std::atomic<std::uint64_t> seen_{0};
  std::atomic<clock_type::time_point> at_{};
  vesk_test::event_stream_reader reader_;  // last: its thread stops first
};

// Figures kept for the goals printed after the run, by name.
std::map<std::string, double>& figures() {
  static std::map<std::string, double> kept;
  return kept;
}

struct served_module {
  std::string module;
  std::vector<std::string> runner;  // the runner's command line
};

// None when the Windows runner is asked for and not given.
bool chosen(bool windows, served_module& out) {
  if (!windows) {
    out = {QUENLOR, {VESK_RUNNER}};
    return true;
  }
  const char* wine = std::getenv("VESK_BENCH_WINE");
  const char* bin = std::getenv("VESK_BENCH_WIN32_BIN");
  if (!wine || !bin) return false;
  out = {std::string(bin) + "/Quenlor.dll", {wine, std::string(bin) + "/vesk-plugin-runner.exe"}};
  return true;
}

// The CPU time of the owner's thread so far, read on that thread.
double ownerCpuMs(vesk_host::web_server& server) {
  const vesk_host::api_result read = server.owner().submit([](vesk_host::plugin_owner&) {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return vesk_host::api_result{
        vesk_host::api_result::outcome::done,
        {{"ms", static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6}}};
  });
  return read.body.value("ms", 0.0);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void PressToChange(benchmark::State& state, bool windows) {
  served_module served;
  if (!chosen(windows, served))
    return state.SkipWithError(
        "set VESK_BENCH_WINE and VESK_BENCH_WIN32_BIN for the DLL in the Windows runner");
  vesk_host::web_options options;
  options.owner.module = served.module;
  options.owner.panelDirectory = PANEL_DIR;
  options.owner.seam = [runner = served.runner](const vesk_host::seam_options& how) {
    return std::make_unique<vesk_host::runner_seam>(
        runner, std::vector<std::string>{}, std::chrono::seconds(30), how.captureDiagnostics);
  };
  options.port = 0;
  vesk_host::web_server server(options);
  std::string error;
  if (!server.start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::thread listener([&] { server.run(); });
  vesk_test::http_client client("127.0.0.1", server.port());
  client.set_default_headers({{"Authorization", "Bearer " + server.token()}});
  client.set_keep_alive(true);  // and without delay, as browsers send
  while (!client.Get("/api/timers")) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::vector<std::unique_ptr<page>> pages;
  for (int i = 0; i < state.range(0); ++i)
    pages.push_back(std::make_unique<page>(server.port(), server.token()));
  const auto allSeen = [&](std::uint64_t seq) {
    for (const auto& p : pages)
      if (p->seen() < seq) return false;
    return true;
  };
  while (!allSeen(server.hub().latest())) std::this_thread::yield();

  std::vector<double> waits;
  bool taken = false;
  const double cpuBefore = ownerCpuMs(server);
  for (auto _ : state) {
    const std::uint64_t next = server.hub().latest() + 1;
    const auto start = clock_type::now();
    const auto res =
        client.Post("/api/press", taken ? R"({"control":"Cancel"})" : R"({"control":"CCU_4"})",
                    "application/json");
    if (res.status != 200) {
      state.SkipWithError("the press failed");
      break;
    }
    taken = !taken;
    while (!allSeen(next)) std::this_thread::yield();
    for (const auto& p : pages)
      waits.push_back(std::chrono::duration<double, std::milli>(p->at() - start).count());
  }
  const double cpuMs = (ownerCpuMs(server) - cpuBefore) / static_cast<double>(state.iterations());
  const std::string name =
      std::string(windows ? "dll" : "so") + "_" + std::to_string(state.range(0));
  figures()["p99_ms_" + name] = percentile(waits, 0.99);
  figures()["cpu_ms_" + name] = cpuMs;
  state.counters["median_ms"] = percentile(waits, 0.5);
  state.counters["p99_ms"] = percentile(waits, 0.99);
  state.counters["owner_cpu_ms"] = cpuMs;
  state.counters["pages"] = static_cast<double>(pages.size());
  pages.clear();
  server.stop();
  listener.join();
}

BENCHMARK_CAPTURE(PressToChange, so, false)
    ->Arg(1)
    ->Arg(100)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PressToChange, dll, true)
    ->Arg(1)
    ->Arg(100)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

int judged() {
  const std::vector<vesk_bench::goal> goals = {
      {"serve owner CPU per press, ms, .so in the native runner, 1 page", "cpu_ms_so_1", 0.2},
      {"serve owner CPU per press, ms, .so, 100 pages", "cpu_ms_so_100", 0.2},
      {"serve owner CPU per press, ms, DLL under Wine, 1 page", "cpu_ms_dll_1", 0.2},
      {"serve owner CPU per press, ms, DLL, 100 pages", "cpu_ms_dll_100", 0.2},
      {"serve press -> event p99, ms, .so, 100 pages", "p99_ms_so_100", 5},
      {"serve press -> event p99, ms, DLL, 100 pages", "p99_ms_dll_100", 5},
  };
  const int missed = vesk_bench::printGoals(goals, figures(), 60, 3);
  for (const char* name : {"so_1", "dll_1"})
    if (const auto found = figures().find(std::string("p99_ms_") + name); found != figures().end())
      std::printf("%-60s %8.3f\n", (std::string("press -> event p99, ms, 1 page, ") + name).c_str(),
                  found->second);
  return missed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return judged();
}
