#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

// The memory traffic a text of a given size costs at the least, with no code
// of ours in it: the host writes it, the other side finds its length and
// copies it (two copies and a length scan). Measured beside the code at the
// same size, its cost per byte is what the caches make of that size; the
// code's growth over it is the code's own.
class reply_traffic {
 public:
  explicit reply_traffic(std::size_t bytes)
      : source_(bytes, 't'), written_(bytes + 1, '\0'), copied_(bytes + 1, '\0') {}

  void run() {
    std::memcpy(written_.data(), source_.c_str(), source_.size() + 1);
    benchmark::ClobberMemory();
    const std::size_t length = std::strlen(written_.data());
    std::memcpy(copied_.data(), written_.data(), length + 1);
    benchmark::DoNotOptimize(copied_.data());
    benchmark::ClobberMemory();
  }

 private:
  std::string source_;
  std::string written_;
  std::string copied_;
};

// Times body and the traffic of the same size in turn, so that the machine's
// other work falls on both; sets "code_ns" and "reference_ns" per iteration.
template <typename Body>
void againstTraffic(benchmark::State& state, std::size_t bytes, Body&& body) {
  using clock = std::chrono::steady_clock;
  reply_traffic reference(bytes);
  clock::duration code{}, traffic{};
  for (auto _ : state) {
    const auto start = clock::now();
    body();
    const auto middle = clock::now();
    reference.run();
    const auto end = clock::now();
    code += middle - start;
    traffic += end - middle;
  }
  const auto perIteration = [&](clock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) /
           static_cast<double>(state.iterations());
  };
  state.counters["code_ns"] = perIteration(code);
  state.counters["reference_ns"] = perIteration(traffic);
}
