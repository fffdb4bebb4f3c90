/*
 * Keeps one due time per timer id and hands out ticks one by one, each call choosing the earliest
 * due and moving that timer on before it returns.
 */
#include "timers.h"

namespace vesk_host {

void timer_table::start(std::int32_t id, std::int32_t interval, std::int64_t now) {
  // Starting a running id replaces its interval and counts afresh from now.
  timers_[id] = timer{interval, now + interval};
}

bool timer_table::stop(std::int32_t id) { return timers_.erase(id) == 1; }

std::map<std::int32_t, timer_table::timer>::iterator timer_table::earliestDue(std::int64_t until) {
  auto earliest = timers_.end();
  // The map runs in id order and the comparison is strict, so the lower id wins a tie.
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.due <= until &&
        (earliest == timers_.end() || it->second.due < earliest->second.due))
      earliest = it;
  return earliest;
}

std::optional<timer_table::tick> timer_table::takeDue(std::int64_t until) {
  const auto earliest = earliestDue(until);
  if (earliest == timers_.end()) return std::nullopt;
  const tick due{earliest->second.due, earliest->first};
  earliest->second.due += earliest->second.interval;
  return due;
}

std::optional<timer_table::tick> timer_table::takeLate(std::int64_t now) {
  const auto earliest = earliestDue(now);
  if (earliest == timers_.end()) return std::nullopt;
  timer& t = earliest->second;
  // With interval 100 and due 1000, a call at 1050 gives 1100; at 1350 it gives 1450.
  t.due = t.due + t.interval > now ? t.due + t.interval : now + t.interval;
  return tick{now, earliest->first};
}

std::optional<std::int64_t> timer_table::nextDue() const {
  std::optional<std::int64_t> next;
  for (const auto& [id, t] : timers_)
    if (!next || t.due < *next) next = t.due;
  return next;
}

}  // namespace vesk_host
