#include "event_hub.h"

namespace vesk_host {

void event_hub::publish(std::string full, std::string change) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++latest_;
    full_ = std::move(full);
    changes_.push_back(std::move(change));
    if (changes_.size() > remembered_) changes_.pop_front();
  }
  changed_.notify_all();
}

bool event_hub::next(std::uint64_t& seq, std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  text.clear();
  if (!changed_.wait_for(lock, timeout, [&] { return closed_ || latest_ > seq; })) return false;
  if (closed_) return false;
  const std::uint64_t oldest = latest_ - changes_.size() + 1;
  if (seq == 0 || seq + 1 < oldest) {
    text = full_;
    seq = latest_;
    return true;
  }
  text = changes_[static_cast<std::size_t>(seq + 1 - oldest)];
  ++seq;
  return true;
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
