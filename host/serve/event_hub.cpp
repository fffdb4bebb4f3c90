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

void event_hub::wake(wake_list wakes) const {
  if (wakes.which.empty()) return;
  if (!relay_) {
    for (const std::size_t i : wakes.which) (*wakes.queues)[i]->wake_();
    return;
  }
  wakeFrom(relay_, std::make_shared<const wake_list>(std::move(wakes)), 0);
}

void event_hub::wakeFrom(const relay& through, std::shared_ptr<const wake_list> wakes,
                         std::size_t from) {
  // A slice at a time, the next handed on from this one: between slices the
  // I/O thread gets to what else is ready, so a request waits for a slice of
  // a thousand pages' writes, not for all of them.
  constexpr std::size_t slice = 32;
  through([through, wakes = std::move(wakes), from] {
    const std::size_t end = std::min(wakes->which.size(), from + slice);
    for (std::size_t i = from; i < end; ++i) (*wakes->queues)[wakes->which[i]]->wake_();
    if (end < wakes->which.size()) wakeFrom(through, wakes, end);
  });
}

void event_hub::publish(std::uint64_t seq, std::string event) {
  const auto shared = std::make_shared<const std::string>(std::move(event));
  wake_list wakes;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    latest_ = seq;
    wakes.queues = queues_;
    wakes.which.reserve(queues_->size());
    for (std::size_t i = 0; i < queues_->size(); ++i) {
      event_queue& q = *(*queues_)[i];
      const std::lock_guard<std::mutex> queueLock(q.mutex_);
      if (q.behind_) continue;  // it gets the whole state anyway
      const bool wasEmpty = q.events_.empty();
      bool fellBehind = false;
      if (q.events_.size() >= limits_.events || q.bytes_ + shared->size() > limits_.bytes) {
        q.events_.clear();
        q.bytes_ = 0;
        q.behind_ = true;
        fellBehind = true;
      } else {
        q.events_.emplace_back(seq, shared);
        q.bytes_ += shared->size();
      }
      // A page busy with a write is told too that it fell behind.
      if (wasEmpty || fellBehind) wakes.which.push_back(i);
    }
  }
  wake(std::move(wakes));
}

std::shared_ptr<event_queue> event_hub::subscribe(int limit, std::function<void()> wake) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || queues_->size() >= static_cast<std::size_t>(std::max(limit, 0))) return nullptr;
  auto q = std::make_shared<event_queue>();
  q->wake_ = std::move(wake);
  auto more = std::make_shared<queue_list>(*queues_);
  more->push_back(q);
  queues_ = std::move(more);
  return q;
}

void event_hub::unsubscribe(const std::shared_ptr<event_queue>& queue) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto fewer = std::make_shared<queue_list>(*queues_);
  fewer->erase(std::remove(fewer->begin(), fewer->end(), queue), fewer->end());
  queues_ = std::move(fewer);
}

void event_hub::close() {
  wake_list wakes;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    wakes.queues = queues_;
    for (std::size_t i = 0; i < queues_->size(); ++i) {
      event_queue& q = *(*queues_)[i];
      const std::lock_guard<std::mutex> queueLock(q.mutex_);
      q.closed_ = true;
      wakes.which.push_back(i);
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
  return static_cast<int>(queues_->size());
}

}  // namespace vesk_host
