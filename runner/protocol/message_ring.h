#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vesk_runner {

// The frames the runner sends without waiting (answered commands, releases),
// in a file both ends map: the host takes them before each message that
// waits and after a call ends any other way, so a call costs its round trips
// and nothing for the rest, and a hang or a crash still leaves them readable.
// One writer (the runner) and one reader (the host).
class message_ring {
 public:
  static constexpr std::uint32_t capacity = 1u << 20;
  // The file's size: the two counters, then the frames.
  static constexpr std::size_t fileSize = 64 + capacity;

  // mapped: fileSize bytes, zero-filled when the host made them.
  explicit message_ring(void* mapped)
      : put_(*static_cast<std::atomic<std::uint32_t>*>(mapped)),
        taken_(*reinterpret_cast<std::atomic<std::uint32_t>*>(static_cast<char*>(mapped) + 32)),
        bytes_(static_cast<char*>(mapped) + 64) {}

  // The runner's side: all of it, or false (and nothing) when it does not fit.
  bool put(const char* data, std::size_t size) {
    const std::uint32_t at = put_.load(std::memory_order_relaxed);
    const std::uint32_t used = at - taken_.load(std::memory_order_acquire);
    if (used > capacity || size > capacity - used) return false;
    copyIn(at % capacity, data, size);
    put_.store(at + static_cast<std::uint32_t>(size), std::memory_order_release);
    return true;
  }

  // The host's side: hands sink(data, size) what was put since the last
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
    taken_.store(upTo, std::memory_order_release);
    return true;
  }

 private:
  void copyIn(std::uint32_t at, const char* data, std::size_t size) {
    const std::size_t first = size < capacity - at ? size : capacity - at;
    std::memcpy(bytes_ + at, data, first);
    std::memcpy(bytes_, data + first, size - first);
  }

  std::atomic<std::uint32_t>& put_;
  std::atomic<std::uint32_t>& taken_;
  char* bytes_;
};

}  // namespace vesk_runner
