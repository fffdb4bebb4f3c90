/*
 * Keeps two counts under one mutex: the bytes held, against bound_, and the bytes asked of the
 * plug-in's thread, against askBound_. Callers must pair charge with release, and ask with
 * answered, using the same sizes. Callbacks are taken out under the lock and run after it is let
 * go, because the mutex is not recursive and they may call back into this object.
 */
#include "byte_budget.h"

#include <utility>

namespace vesk_host {

namespace {

// Stops at 0 where an unsigned subtraction would wrap: less(3, 5) is 0.
std::size_t less(std::size_t from, std::size_t bytes) { return bytes < from ? from - bytes : 0; }

}  // namespace

std::size_t byte_budget::held() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

bool byte_budget::allows(std::size_t more) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_ + more <= bound_;
}

void byte_budget::charge(std::size_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_ += bytes;
}

void byte_budget::release(std::size_t bytes) {
  std::function<void()> hook;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = less(held_, bytes);
    freed_ += bytes;
    if (freeEvery_ && freed_ >= freeEvery_) {
      // The excess is not carried over: with every = 100, two releases of 60 call the hook once
      // and start again from 0.
      freed_ = 0;
      hook = onFreed_;
    }
  }
  if (hook) hook();
}

void byte_budget::whenFreed(std::size_t every, std::function<void()> hook) {
  const std::lock_guard<std::mutex> lock(mutex_);
  freeEvery_ = every;
  freed_ = 0;
  onFreed_ = std::move(hook);
}

byte_budget::ticket byte_budget::writing(std::function<void()> shed) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const ticket t = next_++;
  writers_.emplace(t, std::move(shed));
  return t;
}

void byte_budget::forget(ticket t) {
  const std::lock_guard<std::mutex> lock(mutex_);
  writers_.erase(t);
}

void byte_budget::shedIfOver(ticket spare) {
  for (;;) {
    std::function<void()> shed;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (held_ <= bound_) return;
      auto it = writers_.begin();
      // Tickets start at 1, so the default spare of 0 spares no one.
      if (it != writers_.end() && it->first == spare) ++it;
      if (it == writers_.end()) return;
      // Out before it runs: shedding releases what the connection held.
      shed = std::move(it->second);
      writers_.erase(it);
    }
    shed();
  }
}

bool byte_budget::mayAsk(std::size_t bytes) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // With nothing asked, any size may go; otherwise a request larger than askBound_ would wait
  // forever.
  return asked_ == 0 || asked_ + bytes <= askBound_;
}

void byte_budget::ask(std::size_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  asked_ += bytes;
}

void byte_budget::waitToAsk(std::function<void()> retry) {
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(std::move(retry));
}

void byte_budget::answered(std::size_t bytes) {
  // In the order they came; one that still cannot go waits again, behind.
  std::vector<std::function<void()>> retry;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    asked_ = less(asked_, bytes);
    // Leaves waiting_ empty, so that a retry which waits again joins a new list and not the one
    // being walked.
    retry.swap(waiting_);
  }
  for (auto& r : retry) r();
}

}  // namespace vesk_host
