#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vesk_host {

class emulator;

// Where real time comes from, in milliseconds on a clock that never goes
// back (the origin does not matter). Tests and a speed factor replace it.
class clock_source {
 public:
  virtual ~clock_source() = default;
  virtual std::int64_t milliseconds() const = 0;
  // How long to wait, in real milliseconds, for this clock to move on by ms.
  virtual std::int64_t realDelay(std::int64_t ms) const { return ms; }
};

// The machine's monotonic clock.
class steady_clock_source final : public clock_source {
 public:
  std::int64_t milliseconds() const override;
};

// Another clock run at a multiple of its pace: 2 runs twice as fast, 0.5 at
// half speed. The factor must be positive.
class scaled_clock_source final : public clock_source {
 public:
  scaled_clock_source(const clock_source& base, double factor);
  std::int64_t milliseconds() const override;
  std::int64_t realDelay(std::int64_t ms) const override;

 private:
  const clock_source& base_;
  double factor_;
  std::int64_t start_;
};

// A clock that moves only when told to.
class manual_clock_source final : public clock_source {
 public:
  std::int64_t milliseconds() const override { return now_; }
  void set(std::int64_t ms) { now_ = ms; }
  void pass(std::int64_t ms) { now_ += ms; }

 private:
  std::int64_t now_ = 0;
};

// The host's clock at a prompt: the emulator's time follows real time,
// always, whether a timer runs or not, so that a timer started after a pause
// counts from the moment it was started. A front end that fell behind gets
// one tick per late timer, never a burst (timer_table::takeLate). An
// "advance" inside a step still moves time exactly and jumps ahead; real time
// goes on from where it left the clock.
class realtime_clock {
 public:
  realtime_clock(emulator& host, const clock_source& source);

  // Brings the emulator to the present, delivering the ticks that fell due.
  void catchUp();
  // Runs one step (a session line) at the present.
  void step(const std::function<void()>& work);
  // Real milliseconds until the next tick is due (0 when one is late); none
  // when no timer runs.
  std::optional<std::int64_t> untilNextTick() const;
  // The emulator's time that corresponds to the present.
  std::int64_t present() const;

 private:
  emulator& host_;
  const clock_source& source_;
  std::int64_t offset_;
};

}  // namespace vesk_host
