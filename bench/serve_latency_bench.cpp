// From a press over HTTP to the change arriving at every open page's event
// stream, with 1 and with 100 pages open: the median and the 99th percentile
// of each page's wait, over every press.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_stream_reader.h"
#include "http_client.h"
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

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void PressToChange(benchmark::State& state) {
  vesk_host::web_options options;
  options.owner.module = QUENLOR;
  options.owner.panelDirectory = PANEL_DIR;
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
  state.counters["median_ms"] = percentile(waits, 0.5);
  state.counters["p99_ms"] = percentile(waits, 0.99);
  state.counters["pages"] = static_cast<double>(pages.size());
  pages.clear();
  server.stop();
  listener.join();
}

BENCHMARK(PressToChange)->Arg(1)->Arg(100)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
