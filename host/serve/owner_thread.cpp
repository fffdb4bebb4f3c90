#include "owner_thread.h"

#include <signal.h>

#include <future>

namespace vesk_host {

std::string owner_thread::start(hooks work) {
  hooks_ = std::move(work);
  std::promise<std::string> begun;
  std::future<std::string> outcome = begun.get_future();
  thread_ = std::thread([this, &begun] {
    // The crash report's alternate stack is this thread's; the one it
    // replaces is put back before the thread ends, since a sanitizer frees
    // its own at thread exit.
    stack_t previous{};
    ::sigaltstack(nullptr, &previous);
    const std::string why = hooks_.begin ? hooks_.begin() : std::string();
    if (why.empty()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      running_ = true;
    }
    begun.set_value(why);
    if (why.empty()) loop();
    ::sigaltstack(&previous, nullptr);
  });
  const std::string why = outcome.get();
  if (!why.empty()) thread_.join();
  return why;
}

owner_thread::posted owner_thread::post(task work) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !running_) return posted::stopped;
    if (tasks_.size() >= limit_) return posted::full;
    tasks_.push_back(std::move(work));
  }
  wake_.notify_all();
  return posted::queued;
}

std::size_t owner_thread::waiting() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

bool owner_thread::busy() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

bool owner_thread::stopRequested() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

void owner_thread::requestStop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void owner_thread::stop() {
  requestStop();
  if (thread_.joinable()) thread_.join();
}

void owner_thread::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const auto wake = hooks_.nextWake ? hooks_.nextWake()
                                      : std::chrono::steady_clock::now() + std::chrono::seconds(1);
    wake_.wait_until(lock, wake, [this] { return stopping_ || !tasks_.empty(); });
    if (stopping_) break;
    std::deque<task> work;
    work.swap(tasks_);
    busy_ = true;
    lock.unlock();
    if (hooks_.due) hooks_.due();
    for (task& t : work) {
      // Taken together, queued all the same: after a stop they do not run.
      if (stopRequested()) {
        t(false);
        continue;
      }
      t(true);
      if (hooks_.due) hooks_.due();
    }
    if (hooks_.idle) hooks_.idle();
    lock.lock();
    busy_ = false;
  }
  running_ = false;
  std::deque<task> left;
  left.swap(tasks_);
  lock.unlock();
  // Whoever still waits is answered before the plug-in goes.
  for (task& t : left) t(false);
  if (hooks_.end) hooks_.end();
}

}  // namespace vesk_host
