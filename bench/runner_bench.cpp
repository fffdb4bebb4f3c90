// The cost of a plug-in in a runner process: a callback, a host command and
// the whole CCU cycle (59 commands) through runner_seam, each against the
// transport's limit measured in the same run, between the same two
// processes: an echo of the same bytes, which calls nothing. The native
// runner on Quenlor.so always; with VESK_BENCH_WINE (the wine program) and
// VESK_BENCH_WIN32_BIN (the win32 build's bin folder), the Windows runner on
// Quenlor.dll under Wine too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner_seam.h"

namespace {

using namespace vesk_host;
using clock_type = std::chrono::steady_clock;

// Answers as the emulator does, keeping nothing: "TG" reads a free CCU.
class answering_host : public plugin_host {
 public:
  // Every command, a release (kind 5) included: each is a round trip.
  std::vector<std::string>* recorded = nullptr;
  int releases = 0;
  char* command(const char* text, int kind) override {
    if (recorded) recorded->push_back(text ? text : "");
    if (kind == 5) ++releases;
    if (kind != 0 || !text) return nullptr;
    if (std::strncmp(text, "TG ", 3) == 0) return value;
    if (std::strncmp(text, "PS ", 3) == 0) return ok;
    return nullptr;
  }
  void diagnostic(const std::string&) override {}
  char value[8] = "value=0";
  char ok[3] = "ok";
};

struct world {
  std::vector<std::string> argv;
  std::string module;
};

world chosen(bool windows) {
  if (!windows) return {{VESK_RUNNER}, QUENLOR};
  const char* wine = std::getenv("VESK_BENCH_WINE");
  const char* bin = std::getenv("VESK_BENCH_WIN32_BIN");
  if (!wine || !bin) return {};
  return {{wine, std::string(bin) + "/vesk-plugin-runner.exe"}, std::string(bin) + "/Quenlor.dll"};
}

struct running {
  std::unique_ptr<runner_seam> seam;
  answering_host host;
};

std::unique_ptr<running> start(benchmark::State& state, bool windows) {
  const world w = chosen(windows);
  if (w.argv.empty()) {
    state.SkipWithError("set VESK_BENCH_WINE and VESK_BENCH_WIN32_BIN for the Windows runner");
    return nullptr;
  }
  auto r = std::make_unique<running>();
  r->seam =
      std::make_unique<runner_seam>(w.argv, std::vector<std::string>{}, std::chrono::seconds(30));
  std::string error;
  std::optional<call_fault> fault;
  if (!r->seam->load(w.module, error) || !r->seam->create(r->host, "/srv/panels", fault)) {
    state.SkipWithError(("cannot start the runner: " + error).c_str());
    return nullptr;
  }
  return r;
}

callback_data press(const char* control) {
  callback_data d;
  d.what = callback_data::form::button;
  d.panel = "1";
  d.control = control;
  return d;
}

callback_data text(const char* t) {
  callback_data d;
  d.what = callback_data::form::bytes;
  d.bytes = std::string(t) + '\0';
  return d;
}

// One CCU cycle as bench/ccu_cycle.h runs it in process. Returns the number
// of callbacks made.
int cycle(runner_seam& seam) {
  int calls = 0;
  const auto call = [&](int kind, const callback_data& d) {
    ++calls;
    return seam.callback(kind, d);
  };
  call(2, press("CCU_4"));
  call(2, press("Allocate_C"));
  callback_data tick;
  tick.what = callback_data::form::word;
  tick.word = 1;
  for (int i = 0; i < 15; ++i) call(4, tick);
  call(2, press("Allocate_A"));
  call(2, press("Confirm"));
  call(3, text("myParam=abc"));
  const callback_outcome reply = call(3, text("return=myParam"));
  if (reply.returned) {
    callback_data back;
    back.what = callback_data::form::reply;
    back.word = reply.handle;
    call(5, back);
  }
  return calls;
}

double ns(clock_type::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// The same cycle, then its round trips replayed as echoes of the same texts,
// interleaved in short batches so that the shared machine's noise falls on
// both.
void CycleVsLimit(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  std::vector<std::string> texts;
  r->host.recorded = &texts;
  cycle(*r->seam);  // the same cycle runs from the second pass on
  texts.clear();
  r->host.releases = 0;
  const int callbacks = cycle(*r->seam);
  r->host.recorded = nullptr;
  const int releases = r->host.releases;
  const int commands = static_cast<int>(texts.size()) - releases;
  std::vector<std::string> roundTrips = texts;
  for (int i = 0; i < callbacks; ++i) roundTrips.push_back("CCU_4 on 1 callback");

  constexpr int batch = 4;
  clock_type::duration cycleTime{}, limitTime{};
  for (auto _ : state) {
    const auto begin = clock_type::now();
    for (int i = 0; i < batch; ++i) cycle(*r->seam);
    const auto middle = clock_type::now();
    for (int i = 0; i < batch; ++i)
      for (const std::string& t : roundTrips) r->seam->echo(t);
    const auto end = clock_type::now();
    cycleTime += middle - begin;
    limitTime += end - middle;
  }
  const double cycles = static_cast<double>(state.iterations()) * batch;
  const double trips = cycles * static_cast<double>(roundTrips.size());
  state.counters["commands"] = commands;
  state.counters["releases"] = releases;
  state.counters["round_trips"] = static_cast<double>(roundTrips.size());
  state.counters["cycle_us"] = ns(cycleTime) / cycles / 1000.0;
  state.counters["trip_us"] = ns(cycleTime) / trips / 1000.0;
  state.counters["limit_us"] = ns(limitTime) / trips / 1000.0;
  state.counters["ratio"] = ns(cycleTime) / ns(limitTime);
}

// A callback the plug-in answers without a command (kind 1), against an
// echo of about its size.
void CallbackVsLimit(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  callback_data nothing;
  nothing.what = callback_data::form::null;
  constexpr int batch = 64;
  clock_type::duration callTime{}, limitTime{};
  const std::string same(18, 'x');
  for (auto _ : state) {
    const auto begin = clock_type::now();
    for (int i = 0; i < batch; ++i) r->seam->callback(1, nothing);
    const auto middle = clock_type::now();
    for (int i = 0; i < batch; ++i) r->seam->echo(same);
    const auto end = clock_type::now();
    callTime += middle - begin;
    limitTime += end - middle;
  }
  const double calls = static_cast<double>(state.iterations()) * batch;
  state.counters["call_us"] = ns(callTime) / calls / 1000.0;
  state.counters["limit_us"] = ns(limitTime) / calls / 1000.0;
  state.counters["ratio"] = ns(callTime) / ns(limitTime);
}

// The press of CCU_4 (about 20 commands), and "Cancel" to undo it, against
// their round trips as echoes.
void PressVsLimit(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  std::vector<std::string> trips;
  r->host.recorded = &trips;
  r->host.releases = 0;
  r->seam->callback(2, press("CCU_4"));
  const double commands = static_cast<double>(trips.size() - r->host.releases);
  r->seam->callback(2, press("Cancel"));
  r->host.recorded = nullptr;
  trips.push_back("CCU_4 on 1 callback");
  trips.push_back("Cancel on 1 callback");
  constexpr int batch = 8;
  clock_type::duration pressTime{}, limitTime{};
  for (auto _ : state) {
    const auto begin = clock_type::now();
    for (int i = 0; i < batch; ++i) {
      r->seam->callback(2, press("CCU_4"));
      r->seam->callback(2, press("Cancel"));
    }
    const auto middle = clock_type::now();
    for (int i = 0; i < batch; ++i)
      for (const std::string& t : trips) r->seam->echo(t);
    const auto end = clock_type::now();
    pressTime += middle - begin;
    limitTime += end - middle;
  }
  state.counters["commands"] = commands;
  const double presses = static_cast<double>(state.iterations()) * batch;
  state.counters["press_us"] = ns(pressTime) / presses / 2 / 1000.0;
  state.counters["ratio"] = ns(pressTime) / ns(limitTime);
}

BENCHMARK_CAPTURE(CallbackVsLimit, native, false)->UseRealTime();
BENCHMARK_CAPTURE(PressVsLimit, native, false)->UseRealTime();
BENCHMARK_CAPTURE(CycleVsLimit, native, false)->UseRealTime();
BENCHMARK_CAPTURE(CallbackVsLimit, wine, true)->UseRealTime();
BENCHMARK_CAPTURE(PressVsLimit, wine, true)->UseRealTime();
BENCHMARK_CAPTURE(CycleVsLimit, wine, true)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
