// The panel's mix of text operations, once on vesk_string and once on
// std::string: build a CCU id, match it against the action buttons, read
// its number, split a "TG" reply and read its value, copy a text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "vesk_string.h"

namespace {

void VeskStringMix(benchmark::State& state) {
  const char* const actions[] = {"Cancel", "Allocate_A", "Allocate_C", "Deallocate", "Confirm"};
  int sink = 0;
  for (auto _ : state) {
    for (int n = 1; n <= 10; ++n) {
      const vesk_string id = "CCU_" + vesk_string(n, 0, 0, 10);
      for (const char* action : actions) sink += id == action;
      if (id.startsWith("CCU_")) sink += id.firstInt();
      const vesk_string reply("value=3");
      vesk_string name, value;
      reply.split("=", name, value);
      if (name == "value") sink += value.firstInt();
      const vesk_string copy(id);
      sink += static_cast<int>(copy.length());
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(VeskStringMix);

int firstInt(const std::string& text) {
  const std::size_t at = text.find_first_of("0123456789");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at);
}

void StdStringMix(benchmark::State& state) {
  const char* const actions[] = {"Cancel", "Allocate_A", "Allocate_C", "Deallocate", "Confirm"};
  int sink = 0;
  for (auto _ : state) {
    for (int n = 1; n <= 10; ++n) {
      const std::string id = "CCU_" + std::to_string(n);
      for (const char* action : actions) sink += id == action;
      if (id.compare(0, 4, "CCU_") == 0) sink += firstInt(id);
      const std::string reply("value=3");
      const std::size_t at = reply.find('=');
      const std::string name = reply.substr(0, at), value = reply.substr(at + 1);
      if (name == "value") sink += firstInt(value);
      const std::string copy(id);
      sink += static_cast<int>(copy.length());
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(StdStringMix);

}  // namespace
