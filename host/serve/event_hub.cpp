#include "event_hub.h"

#include <algorithm>

namespace vesk_host {

event_queue::taken event_queue::take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  taken out;
  out.events.assign(std::make_move_iterator(events_.begin()),
                    std::make_move_iterator(events_.end()));
  events_.clear();
  bytes_ = 0;
  out.behind = behind_;
  behind_ = false;
  out.closed = closed_;
  return out;
}

bool event_queue::behind() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return behind_;
}

void event_hub::wake(std::vector<std::shared_ptr<event_queue>> queues) const {
  if (queues.empty()) return;
  if (!relay_) {
    for (const auto& q : queues) q->wake_();
    return;
  }
  wakeFrom(relay_,
           std::make_shared<const std::vector<std::shared_ptr<event_queue>>>(std::move(queues)), 0);
}

void event_hub::wakeFrom(const relay& through,
                         std::shared_ptr<const std::vector<std::shared_ptr<event_queue>>> queues,
                         std::size_t from) {
  // A slice at a time, the next handed on from this one: between slices the
  // I/O thread gets to what else is ready, so a request waits for a slice of
  // a thousand pages' writes, not for all of them.
  constexpr std::size_t slice = 32;
  through([through, queues = std::move(queues), from] {
    const std::size_t end = std::min(queues->size(), from + slice);
    for (std::size_t i = from; i < end; ++i) (*queues)[i]->wake_();
    if (end < queues->size()) wakeFrom(through, queues, end);
  });
}

void event_hub::publish(std::uint64_t seq, std::string event) {
  const auto shared = std::make_shared<const std::string>(std::move(event));
  std::vector<std::shared_ptr<event_queue>> wakes;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    latest_ = seq;
    for (const auto& q : queues_) {
      const std::lock_guard<std::mutex> queueLock(q->mutex_);
      if (q->behind_) continue;  // it gets the whole state anyway
      const bool wasEmpty = q->events_.empty();
      bool fellBehind = false;
      if (q->events_.size() >= limits_.events || q->bytes_ + shared->size() > limits_.bytes) {
        q->events_.clear();
        q->bytes_ = 0;
        q->behind_ = true;
        fellBehind = true;
      } else {
        q->events_.emplace_back(seq, shared);
        q->bytes_ += shared->size();
      }
      // A page busy with a write is told too that it fell behind.
      if (wasEmpty || fellBehind) wakes.push_back(q);
    }
  }
  wake(std::move(wakes));
}

std::shared_ptr<event_queue> event_hub::subscribe(int limit, std::function<void()> wake) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || queues_.size() >= static_cast<std::size_t>(std::max(limit, 0))) return nullptr;
  auto q = std::make_shared<event_queue>();
  q->wake_ = std::move(wake);
  queues_.push_back(q);
  return q;
}

void event_hub::unsubscribe(const std::shared_ptr<event_queue>& queue) {
  const std::lock_guard<std::mutex> lock(mutex_);
  queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
}

void event_hub::close() {
  std::vector<std::shared_ptr<event_queue>> wakes;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    for (const auto& q : queues_) {
      const std::lock_guard<std::mutex> queueLock(q->mutex_);
      q->closed_ = true;
      wakes.push_back(q);
    }
  }
  wake(std::move(wakes));
}

bool event_hub::closed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

std::uint64_t event_hub::latest() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

int event_hub::streams() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queues_.size());
}

}  // namespace vesk_host
