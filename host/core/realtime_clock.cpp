/*
 * Ties the emulator's time to a clock source through one offset: present() is the source's reading
 * plus offset_. step() catches up before the work and corrects the offset after it.
 */
#include "realtime_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "emulator.h"

namespace vesk_host {

std::int64_t steady_clock_source::milliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A factor that is zero, negative or NaN becomes 1, so realDelay never divides by zero.
scaled_clock_source::scaled_clock_source(const clock_source& base, double factor)
    : base_(base), factor_(factor > 0 ? factor : 1), start_(base.milliseconds()) {}

std::int64_t scaled_clock_source::milliseconds() const {
  return static_cast<std::int64_t>(
      std::floor(static_cast<double>(base_.milliseconds() - start_) * factor_));
}

// Rounded up so that a wait does not end early: at factor 2, 5 ms need 3 real ms, as 2 would move
// this clock by only 4.
std::int64_t scaled_clock_source::realDelay(std::int64_t ms) const {
  return base_.realDelay(static_cast<std::int64_t>(std::ceil(static_cast<double>(ms) / factor_)));
}

realtime_clock::realtime_clock(emulator& host, const clock_source& source)
    : host_(host), source_(source), offset_(host.now() - source.milliseconds()) {}

std::int64_t realtime_clock::present() const { return source_.milliseconds() + offset_; }

void realtime_clock::catchUp() { host_.catchUp(present()); }

void realtime_clock::step(const std::function<void()>& work) {
  catchUp();
  work();
  // An advance moved the emulator ahead of the present: the present follows.
  offset_ = std::max(offset_, host_.now() - source_.milliseconds());
}

std::optional<std::int64_t> realtime_clock::untilNextTick() const {
  const std::optional<std::int64_t> next = host_.timers().nextDue();
  if (!next) return std::nullopt;
  return source_.realDelay(std::max<std::int64_t>(0, *next - present()));
}

}  // namespace vesk_host
