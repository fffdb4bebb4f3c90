// Whether a process has ended, for processes that are not the test's own
// children: no such process, or a zombie that whoever inherited it has not
// reaped yet.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace vesk_test {

inline bool ended(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return true;
  char state = '?';
  (void)!std::fscanf(stat, "%*d (%*[^)]) %c", &state);
  std::fclose(stat);
  return state == 'Z' || state == 'X';
}

// Waits up to limit for it to end.
inline bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vesk_test
