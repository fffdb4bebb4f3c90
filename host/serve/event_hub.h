#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace vesk_host {

// Hands every change to every open page, in order. The plug-in's thread
// publishes; each page's stream waits in next() on a thread of its own, so
// a slow page holds up nobody else. A page that falls further behind than
// the hub remembers is sent the whole state again instead.
class event_hub {
 public:
  explicit event_hub(std::size_t remembered = 256) : remembered_(remembered) {}

  // full: the whole state, for a page that opens, reconnects or fell behind;
  // change: what the page that saw the previous event needs.
  void publish(std::string full, std::string change);

  // Waits for the event after seq (0: none seen yet). True with the text to
  // send and seq moved on; false on timeout (text empty) or once closed.
  bool next(std::uint64_t& seq, std::string& text, std::chrono::milliseconds timeout);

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
  std::deque<std::string> changes_;  // changes_.back() is event latest_
  std::string full_;
  std::uint64_t latest_ = 0;
  bool closed_ = false;
  int streams_ = 0;
};

}  // namespace vesk_host
