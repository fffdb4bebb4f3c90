// The goals a benchmark program prints after its run, each against the
// figure it measured, and its verdict.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vesk_bench {

struct goal {
  const char* what;
  const char* figure;  // the key in the run's figures
  double most;
};

// Each goal with its figure from this run; a figure not measured says so.
// Returns how many were missed.
inline int printGoals(const std::vector<goal>& goals, const std::map<std::string, double>& figures,
                      int width, int decimals) {
  int missed = 0;
  std::printf("\n%-*s %8s %8s\n", width, "goal", "figure", "at most");
  for (const goal& g : goals) {
    const auto found = figures.find(g.figure);
    if (found == figures.end()) {
      std::printf("%-*s %8s %8.2f not measured in this run\n", width, g.what, "-", g.most);
      continue;
    }
    const bool ok = found->second <= g.most;
    if (!ok) ++missed;
    std::printf("%-*s %8.*f %8.2f %s\n", width, g.what, decimals, found->second, g.most,
                ok ? "ok" : "MISSED");
  }
  return missed;
}

}  // namespace vesk_bench
