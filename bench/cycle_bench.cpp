// The shipped module, loaded as a host loads it, against checksum_host: one
// CCU cycle against the limit (the same texts replayed straight into the
// host), the heap allocations per command, and parent requests of growing
// size.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ccu_cycle.h"
#include "checksum_host.h"
#include "counting_allocator.h"
#include "reply_traffic.h"
#include "vesk_factory.h"

namespace {

vesk_factory_function moduleFactory() {
  static const vesk_factory_function loaded = [] {
    void* module = dlopen(QUENLOR_MODULE, RTLD_NOW | RTLD_LOCAL);
    void* symbol = module ? dlsym(module, vesk_factory_name) : nullptr;
    if (!symbol) {
      std::fprintf(stderr, "cannot load %s: %s; build it first (scripts/bench.sh does)\n",
                   QUENLOR_MODULE, dlerror());
      std::exit(2);
    }
    return reinterpret_cast<vesk_factory_function>(symbol);
  }();
  return loaded;
}

std::unique_ptr<vesk_client_callback> createPanel(vesk_client_host& host) {
  return std::unique_ptr<vesk_client_callback>(moduleFactory()(&host, "/srv/panels"));
}

using recording = std::vector<std::pair<std::string, int>>;

recording recordCycle() {
  recording_checksum_host recorder;
  auto panel = createPanel(recorder);
  runCcuCycle(*panel);  // the same cycle runs from the second pass on
  recorder.calls.clear();
  runCcuCycle(*panel);
  return std::move(recorder.calls);
}

void replay(vesk_client_host* host, const recording& calls) {
  for (const auto& call : calls) host->command(call.first.c_str(), call.second);
}

// Interleaved in short batches, so the shared machine's noise falls on both.
void CycleVsLimit(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  constexpr int batch = 8;
  const recording calls = recordCycle();
  double commands = 0;
  for (const auto& call : calls) commands += call.second == vesk_command_run ? 1 : 0;

  checksum_host host;
  auto panel = createPanel(host);
  // Called through a pointer the compiler cannot see through, as the module does.
  vesk_client_host* target = &host;
  benchmark::DoNotOptimize(target);

  host.checksum = 0;
  runCcuCycle(*panel);
  const std::uint32_t cycleSum = host.checksum;
  host.checksum = 0;
  replay(target, calls);
  if (host.checksum != cycleSum) {
    state.SkipWithError("the replay does not send what the cycle sends");
    return;
  }

  clock::duration cycleTime{}, limitTime{};
  std::size_t allocations = 0;
  for (auto _ : state) {
    counting_allocator::start();
    const auto start = clock::now();
    for (int i = 0; i < batch; ++i) runCcuCycle(*panel);
    const auto middle = clock::now();
    allocations += counting_allocator::stop();
    for (int i = 0; i < batch; ++i) replay(target, calls);
    const auto end = clock::now();
    cycleTime += middle - start;
    limitTime += end - middle;
  }
  const double perCommand = static_cast<double>(state.iterations()) * batch * commands;
  const auto ns = [](clock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  };
  state.counters["commands"] = commands;
  state.counters["cycle_ns"] = ns(cycleTime) / perCommand;
  state.counters["limit_ns"] = ns(limitTime) / perCommand;
  state.counters["ratio"] = ns(cycleTime) / ns(limitTime);
  state.counters["allocs"] = static_cast<double>(allocations) / perCommand;
}
BENCHMARK(CycleVsLimit);

// The allocation counter must see the module's allocations, or a count of
// zero above would prove nothing.
void FactoryAllocates(benchmark::State& state) {
  checksum_host host;
  std::size_t allocations = 0;
  for (auto _ : state) {
    counting_allocator::start();
    auto panel = createPanel(host);
    allocations += counting_allocator::stop();
  }
  state.counters["allocs"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(FactoryAllocates);

// Sets myParam to a text of the given size, reads it back and hands the reply back.
void ParentRequest(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::string set = "myParam=" + std::string(bytes, 'a');
  char read[] = "return=myParam";
  checksum_host host;
  auto panel = createPanel(host);
  againstTraffic(state, set.size(), [&] {
    panel->callback(set.data(), vesk_kind_parent_request);
    char* reply = panel->callback(read, vesk_kind_parent_request);
    benchmark::DoNotOptimize(reply);
    panel->callback(reply, vesk_kind_release_reply);
  });
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ParentRequest)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

}  // namespace
