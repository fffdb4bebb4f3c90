#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace vesk_host {

// Hands every change event to every open page, in order. The plug-in's thread
// publishes, never waiting; each page's stream waits in next(). The hub keeps
// the recent events only (bounded by count and bytes) and never a whole
// state: a page that opens or falls behind asks the owner for the whole state
// and goes on from its number.
class event_hub {
 public:
  explicit event_hub(std::size_t remembered = 256, std::size_t rememberedBytes = 8u << 20)
      : remembered_(remembered), rememberedBytes_(rememberedBytes) {}

  // event: one whole server-sent event text, numbered seq (one more than the last).
  void publish(std::uint64_t seq, std::string event);

  enum class wait { event, timeout, behind, closed };
  // Waits for the event after seq: event (text set, seq moved on), timeout,
  // behind (the event after seq is no longer kept) or closed.
  wait next(std::uint64_t& seq, std::string& text, std::chrono::milliseconds timeout);

  // Wakes every stream for good.
  void close();
  bool closed() const;

  std::uint64_t latest() const;

  // Streams open now, counted by their owners.
  int streams() const;
  bool join(int limit);
  void leave();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t remembered_;
  std::size_t rememberedBytes_;
  std::deque<std::string> events_;  // events_.back() is event latest_
  std::size_t bytes_ = 0;
  std::uint64_t latest_ = 0;
  bool closed_ = false;
  int streams_ = 0;
};

}  // namespace vesk_host
