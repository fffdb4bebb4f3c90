// Runs the benchmarks with the usual table, then prints what the figures mean
// against their limits. Exit status 1 when a limit is broken.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct figures {
  double ns = 0;  // real time per iteration
  std::map<std::string, double> counters;
};

// Keeps each benchmark's single run, or the median of its repetitions.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One row per benchmark: of the aggregates of repetitions, the median alone.
    std::vector<Run> shown;
    for (const Run& run : runs)
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median") shown.push_back(run);
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      figures& f = results[run.run_name.str()];
      if (!aggregate && f.ns != 0) continue;  // repetitions: the median follows
      f.ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& counter : run.counters) f.counters[counter.first] = counter.second.value;
    }
  }
  std::map<std::string, figures> results;
};

bool within = true;

// By name, or by the name before the options Google Benchmark appends
// ("/iterations:1/manual_time").
const figures* find(const summary_reporter& r, const std::string& name) {
  auto at = r.results.find(name);
  if (at == r.results.end()) {
    at = r.results.lower_bound(name + "/");
    if (at != r.results.end() && at->first.compare(0, name.size() + 1, name + "/") != 0)
      at = r.results.end();
  }
  return at == r.results.end() ? nullptr : &at->second;
}

void check(const char* what, double value, double limit, const char* detail) {
  const bool ok = value <= limit;
  within = within && ok;
  std::printf("%-28s %8.3f (at most %.2f) %-4s %s\n", what, value, limit, ok ? "ok" : "OVER",
              detail);
}

// How much dearer a byte is at 1 MB than at 64 KB, for the code over the same
// for the memory traffic of that size measured beside it (reply_traffic.h).
// The caches make a byte dearer at 1 MB on one machine and not on another,
// loaded or not; they do so for both, so linear code reads about 1 whatever
// the machine, and a step that is quadratic in the size reads about 16.
double growthOf(const summary_reporter& r, const std::string& name) {
  const figures* small = find(r, name + "/65536");
  const figures* large = find(r, name + "/1048576");
  if (!small || !large) return 0;
  const auto relative = [](const figures* f) {
    return f->counters.at("code_ns") / f->counters.at("reference_ns");
  };
  return relative(large) / relative(small);
}

// Room for the noise of a loaded machine between two sizes measured apart.
constexpr double growthLimit = 1.6;

void growth(const summary_reporter& r, const std::string& name, const char* what) {
  const double seen = growthOf(r, name);
  if (seen == 0) return;
  check(what, seen, growthLimit, "(per byte against the traffic, 1 MB over 64 KB)");
}

// The caches that 64 KB and 1 MB fall in, for the reader of the growth lines.
void printCaches() {
  const long l2 = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
  const long l3 = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
  const auto size = [](long bytes) {
    return bytes > 0 ? std::to_string(bytes >> 10) + " KiB" : std::string("unknown");
  };
  std::printf("%-28s L2 %s, L3 %s (as the C library reports them)\n", "caches", size(l2).c_str(),
              size(l3).c_str());
}

void printSummary(const summary_reporter& r) {
  std::printf("\n");
  if (const figures* f = find(r, "CycleVsLimit")) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "(%.1f ns per command against %.1f, %.0f commands)",
                  f->counters.at("cycle_ns"), f->counters.at("limit_ns"),
                  f->counters.at("commands"));
    check("cycle / limit per command", f->counters.at("ratio"), 2.0, detail);
    check("allocations per command", f->counters.at("allocs"), 0.05, "");
  }
  if (const figures* f = find(r, "FactoryAllocates")) {
    const double seen = f->counters.at("allocs");
    within = within && seen >= 1;
    std::printf("%-28s %8.0f (%s)\n", "allocations of the factory", seen,
                seen >= 1 ? "the counter sees the module's allocations"
                          : "NONE: the counter misses the module, its count is void");
  }
  if (const figures* f = find(r, "RunSession")) {
    char detail[128];
    std::snprintf(detail, sizeof detail,
                  "(vesk-host run, %.0f presses, best of 5; CPU %.2f us a press)",
                  f->counters.at("presses"), f->counters.at("cpu_us_per_press"));
    check("run in process, us a press", f->ns / 1000.0 / f->counters.at("presses"), 8.0, detail);
  }
  if (const figures* f = find(r, "AllocationsPerCommand")) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "(in process, trace on, host and plug-in; %.1f a press)",
                  f->counters.at("commands_per_press"));
    check("host allocations a command", f->counters.at("allocs"), 0.5, detail);
  }
  printCaches();
  growth(r, "ParentRequest", "kind 3 growth");
  growth(r, "TgReply", "TG reply growth");
  if (const figures* f = find(r, "ControlIdList/100000"))
    std::printf("%-28s %8.1f ns per id\n", "XI of 100 000 ids", f->ns / f->counters.at("ids"));
  if (const figures* f = find(r, "AlarmAction/10000"))
    std::printf("%-28s %8.1f ns per control\n", "alarm action, 10 000", f->ns / 10000.0);
  const figures* vesk = find(r, "VeskStringMix");
  const figures* standard = find(r, "StdStringMix");
  if (vesk && standard)
    std::printf("%-28s %8.2f times the time of std::string\n", "vesk_string mix",
                vesk->ns / standard->ns);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSummary(reporter);
  return within ? 0 : 1;
}
