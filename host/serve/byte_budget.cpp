#include "byte_budget.h"

#include <utility>

namespace vesk_host {

byte_budget::ticket byte_budget::writing(std::function<void()> shed) {
  const ticket t = next_++;
  writers_.emplace(t, std::move(shed));
  return t;
}

void byte_budget::forget(ticket t) { writers_.erase(t); }

void byte_budget::answered(std::size_t bytes) {
  asked_ -= bytes < asked_ ? bytes : asked_;
  // In the order they came; one that still cannot go waits again, behind.
  std::vector<std::function<void()>> retry;
  retry.swap(waiting_);
  for (auto& r : retry) r();
}

void byte_budget::shedIfOver(ticket spare) {
  auto it = writers_.begin();
  while (held_ > bound_ && it != writers_.end()) {
    if (it->first == spare) {
      ++it;
      continue;
    }
    // Shedding releases what the connection held, and may forget other
    // tickets of it: take this one out before it runs.
    std::function<void()> shed = std::move(it->second);
    writers_.erase(it);
    shed();
    it = writers_.begin();
  }
}

}  // namespace vesk_host
