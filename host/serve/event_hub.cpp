#include "event_hub.h"

namespace vesk_host {

void event_hub::publish(std::uint64_t seq, std::string event) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    latest_ = seq;
    bytes_ += event.size();
    events_.push_back(std::move(event));
    while (events_.size() > 1 && (events_.size() > remembered_ || bytes_ > rememberedBytes_)) {
      bytes_ -= events_.front().size();
      events_.pop_front();
    }
  }
  changed_.notify_all();
}

event_hub::wait event_hub::next(std::uint64_t& seq, std::string& text,
                                std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  text.clear();
  if (!changed_.wait_for(lock, timeout, [&] { return closed_ || latest_ > seq; }))
    return wait::timeout;
  if (closed_) return wait::closed;
  const std::uint64_t oldest = latest_ - events_.size() + 1;
  if (seq + 1 < oldest) return wait::behind;
  text = events_[static_cast<std::size_t>(seq + 1 - oldest)];
  ++seq;
  return wait::event;
}

void event_hub::close() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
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
  return streams_;
}

bool event_hub::join(int limit) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (streams_ >= limit) return false;
  ++streams_;
  return true;
}

void event_hub::leave() {
  const std::lock_guard<std::mutex> lock(mutex_);
  --streams_;
}

}  // namespace vesk_host
