#pragma once

#include <cstddef>
#include <deque>
#include <utility>

namespace vesk_runner {

// The host's replies that came back and are still remembered, so that their
// buffers are not reused at once and a second hand-back is told from a
// foreign pointer: the latest, at most count of them and bytes together (the
// last one always). The host's ledger, the runner's copies and the host's
// end of the runner each keep one, so all three forget the same reply at the
// same hand-back; a window on one end alone would let the other two drift.
template <typename Key>
class reply_window {
 public:
  static constexpr std::size_t count = 4096;
  static constexpr std::size_t bytes = std::size_t{16} << 20;

  // Remembers key, a reply of size bytes (its NUL included), and calls
  // forget(key) for each older one that falls out, oldest first.
  template <typename Forget>
  void remember(Key key, std::size_t size, Forget&& forget) {
    held_.emplace_back(std::move(key), size);
    bytes_ += size;
    while (held_.size() > 1 && (held_.size() > count || bytes_ > bytes)) {
      bytes_ -= held_.front().second;
      forget(held_.front().first);
      held_.pop_front();
    }
  }

  // The keys still remembered, oldest first.
  template <typename Visit>
  void each(Visit&& visit) const {
    for (const auto& [key, size] : held_) visit(key);
  }
  std::size_t size() const { return held_.size(); }
  std::size_t bytesHeld() const { return bytes_; }

 private:
  std::deque<std::pair<Key, std::size_t>> held_;
  std::size_t bytes_ = 0;
};

}  // namespace vesk_runner
