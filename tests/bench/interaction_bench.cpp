// Cost of the panel's hot paths against a host that does nothing: one whole
// CCU interaction (about sixty commands), one command, one parse.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "Quenlor.h"

namespace {

// Answers from two member buffers and does no other work, so the timings hold the panel's own cost
// and almost nothing of the host's.
class null_host : public vesk_client_host {
 public:
  char* command(const char* text, int kind) override {
    // Keeps the compiler from dropping the work of building a text that nothing else would read.
    benchmark::DoNotOptimize(text);
    // Reads need a name=value reply, since textGet compares the name with the property it asked
    // for.
    if (kind == vesk_command_run && std::strncmp(text, "TG ", 3) == 0) return reply;
    return ok;
  }
  char reply[16] = "value=0";
  char ok[2] = "1";
};

void press(Quenlor& panel, const char* control) {
  vesk_button_record record{0, 0, "1", control, nullptr};
  panel.callback(&record, 2);
}

void WholeInteraction(benchmark::State& state) {
  null_host host;
  // Built outside the timed loop; each pass starts from the state the last one left.
  Quenlor panel(&host, "/srv/panels");
  for (auto _ : state) {
    press(panel, "CCU_4");
    press(panel, "Allocate_C");
    for (int tick = 0; tick < 15; ++tick)
      panel.callback(reinterpret_cast<void*>(std::intptr_t{1}), 4);
    press(panel, "Deallocate");
    press(panel, "Confirm");
  }
}
BENCHMARK(WholeInteraction);

void OneCommand(benchmark::State& state) {
  null_host host;
  Quenlor panel(&host, "");
  const vesk_string property("statesheet"), style("TQSourceDeselected"), id("Allocate_A");
  for (auto _ : state) panel.textPut(property, style, "1", id);
}
BENCHMARK(OneCommand);

void ParseMessage(benchmark::State& state) {
  for (auto _ : state) {
    vesk_parsed_message message("x.y.z=v.w");
    // Uses the result, so the parse cannot be optimized away.
    benchmark::DoNotOptimize(message.value);
  }
}
BENCHMARK(ParseMessage);

}  // namespace

BENCHMARK_MAIN();
