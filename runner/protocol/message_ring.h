#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vesk_runner {

// One direction's frames, in memory both ends map (see ring_link.h): the
// writer puts each frame whole, the reader takes all there is, so a frame
// costs no system call. One writer and one reader.
class message_ring {
 public:
  static constexpr std::uint32_t capacity = 1u << 20;

  // put and taken: the writer's and the reader's counters; bytes: capacity
  // bytes. Zero-filled when the host made them.
  message_ring(std::atomic<std::uint32_t>* put, std::atomic<std::uint32_t>* taken, char* bytes)
      : put_(*put), taken_(*taken), bytes_(bytes) {}

  // Something was put that has not been taken.
  bool holds() const {
    return put_.load(std::memory_order_seq_cst) != taken_.load(std::memory_order_relaxed);
  }

  // The writer's side: all of it, or false (and nothing) when it does not fit.
  bool put(const char* data, std::size_t size) {
    const std::uint32_t at = put_.load(std::memory_order_relaxed);
    // The reader's counter lives in the other processor's cache: read again
    // only when what was seen of it leaves too little room.
    if (!fits(at, size)) {
      takenSeen_ = taken_.load(std::memory_order_acquire);
      if (!fits(at, size)) return false;
    }
    copyIn(at % capacity, data, size);
    // A release, not a full barrier: a frame the reader waits for is followed
    // by the bell (ring_link::ring), whose read-modify-write orders this store
    // before it, and the bell is what a sleeping reader is woken by. A locked
    // store here stalled the writer on the reader's copy of the line.
    put_.store(at + static_cast<std::uint32_t>(size), std::memory_order_release);
    return true;
  }

  // The reader's side: hands sink(data, size) what was put since the last
  // take, in one or two pieces. False when the counters make no sense (the
  // plug-in wrote over the runner's memory): nothing is taken then.
  template <typename Sink>
  bool take(Sink&& sink) {
    const std::uint32_t upTo = put_.load(std::memory_order_acquire);
    const std::uint32_t from = taken_.load(std::memory_order_relaxed);
    const std::uint32_t size = upTo - from;
    if (size > capacity) return false;
    const std::uint32_t at = from % capacity;
    const std::uint32_t first = size < capacity - at ? size : capacity - at;
    if (first > 0) sink(bytes_ + at, static_cast<std::size_t>(first));
    if (size > first) sink(bytes_, static_cast<std::size_t>(size - first));
    // A look that found nothing leaves the counter's line to the writer.
    if (size > 0) taken_.store(upTo, std::memory_order_release);
    return true;
  }

 private:
  bool fits(std::uint32_t at, std::size_t size) const {
    const std::uint32_t used = at - takenSeen_;
    return used <= capacity && size <= capacity - used;
  }

  void copyIn(std::uint32_t at, const char* data, std::size_t size) {
    const std::size_t first = size < capacity - at ? size : capacity - at;
    std::memcpy(bytes_ + at, data, first);
    std::memcpy(bytes_, data + first, size - first);
  }

  std::atomic<std::uint32_t>& put_;
  std::atomic<std::uint32_t>& taken_;
  char* bytes_;
  std::uint32_t takenSeen_ = 0;  // the writer's last look at taken_
};

}  // namespace vesk_runner
