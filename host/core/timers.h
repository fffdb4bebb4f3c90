#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace vesk_host {

// The plug-in's timers on the host's clock, in milliseconds. "ET id interval"
// starts or restarts a timer, "ET id" stops it; a timer that is due ticks,
// then falls due again one interval later.
class timer_table {
 public:
  struct timer {
    std::int32_t interval;
    std::int64_t due;
  };
  struct tick {
    std::int64_t at;
    std::int32_t id;
  };

  void start(std::int32_t id, std::int32_t interval, std::int64_t now);
  // False when the timer was not running.
  bool stop(std::int32_t id);

  // The earliest tick due at or before until (ties go to the lower id), and
  // reschedules that timer. Taking one tick at a time lets a tick's own "ET"
  // commands change what comes next.
  std::optional<tick> takeDue(std::int64_t until);
  // The same on a real clock that may have fallen behind: the earliest tick
  // due at or before now, delivered at now. A timer less than an interval late
  // keeps its phase; one that missed whole intervals gets this one tick for
  // all of them and is next due an interval after now, as a desktop host's
  // timer messages are coalesced. So no timer ticks twice in one catch-up.
  std::optional<tick> takeLate(std::int64_t now);
  std::optional<std::int64_t> nextDue() const;

  const std::map<std::int32_t, timer>& running() const { return timers_; }

 private:
  std::map<std::int32_t, timer>::iterator earliestDue(std::int64_t until);

  std::map<std::int32_t, timer> timers_;
};

}  // namespace vesk_host
